// Device-independent bitmaps inside icons (colour rows, then the AND mask) and in .bmp files:
// 12-byte and 40-byte (and larger) headers; 1, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_BITFIELDS, and in
// .bmp files BI_RLE8 and BI_RLE4.
#include "extraction/IconSource.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

namespace kw {

namespace {

constexpr uint32_t BiRgb = 0;
constexpr uint32_t BiRle8 = 1;
constexpr uint32_t BiRle4 = 2;
constexpr uint32_t BiBitfields = 3;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t MaxHeaderSize = 124; // BITMAPV5HEADER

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

std::optional<TDibHeader> ReadDibHeader(ByteView dib) {
    TDibHeader h;
    auto size = dib.U32(0);
    if (!size)
        return std::nullopt;
    h.Size = *size;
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
            auto m = dib.U32(40 + i * 4);
            if (!m)
                return std::nullopt;
            h.Masks[i] = *m;
        }
        if (h.Size >= 56)
            h.Masks[3] = dib.U32(52).value_or(0);
    }
    return h;
}

bool ValidDepth(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

uint64_t Stride(int64_t width, uint32_t bits) {
    return ((static_cast<uint64_t>(width) * bits + 31) & ~uint64_t{31}) / 8;
}

// Where the palette lies and how many entries it has; the pixels follow it.
struct TPaletteLayout {
    uint64_t Offset = 0;
    uint64_t Count = 0;  // entries used for lookups
    uint64_t Stored = 0; // entries that take room before the pixels
    uint64_t EntrySize = 4;
};

TPaletteLayout PaletteLayout(const TDibHeader& h) {
    TPaletteLayout p;
    p.Offset = h.Size;
    if (h.Compression == BiBitfields && h.Size == InfoHeaderSize)
        p.Offset += 12;
    p.EntrySize = h.Core ? 3 : 4;
    if (h.BitCount <= 8) {
        const uint64_t full = uint64_t{1} << h.BitCount;
        p.Count = (h.ClrUsed != 0 && !h.Core) ? std::min<uint64_t>(h.ClrUsed, full) : full;
        p.Stored = p.Count;
    } else if (!h.Core) {
        p.Stored = std::min<uint64_t>(h.ClrUsed, 256);
    }
    return p;
}

struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
    uint8_t Extract(uint32_t v) const {
        if (Bits == 0)
            return 0;
        uint32_t c = (v & Mask) >> Shift;
        // Rounded to the nearest of 256 levels; a wide channel cut to its top 8 bits would lose up to 2.
        if (Bits > 8) {
            const uint64_t wide = (uint64_t{1} << Bits) - 1;
            return static_cast<uint8_t>((uint64_t{c} * 255 + wide / 2) / wide);
        }
        const uint32_t max = (1u << Bits) - 1;
        return static_cast<uint8_t>((c * 255 + max / 2) / max);
    }
};

TChannel MakeChannel(uint32_t mask) {
    TChannel c;
    c.Mask = mask;
    if (mask == 0)
        return c;
    while (((mask >> c.Shift) & 1) == 0)
        ++c.Shift;
    while (c.Shift + c.Bits < 32 && ((mask >> (c.Shift + c.Bits)) & 1))
        ++c.Bits;
    c.Mask = ((c.Bits == 32) ? 0xFFFFFFFFu : ((1u << c.Bits) - 1)) << c.Shift; // contiguous part only
    return c;
}

constexpr uint32_t Opaque = 0xFF000000u;

// Where decoded rows go: the words of a TDecodedImage, or the bytes (B, G, R, A) of a colour plane.
inline void Put(uint32_t* out, int x, uint32_t p) {
    out[x] = p;
}
inline void Put(uint8_t* out, int x, uint32_t p) {
    uint8_t* o = out + 4 * static_cast<size_t>(x);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(o, &p, 4); // the word's bytes are already B, G, R, A
    } else {
        o[0] = static_cast<uint8_t>(p);
        o[1] = static_cast<uint8_t>(p >> 8);
        o[2] = static_cast<uint8_t>(p >> 16);
        o[3] = static_cast<uint8_t>(p >> 24);
    }
}

inline uint32_t Le32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

using TPalette = std::array<uint32_t, 256>;

// The palette entries the pixels index; false when the table the header promises is not there.
bool ReadPalette(ByteView dib, const TPaletteLayout& layout, TPalette& palette) {
    // Indices past the palette show black, as the entries left unset here.
    palette.fill(Opaque);
    if (layout.Count == 0)
        return true;
    // The last entry needs only its three colour bytes.
    auto table = dib.Sub(layout.Offset, (layout.Count - 1) * layout.EntrySize + 3);
    if (!table)
        return false;
    const uint8_t* p = table->Data();
    for (uint64_t i = 0; i < layout.Count; ++i, p += layout.EntrySize)
        palette[i] = Opaque | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    return true;
}

bool IsMonochrome(const TDibHeader& h, const TPaletteLayout& layout, const TPalette& palette) {
    if (h.BitCount != 1 || layout.Count != 2)
        return false;
    const uint32_t a = palette[0] & 0xFFFFFF;
    const uint32_t b = palette[1] & 0xFFFFFF;
    return (a == 0 && b == 0xFFFFFF) || (a == 0xFFFFFF && b == 0);
}

// Decodes the colour rows at pixels (bottom-up unless topDown) into the rows rowAt(y) gives, top
// row first. Alpha bytes of 32-bit BI_RGB rows are kept as stored; everything else is opaque. The
// caller has checked that the rows are there.
template <typename TOut, typename RowAt>
void DecodeRows(const TDibHeader& h, const TPalette& palette, ByteView pixels, int w, int ht, bool topDown,
                RowAt&& rowAt) {
    const uint64_t stride = Stride(w, h.BitCount);
    std::array<TChannel, 4> ch;
    if (h.Compression == BiBitfields) {
        for (size_t i = 0; i < 4; ++i)
            ch[i] = MakeChannel(h.Masks[i]);
    } else if (h.BitCount == 16) {
        ch = {MakeChannel(0x7C00), MakeChannel(0x03E0), MakeChannel(0x001F), TChannel{}};
    }
    const uint8_t* data = pixels.Data();
    for (int y = 0; y < ht; ++y) {
        const int row = topDown ? y : ht - 1 - y;
        const uint8_t* src = data + static_cast<uint64_t>(row) * stride;
        TOut* out = rowAt(y);
        switch (h.BitCount) {
        case 1:
            for (int x = 0; x < w; ++x)
                Put(out, x, palette[(src[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case 4: {
            int x = 0;
            for (; x + 2 <= w; x += 2) {
                const uint8_t b = src[x >> 1];
                Put(out, x, palette[b >> 4]);
                Put(out, x + 1, palette[b & 0x0F]);
            }
            if (x < w)
                Put(out, x, palette[src[x >> 1] >> 4]);
            break;
        }
        case 8:
            for (int x = 0; x < w; ++x)
                Put(out, x, palette[src[x]]);
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                const uint32_t v = uint32_t{src[2 * x]} | (uint32_t{src[2 * x + 1]} << 8);
                const uint32_t a = ch[3].Bits ? uint32_t{ch[3].Extract(v)} << 24 : Opaque;
                Put(out, x,
                    a | (uint32_t{ch[0].Extract(v)} << 16) | (uint32_t{ch[1].Extract(v)} << 8) |
                        ch[2].Extract(v));
            }
            break;
        case 24: {
            // Four pixels from three little-endian words at a time.
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                const uint8_t* p = src + 3 * x;
                const uint32_t a = Le32(p), b = Le32(p + 4), c = Le32(p + 8);
                Put(out, x, Opaque | (a & 0xFFFFFF));
                Put(out, x + 1, Opaque | (a >> 24) | ((b & 0xFFFF) << 8));
                Put(out, x + 2, Opaque | (b >> 16) | ((c & 0xFF) << 16));
                Put(out, x + 3, Opaque | (c >> 8));
            }
            for (; x < w; ++x) {
                const uint8_t* p = src + 3 * x;
                Put(out, x, Opaque | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
            }
            break;
        }
        case 32:
            if (h.Compression == BiBitfields) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = src + 4 * x;
                    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                       (uint32_t{p[3]} << 24);
                    const uint32_t a = ch[3].Bits ? ch[3].Extract(v) : 0;
                    Put(out, x,
                        (a << 24) | (uint32_t{ch[0].Extract(v)} << 16) | (uint32_t{ch[1].Extract(v)} << 8) |
                            ch[2].Extract(v));
                }
            } else if constexpr (std::is_same_v<TOut, uint8_t>) {
                // B, G, R, A in the file is the plane's own layout.
                std::memcpy(out, src, 4 * static_cast<size_t>(w));
            } else {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = src + 4 * x;
                    out[x] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                             (uint32_t{p[3]} << 24);
                }
            }
            break;
        default:
            break;
        }
    }
}

// Decodes the colour rows into image.Pixels; false when the palette or the rows are not there.
bool DecodeRowsToImage(const TDibHeader& h, ByteView dib, const TPaletteLayout& layout, ByteView pixels,
                       int w, int ht, bool topDown, TDecodedImage& image) {
    TPalette palette;
    if (!ReadPalette(dib, layout, palette))
        return false;
    if (!pixels.Has(0, Stride(w, h.BitCount) * static_cast<uint64_t>(ht)))
        return false;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(ht);
    image.Pixels.resize(count);
    uint32_t* base = image.Pixels.data();
    DecodeRows<uint32_t>(h, palette, pixels, w, ht, topDown,
                         [&](int y) { return base + static_cast<size_t>(y) * static_cast<size_t>(w); });
    image.Monochrome = IsMonochrome(h, layout, palette);
    return true;
}

// 32-bit alpha that is all zero means an opaque image drawn through its AND mask.
void SettleAlpha(TDecodedImage& image, bool thirtyTwoBits) {
    image.HasAlpha = false;
    if (!thirtyTwoBits)
        return;
    for (uint32_t p : image.Pixels)
        if (p >> 24) {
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
        if (*n > 0) {
            const int run = std::min<int>(*n, std::max(0, w - x));
            for (int i = 0; i < run; ++i)
                put(four ? ((i & 1) ? (*v & 0x0F) : (*v >> 4)) : *v);
            x += *n - run;
            continue;
        }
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
            const uint64_t bytes =
                four ? (static_cast<uint64_t>(count) + 1) / 2 : static_cast<uint64_t>(count);
            auto run = data.Sub(at, bytes);
            if (!run)
                break;
            for (int i = 0; i < count; ++i) {
                const uint8_t b = *run->U8(four ? static_cast<uint64_t>(i / 2) : static_cast<uint64_t>(i));
                if (x >= w)
                    break;
                put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            at += (bytes + 1) & ~uint64_t{1};
        }
    }
    return true;
}

bool PlausibleSize(int64_t w, int64_t h, int64_t maxSide) {
    return w >= 1 && h >= 1 && w <= maxSide && h <= maxSide;
}

bool IsPng(ByteView bytes) {
    static constexpr uint8_t Signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes.StartsWith(Signature);
}

std::optional<uint32_t> U32Be(ByteView bytes, uint64_t at) {
    auto v = bytes.U32(at);
    if (!v)
        return std::nullopt;
    const uint32_t x = *v;
    return (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
}

} // namespace

std::optional<TImageInfo> ReadImageInfo(ByteView image) {
    if (IsPng(image)) {
        static constexpr uint8_t Ihdr[] = {'I', 'H', 'D', 'R'};
        auto w = U32Be(image, 16);
        auto h = U32Be(image, 20);
        if (!image.StartsWith(Ihdr, 12) || !w || !h || !PlausibleSize(*w, *h, MaxIconImageSide))
            return std::nullopt;
        return TImageInfo{static_cast<int>(*w), static_cast<int>(*h), 32, true};
    }
    auto h = ReadDibHeader(image);
    if (!h || !ValidDepth(h->BitCount) || !PlausibleSize(h->Width, h->Height / 2, MaxIconImageSide))
        return std::nullopt;
    return TImageInfo{static_cast<int>(h->Width), static_cast<int>(h->Height / 2), h->BitCount, false};
}

std::optional<TDecodedImage> DecodeIconImage(ByteView image) {
    if (IsPng(image))
        return DecodePngImage(image);
    return DecodeDibIconImage(image);
}

namespace {

// An icon's DIB with its header checked and its parts located.
struct TIconDib {
    TDibHeader Header;
    TPaletteLayout Layout;
    ByteView Pixels; // from the colour rows to the end
    int Width = 0;
    int Height = 0;
};

// The header checked and the parts sized; Pixels is left empty. Inlined: called out of line, it costs
// the extraction of a 32 x 32 image a tenth of its time.
[[gnu::always_inline]] inline std::optional<TIconDib> ReadIconDibHeader(ByteView dib,
                                                                        const TDibIconRules& rules) {
    auto h = ReadDibHeader(dib);
    if (!h || !ValidDepth(h->BitCount))
        return std::nullopt;
    if (!rules.TableByColorsUsed)
        h->ClrUsed = 0;
    if (h->Compression != BiRgb &&
        !(h->Compression == BiBitfields && (h->BitCount == 16 || h->BitCount == 32)))
        return std::nullopt;
    const int64_t w64 = h->Width;
    const int64_t h64 = h->Height / 2;
    if (!PlausibleSize(w64, h64, MaxIconImageSide))
        return std::nullopt;
    TIconDib d;
    d.Header = *h;
    d.Width = static_cast<int>(w64);
    d.Height = static_cast<int>(h64);
    d.Layout = PaletteLayout(*h);
    return d;
}

// Where the colour rows start, how many bytes they take, and the AND rows after them.
uint64_t PixelOffset(const TIconDib& d) {
    return d.Layout.Offset + d.Layout.Stored * d.Layout.EntrySize;
}
uint64_t ColorBytes(const TIconDib& d) {
    return Stride(d.Width, d.Header.BitCount) * static_cast<uint64_t>(d.Height);
}
uint64_t MaskBytes(const TIconDib& d) {
    return Stride(d.Width, 1) * static_cast<uint64_t>(d.Height);
}

std::optional<TIconDib> LocateIconDib(ByteView dib, const TDibIconRules& rules) {
    auto d = ReadIconDibHeader(dib, rules);
    if (!d)
        return std::nullopt;
    auto pixels = dib.From(PixelOffset(*d));
    if (!pixels)
        return std::nullopt;
    d->Pixels = *pixels;
    return d;
}

// The AND mask rows, bottom row first, when the data holds them.
std::optional<ByteView> MaskRows(const TIconDib& d) {
    return d.Pixels.Sub(ColorBytes(d), MaskBytes(d));
}

} // namespace

std::optional<uint64_t> DibIconBytes(ByteView header, const TDibIconRules& rules) {
    auto d = ReadIconDibHeader(header, rules);
    if (!d)
        return std::nullopt;
    return PixelOffset(*d) + ColorBytes(*d) + MaskBytes(*d);
}

std::optional<TDecodedImage> DecodeDibIconImage(ByteView dib) {
    auto d = LocateIconDib(dib, TDibIconRules{});
    if (!d)
        return std::nullopt;
    const int w = d->Width;
    const int ht = d->Height;
    TDecodedImage image;
    image.Width = w;
    image.Height = ht;
    if (!DecodeRowsToImage(d->Header, dib, d->Layout, d->Pixels, w, ht, false, image))
        return std::nullopt;
    SettleAlpha(image, d->Header.BitCount == 32);

    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(ht);
    const uint64_t maskStride = Stride(w, 1);
    if (auto mask = MaskRows(*d)) {
        image.Mask.resize(count);
        for (int y = 0; y < ht; ++y) {
            const uint8_t* src = mask->Data() + static_cast<uint64_t>(ht - 1 - y) * maskStride;
            uint8_t* out = image.Mask.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int x = 0; x < w; ++x)
                out[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        }
    } else {
        // No room for the mask: rebuild it from alpha, or take the image as opaque.
        image.Mask.assign(count, 0);
        if (image.HasAlpha)
            for (size_t i = 0; i < count; ++i)
                image.Mask[i] = (image.Pixels[i] >> 24) < 255 ? 1 : 0;
    }
    return image;
}

std::optional<TIcon> DecodeDibIcon(ByteView dib) {
    return DecodeDibIcon(dib, TDibIconRules{});
}

std::optional<TIcon> DecodeDibIcon(ByteView dib, const TDibIconRules& rules) {
    auto d = LocateIconDib(dib, rules);
    if (!d)
        return std::nullopt;
    const int w = d->Width;
    const int ht = d->Height;
    TPalette palette;
    if (!ReadPalette(dib, d->Layout, palette))
        return std::nullopt;
    if (!d->Pixels.Has(0, Stride(w, d->Header.BitCount) * static_cast<uint64_t>(ht)))
        return std::nullopt;
    TIcon icon;
    icon.Mask = TBitmap(w, ht, 1);
    bool hasAlpha = false;
    if (!rules.MonochromeMaskOnly || !IsMonochrome(d->Header, d->Layout, palette)) {
        icon.Color = TBitmap(w, ht, 32);
        uint8_t* base = icon.Color.Row(0);
        const size_t stride = icon.Color.Stride();
        DecodeRows<uint8_t>(d->Header, palette, d->Pixels, w, ht, false,
                            [&](int y) { return base + static_cast<size_t>(y) * stride; });
        if (d->Header.BitCount == 32) {
            // 32-bit alpha that is all zero means an opaque image drawn through its AND mask.
            std::vector<uint8_t>& bytes = icon.Color.Bits();
            uint32_t any = 0;
            for (size_t i = 0; i < bytes.size(); i += 4)
                any |= Le32(&bytes[i]);
            hasAlpha = (any >> 24) != 0;
            if (!hasAlpha)
                for (size_t i = 0; i < bytes.size(); i += 4)
                    bytes[i + 3] = 0xFF;
        }
    }
    const size_t rowBytes = icon.Mask.Stride();
    if (auto mask = MaskRows(*d)) {
        // The AND rows are already the mask plane's bits; only the order of the rows and the padding differ.
        const uint64_t maskStride = Stride(w, 1);
        const auto keep = static_cast<uint8_t>((w & 7) ? 0xFF00u >> (w & 7) : 0xFFu);
        for (int y = 0; y < ht; ++y) {
            uint8_t* out = icon.Mask.Row(y);
            std::memcpy(out, mask->Data() + static_cast<uint64_t>(ht - 1 - y) * maskStride, rowBytes);
            out[rowBytes - 1] = static_cast<uint8_t>(out[rowBytes - 1] & keep);
        }
    } else if (hasAlpha) {
        // No room for the mask: rebuild it from alpha, or take the image as opaque.
        for (int y = 0; y < ht; ++y) {
            const uint8_t* p = icon.Color.Row(y);
            for (int x = 0; x < w; ++x)
                if (p[4 * x + 3] < 255)
                    icon.Mask.SetBit(x, y, true);
        }
    }
    return icon;
}

std::optional<TImageInfo> ReadBmpInfo(ByteView file) {
    auto dib = file.From(14);
    if (!dib)
        return std::nullopt;
    auto h = ReadDibHeader(*dib);
    if (!h || !ValidDepth(h->BitCount))
        return std::nullopt;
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
    auto h = ReadDibHeader(*dib);
    const bool rle =
        (h->Compression == BiRle8 && h->BitCount == 8) || (h->Compression == BiRle4 && h->BitCount == 4);
    if (h->Compression != BiRgb && !rle &&
        !(h->Compression == BiBitfields && (h->BitCount == 16 || h->BitCount == 32)))
        return std::nullopt;
    const bool topDown = h->Height < 0;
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
        flat.BitCount = 8;
        const uint64_t stride = Stride(w, 8);
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(ht), 0);
        for (int y = 0; y < ht; ++y)
            std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                        rows.begin() + static_cast<std::ptrdiff_t>(static_cast<uint64_t>(y) * stride));
        if (!DecodeRowsToImage(flat, *dib, layout, ByteView(rows.data(), rows.size()), w, ht, false, image))
            return std::nullopt;
    } else if (!DecodeRowsToImage(*h, *dib, layout, *pixels, w, ht, topDown, image)) {
        return std::nullopt;
    }
    // Alpha comes only from an alpha mask (BI_BITFIELDS, a V4 or V5 header or a 56-byte one): the
    // fourth byte of a 32-bit BI_RGB pixel is unused, whatever it holds or the header's mask fields
    // say. An alpha channel that is not all zero is kept, transparent where alpha is 0 (as the .ico
    // writer makes the mask); any other bitmap gives an opaque icon. Icon images keep their own rule
    // (32-bit BI_RGB alpha, all zero meaning opaque).
    const bool alphaChannel = h->Compression == BiBitfields && MakeChannel(h->Masks[3]).Bits > 0;
    image.HasAlpha = alphaChannel && std::any_of(image.Pixels.begin(), image.Pixels.end(),
                                                 [](uint32_t p) { return (p >> 24) != 0; });
    image.Monochrome = false;
    image.Mask.assign(image.Pixels.size(), 0);
    if (image.HasAlpha) {
        for (size_t i = 0; i < image.Pixels.size(); ++i)
            image.Mask[i] = (image.Pixels[i] >> 24) == 0 ? 1 : 0;
    } else {
        for (uint32_t& p : image.Pixels)
            p |= Opaque;
    }
    return image;
}

} // namespace kw
