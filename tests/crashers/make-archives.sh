#!/usr/bin/env bash
# Writes, in archive/, the archives on the caps of fuzz_archive (a member 1 MiB, an archive 4 MiB, 1000 members, 100
# times its size past 1 MiB, three levels), each just at and just past one, and a few damaged ones, with
# Debian's zip, GNU tar, gzip, xz and 7z (needed by this script only). Run from anywhere; the files it
# makes are committed, with their outcomes in EXPECT.
set -euo pipefail
cd "$(dirname "$0")/archive"
for tool in zip tar gzip xz 7z python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
export TZ=UTC LC_ALL=C
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stamp='2024-01-01 00:00:00'
tarflags=(--sort=name --owner=0 --group=0 --numeric-owner --mtime="$stamp" --format=gnu)
here="$PWD"
find . -maxdepth 1 -type f ! -name EXPECT -delete

zeros() { head -c "$2" /dev/zero >"$1"; touch -d "$stamp" "$1"; }

# Members: 1000 empty programs, and one more.
for n in 1000 1001; do
    dir="$work/members$n"
    mkdir -p "$dir"
    (cd "$dir" && for i in $(seq 1 "$n"); do : >"m$i.exe"; done && touch -d "$stamp" ./*.exe)
    (cd "$dir" && tar "${tarflags[@]}" -cf - ./*.exe | gzip -9 -n >"$here/max-members-$n.tar.gz")
done
mv max-members-1001.tar.gz huge-members-1001.tar.gz

# A member of 1 MiB of zeros, and one byte more.
zeros "$work/x.exe" $((1 << 20))
(cd "$work" && zip -q -X "$here/max-member-1mib.zip" x.exe)
zeros "$work/x.exe" $(((1 << 20) + 1))
(cd "$work" && zip -q -X "$here/huge-member-1mib-and-1.zip" x.exe && rm x.exe)

# Two members of 1 MiB of zeros: 2 MiB unpacked from a few KB.
zeros "$work/a.exe" $((1 << 20))
zeros "$work/b.exe" $((1 << 20))
(cd "$work" && zip -q -X "$here/huge-ratio-zeros.zip" a.exe b.exe && rm a.exe b.exe)

# Passing over 5 MiB of a compressed tar to reach a program: refused before it is unpacked.
mkdir -p "$work/skip"
zeros "$work/skip/data.bin" $((5 << 20))
cp ../../fixtures/extract/pe/icons32.exe "$work/skip/z.exe"
touch -d "$stamp" "$work/skip/z.exe"
(cd "$work/skip" && tar "${tarflags[@]}" -cf - data.bin z.exe | xz -9 >"$here/huge-archive-skip-5mib.tar.xz")

# Zips inside zips: the third level is opened, the fourth is named.
cp ../../fixtures/extract/pe/icons64.dll "$work/i.dll"
touch -d "$stamp" "$work/i.dll"
(cd "$work" && zip -q -X l4.zip i.dll && zip -q -X l3.zip i.dll l4.zip && zip -q -X l2.zip i.dll l3.zip &&
    zip -q -X "$here/huge-depth-4.zip" i.dll l2.zip)
(cd "$work" && zip -q -X m3.zip i.dll && zip -q -X m2.zip i.dll m3.zip && zip -q -X "$here/max-depth-3.zip" i.dll m2.zip)

# Damaged: cut in the middle of a member, with its central directory gone, and a 7z cut short.
zip_tools=../../fixtures/archive/tools.zip
head -c 9000 "$zip_tools" >cut-inside-member.zip
head -c 3000 ../../fixtures/archive/tools.7z >cut.7z
head -c 2000 ../../fixtures/archive/tools.tar.xz >cut.tar.xz
# A zip whose central directory claims 65535 entries and more bytes than the file holds.
python3 - "$zip_tools" bogus-directory.zip <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.rfind(b"PK\x05\x06")
struct.pack_into("<HHII", data, at + 8, 0xFFFF, 0xFFFF, 0x7FFFFFFF, 0x7FFFFFF0)
open(sys.argv[2], "wb").write(data)
PY
