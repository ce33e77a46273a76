// Device-independent bitmaps inside icons (colour rows, then the AND mask) and in .bmp files:
// 12-byte and 40-byte (and larger) headers; 1, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_BITFIELDS, and in
// .bmp files BI_RLE8 and BI_RLE4.
#include "platform/IconSource.h"

#include <algorithm>
#include <array>

namespace kw {

namespace {

constexpr uint32_t BiRgb = 0;
constexpr uint32_t BiRle8 = 1;
constexpr uint32_t BiRle4 = 2;
constexpr uint32_t BiBitfields = 3;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t MaxHeaderSize = 124; // BITMAPV5HEADER

// Width and height are held in 64 bits, so that negating the lowest 32-bit height cannot overflow.
struct TDibHeader {
    uint32_t Size = 0;
    int64_t Width = 0;
    int64_t Height = 0; // as stored: negative is top-down
    uint16_t BitCount = 0;
    uint32_t Compression = BiRgb;
    uint32_t ClrUsed = 0;
    std::array<uint32_t, 4> Masks{}; // red, green, blue, alpha
    bool Core = false;
};

// Reads the fields only; depth, size and compression are left for the callers to judge. None when
// a field lies past the data.
std::optional<TDibHeader> ReadDibHeader(ByteView dib) {
    TDibHeader h;
    auto size = dib.U32(0);
    if (!size)
        return std::nullopt;
    h.Size = *size;
    // The short header has 16-bit unsigned sizes and no compression or colour count, so those keep
    // their defaults.
    if (h.Size == CoreHeaderSize) {
        auto w = dib.U16(4);
        auto ht = dib.U16(6);
        auto bits = dib.U16(10);
        if (!w || !ht || !bits)
            return std::nullopt;
        h.Core = true;
        h.Width = *w;
        h.Height = *ht;
        h.BitCount = *bits;
        return h;
    }
    if (h.Size < InfoHeaderSize || h.Size > MaxHeaderSize)
        return std::nullopt;
    auto w = dib.I32(4);
    auto ht = dib.I32(8);
    auto bits = dib.U16(14);
    auto compression = dib.U32(16);
    auto used = dib.U32(32);
    if (!w || !ht || !bits || !compression || !used)
        return std::nullopt;
    h.Width = *w;
    h.Height = *ht;
    h.BitCount = *bits;
    h.Compression = *compression;
    h.ClrUsed = *used;
    if (h.Compression == BiBitfields) {
        // Masks sit inside a larger header, or as three DWORDs after a 40-byte one.
        for (size_t i = 0; i < 3; ++i) {
            // Offset 40 serves both layouts: it is the first byte after a 40-byte header and the
            // place of the red mask inside a larger one.
            auto m = dib.U32(40 + i * 4);
            if (!m)
                return std::nullopt;
            h.Masks[i] = *m;
        }
        // Only headers of 56 bytes or more hold an alpha mask; after a shorter one, offset 52 is
        // already palette or pixels.
        if (h.Size >= 56)
            h.Masks[3] = dib.U32(52).value_or(0);
    }
    return h;
}

bool ValidDepth(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes per row, padded to a multiple of four: 5 pixels of 24 bits are 120 bits, rounded up to
// 128, so 16 bytes. The width must not be negative; callers check it first.
uint64_t Stride(int64_t width, uint32_t bits) {
    return ((static_cast<uint64_t>(width) * bits + 31) & ~uint64_t{31}) / 8;
}

// Where the palette lies and how many entries it has; the pixels follow it.
struct TPaletteLayout {
    uint64_t Offset = 0;
    uint64_t Count = 0;     // entries used for lookups
    uint64_t Stored = 0;    // entries that take room before the pixels
    uint64_t EntrySize = 4;
};

TPaletteLayout PaletteLayout(const TDibHeader& h) {
    TPaletteLayout p;
    p.Offset = h.Size;
    // The three masks after a 40-byte header push the palette back to offset 52.
    if (h.Compression == BiBitfields && h.Size == InfoHeaderSize)
        p.Offset += 12;
    // Entries are blue, green, red, with a fourth byte except after the short header.
    p.EntrySize = h.Core ? 3 : 4;
    if (h.BitCount <= 8) {
        const uint64_t full = uint64_t{1} << h.BitCount;
        // Zero means a full palette, and a larger count is cut to what the depth can address: at 4
        // bits both 0 and 300 give 16. This keeps Count within the 256 entries DecodeRows has room
        // for.
        p.Count = (h.ClrUsed != 0 && !h.Core) ? std::min<uint64_t>(h.ClrUsed, full) : full;
        p.Stored = p.Count;
    } else if (!h.Core) {
        // Deeper images may still store a palette. It is not used for lookups, but the pixels
        // start after it.
        p.Stored = std::min<uint64_t>(h.ClrUsed, 256);
    }
    return p;
}

// One colour channel of a packed pixel: its mask, the position of its lowest bit and its width.
// Without bits it reads as 0.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
    uint8_t Extract(uint32_t v) const {
        // Also keeps the division below from dividing by zero.
        if (Bits == 0)
            return 0;
        uint32_t c = (v & Mask) >> Shift;
        // Wider channels keep their top eight bits: 1023 in 10 bits gives 255.
        if (Bits > 8)
            return static_cast<uint8_t>(c >> (Bits - 8));
        const uint32_t max = (1u << Bits) - 1;
        // Scales to 0..255 with rounding: in 5 bits, 31 gives 255 and 16 gives (4080 + 15) / 31 =
        // 132.
        return static_cast<uint8_t>((c * 255 + max / 2) / max);
    }
};

// Finds the lowest run of set bits: 0x07E0 gives shift 5 and 6 bits. Bits above a gap are dropped.
TChannel MakeChannel(uint32_t mask) {
    TChannel c;
    c.Mask = mask;
    // Without this return the search for the lowest set bit would find none and shift too far.
    if (mask == 0)
        return c;
    while (((mask >> c.Shift) & 1) == 0)
        ++c.Shift;
    while (c.Shift + c.Bits < 32 && ((mask >> (c.Shift + c.Bits)) & 1))
        ++c.Bits;
    // A full 32-bit run is a case of its own because shifting a 32-bit value by 32 is undefined.
    c.Mask = ((c.Bits == 32) ? 0xFFFFFFFFu : ((1u << c.Bits) - 1)) << c.Shift; // contiguous part only
    return c;
}

// Decoded pixels are 0xAARRGGBB.
constexpr uint32_t Opaque = 0xFF000000u;

// Decodes the colour rows of the DIB at pixels (bottom-up unless topDown) into image.Pixels.
// Alpha bytes of 32-bit BI_RGB rows are kept as stored; everything else is opaque.
bool DecodeRows(const TDibHeader& h, ByteView dib, const TPaletteLayout& layout, ByteView pixels, int w, int ht,
                bool topDown, TDecodedImage& image) {
    // Indices past the palette show black, as the entries left unset here.
    std::array<uint32_t, 256> palette;
    palette.fill(Opaque);
    for (uint64_t i = 0; i < layout.Count; ++i) {
        const uint64_t at = layout.Offset + i * layout.EntrySize;
        auto b = dib.U8(at);
        auto g = dib.U8(at + 1);
        auto r = dib.U8(at + 2);
        // A palette cut off by the end of the data fails the whole image.
        if (!b || !g || !r)
            return false;
        palette[i] = Opaque | (uint32_t{*r} << 16) | (uint32_t{*g} << 8) | *b;
    }
    const uint64_t stride = Stride(w, h.BitCount);
    // Checked for all rows before the pixels are allocated; the loops below read through a raw
    // pointer and rely on it.
    if (!pixels.Has(0, stride * static_cast<uint64_t>(ht)))
        return false;
    std::array<TChannel, 4> ch;
    if (h.Compression == BiBitfields) {
        for (size_t i = 0; i < 4; ++i)
            ch[i] = MakeChannel(h.Masks[i]);
    } else if (h.BitCount == 16) {
        // 16 bits without masks are five bits each of red, green and blue; the top bit is ignored.
        ch = {MakeChannel(0x7C00), MakeChannel(0x03E0), MakeChannel(0x001F), TChannel{}};
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(ht);
    image.Pixels.resize(count);
    const uint8_t* data = pixels.Data();
    for (int y = 0; y < ht; ++y) {
        // The output starts with the top row, so for a bottom-up image of 4 rows, output row 0
        // comes from stored row 3.
        const int row = topDown ? y : ht - 1 - y;
        const uint8_t* src = data + static_cast<uint64_t>(row) * stride;
        uint32_t* out = image.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        switch (h.BitCount) {
        case 1:
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                const unsigned index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                out[x] = palette[index];
            }
            break;
        case 4:
            for (int x = 0; x < w; ++x) {
                // The even pixel is in the high half of the byte, the odd one in the low half.
                const unsigned index = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
                out[x] = palette[index];
            }
            break;
        case 8:
            for (int x = 0; x < w; ++x) {
                const unsigned index = src[x];
                out[x] = palette[index];
            }
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                const uint32_t v = uint32_t{src[2 * x]} | (uint32_t{src[2 * x + 1]} << 8);
                out[x] = Opaque | (uint32_t{ch[0].Extract(v)} << 16) | (uint32_t{ch[1].Extract(v)} << 8) |
                         ch[2].Extract(v);
            }
            break;
        case 24:
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = src + 3 * x;
                out[x] = Opaque | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            }
            break;
        case 32:
            if (h.Compression == BiBitfields) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = src + 4 * x;
                    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                       (uint32_t{p[3]} << 24);
                    // Without an alpha mask each alpha is 0, which SettleAlpha later turns into an
                    // opaque image.
                    const uint32_t a = ch[3].Bits ? ch[3].Extract(v) : 0;
                    out[x] = (a << 24) | (uint32_t{ch[0].Extract(v)} << 16) | (uint32_t{ch[1].Extract(v)} << 8) |
                             ch[2].Extract(v);
                }
            } else {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = src + 4 * x;
                    // The fourth byte is kept as alpha although many files leave it zero;
                    // SettleAlpha decides what it means.
                    out[x] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
                }
            }
            break;
        default:
            return false;
        }
    }
    // Monochrome only when the two colours are pure black and pure white, in either order.
    if (h.BitCount == 1 && layout.Count == 2) {
        const uint32_t a = palette[0] & 0xFFFFFF;
        const uint32_t b = palette[1] & 0xFFFFFF;
        image.Monochrome = (a == 0 && b == 0xFFFFFF) || (a == 0xFFFFFF && b == 0);
    }
    return true;
}

// 32-bit alpha that is all zero means an opaque image drawn through its AND mask.
void SettleAlpha(TDecodedImage& image, bool thirtyTwoBits) {
    image.HasAlpha = false;
    // Shallower images were already made opaque by DecodeRows.
    if (!thirtyTwoBits)
        return;
    for (uint32_t p : image.Pixels)
        if (p >> 24) {
            // One non-zero alpha is enough: the stored values then stand, and pixels with alpha 0
            // stay transparent.
            image.HasAlpha = true;
            return;
        }
    for (uint32_t& p : image.Pixels)
        p |= Opaque;
}

// Expands RLE8/RLE4 data into one palette index per pixel, bottom row first; runs are cut at the row's
// end, and pixels never written keep index 0.
bool ExpandRle(ByteView data, bool four, int w, int ht, std::vector<uint8_t>& indices) {
    indices.assign(static_cast<size_t>(w) * static_cast<size_t>(ht), 0);
    int x = 0;
    int y = 0;
    uint64_t at = 0;
    auto put = [&](unsigned value) {
        // Pixels outside the image are dropped, but x still moves on, so the position stays true
        // to the data.
        if (x < w && y < ht)
            indices[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(value);
        ++x;
    };
    while (y < ht) {
        auto n = data.U8(at);
        auto v = data.U8(at + 1);
        if (!n || !v)
            break; // data ends early: what was drawn stays
        at += 2;
        // A non-zero first byte is a run; with four bits its two halves alternate as the index.
        if (*n > 0) {
            const int run = std::min<int>(*n, std::max(0, w - x));
            for (int i = 0; i < run; ++i)
                put(four ? ((i & 1) ? (*v & 0x0F) : (*v >> 4)) : *v);
            // Counts the part that was cut as well: at x = 8 in a row of 10, a run of 5 draws 2
            // pixels and leaves x at 13, so nothing more lands in this row until x is reset.
            x += *n - run;
            continue;
        }
        // After a zero byte, 0 ends the row, 1 ends the image, 2 moves right and up by the next
        // two bytes, and 3 or more is a count of literal pixels.
        if (*v == 0) {
            x = 0;
            ++y;
        } else if (*v == 1) {
            break;
        } else if (*v == 2) {
            auto dx = data.U8(at);
            auto dy = data.U8(at + 1);
            if (!dx || !dy)
                break;
            at += 2;
            x += *dx;
            y += *dy;
        } else {
            const int count = *v;
            // Two 4-bit pixels share a byte, so 5 pixels take 3 bytes.
            const uint64_t bytes = four ? (static_cast<uint64_t>(count) + 1) / 2 : static_cast<uint64_t>(count);
            auto run = data.Sub(at, bytes);
            // A literal run that the data cuts short is not drawn at all.
            if (!run)
                break;
            for (int i = 0; i < count; ++i) {
                const uint8_t b = *run->U8(four ? static_cast<uint64_t>(i / 2) : static_cast<uint64_t>(i));
                if (x >= w)
                    break;
                put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            // Literal runs are padded to an even length: 3 bytes take 4. The step covers the whole
            // run even if drawing stopped at the row's end.
            at += (bytes + 1) & ~uint64_t{1};
        }
    }
    return true;
}

// Negative heights fail too, so icon images that pass are bottom-up.
bool PlausibleSize(int64_t w, int64_t h, int64_t maxSide) {
    return w >= 1 && h >= 1 && w <= maxSide && h <= maxSide;
}

bool IsPng(ByteView bytes) {
    static constexpr uint8_t Signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes.StartsWith(Signature);
}

// PNG stores numbers with the high byte first, while U32 reads the low byte first, hence the swap:
// 00 00 01 00 is read as 0x00010000 and becomes 256.
std::optional<uint32_t> U32Be(ByteView bytes, uint64_t at) {
    auto v = bytes.U32(at);
    if (!v)
        return std::nullopt;
    const uint32_t x = *v;
    return (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
}

} // namespace

// Reads size and depth from the headers without decoding pixels. Compression is not checked, so a
// result here does not promise that DecodeIconImage succeeds.
std::optional<TImageInfo> ReadImageInfo(ByteView image) {
    if (IsPng(image)) {
        static constexpr uint8_t Ihdr[] = {'I', 'H', 'D', 'R'};
        // The header chunk follows the 8-byte signature: length at 8, type at 12, width at 16,
        // height at 20.
        auto w = U32Be(image, 16);
        auto h = U32Be(image, 20);
        if (!image.StartsWith(Ihdr, 12) || !w || !h || !PlausibleSize(*w, *h, MaxIconImageSide))
            return std::nullopt;
        return TImageInfo{static_cast<int>(*w), static_cast<int>(*h), 32, true};
    }
    auto h = ReadDibHeader(image);
    // An icon's stored height counts the colour rows and the mask rows together: 64 means an icon
    // 32 high.
    if (!h || !ValidDepth(h->BitCount) || !PlausibleSize(h->Width, h->Height / 2, MaxIconImageSide))
        return std::nullopt;
    return TImageInfo{static_cast<int>(h->Width), static_cast<int>(h->Height / 2), h->BitCount, false};
}

std::optional<TDecodedImage> DecodeIconImage(ByteView image) {
    if (IsPng(image))
        return DecodePngImage(image);
    return DecodeDibIconImage(image);
}

std::optional<TDecodedImage> DecodeDibIconImage(ByteView dib) {
    auto h = ReadDibHeader(dib);
    if (!h || !ValidDepth(h->BitCount))
        return std::nullopt;
    // Run-length data is refused in icons; masks are accepted only with 16 or 32 bits.
    if (h->Compression != BiRgb && !(h->Compression == BiBitfields && (h->BitCount == 16 || h->BitCount == 32)))
        return std::nullopt;
    const int64_t w64 = h->Width;
    const int64_t h64 = h->Height / 2;
    if (!PlausibleSize(w64, h64, MaxIconImageSide))
        return std::nullopt;
    const int w = static_cast<int>(w64);
    const int ht = static_cast<int>(h64);
    const TPaletteLayout layout = PaletteLayout(*h);
    const uint64_t pixelOffset = layout.Offset + layout.Stored * layout.EntrySize;
    auto pixels = dib.From(pixelOffset);
    if (!pixels)
        return std::nullopt;
    TDecodedImage image;
    image.Width = w;
    image.Height = ht;
    if (!DecodeRows(*h, dib, layout, *pixels, w, ht, false, image))
        return std::nullopt;
    // Has to run before the mask is settled, as the fallback below looks at HasAlpha.
    SettleAlpha(image, h->BitCount == 32);

    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(ht);
    const uint64_t maskStride = Stride(w, 1);
    // The mask follows the colour rows directly and has its own row padding. At 32 × 32 with 4
    // bits the colours take 16 × 32 = 512 bytes and the mask 4 × 32 = 128.
    const uint64_t maskOffset = Stride(w, h->BitCount) * static_cast<uint64_t>(ht);
    if (auto mask = pixels->Sub(maskOffset, maskStride * static_cast<uint64_t>(ht))) {
        image.Mask.resize(count);
        for (int y = 0; y < ht; ++y) {
            // Mask rows are stored bottom-up like the colours and come out top row first, one byte
            // per pixel.
            const uint8_t* src = mask->Data() + static_cast<uint64_t>(ht - 1 - y) * maskStride;
            uint8_t* out = image.Mask.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int x = 0; x < w; ++x)
                out[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        }
    } else {
        // No room for the mask: rebuild it from alpha, or take the image as opaque.
        image.Mask.assign(count, 0);
        // In the mask 1 means not drawn: alpha 254 gives 1, alpha 255 gives 0.
        if (image.HasAlpha)
            for (size_t i = 0; i < count; ++i)
                image.Mask[i] = (image.Pixels[i] >> 24) < 255 ? 1 : 0;
    }
    return image;
}

std::optional<TImageInfo> ReadBmpInfo(ByteView file) {
    // The bitmap header comes after the 14-byte file header.
    auto dib = file.From(14);
    if (!dib)
        return std::nullopt;
    auto h = ReadDibHeader(*dib);
    if (!h || !ValidDepth(h->BitCount))
        return std::nullopt;
    // A negative height only marks top-down order; the size reported is positive.
    const int64_t height = h->Height < 0 ? -h->Height : h->Height;
    if (!PlausibleSize(h->Width, height, MaxBitmapFileSide))
        return std::nullopt;
    return TImageInfo{static_cast<int>(h->Width), static_cast<int>(height), h->BitCount, false};
}

std::optional<TDecodedImage> DecodeBmpFile(ByteView file) {
    auto info = ReadBmpInfo(file);
    auto dib = file.From(14);
    if (!info || !dib)
        return std::nullopt;
    // Has a value here, since ReadBmpInfo has already read the same header.
    auto h = ReadDibHeader(*dib);
    const bool rle = (h->Compression == BiRle8 && h->BitCount == 8) || (h->Compression == BiRle4 && h->BitCount == 4);
    if (h->Compression != BiRgb && !rle &&
        !(h->Compression == BiBitfields && (h->BitCount == 16 || h->BitCount == 32)))
        return std::nullopt;
    const bool topDown = h->Height < 0;
    // ExpandRle fills rows from the bottom up, so a top-down order has no place there.
    if (topDown && rle)
        return std::nullopt;
    const int w = info->Width;
    const int ht = info->Height;
    // Only bitmaps that can become icons are decoded: a strip of squares at most 256 high.
    if (static_cast<int64_t>(w) * ht > int64_t{MaxBitmapFileSide} * 256)
        return std::nullopt;
    const TPaletteLayout layout = PaletteLayout(*h);
    // bfOffBits when it points past the headers, else right after the palette.
    uint64_t pixelOffset = 14 + layout.Offset + layout.Stored * layout.EntrySize;
    // With a 40-byte header the offset must be at least 54 and lie inside the file.
    if (auto off = file.U32(10); off && *off >= 14 + h->Size && *off < file.Size())
        pixelOffset = *off;
    auto pixels = file.From(pixelOffset);
    if (!pixels)
        return std::nullopt;
    TDecodedImage image;
    image.Width = w;
    image.Height = ht;
    if (rle) {
        std::vector<uint8_t> indices;
        ExpandRle(*pixels, h->BitCount == 4, w, ht, indices);
        // Re-pack as 8-bit rows so that the palette lookup is the plain one.
        TDibHeader flat = *h;
        // Only the depth changes. The layout still comes from the original header, so a 4-bit
        // image keeps its palette of at most 16 entries.
        flat.BitCount = 8;
        const uint64_t stride = Stride(w, 8);
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(ht), 0);
        // The indices are packed without gaps, while DecodeRows expects rows padded to four bytes,
        // so they are copied row by row, still bottom row first.
        for (int y = 0; y < ht; ++y)
            std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                        rows.begin() + static_cast<std::ptrdiff_t>(static_cast<uint64_t>(y) * stride));
        // The palette is read from the file's header, the pixels from the rebuilt rows.
        if (!DecodeRows(flat, *dib, layout, ByteView(rows.data(), rows.size()), w, ht, false, image))
            return std::nullopt;
    } else if (!DecodeRows(*h, *dib, layout, *pixels, w, ht, topDown, image)) {
        return std::nullopt;
    }
    // A bitmap gives an opaque icon.
    for (uint32_t& p : image.Pixels)
        p |= Opaque;
    // Cleared even for a black and white bitmap, for which DecodeRows may have set it.
    image.Monochrome = false;
    // All zero: each pixel is drawn.
    image.Mask.assign(image.Pixels.size(), 0);
    return image;
}

} // namespace kw
