/*
 * Turns an icon into the bytes of a one-image icon file and back, and saves single icons or
 * bitmaps to disk. On the way out IconImageBytes picks a depth, then lays out a 22-byte head, a
 * bitmap header, the palette if there is one, the colour rows and the mask rows in one zeroed
 * buffer that the row converters fill. On the way in ReadIconImageBytes takes one record from a
 * stream and leaves it at the next, and DIBToPlanes decodes those bytes without needing the
 * stream. Both directions rest on RecordDibBytes, which decides what header a record may hold. The
 * saving functions build a name, obtain a stream from a TCreateFile callback and hand it to a
 * writer, so that the same code serves a path or an open directory.
 */
#include "files/IconFile.h"

#include "extraction/IconExtract.h"
#include "extraction/IconSource.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace kw {

// The order is part of the format: IconImageBytes writes these entries as the 4-bit palette, and
// the pixel values are indexes into this array, so reordering one without the other would change
// the colours.
const std::array<TColor, 16> VgaPalette = {
    RGB(0x00, 0x00, 0x00), RGB(0x80, 0x00, 0x00), RGB(0x00, 0x80, 0x00), RGB(0x80, 0x80, 0x00),
    RGB(0x00, 0x00, 0x80), RGB(0x80, 0x00, 0x80), RGB(0x00, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0),
    RGB(0x80, 0x80, 0x80), RGB(0xFF, 0x00, 0x00), RGB(0x00, 0xFF, 0x00), RGB(0xFF, 0xFF, 0x00),
    RGB(0x00, 0x00, 0xFF), RGB(0xFF, 0x00, 0xFF), RGB(0x00, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF),
};

// Picks the entry with the least squared distance over red, green and blue. On a tie the lower
// index stays, because only a strictly smaller distance replaces it: RGB(0x40, 0, 0) is 4096 from
// both entry 0 and entry 1, and gives 0.
int NearestVgaIndex(TColor color) {
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < 16; ++i) {
        const TColor v = VgaPalette[static_cast<size_t>(i)];
        const int dr = GetRValue(color) - GetRValue(v);
        const int dg = GetGValue(color) - GetGValue(v);
        const int db = GetBValue(color) - GetBValue(v);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// Put16 and Put32 store the low byte first whatever the machine's own byte order, as icon and
// bitmap files require, and need no alignment of p.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// Palette entries are stored blue, green, red and a zero byte, not in the order of RGB's
// arguments.
void PutColor(uint8_t* p, TColor c) {
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
    p[3] = 0;
}

// The zero fill matters as much as the size: row padding and reserved fields are left unwritten,
// and the 1-bit, 4-bit and mask converters only OR bits in. A failed allocation becomes
// EOutOfResources.
std::vector<uint8_t> MakeBuffer(int64_t size) {
    try {
        return std::vector<uint8_t>(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(ENOMEM);
    }
}

// HeaderSize covers the 40-byte header and a full palette of four bytes a colour: 48 at 1 bit, 104
// at 4 bits, 1064 at 8 bits, and plain 40 from 16 bits up. PixelSize is taken from SizeImage, so
// the header must have that set for its final depth.
TDIBSizes SizesOf(const TBitmapInfoHeader& header) {
    TDIBSizes sizes;
    sizes.BitCount = header.BitCount;
    sizes.HeaderSize = header.BitCount < 16 ? 40 + (int64_t{4} << header.BitCount) : 40;
    sizes.PixelSize = header.SizeImage;
    return sizes;
}

// The colour rows of a 32-bit plane at 1, 4, 24 or 32 bits, bottom row first, each padded with zeros.
void ConvertColorRows(const TBitmap& plane, int bitCount, uint8_t* out, size_t rowBytes) {
    const int w = plane.Width();
    const int h = plane.Height();
    if (bitCount == 32) {
        for (int y = h - 1; y >= 0; --y, out += rowBytes)
            std::memcpy(out, plane.Row(y), 4 * static_cast<size_t>(w)); // B, G, R, A already
        return;
    }
    // Icons of 4 bits have at most 16 colours: a short list of the colours met saves the search.
    std::vector<std::pair<TColor, uint8_t>> nearest;
    for (int y = h - 1; y >= 0; --y, out += rowBytes) {
        for (int x = 0; x < w; ++x) {
            const TColor c = plane.GetPixel(x, y);
            const auto ux = static_cast<size_t>(x);
            if (bitCount == 24) {
                out[ux * 3] = GetBValue(c);
                out[ux * 3 + 1] = GetGValue(c);
                out[ux * 3 + 2] = GetRValue(c);
            } else if (bitCount == 4) {
                uint8_t index = 0;
                auto it =
                    std::find_if(nearest.begin(), nearest.end(), [c](const auto& e) { return e.first == c; });
                // A colour met before reuses its index; a new one is searched for once and
                // remembered.
                if (it != nearest.end()) {
                    index = it->second;
                } else {
                    index = static_cast<uint8_t>(NearestVgaIndex(c));
                    nearest.emplace_back(c, index);
                }
                // Two pixels share a byte, the left one in the high half: index 9 at x = 0 and 12
                // at x = 1 give 0x9C.
                out[ux / 2] = static_cast<uint8_t>(out[ux / 2] | ((x & 1) ? index : index << 4));
            } else if (c == clWhite) {
                // At 1 bit only exact white sets a bit, and any other colour is left as palette
                // entry 0, black. The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte
                // 1.
                out[ux / 8] = static_cast<uint8_t>(out[ux / 8] | (0x80u >> (x & 7)));
            }
        }
    }
}

// The mask rows, bottom row first, BytesPerScanline(width, 1, 32) bytes each.
void ConvertMaskRows(const TBitmap& mask, uint8_t* out, size_t rowBytes) {
    // Only the bytes that hold pixels are copied: a mask 33 wide uses 5 bytes of its 8-byte row,
    // and the other 3 stay zero.
    const size_t used = (static_cast<size_t>(mask.Width()) + 7) / 8;
    for (int y = mask.Height() - 1; y >= 0; --y, out += rowBytes)
        std::memcpy(out, mask.Row(y), used);
}

// The mask of an image written with its alpha: 1 where alpha is 0, the rows as ConvertMaskRows.
void AlphaMaskRows(const TBitmap& plane, uint8_t* out, size_t rowBytes) {
    for (int y = plane.Height() - 1; y >= 0; --y, out += rowBytes)
        for (int x = 0; x < plane.Width(); ++x)
            if (PixelAlpha(plane.Pixel32(x, y)) == 0)
                out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80u >> (x & 7)));
}

// The header of an icon's colour image: the plane's size at the depth WrittenDepth gives, 32 bits for
// an icon with alpha, so that nothing of the alpha is lost, else the depth ColorDepth chooses.
TBitmapInfoHeader ColorHeader(const TIcon& icon) {
    TBitmapInfoHeader header = FillInfoHeader(icon.Color, 32); // the plane's own depth, set below
    // The depth has to be replaced before SizeImage is worked out again, since FillInfoHeader
    // computed it for the plane's own depth and SizesOf relies on it.
    header.BitCount = static_cast<uint16_t>(WrittenDepth(icon));
    header.SizeImage =
        static_cast<uint32_t>(BytesPerScanline(header.Width, header.BitCount, 32) * header.Height);
    return header;
}

// The directory entry's colour count: the palette's size up to 8 bits (0 for 256), 0 above.
uint8_t EntryColorCount(int bitCount) {
    return static_cast<uint8_t>(bitCount < 8 ? 1u << bitCount : 0u);
}

// A record is read back under the rules it was written by.
constexpr TDibIconRules RecordRules{.TableByColorsUsed = false, .MonochromeMaskOnly = false};

// The bytes of the record's DIB, header to the end of the AND mask, when its header is one a record
// holds: 40 bytes, uncompressed, 1, 4, 8, 24 or 32 bits, 1..256 wide and 2..512 rows in the header.
std::optional<uint64_t> RecordDibBytes(ByteView header) {
    const auto size = header.U32(0);
    const auto width = header.I32(4);
    const auto height = header.I32(8);
    const auto bitCount = header.U16(14);
    const auto compression = header.U32(16);
    // A field that could not be read ends the check here, before any of them is dereferenced
    // below.
    if (!size || !width || !height || !bitCount || !compression)
        return std::nullopt;
    if (*size != BitmapInfoHeaderSize || *compression != 0)
        return std::nullopt;
    // The header's height counts colour and mask rows together, so 512 stands for an icon 256
    // high. Both values are signed, which makes a negative height, the mark of a top-down bitmap,
    // fail here too.
    if (*width < 1 || *width > MaxRecordWidth || *height < 2 || *height > MaxRecordHeaderHeight)
        return std::nullopt;
    const uint16_t bits = *bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;
    return DibIconBytes(header, RecordRules);
}

} // namespace

// Throws EGraphicError for an icon that is not valid, and EInvalidImage when its planes differ in
// size.
std::vector<uint8_t> IconImageBytes(const TIcon& icon) {
    if (!icon.Valid())
        throw EGraphicError();
    TBitmapInfoHeader color = ColorHeader(icon);
    const TBitmapInfoHeader mask = FillInfoHeader(icon.Mask, 2);
    // The two planes of an icon share one size; an image whose mask disagrees could not be read back.
    if (mask.Width != color.Width || mask.Height != color.Height)
        throw EInvalidImage();
    const TDIBSizes colorSizes = SizesOf(color);
    const TDIBSizes maskSizes = SizesOf(mask);
    // For a 32 × 32 icon at 4 bits: 104 for header and palette, 512 for colour rows and 128 for
    // the mask make 744, and the 22-byte head brings the buffer to 766.
    const int64_t imageSize = colorSizes.HeaderSize + colorSizes.PixelSize + maskSizes.PixelSize;
    std::vector<uint8_t> bytes = MakeBuffer(static_cast<int64_t>(IconImageHeadSize) + imageSize);
    uint8_t* p = bytes.data();
    Put16(p + 2, 1);
    Put16(p + 4, 1);
    // The entry has one byte for each dimension, so 256 is stored as 0.
    p[6] = static_cast<uint8_t>(color.Width & 0xFF);
    p[7] = static_cast<uint8_t>(color.Height & 0xFF);
    p[8] = EntryColorCount(color.BitCount);
    Put16(p + 10, 1);
    Put16(p + 12, color.BitCount);
    Put32(p + 14, static_cast<uint32_t>(imageSize));
    Put32(p + 18, static_cast<uint32_t>(IconImageHeadSize));
    p += IconImageHeadSize;

    TBitmapInfoHeader written = color;
    // Only the written copy gets the doubled height, 64 for an icon 32 high; its SizeImage still
    // counts the colour rows alone.
    written.Height = color.Height * 2;
    EncodeInfoHeader(written, p);
    p += BitmapInfoHeaderSize;
    if (color.BitCount == 1) {
        PutColor(p, clBlack);
        PutColor(p + 4, clWhite);
    } else if (color.BitCount == 4) {
        for (size_t i = 0; i < VgaPalette.size(); ++i)
            PutColor(p + 4 * i, VgaPalette[i]);
    }
    // Steps over the palette, 64 bytes at 4 bits and none at 24 or 32.
    p += colorSizes.HeaderSize - static_cast<int64_t>(BitmapInfoHeaderSize);
    ConvertColorRows(icon.Color, color.BitCount, p,
                     static_cast<size_t>(BytesPerScanline(color.Width, color.BitCount, 32)));
    p += colorSizes.PixelSize;
    const auto maskRowBytes = static_cast<size_t>(BytesPerScanline(mask.Width, 1, 32));
    // At 32 bits the mask is derived from the alpha, so that the two agree in the file; the pixels
    // of icon.Mask are not used then.
    if (color.BitCount == 32)
        AlphaMaskRows(icon.Color, p, maskRowBytes);
    else
        ConvertMaskRows(icon.Mask, p, maskRowBytes);
    return bytes;
}

// Fills exactly 40 bytes, for which the caller must have room at out.
void EncodeInfoHeader(const TBitmapInfoHeader& header, uint8_t* out) {
    Put32(out, header.Size);
    Put32(out + 4, static_cast<uint32_t>(header.Width));
    Put32(out + 8, static_cast<uint32_t>(header.Height));
    Put16(out + 12, header.Planes);
    Put16(out + 14, header.BitCount);
    Put32(out + 16, header.Compression);
    Put32(out + 20, header.SizeImage);
    Put32(out + 24, static_cast<uint32_t>(header.XPelsPerMeter));
    Put32(out + 28, static_cast<uint32_t>(header.YPelsPerMeter));
    Put32(out + 32, header.ClrUsed);
    Put32(out + 36, header.ClrImportant);
}

// The request is a number of colours, not of bits: 2, 16 and 256 give 1, 4 and 8 bits, so 16 does
// not mean a 16-bit image. 0 leaves the choice to ColorDepth, and any other value keeps the
// bitmap's own depth. An empty bitmap throws EInvalidImage.
TBitmapInfoHeader FillInfoHeader(const TBitmap& bitmap, int request) {
    if (bitmap.Empty())
        throw EInvalidImage();
    TBitmapInfoHeader header;
    header.Width = bitmap.Width();
    header.Height = bitmap.Height();
    header.BitCount = static_cast<uint16_t>(bitmap.BitsPerPixel());
    switch (request) {
    case 0:
        header.BitCount = static_cast<uint16_t>(ColorDepth(bitmap));
        break;
    case 2:
        header.BitCount = 1;
        break;
    case 16:
        header.BitCount = 4;
        break;
    case 256:
        header.BitCount = 8;
        break;
    default:
        break;
    }
    header.Planes = 1;
    header.SizeImage =
        static_cast<uint32_t>(BytesPerScanline(header.Width, header.BitCount, 32) * header.Height);
    return header;
}

TDIBSizes DIBSizes(const TBitmap& bitmap, int request) {
    return SizesOf(FillInfoHeader(bitmap, request));
}

// The image is built whole before the first byte goes out, so an icon that cannot be encoded
// leaves the stream untouched.
void WriteIconImage(TStream& stream, const TIcon& icon) {
    const std::vector<uint8_t> bytes = IconImageBytes(icon);
    stream.Write(bytes.data(), bytes.size());
}

// Adds up the same parts as IconImageBytes without converting a pixel; a change to the layout
// there has to be made here as well.
int64_t IconImageSize(const TIcon& icon) {
    if (!icon.Valid())
        throw EGraphicError();
    const TDIBSizes color = SizesOf(ColorHeader(icon));
    const TDIBSizes mask = DIBSizes(icon.Mask, 2);
    return static_cast<int64_t>(IconImageHeadSize) + color.HeaderSize + color.PixelSize + mask.PixelSize;
}

// The view must start at the bitmap header, not at the record's head, and hold the whole image
// through its mask; bytes after that are allowed. The size check and the decoder get the same
// RecordRules, so that they agree on where the palette and rows lie.
TIcon DIBToPlanes(ByteView image) {
    const auto bytes = RecordDibBytes(image);
    if (!bytes || !image.Has(0, *bytes))
        throw EInvalidImage();
    // At its stored size: the list re-makes an icon of another size with the area filter.
    auto icon = DecodeDibIcon(image, RecordRules);
    if (!icon)
        throw EInvalidImage();
    return std::move(*icon);
}

TIcon ReadIconImage(TStream& stream) {
    const std::vector<uint8_t> image = ReadIconImageBytes(stream);
    return DIBToPlanes(ByteView(image.data(), image.size()));
}

// Expects the stream at a record's head. When it throws, the position is wherever the reading
// stopped, so the caller cannot simply go on to the next record.
std::vector<uint8_t> ReadIconImageBytes(TStream& stream) {
    const uint64_t recordStart = stream.Position();
    std::array<uint8_t, IconImageHeadSize> head{};
    if (stream.Read(head.data(), head.size()) != head.size())
        throw EInvalidImage();
    const ByteView headView(head.data(), head.size());
    // The directory entry starts after the 6-byte file header, with the image's size at its byte 8
    // and the offset at its byte 12. The head was read in full, so both values are there.
    const uint32_t imageSize = *headView.U32(6 + 8);
    const uint32_t imageOffset = *headView.U32(6 + 12);
    // An image that begins inside the record's own head is no image of it.
    if (imageOffset < IconImageHeadSize || imageSize < BitmapInfoHeaderSize)
        throw EInvalidImage();
    uint64_t imageStart = 0;
    uint64_t imageEnd = 0;
    // The offset counts from the record's start, not the stream's: a record at 132 with offset 22
    // and size 744 has its image from 154 to 898. The sums are checked for overflow before the end
    // is compared with the stream's size.
    if (!CheckedAdd(recordStart, imageOffset, imageStart) || !CheckedAdd(imageStart, imageSize, imageEnd) ||
        imageEnd > stream.Size())
        throw EInvalidImage();

    stream.Seek(imageStart);
    std::array<uint8_t, BitmapInfoHeaderSize> header{};
    stream.ReadBuffer(header.data(), header.size());
    // A names table is turned away here: its entry passes the tests above with size 40 and offset
    // 22, but the zeros in place of a bitmap header do not give the required header size.
    const auto bytes = RecordDibBytes(ByteView(header.data(), header.size()));
    if (!bytes || *bytes > imageSize)
        throw EInvalidImage();
    // Sized by the checked header (at most a 256 × 256 image of 32 bits and its mask), not by the entry.
    std::vector<uint8_t> image(static_cast<size_t>(*bytes));
    std::memcpy(image.data(), header.data(), header.size());
    stream.ReadBuffer(image.data() + header.size(), image.size() - header.size());
    // The entry's size, not the length just read, says where the next record starts, so surplus
    // bytes after the mask are skipped.
    stream.Seek(imageEnd);
    return image;
}

// Brings the bitmap to 1 or 32 bits at its own size first, then scales, so StretchBitmap works at
// the depth of the result. An empty bitmap or a size without area throws EOutOfResources.
TBitmap StretchCopy(const TBitmap& bitmap, TIconSize size, bool monochrome) {
    if (bitmap.Empty() || size.Width <= 0 || size.Height <= 0)
        throw EOutOfResources();
    const int bits = monochrome ? 1 : 32;
    if (bitmap.BitsPerPixel() == bits)
        return StretchBitmap(bitmap, size.Width, size.Height);
    TBitmap converted(bitmap.Width(), bitmap.Height(), bits);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            converted.SetPixel(x, y, bitmap.GetPixel(x, y));
    return StretchBitmap(converted, size.Width, size.Height);
}

// Writes 24 bits a pixel whatever the bitmap's depth, bottom row first, with the pixels at byte 54
// after the file header and bitmap header. A 32 × 32 bitmap takes 54 + 3072 = 3126 bytes; at width
// 33 a row is 99 bytes of colour and one of padding.
void WriteBitmapFile(TStream& stream, const TBitmap& bitmap) {
    if (bitmap.Empty())
        throw EInvalidImage();
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    const int64_t rowBytes = BytesPerScanline(w, 24, 32);
    const int64_t pixelSize = rowBytes * h;
    constexpr int64_t pixelOffset = 14 + static_cast<int64_t>(BitmapInfoHeaderSize);
    std::vector<uint8_t> bytes = MakeBuffer(pixelOffset + pixelSize);
    uint8_t* p = bytes.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<uint32_t>(pixelOffset + pixelSize));
    Put32(p + 10, static_cast<uint32_t>(pixelOffset));
    TBitmapInfoHeader header;
    header.Width = w;
    header.Height = h;
    header.BitCount = 24;
    header.SizeImage = static_cast<uint32_t>(pixelSize);
    EncodeInfoHeader(header, p + 14);
    uint8_t* row = p + pixelOffset;
    for (int y = h - 1; y >= 0; --y, row += rowBytes) {
        for (int x = 0; x < w; ++x) {
            const TColor c = bitmap.GetPixel(x, y);
            const auto ux = static_cast<size_t>(x);
            row[ux * 3] = GetBValue(c);
            row[ux * 3 + 1] = GetGValue(c);
            row[ux * 3 + 2] = GetRValue(c);
        }
    }
    stream.Write(bytes.data(), bytes.size());
}

std::string JoinFileName(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    // Only "/" separates: a folder whose name ends in "\" is still a folder of that name.
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The slash would make the caption a path, and a zero byte would end the name early in a system
// call. An empty caption passes.
bool IsPlainFileName(const std::string& caption) {
    return caption != "." && caption != ".." && caption.find('/') == std::string::npos &&
           caption.find('\0') == std::string::npos;
}

// Shortens only the stem and keeps the tail, usually an extension, whole; a tail longer than the
// limit is therefore returned alone and still too long. With limit 10 and tail ".ico" the cut
// falls at 6; if byte 6 is the second byte of an "é", it moves to 5 and the result has 9 bytes.
std::string FitFileName(const std::string& stem, const std::string& tail, size_t limit) {
    if (stem.size() + tail.size() <= limit)
        return stem + tail;
    // The comparison keeps the unsigned subtraction from wrapping. The cut lies below the stem's
    // size, or is 0, where even an empty string can be indexed.
    size_t cut = limit > tail.size() ? limit - tail.size() : 0;
    // Back to the first byte of the character the cut falls in: a UTF-8 character has at most three
    // continuation bytes (10xxxxxx); a longer run is no UTF-8 and is cut where it falls.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<uint8_t>(stem[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    if ((static_cast<uint8_t>(stem[cut]) & 0xC0) == 0x80)
        cut = limit > tail.size() ? limit - tail.size() : 0;
    return stem.substr(0, cut) + tail;
}

std::unique_ptr<TStream> CreateSavedFile(const std::string& path) {
    return std::make_unique<TFileStream>(path, TFileStream::TMode::CreateNoFollow);
}

// The returned function holds a reference to the folder, which must outlive it. Only the part of
// the path after the last slash is used, and the file is created in the open folder whatever
// directory the path names.
TCreateFile CreateSavedFileIn(const TDirectory& folder) {
    return [&folder](const std::string& path) -> std::unique_ptr<TStream> {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        return std::make_unique<TFileStream>(folder, name, TFileStream::TMode::CreateNoFollow);
    };
}

// Failures come back in two ways: one from create, or a null stream, is thrown to the caller,
// while an EKwError or a lack of memory during the writing is returned in Problem with Written
// still false.
TSaveOutcome WriteSavedFile(const std::string& path, const TCreateFile& create,
                            const std::function<void(TStream& file)>& write) {
    TSaveOutcome outcome;
    outcome.Path = path;
    std::unique_ptr<TStream> file = create(path);
    if (!file)
        throw EFileError(path, EIO);
    try {
        write(*file);
        // Closing belongs inside the try and before Written is set, since a close that fails means
        // the file was not saved.
        file->Close();
        outcome.Written = true;
    } catch (const EKwError&) {
        outcome.Problem = ProblemFromException(std::current_exception(), path);
    } catch (const std::bad_alloc&) {
        outcome.Problem = ProblemFromException(std::current_exception(), path);
    }
    return outcome;
}

TSaveOutcome SaveIconFile(const TIcon& icon, const std::string& caption, int width, int height,
                          const std::string& folder, int format, TColor background,
                          const TCreateFile& create) {
    // An unknown format creates nothing and returns an empty outcome.
    if (format != sfIcon && format != sfBitmap)
        return {};
    // The path is put together before the caption is checked so that the error can name it; the
    // check still comes before any file is created.
    const std::string path = JoinFileName(folder, caption) + (format == sfIcon ? ".ico" : ".bmp");
    // A caption is a file name, never a path: one the folder cannot hold fails as a refused name does.
    if (!IsPlainFileName(caption))
        throw EFileError(path, EINVAL);
    return WriteSavedFile(path, create, [&](TStream& file) {
        // The icon format writes the icon as it is; width, height and background apply to the
        // bitmap alone, where the icon is drawn over the background because the 24-bit file has no
        // transparency.
        if (format == sfIcon) {
            WriteIconImage(file, icon);
        } else {
            if (!icon.Valid())
                throw EGraphicError();
            TBitmap bitmap(width, height, 32);
            DrawIconOnBitmap(bitmap, icon.Color, icon.Mask, width, height, background);
            WriteBitmapFile(file, bitmap);
        }
    });
}

} // namespace kw
