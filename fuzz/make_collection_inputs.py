#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_collection (good collections) and the hostile inputs that have broken
readers of this kind (sizes up to 4 GiB, offsets wrapping or pointing into the record's own head,
dimensions of 0, 1 or 2^31, bit counts that are no DIB's, records of no length) into tests/crashers."""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "collection")
CRASHERS = os.path.join(ROOT, "tests", "crashers", "collection")


def header(count):
    return b"KW Collection\r\n" + b"\0" + struct.pack("<i", count) + bytes(112)


def stride(width, bits):
    return ((width * bits + 31) & ~31) // 8


def record(width, height, bits, size=None, offset=22, info_size=40, info_height=None, compression=0):
    entries = {1: 2, 4: 16, 8: 256}.get(bits, 0)
    palette = b"".join(struct.pack("<BBBB", (i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 0) for i in range(entries))
    rows = max(height, 0)
    color = bytes((x * 7 + 1) & 255 for x in range(stride(max(width, 0), bits) * rows))
    mask = bytes(0x55 for _ in range(stride(max(width, 0), 1) * rows))
    info = struct.pack("<IiiHHIIiiII", info_size, width, height * 2 if info_height is None else info_height, 1, bits,
                       compression, len(color), 0, 0, 0, 0)
    image = info + palette + color + mask
    image_size = len(image) if size is None else size
    head = struct.pack("<HHHBBBBHHII", 0, 1, 1, width & 255, height & 255, bits, 0, 0, 0, image_size, offset)
    return head + bytes(max(offset - 22, 0)) + image


def crc32(data):
    import zlib
    return zlib.crc32(data) & 0xFFFFFFFF


def names_table(entries, version=1, count=None, crc=None, length=None, body=None):
    """The names table after the last record: the record head no reader takes for one, the table's head,
    one entry per record (order, caption, owner) and the tail with the table's length."""
    mark = struct.pack("<HHH", 0x574B, 0, 0) + bytes(8) + struct.pack("<II", 40, 22) + bytes(40)
    if body is None:
        body = b"".join(struct.pack("<I", order) + struct.pack("<H", len(c)) + c + struct.pack("<H", len(o)) + o
                        for order, c, o in entries)
    head = b"KW Names" + struct.pack("<IIII", version, len(entries) if count is None else count, len(body),
                                      crc32(body) if crc is None else crc)
    total = len(mark) + len(head) + len(body) + 8
    return mark + head + body + struct.pack("<I", total if length is None else length) + b"KWnt"


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    write(CORPUS, "three-depths.kw", header(3) + record(16, 16, 1) + record(16, 16, 4) + record(16, 16, 24))
    write(CORPUS, "largest-image.kw", header(1) + record(256, 256, 1))
    write(CORPUS, "eight-and-32.kw", header(2) + record(8, 8, 8) + record(4, 4, 32))
    fixtures = os.path.join(ROOT, "tests", "fixtures", "icotool")
    icos = [open(os.path.join(fixtures, n), "rb").read() for n in ("depth1.ico", "depth4.ico", "depth24.ico")]
    write(CORPUS, "icotool-records.kw", header(3) + b"".join(icos))
    three = header(3) + record(16, 16, 1) + record(16, 16, 4) + record(16, 16, 24)
    named = [(2, b"shell3212", b"/usr/lib/wine/shell32.dll"), (0, b"", b""), (1, "Пример".encode(), b"/x.exe")]
    write(CORPUS, "three-named.kw", three + names_table(named))

    good = record(2, 2, 4)
    hostile = {
        "size-4gib.kw": header(1) + record(2, 2, 4, size=0xFFFFFFFF),
        "offset-wraps.kw": header(1) + record(2, 2, 4)[:18] + struct.pack("<I", 0xFFFFFFF0) + good[22:],
        "offset-0-size-0.kw": header(1) + record(2, 2, 4)[:14] + struct.pack("<II", 0, 0) + good[22:],
        "offset-in-head.kw": header(1) + record(2, 2, 4)[:18] + struct.pack("<I", 6) + good[22:],
        "size-0.kw": header(2) + record(2, 2, 4, size=0) * 2,
        "height-1.kw": header(1) + record(2, 0, 4, info_height=1),
        "height-2-31.kw": header(1) + record(2, 2, 4, info_height=-2**31),
        "height-negative.kw": header(1) + record(2, 2, 4, info_height=-4),
        "width-0.kw": header(1) + record(0, 2, 4),
        "width-negative.kw": header(1) + record(2, 2, 4)[:26] + struct.pack("<i", -2) + good[30:],
        "width-257.kw": header(1) + record(257, 1, 1),
        "too-large-image.kw": header(1) + record(256, 257, 1)[:22 + 48] + bytes(64),
        "bit-count-16.kw": header(1) + record(2, 2, 16),
        "bit-count-0.kw": header(1) + record(2, 2, 0),
        "core-header.kw": header(1) + record(2, 2, 4, info_size=12),
        "rle8.kw": header(1) + record(2, 2, 8, compression=1),
        "pixels-past-image.kw": header(1) + record(2, 2, 4, size=60),
        "truncated.kw": header(1) + good[:-3],
        "stray-bytes.kw": header(1) + good + b"\x01\x02\x03",
        "count-negative.kw": header(-1) + good,
        "header-only-part.kw": header(1)[:19],
    }
    # Names tables damaged in each part, and at each bound: none of them is taken, and the records
    # before the table are read all the same.
    two = header(2) + good + good
    two_names = [(1, b"a", b"/a"), (0, b"b", b"/b")]
    long_caption = b"c" * 4097
    hostile.update({
        "names-whole.kw": two + names_table(two_names),
        "names-crc.kw": two + names_table(two_names, crc=1),
        "names-version-2.kw": two + names_table(two_names, version=2),
        "names-count-one-more.kw": two + names_table(two_names, count=3),
        "names-count-huge.kw": two + names_table(two_names, count=0xFFFFFFFF),
        "names-order-twice.kw": two + names_table([(0, b"a", b"/a"), (0, b"b", b"/b")]),
        "names-order-past-count.kw": two + names_table([(0, b"a", b"/a"), (2, b"b", b"/b")]),
        "names-caption-at-cap.kw": two + names_table([(1, b"c" * 4096, b"/a"), (0, b"b", b"/b")]),
        "names-caption-past-cap.kw": two + names_table([(1, long_caption, b"/a"), (0, b"b", b"/b")]),
        "names-text-past-body.kw": two + names_table(two_names, body=struct.pack("<IH", 0, 500) + b"x"),
        "names-tail-length-wraps.kw": two + names_table(two_names, length=0xFFFFFFFF),
        "names-tail-length-0.kw": two + names_table(two_names, length=0),
        "names-tail-into-header.kw": header(1)[:100] + names_table([(0, b"a", b"/a")], length=200),
        "names-fewer-records.kw": header(1) + good + names_table(two_names),
        "names-mark-only.kw": two + names_table(two_names)[:62],
        "names-table-cut.kw": two + names_table(two_names)[:-5],
        "names-mark-first.kw": header(1) + names_table([(0, b"a", b"/a")]),
    })
    for name, data in hostile.items():
        write(CRASHERS, name, data)


if __name__ == "__main__":
    main()
