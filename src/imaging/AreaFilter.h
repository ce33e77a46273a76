// The area filter every resize of an icon goes through: a destination pixel averages the source
// pixels it covers, each weighted by how much of it it covers. Colour is averaged over what shows
// (weighted by alpha, that is over premultiplied values, or over the pixels the mask lets through),
// alpha over everything, and the mask follows the majority of what is covered.
#pragma once

#include "imaging/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kw {

struct TCoverageTap {
    int Source;
    uint32_t Weight;
};

// For each destination pixel, the source pixels it covers and by how much, in units where a whole
// destination pixel weighs `source`. Growing by a whole factor gives one tap of full weight.
std::vector<std::vector<TCoverageTap>> CoverageTaps(int source, int destination);

// The rounded quotient, at most 255.
inline uint8_t AverageChannel(uint64_t sum, uint64_t weight) {
    return static_cast<uint8_t>(std::min<uint64_t>(255, (sum + weight / 2) / weight));
}

// Fills the planes of icon (already made at their size; no colour plane for a monochrome icon) from a
// source of w × h pixels read through pixelAt(x, y), a BGRA word, and maskedAt(x, y). With hasAlpha
// the colour is weighted by alpha and alpha averaged; without it the colour is that of the pixels
// that show (of the hidden ones where the mask wins) and every pixel takes flatAlpha.
template <typename PixelAt, typename MaskedAt>
void AreaScale(int w, int h, PixelAt&& pixelAt, MaskedAt&& maskedAt, bool hasAlpha, uint8_t flatAlpha,
               TIcon& icon) {
    const int width = icon.Mask.Width();
    const int height = icon.Mask.Height();
    const bool monochrome = icon.Color.Empty();
    const auto xs = CoverageTaps(w, width);
    const auto ys = CoverageTaps(h, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint64_t total = 0, masked = 0, alpha = 0;
            uint64_t covered = 0, c[3] = {0, 0, 0}; // weighted by what shows (alpha, or not masked)
            uint64_t hidden[3] = {0, 0, 0};         // the colours of masked pixels
            uint64_t plain[3] = {0, 0, 0};
            for (const TCoverageTap& ty : ys[static_cast<size_t>(y)]) {
                for (const TCoverageTap& tx : xs[static_cast<size_t>(x)]) {
                    const uint64_t wgt = uint64_t{ty.Weight} * tx.Weight;
                    const bool m = maskedAt(tx.Source, ty.Source);
                    total += wgt;
                    if (m)
                        masked += wgt;
                    if (monochrome)
                        continue;
                    const uint32_t p = pixelAt(tx.Source, ty.Source);
                    const uint64_t a = p >> 24;
                    const uint64_t ch[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
                    alpha += wgt * a;
                    const uint64_t show = hasAlpha ? a : (m ? 0 : 255);
                    covered += wgt * show;
                    for (int k = 0; k < 3; ++k) {
                        c[k] += wgt * show * ch[k];
                        plain[k] += wgt * ch[k];
                        if (m)
                            hidden[k] += wgt * ch[k];
                    }
                }
            }
            const bool transparent = 2 * masked > total;
            icon.Mask.SetBit(x, y, transparent);
            if (monochrome)
                continue;
            uint8_t out[3];
            for (int k = 0; k < 3; ++k) {
                if (!hasAlpha && transparent)
                    out[k] = AverageChannel(hidden[k], masked);
                else if (covered > 0)
                    out[k] = AverageChannel(c[k], covered);
                else
                    out[k] = AverageChannel(plain[k], total);
            }
            const uint8_t a = hasAlpha ? AverageChannel(alpha, total) : flatAlpha;
            icon.Color.SetPixel32(
                x, y, (uint32_t{a} << 24) | (uint32_t{out[2]} << 16) | (uint32_t{out[1]} << 8) | out[0]);
        }
    }
}

} // namespace kw
