#!/usr/bin/env python3
"""Compares kwscan's --format group and --format png with tools that are not ours, over real programs.

For each PE file given (or each .exe/.dll of the folders given): wrestool -x -t 14 writes every icon
group as an .ico; kwscan --format group must write the same file for every group it keeps, image for
image. For every kept group that holds a 32 x 32 image, icotool -x writes as PNG the image that kwscan
picks at 32 x 32 (the deepest one, the first on a tie); kwscan --format png must give the same RGBA:
alpha everywhere, colour where alpha > 0. Prints the shares and the files that differ.

    scripts/compare-formats.py build/dev/src/kwscan /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
"""
import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def png_rgba(data):
    """The RGBA bytes of an 8-bit, non-interlaced RGB or RGBA PNG, with its width and height."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, ihdr = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, color, _, _, interlace = ihdr
    if depth != 8 or interlace != 0 or color not in (2, 6):
        raise ValueError("unsupported PNG layout")
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    pixels = b"".join(rows)
    if bpp == 3:
        pixels = b"".join(pixels[i:i + 3] + b"\xff" for i in range(0, len(pixels), 3))
    return width, height, pixels


def ico_images(data):
    """The directory entries (first 8 bytes) and image bytes of an .ico file."""
    count = struct.unpack("<H", data[4:6])[0]
    images = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack("<II", entry[8:16])
        images.append((entry[:8], data[offset:offset + size]))
    return images


def image_info(image):
    """Width, height and bit count as kwscan's selection rule reads them from the image itself."""
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        w, h = struct.unpack(">II", image[16:24])
        return w, h, 32
    if len(image) < 16:
        return None
    w, h, _, bits = struct.unpack("<iiHH", image[4:16])
    return w, abs(h) // 2, bits


def pick32(images):
    """The index of the image kwscan decodes for a 32 x 32 icon, or None when none has that size."""
    best = None
    for i, (_, image) in enumerate(images):
        info = image_info(image)
        if info and info[0] == 32 and info[1] == 32 and (best is None or info[2] > best[1]):
            best = (i, info[2])
    return None if best is None else best[0]


def same_rgba(ours, theirs):
    if ours[:2] != theirs[:2]:
        return False
    a, b = ours[2], theirs[2]
    for i in range(0, len(a), 4):
        if a[i + 3] != b[i + 3] or (a[i + 3] > 0 and a[i:i + 3] != b[i:i + 3]):
            return False
    return True


def base_name(path):
    name = os.path.basename(path)
    dot = name.rfind(".")
    return "" if dot < 0 else name[:name.find(name[dot:])]


def compare_file(kwscan, path):
    """(groups kept, groups equal, images compared, images equal, notes) for one file."""
    listed = subprocess.run(["wrestool", "-l", "-t", "14", path], capture_output=True, text=True).stdout
    # A group in several languages is listed once per language; kwscan counts it once, in its first.
    names, seen = [], set()
    for line in listed.splitlines():
        if line.startswith("--type=14"):
            name = line.split(" [")[0]
            key = name.rsplit(" --language=", 1)[0]
            if key not in seen:
                seen.add(key)
                names.append(name)
    if not names:
        return 0, 0, 0, 0, []
    notes = []
    with tempfile.TemporaryDirectory() as work:
        for fmt in ("group", "png"):
            subprocess.run([kwscan, "--quiet", "--level", "0", "--jobs", "1", "--save",
                            os.path.join(work, fmt), "--format", fmt, path], capture_output=True)
        base = base_name(path)
        kept = equal = compared = same = 0
        for index, name in enumerate(names):
            ours_path = os.path.join(work, "group", f"{base}{index}.ico")
            if not os.path.exists(ours_path):
                continue
            kept += 1
            options = [a.replace("'", "") for a in name.split()]  # NE resources have no language
            theirs = subprocess.run(["wrestool", "-x", *options, path], capture_output=True).stdout
            with open(ours_path, "rb") as f:
                ours = f.read()
            ours_images, their_images = ico_images(ours), ico_images(theirs) if theirs else []
            if [i for _, i in ours_images] == [i for _, i in their_images]:
                equal += 1
                # wrestool leaves as many bytes as the group directory has, unwritten, past the last image.
                if theirs[:len(ours)] != ours:
                    notes.append(f"directory {path} {name}")
            else:
                notes.append(f"group {path} {name}")
            chosen = pick32(their_images)
            png_path = os.path.join(work, "png", f"{base}{index}.png")
            if chosen is None or not os.path.exists(png_path):
                continue
            # The chosen image alone, so that icotool does not stop at another image it refuses.
            entry, image = their_images[chosen]
            ico_path = os.path.join(work, f"theirs{index}.ico")
            with open(ico_path, "wb") as f:
                f.write(struct.pack("<HHH", 0, 1, 1) + entry + struct.pack("<II", len(image), 22) + image)
            reference = subprocess.run(["icotool", "-x", "-o", "-", ico_path], capture_output=True).stdout
            if not reference:
                continue
            compared += 1
            with open(png_path, "rb") as f:
                ours_png = f.read()
            try:
                if same_rgba(png_rgba(ours_png), png_rgba(reference)):
                    same += 1
                else:
                    notes.append(f"png {path} {name} image {chosen + 1}")
            except ValueError as e:
                notes.append(f"png {path} {name}: {e}")
    return kept, equal, compared, same, notes


def main():
    kwscan, inputs = sys.argv[1], sys.argv[2:]
    files = []
    for p in inputs:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, n) for n in os.listdir(p) if n.lower().endswith((".exe", ".dll")))
        else:
            files.append(p)
    totals = [0, 0, 0, 0]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for kept, equal, compared, same, notes in pool.map(lambda f: compare_file(kwscan, f), files):
            for i, v in enumerate((kept, equal, compared, same)):
                totals[i] += v
            for note in notes:
                print("differs:", note)
    kept, equal, compared, same = totals
    print(f"groups: {equal}/{kept} equal to wrestool ({100.0 * equal / max(kept, 1):.2f}%)")
    print(f"32x32 PNG: {same}/{compared} equal to icotool ({100.0 * same / max(compared, 1):.2f}%)")


if __name__ == "__main__":
    main()
