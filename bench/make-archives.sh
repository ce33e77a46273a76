#!/usr/bin/env bash
# Makes the archives bench_archives scans, in the folder given (made when missing; what is already
# there is kept, so that a folder can be reused between runs):
#   wine.zip wine.7z wine.tar.xz wine.iso   the Wine programs (WINE/*-windows) with Debian's zip,
#                                           p7zip-full, tar and xz-utils, and xorriso
#   bomb.zip        zips of zips, three levels, 16 programs of 1 GiB of zeros at the bottom: 16 GiB
#                   unpacked from a few KB (zip)
#   sparse.tar      a sparse member of 10 GiB named big.exe, then a Wine program (GNU tar -S)
#   sparse.tar.gz   the same, compressed
#   million.tar.gz  a million empty members named as programs (written by Python, compressed by gzip)
#   million.zip     the same as a zip, stored (written by Python)
set -euo pipefail
out="$1"
wine="${2:-/usr/lib/x86_64-linux-gnu/wine}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
for tool in zip 7z tar xz gzip xorriso python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
programs=()
for d in "$wine"/*-windows; do programs+=("$(basename "$d")"); done
[ ${#programs[@]} -gt 0 ] || { echo "no Wine programs under $wine: apt-get install wine64" >&2; exit 1; }

[ -f "$out/wine.zip" ] || (cd "$wine" && zip -q -r "$work/wine.zip" "${programs[@]}" && mv "$work/wine.zip" "$out/")
[ -f "$out/wine.7z" ] || (cd "$wine" && 7z a -bd -t7z "$work/wine.7z" "${programs[@]}" >/dev/null && mv "$work/wine.7z" "$out/")
[ -f "$out/wine.tar.xz" ] || (cd "$wine" && tar -cf - "${programs[@]}" | xz -T0 -6 >"$work/wine.tar.xz" &&
    mv "$work/wine.tar.xz" "$out/")
if [ ! -f "$out/wine.iso" ]; then
    mkdir -p "$work/iso"
    for p in "${programs[@]}"; do cp -r "$wine/$p" "$work/iso/"; done
    xorriso -as mkisofs -quiet -R -J -o "$out/wine.iso" "$work/iso" 2>/dev/null
    rm -rf "$work/iso"
fi
# A program with an icon, after the sparse member.
program="$wine/x86_64-windows/notepad.exe"
[ -f "$program" ] || program="$(ls "$wine"/*-windows/*.exe | head -n 1)"

if [ ! -f "$out/bomb.zip" ]; then
    mkdir -p "$work/bomb"
    (cd "$work/bomb" && head -c 1G /dev/zero >zeros.exe && zip -q -9 leaf.zip zeros.exe && rm zeros.exe &&
        for i in 1 2 3 4; do cp leaf.zip "leaf$i.zip"; done && zip -q -9 middle.zip leaf[1-4].zip &&
        for i in 1 2 3 4; do cp middle.zip "middle$i.zip"; done && zip -q -9 "$out/bomb.zip" middle[1-4].zip)
fi
if [ ! -f "$out/sparse.tar" ]; then
    mkdir -p "$work/sparse"
    truncate -s 10G "$work/sparse/big.exe"
    cp "$program" "$work/sparse/app.exe"
    (cd "$work/sparse" && tar -S -cf "$out/sparse.tar" big.exe app.exe)
    gzip -c "$out/sparse.tar" >"$out/sparse.tar.gz"
fi
[ -f "$out/million.tar.gz" ] && [ -f "$out/million.zip" ] || python3 - "$out" <<'PY'
import struct, sys, zlib

out = sys.argv[1]
count = 1000000
names = [b"m%07d.exe" % i for i in range(count)]

# A tar of empty members: one 512-byte header each, then the two zero blocks that end it.
def header(name):
    h = bytearray(512)
    h[0:len(name)] = name
    h[100:108] = b"0000644\0"
    h[108:116] = b"0000000\0"
    h[116:124] = b"0000000\0"
    h[124:136] = b"00000000000\0"
    h[136:148] = b"14533000000\0"
    h[148:156] = b" " * 8
    h[156:157] = b"0"
    h[257:265] = b"ustar  \0"
    h[148:155] = b"%06o\0" % sum(h)
    return bytes(h)

gz = zlib.compressobj(6, zlib.DEFLATED, 31)
with open(out + "/million.tar.gz", "wb") as f:
    for i in range(0, count, 10000):
        f.write(gz.compress(b"".join(header(n) for n in names[i:i + 10000])))
    f.write(gz.compress(bytes(1024)))
    f.write(gz.flush())

# A zip of empty stored members, with the zip64 end records a million entries need.
with open(out + "/million.zip", "wb") as f:
    offsets, chunk, at = [], [], 0
    for n in names:
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, len(n), 0) + n
        offsets.append(at)
        chunk.append(local)
        at += len(local)
    f.write(b"".join(chunk))
    start = at
    central = b"".join(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(n), 0, 0,
                                   0, 0, 0, o) + n for n, o in zip(names, offsets))
    f.write(central)
    end64 = start + len(central)
    f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central), start))
    f.write(struct.pack("<IIQI", 0x07064B50, 0, end64, 1))
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
PY
ls -l "$out"
