#include "imaging/IconImaging.h"

#include "imaging/AreaFilter.h"
#include "platform/Errors.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kw {

namespace {

// For each destination index, the source range [first, last) that lands on it.
struct Span {
    int First;
    int Last;
};

// Integer division makes neighbouring spans meet without gaps when shrinking: 5 to 2 gives [0, 2)
// and [2, 5). When growing, a span can come out empty and is widened to one index, so 2 to 5 reads
// 0, 0, 0, 1, 1. First stays below source for every d, so a widened span is in range too. Both
// sizes must be positive.
std::vector<Span> StretchSpans(int source, int destination) {
    std::vector<Span> spans(static_cast<size_t>(destination));
    for (int d = 0; d < destination; ++d) {
        const auto first = static_cast<int>(static_cast<int64_t>(d) * source / destination);
        auto last = static_cast<int>(static_cast<int64_t>(d + 1) * source / destination);
        if (last <= first)
            last = first + 1;
        spans[static_cast<size_t>(d)] = {first, last};
    }
    return spans;
}

} // namespace

TBitmap StretchBitmap(const TBitmap& bitmap, int width, int height) {
    if (bitmap.Empty() || width <= 0 || height <= 0)
        return {};
    TBitmap result(width, height, bitmap.BitsPerPixel());
    const int sw = bitmap.Width();
    const int sh = bitmap.Height();
    if (sw == width && sh == height) {
        result.Bits() = bitmap.Bits();
        return result;
    }
    const auto xs = StretchSpans(sw, width);
    const auto ys = StretchSpans(sh, height);
    if (bitmap.BitsPerPixel() == 32) {
        std::vector<TPixel32> row(static_cast<size_t>(sw));
        for (int y = 0; y < height; ++y) {
            const Span vy = ys[static_cast<size_t>(y)];
            // AND the source rows of this destination row, then the columns of each pixel.
            for (int x = 0; x < sw; ++x)
                row[static_cast<size_t>(x)] = bitmap.Pixel32(x, vy.First);
            for (int sy = vy.First + 1; sy < vy.Last; ++sy)
                for (int x = 0; x < sw; ++x)
                    row[static_cast<size_t>(x)] &= bitmap.Pixel32(x, sy);
            for (int x = 0; x < width; ++x) {
                const Span vx = xs[static_cast<size_t>(x)];
                TPixel32 p = row[static_cast<size_t>(vx.First)];
                // AND works on all four channels, so dark wins over light: 0xFFFF0000 with
                // 0xFF0000FF gives 0xFF000000, black.
                for (int sx = vx.First + 1; sx < vx.Last; ++sx)
                    p &= row[static_cast<size_t>(sx)];
                result.SetPixel32(x, y, p);
            }
        }
    } else {
        std::vector<uint8_t> row(static_cast<size_t>(sw));
        for (int y = 0; y < height; ++y) {
            const Span vy = ys[static_cast<size_t>(y)];
            for (int x = 0; x < sw; ++x)
                row[static_cast<size_t>(x)] = bitmap.Bit(x, vy.First);
            for (int sy = vy.First + 1; sy < vy.Last; ++sy)
                for (int x = 0; x < sw; ++x)
                    row[static_cast<size_t>(x)] &= static_cast<uint8_t>(bitmap.Bit(x, sy));
            for (int x = 0; x < width; ++x) {
                const Span vx = xs[static_cast<size_t>(x)];
                uint8_t b = row[static_cast<size_t>(vx.First)];
                // A bit stays 1 only if the whole span is 1, which in a mask means that one opaque
                // pixel keeps the shrunken pixel opaque.
                for (int sx = vx.First + 1; sx < vx.Last; ++sx)
                    b &= row[static_cast<size_t>(sx)];
                result.SetBit(x, y, b != 0);
            }
        }
    }
    return result;
}

bool HasAlphaChannel(const TBitmap& colorPlane) {
    if (colorPlane.Empty() || colorPlane.BitsPerPixel() != 32)
        return false;
    bool someAbove0 = false;
    bool someBelow255 = false;
    const std::vector<uint8_t>& bytes = colorPlane.Bits();
    // Alpha is the fourth byte of each pixel. One byte such as 128 sets both flags at once; a mix
    // of 0 and 255 sets them from different pixels.
    for (size_t i = 3; i < bytes.size(); i += 4) {
        someAbove0 = someAbove0 || bytes[i] != 0;
        someBelow255 = someBelow255 || bytes[i] != 255;
        if (someAbove0 && someBelow255)
            return true;
    }
    return false;
}

namespace {

// A 1-bit plane at width × height by the filter's rule for a mask: repeated where it grows, the
// majority of what is covered where it shrinks.
TBitmap ScaleBitPlane(const TBitmap& plane, int width, int height) {
    TIcon scaled;
    scaled.Mask = TBitmap(width, height, 1);
    AreaScale(
        plane.Width(), plane.Height(), [](int, int) { return TPixel32{0}; },
        [&](int x, int y) { return plane.Bit(x, y); }, false, 255, scaled);
    return std::move(scaled.Mask);
}

// A 32-bit plane at width × height by the filter, nothing masked: by its alpha when it has some,
// else keeping its one alpha value.
TBitmap ScaleColorPlane(const TBitmap& plane, int width, int height) {
    TIcon scaled;
    scaled.Mask = TBitmap(width, height, 1);
    scaled.Color = TBitmap(width, height, 32);
    AreaScale(
        plane.Width(), plane.Height(), [&](int x, int y) { return plane.Pixel32(x, y); },
        [](int, int) { return false; }, HasAlphaChannel(plane), PixelAlpha(plane.Pixel32(0, 0)), scaled);
    return std::move(scaled.Color);
}

} // namespace

TIcon ScaleIcon(const TIcon& icon, int width, int height) {
    TIcon result;
    result.IsIcon = icon.IsIcon;
    result.HotSpotX = icon.HotSpotX;
    result.HotSpotY = icon.HotSpotY;
    if (!icon.Valid() || width <= 0 || height <= 0)
        return result;
    result.Mask = TBitmap(width, height, 1);
    const TBitmap& color = icon.Color;
    const bool together = !color.Empty() && color.BitsPerPixel() == 32 && color.Width() == icon.Width() &&
                          color.Height() == icon.Height();
    if (together)
        result.Color = TBitmap(width, height, 32);
    const bool alpha = together && HasAlphaChannel(color);
    // Without alpha the plane's alpha is all one value, which the new plane keeps.
    const uint8_t flatAlpha = together ? PixelAlpha(color.Pixel32(0, 0)) : 255;
    AreaScale(
        icon.Width(), icon.Height(), [&](int x, int y) { return color.Pixel32(x, y); },
        [&](int x, int y) { return icon.Mask.Bit(x, y); }, alpha, flatAlpha, result);
    // A plane that is not the mask's 32-bit partner is scaled on its own by the same rules.
    if (!together && !color.Empty())
        result.Color = color.BitsPerPixel() == 32 ? ScaleColorPlane(color, width, height)
                                                  : ScaleBitPlane(color, width, height);
    return result;
}

void ResizeIcon(TIcon& icon, int width, int height) {
    // For these cases ScaleIcon returns an icon without planes, and assigning that would lose the
    // image.
    if (!icon.Valid() || width <= 0 || height <= 0)
        return;
    // At the same size the re-made icon is a copy of the planes it already holds.
    if (icon.Mask.Width() == width && icon.Mask.Height() == height &&
        (icon.Color.Empty() || (icon.Color.Width() == width && icon.Color.Height() == height)))
        return;
    icon = ScaleIcon(icon, width, height);
}

int ColorDepth(const TBitmap& bitmap) {
    // Distinct colours are counted up to 257 in a small open-addressed set: the same count as a linear
    // search of the colours seen, without its cost per pixel.
    constexpr size_t Slots = 1024;        // more than four times the 257 colours ever held
    constexpr TColor Empty = 0xFFFFFFFFu; // not a 24-bit colour
    std::array<TColor, Slots> seen;
    seen.fill(Empty);
    int count = 0;
    bool onlyBlackWhite = true;
    TColor last = Empty;
    const bool wide = bitmap.BitsPerPixel() == 32;
    for (int y = 0; y < bitmap.Height() && count <= 256; ++y) {
        const uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            // The pixel's RGB as GetPixel gives it, read straight from a 32-bit row.
            const size_t at = 4 * static_cast<size_t>(x);
            const TColor pixel = wide ? RGB(row[at + 2], row[at + 1], row[at]) : bitmap.GetPixel(x, y);
            if (pixel == last)
                continue;
            last = pixel;
            size_t slot = (pixel * 2654435761u) >> 22;
            bool found = false;
            while (seen[slot] != Empty) {
                if (seen[slot] == pixel) {
                    found = true;
                    break;
                }
                slot = (slot + 1) & (Slots - 1);
            }
            if (found)
                continue;
            if (pixel != clBlack && pixel != clWhite)
                onlyBlackWhite = false;
            seen[slot] = pixel;
            if (++count > 256)
                break;
        }
    }
    if (!onlyBlackWhite && count < 3)
        count = 3;
    if (count <= 2)
        return 1;
    if (count <= 16)
        return 4;
    return 24;
}

int WrittenDepth(const TIcon& icon) {
    return HasAlphaChannel(icon.Color) ? 32 : ColorDepth(icon.Color);
}

namespace {

// Straight alpha over what the destination holds, each channel rounded to the nearest level.
void BlendByAlpha(TBitmap& destination, const TBitmap& plane, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const TPixel32 s = plane.Pixel32(x, y);
            const uint32_t a = PixelAlpha(s);
            // One bit cannot hold a mixture: from alpha 128 the source pixel replaces the bit,
            // below that the background stays.
            if (destination.BitsPerPixel() != 32) {
                if (a >= 128)
                    destination.SetBit(x, y, (s & 0xFFFFFF) == 0xFFFFFF);
                continue;
            }
            const TPixel32 d = destination.Pixel32(x, y);
            TPixel32 out = d & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Adding 127 before dividing by 255 rounds to the nearest: source 200 over 100 at
                // alpha 128 sums to 38300, and 38427 / 255 gives 150.
                const uint32_t v = ((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a);
                out |= ((v + 127) / 255) << shift;
            }
            destination.SetPixel32(x, y, out);
        }
    }
}

} // namespace

void DrawIconOnBitmap(TBitmap& destination, const TBitmap& colorPlane, const TBitmap& maskPlane, int width,
                      int height, TColor background) {
    if (destination.Empty())
        return;
    // The clamp serves the fill and the blend; scaling uses the full width and height, so an icon
    // larger than the destination is cut off, not shrunk.
    const int fillW = std::min(width, destination.Width());
    const int fillH = std::min(height, destination.Height());
    for (int y = 0; y < fillH; ++y)
        for (int x = 0; x < fillW; ++x)
            destination.SetPixel(x, y, background);
    if (HasAlphaChannel(colorPlane) && width > 0 && height > 0) {
        TIcon scaled;
        // The pointer refers to the caller's bitmap or into scaled, which is declared outside the
        // inner block so that it lives until the blend.
        const TBitmap* plane = &colorPlane;
        if (colorPlane.Width() != width || colorPlane.Height() != height) {
            // The mask has the colour plane's size so that ScaleIcon takes its area path; the
            // scaled mask is not used afterwards.
            TIcon icon{colorPlane, TBitmap(colorPlane.Width(), colorPlane.Height(), 1)};
            scaled = ScaleIcon(icon, width, height);
            plane = &scaled.Color;
        }
        BlendByAlpha(destination, *plane, fillW, fillH);
        return;
    }
    // Both areas have the same size, so nothing is stretched: a smaller colour plane reads as
    // black beyond its edge, and beyond a smaller mask the background stays.
    TransparentBlit(destination, {0, 0, width, height}, colorPlane, {0, 0, width, height}, maskPlane, 0, 0);
}

namespace {

// The source pixel, black outside the plane (or for no plane).
TPixel32 SourcePixel(const TBitmap& source, int x, int y) {
    if (source.Empty() || x < 0 || y < 0 || x >= source.Width() || y >= source.Height())
        return 0;
    if (source.BitsPerPixel() == 32)
        return source.Pixel32(x, y);
    return source.Bit(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
}

// The mask bit; outside the mask nothing is copied.
bool MaskBit(const TBitmap& mask, int x, int y) {
    if (mask.Empty() || x < 0 || y < 0 || x >= mask.Width() || y >= mask.Height())
        return true;
    return mask.Bit(x, y);
}

// On a 1-bit destination only pure white sets the bit: 0xFEFEFE already ends up black, and alpha
// is not looked at.
void StorePixel(TBitmap& destination, int x, int y, TPixel32 p) {
    if (destination.BitsPerPixel() == 32)
        destination.SetPixel32(x, y, p);
    else
        destination.SetBit(x, y, (p & 0xFFFFFF) == 0xFFFFFF);
}

} // namespace

void TransparentBlit(TBitmap& destination, const TRect& destinationArea, const TBitmap& source,
                     const TRect& sourceArea, const TBitmap& mask, int maskX, int maskY) {
    const int dw = destinationArea.Width();
    const int dh = destinationArea.Height();
    const int sw = sourceArea.Width();
    const int sh = sourceArea.Height();
    if (destination.Empty() || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < destination.Width() && y < destination.Height();
    };

    if (dw == sw && dh == sh) {
        for (int y = 0; y < dh; ++y) {
            for (int x = 0; x < dw; ++x) {
                const int tx = destinationArea.Left + x;
                const int ty = destinationArea.Top + y;
                if (!inside(tx, ty) || MaskBit(mask, maskX + x, maskY + y))
                    continue;
                StorePixel(destination, tx, ty, SourcePixel(source, sourceArea.Left + x, sourceArea.Top + y));
            }
        }
        return;
    }

    // Stretched: a temporary of the source area holds the source where the mask is 0 and black where
    // it is 1; the mask (1 = all ones) is ANDed onto the destination and the temporary XORed over it.
    TBitmap maskArea(sw, sh, 1);
    TBitmap temporary(sw, sh, 32);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            const bool bit = MaskBit(mask, maskX + x, maskY + y);
            maskArea.SetBit(x, y, bit);
            // Masked pixels must be 0 in all channels, or the XOR at the end would alter the
            // destination pixels that are to be kept.
            temporary.SetPixel32(x, y,
                                 bit ? 0 : SourcePixel(source, sourceArea.Left + x, sourceArea.Top + y));
        }
    }
    // Both stretches use the same spans, so mask and colour stay matched. Shrinking a masked and
    // an opaque white pixel into one gives mask 1 & 0 = 0 and colour 0 & 0xFFFFFFFF = 0, a black
    // pixel that is drawn.
    const TBitmap stretchedMask = StretchBitmap(maskArea, dw, dh);
    const TBitmap stretchedSource = StretchBitmap(temporary, dw, dh);
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            const int tx = destinationArea.Left + x;
            const int ty = destinationArea.Top + y;
            if (!inside(tx, ty))
                continue;
            const TPixel32 keep = stretchedMask.Bit(x, y) ? 0xFFFFFFFFu : 0u;
            const TPixel32 d = destination.BitsPerPixel() == 32
                                   ? destination.Pixel32(tx, ty)
                                   : (destination.Bit(tx, ty) ? 0xFFFFFFFFu : 0u);
            // Where keep is all ones, every source pixel of the span was masked, so the stretched
            // colour is 0 and d comes through; where keep is 0, the stretched colour replaces d.
            StorePixel(destination, tx, ty, (d & keep) ^ stretchedSource.Pixel32(x, y));
        }
    }
}

TColor MostFrequentValue(std::span<const TColor> values) {
    if (values.empty())
        return clBlack;
    std::unordered_map<TColor, size_t> counts;
    counts.reserve(values.size());
    TColor best = values[0];
    size_t bestCount = 0;
    // Walking in order and taking only a strictly greater count keeps the earliest first occurrence on
    // a tie: a value reaches a count only after every value that reached it first.
    std::vector<TColor> order;
    for (TColor v : values) {
        // The old count is 0 just at the first sight of a value, so order holds each distinct
        // value once. For 5, 7, 7, 5 it is 5, 7, and 5 wins the tie.
        if (counts[v]++ == 0)
            order.push_back(v);
    }
    for (TColor v : order) {
        const size_t c = counts[v];
        if (c > bestCount) {
            best = v;
            bestCount = c;
        }
    }
    return best;
}

TColor FindTransparentColor(const TBitmap& bitmap) {
    if (bitmap.Empty())
        return clBlack;
    std::vector<TColor> samples;
    samples.reserve(static_cast<size_t>(bitmap.Width() + bitmap.Height()));
    for (int x = 0; x < bitmap.Width(); ++x)
        samples.push_back(bitmap.GetPixel(x, 0));
    // The top right pixel belongs to both the row and the column and counts twice: a 3 × 2 bitmap
    // gives 5 samples.
    for (int y = 0; y < bitmap.Height(); ++y)
        samples.push_back(bitmap.GetPixel(bitmap.Width() - 1, y));
    return MostFrequentValue(samples);
}

TIconSize IconDimensions(const TIcon& icon) {
    if (!icon.Valid())
        throw EGraphicError();
    if (icon.Color.Empty())
        return {};
    return {icon.Color.Width(), icon.Color.Height()};
}

int64_t BytesPerScanline(int64_t pixels, int64_t bitsPerPixel, int64_t alignment) {
    // Clearing the low bits this way needs an alignment, in bits, that is a power of two. 33
    // pixels of 1 bit at alignment 32 give (33 + 31) & ~31 = 64, so 8 bytes.
    return ((pixels * bitsPerPixel + alignment - 1) & ~(alignment - 1)) / 8;
}

TIcon IconFromCapture(const TBitmap& capture, bool detectTransparent) {
    TIcon icon;
    if (capture.Empty())
        return icon;
    const int w = capture.Width();
    const int h = capture.Height();
    icon.Mask = TBitmap(w, h, 1);
    if (!detectTransparent) {
        icon.Color = capture;
        return icon;
    }
    const TColor transparent = FindTransparentColor(capture);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            icon.Mask.SetBit(x, y, capture.GetPixel(x, y) == transparent);
    // DrawIconOnBitmap returns at once for an empty destination and reads the mask, so both planes
    // have to be ready before the call.
    icon.Color = TBitmap(w, h, 32);
    DrawIconOnBitmap(icon.Color, capture, icon.Mask, w, h, clBlack);
    return icon;
}

} // namespace kw
