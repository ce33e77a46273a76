#!/usr/bin/env python3
"""Writes the inputs that sit on the readers' limits into tests/crashers/<target>/: for each cap a file
just past it (huge-*) and, where one fits in a few KB, a file just at it that must still be read
(max-*). Large claims are made by headers, not by bytes: a reader must refuse them before it allocates.
The outcome of each file is listed in the EXPECT file beside it, so that moving a cap breaks a test.
Standard library only; the bytes are the same on every run."""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))
SUB = 0x80000000


def write(target, name, data):
    os.makedirs(os.path.join(ROOT, target), exist_ok=True)
    with open(os.path.join(ROOT, target, name), 'wb') as f:
        f.write(bytes(data))


def dib(w, h2, bits, used=0, compression=0, size=40):
    """A BITMAPINFOHEADER (or a larger header of `size` bytes, zero past the first 40)."""
    head = struct.pack('<IiiHHIIiiII', size, w, h2, 1, bits, compression, 0, 0, 0, used, 0)
    return head + bytes(max(size - 40, 0))


def stride(w, bits):
    return ((w * bits + 31) // 32) * 4


# An icon image that decodes: 1 × 1 at 32 bits, opaque colour, its mask row clear.
PIXEL = dib(1, 2, 32) + b'\x10\x20\x30\x00' + bytes(4)


def header_only(w, h):
    """An icon image that claims w × h at 32 bits and holds no pixels: ranked by its size, never decoded."""
    return dib(w, 2 * h, 32)


def mono_icon(w, h, mask=True):
    """A 1-bit icon image of w × h, all pixels 0; without mask rows when mask is False."""
    rows = bytes(stride(w, 1) * h)
    return dib(w, 2 * h, 1) + b'\0\0\0\0\xff\xff\xff\0' + rows + (rows if mask else b'')


# --- ICO -------------------------------------------------------------------------------------
def ico(images):
    """images: (data, size in the directory or None for its length)."""
    out = struct.pack('<HHH', 0, 1, len(images))
    at = 6 + 16 * len(images)
    blobs = b''
    for data, size in images:
        out += struct.pack('<BBBBHHII', 0, 0, 0, 0, 1, 32, len(data) if size is None else size, at + len(blobs))
        blobs += data
    return out + blobs


def png_chunk(kind, data, length=None):
    return struct.pack('>I', len(data) if length is None else length) + kind + data + \
        struct.pack('>I', zlib.crc32(kind + data))


def png(w, h, before_idat=b''):
    """A 1-bit grey PNG of w × h, all black: a large image in a few hundred bytes."""
    raw = b''.join(b'\0' + bytes((w + 7) // 8) for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0)) +
            before_idat + png_chunk(b'IDAT', zlib.compress(raw, 9)) + png_chunk(b'IEND', b''))


def write_ico():
    # Image side: 1024 pixels (MaxIconImageSide), for DIB width and height and for PNG.
    write('ico', 'max-dib-width-1024', ico([(mono_icon(1024, 1), None)]))
    write('ico', 'huge-dib-width-1025', ico([(mono_icon(1025, 1), None)]))
    write('ico', 'max-dib-height-1024', ico([(mono_icon(1, 1024, mask=False), None)]))
    write('ico', 'huge-dib-height-1025', ico([(mono_icon(1, 1025, mask=False), None)]))
    write('ico', 'max-png-side-1024', ico([(png(1024, 1024), None)]))
    write('ico', 'huge-png-width-1025', ico([(png(1025, 1), None)]))
    write('ico', 'huge-png-height-1025', ico([(png(1, 1025), None)]))
    # libpng's chunk allocation cap (8 MiB): a tEXt chunk claiming one byte more.
    write('ico', 'huge-png-chunk-8mib', ico([(png(1, 1, png_chunk(b'tEXt', b'', length=(8 << 20) + 1)), None)]))
    # Images per group: 256 (MaxImagesPerGroup); only the last entry holds an image.
    write('ico', 'max-images-256', ico([(b'', 0)] * 255 + [(PIXEL, None)]))
    write('ico', 'huge-images-257', ico([(b'', 0)] * 256 + [(PIXEL, None)]))
    # DIB header: at most 124 bytes (BITMAPV5HEADER).
    write('ico', 'max-dib-header-124', ico([(dib(1, 2, 32, size=124) + PIXEL[40:], None)]))
    write('ico', 'huge-dib-header-125', ico([(dib(1, 2, 32, size=125) + PIXEL[40:], None)]))
    # Palette entries before the pixels of a 24-bit image: at most 256, whatever biClrUsed says. The
    # pixels fit only after 256 entries; there is no mask.
    write('ico', 'huge-colours-used-257', ico([(dib(1, 2, 24, used=257) + bytes(256 * 4) + b'\x10\x20\x30\0', None)]))


# --- BMP -------------------------------------------------------------------------------------
def bmp(info, palette=b'', pixels=b''):
    off = 14 + len(info) + len(palette)
    return b'BM' + struct.pack('<IHHI', off + len(pixels), 0, 0, off) + info + palette + pixels


def rle_bmp(w, h):
    """An RLE8 bitmap of w × h whose data ends at once: every pixel keeps index 0."""
    return bmp(dib(w, h, 8, used=2, compression=1), b'\0\0\0\0\xff\xff\xff\0', b'\x00\x01')


def write_bmp():
    # Side of a .bmp: 16384 (MaxBitmapFileSide), and at most 16384 × 256 pixels decoded.
    write('bmp', 'max-strip-16384x256', rle_bmp(16384, 256))
    write('bmp', 'huge-width-16385', rle_bmp(16385, 1))
    write('bmp', 'max-height-16384', rle_bmp(1, 16384))
    write('bmp', 'huge-height-16385', rle_bmp(1, 16385))
    write('bmp', 'huge-area-16384x257', rle_bmp(16384, 257))
    # One icon of at most 256 × 256, and strips of squares at most 256 high.
    write('bmp', 'max-single-256', rle_bmp(256, 256))
    write('bmp', 'huge-single-257', rle_bmp(257, 257))
    write('bmp', 'max-strip-height-256', rle_bmp(512, 256))
    write('bmp', 'huge-strip-height-257', rle_bmp(514, 257))
    # Info header: at most 124 bytes.
    write('bmp', 'max-header-124', bmp(dib(1, 1, 24, size=124), b'', b'\x10\x20\x30\0'))
    write('bmp', 'huge-header-125', bmp(dib(1, 1, 24, size=125), b'', b'\x10\x20\x30\0'))


# --- PE --------------------------------------------------------------------------------------
def group_directory(ids):
    return struct.pack('<HHH', 0, 1, len(ids)) + b''.join(
        struct.pack('<BBBBHHIH', 0, 0, 0, 0, 1, 32, 0, i) for i in ids)


def resource_tree(va, types, blobs, deep=()):
    """types: {type: [(id, blob index)]}; each blob gets one language and one data entry. The
    languages of the blobs in deep hold a subdirectory instead: a fourth level."""
    def table(n):
        return 16 + 8 * n
    at = table(len(types))
    type_at = {}
    for t in sorted(types):
        type_at[t] = at
        at += table(len(types[t]))
    lang_at = []
    for b in range(len(blobs)):
        lang_at.append(at)
        at += table(1) * (2 if b in deep else 1)
    entry_at = []
    for _ in blobs:
        entry_at.append(at)
        at += 16
    data_at = []
    for blob in blobs:
        data_at.append(at)
        at += (len(blob) + 3) & ~3

    def head(n):
        return struct.pack('<IIHHHH', 0, 0, 0, 0, 0, n)
    out = head(len(types)) + b''.join(struct.pack('<II', t, SUB | type_at[t]) for t in sorted(types))
    for t in sorted(types):
        out += head(len(types[t])) + b''.join(struct.pack('<II', i, SUB | lang_at[b]) for i, b in types[t])
    for b in range(len(blobs)):
        if b in deep:
            out += head(1) + struct.pack('<II', 0x409, SUB | (lang_at[b] + table(1)))
        out += head(1) + struct.pack('<II', 0x409, entry_at[b])
    for b, blob in enumerate(blobs):
        out += struct.pack('<IIII', va + data_at[b], len(blob), 0, 0)
    for blob in blobs:
        out += blob + bytes(((len(blob) + 3) & ~3) - len(blob))
    return out


def pe(groups, icons, blobs, sections=1, deep=()):
    """A PE32 whose last of `sections` sections holds the resources; the others are empty."""
    va = 0x100000
    opt_size = 96 + 16 * 8
    table_at = 0x40 + 24 + opt_size
    raw = (table_at + 40 * sections + 0x1FF) & ~0x1FF
    tree = resource_tree(va, {3: icons, 14: groups}, blobs, deep)
    mz = bytearray(0x40)
    mz[0:2] = b'MZ'
    struct.pack_into('<I', mz, 0x3C, 0x40)
    coff = b'PE\0\0' + struct.pack('<HHIIIHH', 0x14C, sections, 0, 0, 0, opt_size, 0x2102)
    opt = bytearray(opt_size)
    struct.pack_into('<H', opt, 0, 0x10B)
    struct.pack_into('<I', opt, 60, raw)  # SizeOfHeaders
    struct.pack_into('<I', opt, 92, 16)
    struct.pack_into('<II', opt, 96 + 16, va, len(tree))
    empty = bytes(40) * (sections - 1)
    rsrc = b'.rsrc\0\0\0' + struct.pack('<IIIIIIHHI', len(tree), va, len(tree), raw, 0, 0, 0, 0, 0)
    head = bytes(mz) + coff + bytes(opt) + empty + rsrc
    return head + bytes(raw - len(head)) + tree


def one_icon_pe(sections=1, group=None, deep=()):
    blobs = [group or group_directory([1]), PIXEL]
    return pe([(1, 0)], [(1, 1)], blobs, sections, deep)


def decoded_bytes_pe(last_height):
    """52 groups against the 256 MiB of pixels decoded per file (MaxDecodedBytesPerFile), at 5 bytes a
    pixel tried. Each group first tries images that claim a size and hold no pixels, then a 1 × 1 image
    that decodes. 51 groups of 1024 × 1024 + 1 × 1, then 256 × 816 + 1 × last_height + 1 × 1: with a
    last_height of 767 the last 1 × 1 image takes the budget's last whole pixel, with 768 it does not fit."""
    blobs = [group_directory([1, 2]), group_directory([3, 4, 2]),
             header_only(1024, 1024), PIXEL, header_only(256, 816), header_only(1, last_height)]
    groups = [(i + 1, 0) for i in range(51)] + [(52, 1)]
    return pe(groups, [(1, 2), (2, 3), (3, 4), (4, 5)], blobs)


def write_pe():
    # Sections: 768 read (MaxSections); the resources lie in the last one.
    write('pe', 'max-sections-768', one_icon_pe(sections=768))
    write('pe', 'huge-sections-769', one_icon_pe(sections=769))
    # Images per group directory: 256; only the last entry names an icon that exists.
    write('pe', 'max-group-images-256', one_icon_pe(group=group_directory([2] * 255 + [1])))
    write('pe', 'huge-group-images-257', one_icon_pe(group=group_directory([2] * 256 + [1])))
    # Tree depth: three levels; a language holding a subdirectory is no resource.
    write('pe', 'huge-tree-depth-4', one_icon_pe(deep={0}))
    write('pe', 'max-decoded-bytes', decoded_bytes_pe(767))
    write('pe', 'huge-decoded-bytes', decoded_bytes_pe(768))


# --- NE --------------------------------------------------------------------------------------
def ne_shift(shift):
    """One group at offset 0 under the alignment shift: the table is read when the shift is allowed."""
    t = struct.pack('<H', shift) + struct.pack('<HHI', 0x800E, 1, 0) + struct.pack('<HHHHHH', 0, 1, 0, 0x8001, 0, 0)
    t += b'\0\0'
    mz = bytearray(0x40)
    mz[0:2] = b'MZ'
    struct.pack_into('<I', mz, 0x3C, 0x40)
    h = bytearray(0x40)
    h[0:2] = b'NE'
    struct.pack_into('<HH', h, 0x24, 0x40, 0x40 + len(t))
    return bytes(mz) + bytes(h) + t


def write_ne():
    # Alignment shift: at most 24 (MaxAlignShift).
    write('ne', 'max-align-shift-24', ne_shift(24))
    write('ne', 'huge-align-shift-25', ne_shift(25))


# --- Collections -----------------------------------------------------------------------------
def collection(width, header_height, rows):
    """One record of a 1-bit image: the header height as given, `rows` rows of colour and of mask."""
    info = struct.pack('<IiiHHIIiiII', 40, width, header_height, 1, 1, 0, 0, 0, 0, 0, 0)
    image = info + b'\0\0\0\0\xff\xff\xff\0' + bytes(stride(width, 1) * rows * 2)
    head = struct.pack('<HHHBBBBHHII', 0, 1, 1, width & 255, rows & 255, 1, 0, 0, 0, len(image), 22)
    return b'KW Collection\r\n\0' + struct.pack('<i', 1) + bytes(112) + head + image


def write_collection():
    # Record width: at most 256 (MaxRecordWidth; width-257.kw is the one past it).
    write('collection', 'max-width-256.kw', collection(256, 2, 1))
    # Header height: at most 512 (MaxRecordHeaderHeight).
    write('collection', 'max-height-512.kw', collection(1, 512, 256))
    write('collection', 'huge-height-513.kw', collection(1, 513, 256))


# --- Profiles --------------------------------------------------------------------------------
def write_profile():
    # Values come back cut to 2047 characters (MaxValueLength).
    write('profile', 'max-value-2047.ini', b'[S]\r\nk=' + b'v' * 2047 + b'\r\n')
    write('profile', 'huge-value-2048.ini', b'[S]\r\nk=' + b'v' * 2048 + b'\r\n')
    # Floods of lines that hold nothing, or only the characters a lookup looks for, before the keys: a
    # profile costs about its size and a lookup jumps over them.
    write('profile', 'blank-lines-64k.ini', b'\n' * 65536 + b'[S]\nk=v\n')
    write('profile', 'lone-crs-32k.ini', b'\r' * 32768 + b'[S]\rk=v')
    write('profile', 'brackets-line.ini', b'[' * 20000 + b'\n[S]\nk=v\n')
    write('profile', 'equals-line.ini', b'[S]\n' + b'=' * 20000 + b'\nk=v\n')
    write('profile', 'bracket-after-text.ini', b'x[S]\nk=v\n  [S]  \nj=w\n')


def shard_file(ordinal, path, failure, icons, state=0):
    return (b'F' + struct.pack('<Q', ordinal) + struct.pack('<I', len(path)) + path +
            struct.pack('<I', len(failure)) + failure + struct.pack('<BI', state, icons))


def shard_icon(width, height, caption=b'a0', text_length=None):
    # A colour plane of one opaque colour; its fingerprint is left 0, so that only a refused header
    # and not the fingerprint check decides a huge input.
    return (b'I' + struct.pack('<I', 0) + struct.pack('<I', len(caption) if text_length is None else text_length)
            + caption + struct.pack('<IBii', 0, 1, 0, 0) + struct.pack('<iiB', width, height, 32))


MAX_ORDINAL = 999999999999999999


def shard(width, height, records, walk=b'w', files=9):
    return (b'KW Shard 2\r\n\x1a\x00\x00\x00' + struct.pack('<ii', width, height) +
            struct.pack('<I', len(walk)) + walk + struct.pack('<Q', files) + records)


def end(files, icons):
    return b'E' + struct.pack('<QQ', files, icons)


def write_shard():
    # A record's texts, icons per file and plane sides; the side a shard announces for its icons.
    write('shard', 'max-size-4096', shard(4096, 4096, end(0, 0)))
    write('shard', 'huge-size-4097', shard(4097, 32, end(0, 0)))
    write('shard', 'huge-text-1mib', shard(32, 32, shard_file(1, b'', b'', 0)[:9] + struct.pack('<I', (1 << 20) + 1)))
    write('shard', 'huge-icons-per-file', shard(32, 32, shard_file(1, b'a.ico', b'', (1 << 20) + 1)))
    write('shard', 'huge-plane-4097', shard(32, 32, shard_file(1, b'a.ico', b'', 1) + shard_icon(4097, 1)))
    write('shard', 'plane-past-end', shard(32, 32, shard_file(1, b'a.ico', b'', 1) + shard_icon(4096, 4096)))
    write('shard', 'counts-disagree', shard(32, 32, shard_file(1, b'a.ico', b'', 0) + end(2, 0)))
    # The walk a shard names: its id (1 to 64 of letters, digits, ".", "_", "-") and its file count, which
    # bounds every ordinal of its records; ordinals run from 1.
    write('shard', 'max-walk-id-64', shard(32, 32, end(0, 0), walk=b'w' * 64))
    write('shard', 'huge-walk-id-65', shard(32, 32, end(0, 0), walk=b'w' * 65))
    write('shard', 'walk-id-with-slash', shard(32, 32, end(0, 0), walk=b'w/x'))
    write('shard', 'walk-id-empty', shard(32, 32, end(0, 0), walk=b''))
    write('shard', 'max-ordinal', shard(32, 32, shard_file(MAX_ORDINAL, b'a.ico', b'', 0) + end(1, 0),
                                        files=MAX_ORDINAL))
    write('shard', 'huge-walk-files', shard(32, 32, end(0, 0), files=MAX_ORDINAL + 1))
    write('shard', 'ordinal-0', shard(32, 32, shard_file(0, b'a.ico', b'', 0) + end(1, 0)))
    write('shard', 'ordinal-past-the-walk', shard(32, 32, shard_file(10, b'a.ico', b'', 0) + end(1, 0)))
    write('shard', 'absent-file', shard(32, 32, shard_file(1, b'gone.ico', b'No such file or directory', 0, 1) +
                                        end(1, 0)))
    write('shard', 'absent-file-with-icons', shard(32, 32, shard_file(1, b'gone.ico', b'gone', 1, 1) +
                                                   shard_icon(1, 1)))
    write('shard', 'absent-file-without-reason', shard(32, 32, shard_file(1, b'gone.ico', b'', 0, 1) + end(1, 0)))
    write('shard', 'file-state-2', shard(32, 32, shard_file(1, b'a.ico', b'x', 0, 2) + end(1, 0)))
    # A shard of the first format, which named no walk: refused.
    write('shard', 'first-format', b'KW Shard 1\r\n\x1a\x00\x00\x00' + struct.pack('<ii', 32, 32) + end(0, 0))


# --- Names the walk meets ----------------------------------------------------------------------
def write_names():
    # A name, or "folder/name": backslashes, which are characters of names here and never separators,
    # line breaks, bytes that are no UTF-8, and names at the system's limit of 255 bytes.
    names = {
        'backslash-first': b'\\evil.exe',
        'backslash-inside': b'fold\\x.exe',
        'backslash-last': b'a.exe\\',
        'folder-ending-in-backslash': b'fold\\/x.exe',
        'line-break': b'line\nbreak.exe',
        'tab-and-cr': b'tab\tand\rcr.exe',
        'encoded-surrogate': b'surrogate\xed\xa0\x80.exe',
        'overlong-slash': b'overlong\xc0\xaf.exe',
        'past-u10ffff': b'past\xf4\x90\x80\x80.exe',
        'extension-twice': b'x.exe.exe',
        'dash-first': b'-dash.exe',
        'dot-dot': b'..',
        'empty-folder': b'/x.exe',
        'max-name-255': b'n' * 251 + b'.exe',
        'huge-name-256': b'n' * 252 + b'.exe',
        'max-utf8-name-255': b'\xd0\x98' * 125 + b'x.exe',
    }
    for name, data in names.items():
        write('names', name, data)


def main():
    write_ico()
    write_bmp()
    write_pe()
    write_ne()
    write_collection()
    write_profile()
    write_shard()
    write_names()


if __name__ == '__main__':
    main()
