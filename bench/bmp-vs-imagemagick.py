#!/usr/bin/env python3
"""Whole-run comparison of the .bmp files kwscan saves against decoders that are not ours.

For every program and library of a folder (default: Wine's x86_64 Windows binaries), kwscan saves each
icon at 32 x 32 as a .bmp over #808080; wrestool (icoutils) extracts the same icon groups as .ico files
and ImageMagick renders the group's 32 x 32 image of the greatest depth (the image kwscan chooses) over
the same background. Prints how many of those images match within +-1 per channel, overall and for
the 32-bit images alone.
    bench/bmp-vs-imagemagick.py [path/to/kwscan] [folder]
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KWSCAN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/dev/src/kwscan")
FOLDER = sys.argv[2] if len(sys.argv) > 2 else "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def bmp_rgb(path):
    data = open(path, "rb").read()
    off = int.from_bytes(data[10:14], "little")
    w = int.from_bytes(data[18:22], "little", signed=True)
    h = int.from_bytes(data[22:26], "little", signed=True)
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h):
        row = data[off + (h - 1 - y) * stride:]
        rows.append(b"".join(bytes((row[x * 3 + 2], row[x * 3 + 1], row[x * 3])) for x in range(w)))
    return w, h, b"".join(rows)


def chosen_image(ico):
    """The 0-based index of the 32 x 32 image of the greatest depth, first on a tie, and its depth."""
    out = subprocess.run(["icotool", "-l", ico], capture_output=True, text=True).stdout
    best = None
    for n, line in enumerate(out.splitlines()):
        m = re.search(r"--width=(\d+) --height=(\d+) --bit-depth=(\d+)", line)
        if m and m.group(1) == "32" and m.group(2) == "32":
            depth = int(m.group(3))
            if best is None or depth > best[1]:
                best = (n, depth)
    return best


def main():
    total = matched = 0
    total32 = matched32 = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name in sorted(os.listdir(FOLDER)):
            path = os.path.join(FOLDER, name)
            if not name.lower().endswith((".exe", ".dll")) or not os.path.isfile(path):
                continue
            listing = subprocess.run(["wrestool", "-l", "-t14", path], capture_output=True, text=True).stdout
            groups = re.findall(r"--name=('[^']*'|\S+) --language=(\d+)", listing)
            if not groups:
                continue
            work = os.path.join(tmp, name)
            os.makedirs(work)
            subprocess.run(["wrestool", "-x", "-t14", "-o", work + "/", path], capture_output=True)
            subprocess.run([KWSCAN, "--quiet", "--level", "0", "--save", work + "/ours", "--format", "bmp",
                            "--background", "808080", path], capture_output=True)
            stem = os.path.splitext(name)[0]
            for index, (group, lang) in enumerate(groups):
                ico = os.path.join(work, "%s_14_%s_%s.ico" % (name, group.strip("'"), lang))
                ours = os.path.join(work, "ours", "%s%d.bmp" % (stem, index))
                if not os.path.exists(ico) or not os.path.exists(ours):
                    continue
                chosen = chosen_image(ico)
                if chosen is None:
                    continue
                theirs = subprocess.run(["convert", "%s[%d]" % (ico, chosen[0]), "-background", "#808080",
                                         "-flatten", "-depth", "8", "rgb:-"], capture_output=True).stdout
                w, h, mine = bmp_rgb(ours)
                if (w, h) != (32, 32) or len(theirs) != len(mine):
                    continue
                ok = all(abs(a - b) <= 1 for a, b in zip(mine, theirs))
                total += 1
                matched += ok
                if chosen[1] == 32:
                    total32 += 1
                    matched32 += ok
    print("32x32 images compared: %d, matching within +-1: %d (%.1f%%)" %
          (total, matched, 100.0 * matched / max(total, 1)))
    print("of them 32-bit: %d, matching: %d (%.1f%%)" % (total32, matched32, 100.0 * matched32 / max(total32, 1)))


if __name__ == "__main__":
    main()
