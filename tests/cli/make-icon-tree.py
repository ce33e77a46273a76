#!/usr/bin/env python3
"""Writes a tree of small .ico files for the scans of many workers (tests/cli/dask-check.py, bench/).

make-icon-tree.py FOLDER FILES [DISTINCT]: FILES single-image icons of 16 x 16 or 24 x 24 at 32 bits, in
nested folders, whose pixels repeat every DISTINCT files (default a third of FILES), so that some icons
are duplicates of others, under another name or in another folder, and others are not; base names
repeat across folders. A few files that are no icons lie among them.
"""

import os
import struct
import sys


def icon_bytes(side, seed):
    state = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    pixels = bytearray()
    for _ in range(side * side):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        pixels += struct.pack("<I", state | 0xFF000000)
    mask = bytes(((side + 31) // 32) * 4 * side)
    image = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image += pixels + mask
    head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), 22)
    return head + image


def main(argv):
    root = argv[1]
    files = int(argv[2])
    distinct = int(argv[3]) if len(argv) > 3 else max(1, files // 3)
    for i in range(files):
        folder = root if i % 10 == 0 else os.path.join(root, "d%d" % (i % 13), "s%d" % (i % 4))
        os.makedirs(folder, exist_ok=True)
        seed = i % distinct
        # The side follows the seed, so that a repeated seed is a repeated icon.
        with open(os.path.join(folder, "icon%d_%d.ico" % (i % 50, i)), "wb") as f:
            f.write(icon_bytes(16 if seed % 2 else 24, seed))
    for i in range(0, files, 97):
        os.makedirs(os.path.join(root, "d%d" % (i % 13)), exist_ok=True)
        with open(os.path.join(root, "d%d" % (i % 13), "broken%d.exe" % i), "wb") as f:
            f.write(b"MZ" + bytes(i % 64))


if __name__ == "__main__":
    main(sys.argv)
