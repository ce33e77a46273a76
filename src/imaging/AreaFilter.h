// The filter every resize of an icon goes through, one axis at a time. Along an axis that shrinks, a
// destination pixel averages the source pixels it covers, each weighted by how much of it it covers:
// colour is averaged over what shows (weighted by alpha, that is over premultiplied values, or over
// the pixels the mask lets through), alpha over everything, and the mask follows the majority of what
// is covered. Along an axis that grows (or keeps its size) a destination pixel repeats the one source
// pixel under its centre, so growing makes no colour, alpha or mask bit the source does not hold. A
// resize that grows one axis and shrinks the other repeats along the first and averages along the
// second.
#pragma once

#include "imaging/Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kw {

struct TCoverageTap {
    int Source;
    uint32_t Weight;
};

// Along an axis that grows from source to destination pixels (or keeps its size): the source pixel under
// destination pixel i's centre, (i + 1/2) × source / destination pixels in; a centre on the edge between
// two source pixels takes the first (as ImageMagick's -sample does).
inline int GrowthSource(int64_t i, int64_t source, int64_t destination) {
    return static_cast<int>(((2 * i + 1) * source - 1) / (2 * destination));
}

// For each destination pixel, the source pixels it takes and by how much, in units where a whole
// destination pixel weighs `source`. Shrinking gives the pixels it covers, weighted by the part of each
// it covers; growing, or the same size, gives one tap of full weight: the source pixel under the
// destination pixel's centre (the first of two when it lies on their edge).
std::vector<std::vector<TCoverageTap>> CoverageTaps(int source, int destination);

// The rounded quotient, at most 255.
inline uint8_t AverageChannel(uint64_t sum, uint64_t weight) {
    return static_cast<uint8_t>(std::min<uint64_t>(255, (sum + weight / 2) / weight));
}

// What a destination pixel has gathered of the source pixels it covers, and the pixel it makes.
struct TAreaSums {
    uint64_t Total = 0, Masked = 0, Alpha = 0;
    uint64_t Covered = 0, C[3] = {0, 0, 0}; // weighted by what shows (alpha, or not masked)
    uint64_t Hidden[3] = {0, 0, 0};         // the colours of masked pixels
    uint64_t Plain[3] = {0, 0, 0};

    void AddMask(uint64_t wgt, bool m) {
        Total += wgt;
        if (m)
            Masked += wgt;
    }
    void AddColour(uint64_t wgt, bool m, uint32_t p, bool hasAlpha) {
        const uint64_t a = p >> 24;
        const uint64_t ch[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
        Alpha += wgt * a;
        const uint64_t show = hasAlpha ? a : (m ? 0 : 255);
        Covered += wgt * show;
        for (int k = 0; k < 3; ++k) {
            C[k] += wgt * show * ch[k];
            Plain[k] += wgt * ch[k];
            if (m)
                Hidden[k] += wgt * ch[k];
        }
    }
    // Sets pixel (x, y) of icon from the sums.
    void Put(int x, int y, bool hasAlpha, uint8_t flatAlpha, TIcon& icon) const {
        const bool transparent = 2 * Masked > Total;
        icon.Mask.SetBit(x, y, transparent);
        if (icon.Color.Empty())
            return;
        uint8_t out[3];
        for (int k = 0; k < 3; ++k) {
            if (!hasAlpha && transparent)
                out[k] = AverageChannel(Hidden[k], Masked);
            else if (Covered > 0)
                out[k] = AverageChannel(C[k], Covered);
            else
                out[k] = AverageChannel(Plain[k], Total);
        }
        const uint8_t a = hasAlpha ? AverageChannel(Alpha, Total) : flatAlpha;
        icon.Color.SetPixel32(
            x, y, (uint32_t{a} << 24) | (uint32_t{out[2]} << 16) | (uint32_t{out[1]} << 8) | out[0]);
    }
};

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
    if (w <= width && h <= height) {
        // Both axes grow: every pixel is the one source pixel of its single tap, which the sums below
        // would give back unchanged, so it is copied, with the plane's alpha where there is none.
        std::vector<int> xs(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            xs[static_cast<size_t>(x)] = GrowthSource(x, w, width);
        for (int y = 0; y < height; ++y) {
            const int sy = GrowthSource(y, h, height);
            uint8_t* maskRow = icon.Mask.Row(y);
            std::fill(maskRow, maskRow + icon.Mask.Stride(), uint8_t{0});
            uint8_t* row = monochrome ? nullptr : icon.Color.Row(y);
            for (int x = 0; x < width; ++x) {
                const int sx = xs[static_cast<size_t>(x)];
                if (maskedAt(sx, sy))
                    maskRow[x >> 3] = static_cast<uint8_t>(maskRow[x >> 3] | (0x80u >> (x & 7)));
                if (row == nullptr)
                    continue;
                const uint32_t p = pixelAt(sx, sy);
                uint8_t* out = row + 4 * static_cast<size_t>(x);
                out[0] = static_cast<uint8_t>(p);
                out[1] = static_cast<uint8_t>(p >> 8);
                out[2] = static_cast<uint8_t>(p >> 16);
                out[3] = hasAlpha ? static_cast<uint8_t>(p >> 24) : flatAlpha;
            }
        }
        return;
    }
    const auto xs = CoverageTaps(w, width);
    const auto ys = CoverageTaps(h, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            TAreaSums sums;
            for (const TCoverageTap& ty : ys[static_cast<size_t>(y)]) {
                for (const TCoverageTap& tx : xs[static_cast<size_t>(x)]) {
                    const uint64_t wgt = uint64_t{ty.Weight} * tx.Weight;
                    const bool m = maskedAt(tx.Source, ty.Source);
                    sums.AddMask(wgt, m);
                    if (!monochrome)
                        sums.AddColour(wgt, m, pixelAt(tx.Source, ty.Source), hasAlpha);
                }
            }
            sums.Put(x, y, hasAlpha, flatAlpha, icon);
        }
    }
}

// The same filter fed a source row at a time, top to bottom, so that the source is never held whole:
// only the destination rows a source row still adds to keep their sums. The sums are exact integers,
// so the icon is the one AreaScale makes of the same pixels.
class TAreaRowScaler {
public:
    TAreaRowScaler(int w, int h, bool hasAlpha, uint8_t flatAlpha, TIcon& icon)
        : HasAlpha_(hasAlpha), FlatAlpha_(flatAlpha), Icon_(icon), Xs_(CoverageTaps(w, icon.Mask.Width())),
          RowTaps_(static_cast<size_t>(h)), LastRow_(static_cast<size_t>(icon.Mask.Height()), -1) {
        const auto ys = CoverageTaps(h, icon.Mask.Height());
        for (size_t y = 0; y < ys.size(); ++y)
            for (const TCoverageTap& ty : ys[y]) {
                RowTaps_[static_cast<size_t>(ty.Source)].push_back({static_cast<int>(y), ty.Weight});
                LastRow_[y] = std::max(LastRow_[y], ty.Source);
            }
    }

    // Source row sy, after rows 0 to sy - 1: pixelAt(x), a BGRA word, and maskedAt(x).
    template <typename PixelAt, typename MaskedAt>
    void AddRow(int sy, PixelAt&& pixelAt, MaskedAt&& maskedAt) {
        const bool monochrome = Icon_.Color.Empty();
        for (const TCoverageTap& ty : RowTaps_[static_cast<size_t>(sy)]) {
            std::vector<TAreaSums>& sums = Open(ty.Source);
            for (size_t x = 0; x < Xs_.size(); ++x)
                for (const TCoverageTap& tx : Xs_[x]) {
                    const uint64_t wgt = uint64_t{ty.Weight} * tx.Weight;
                    const bool m = maskedAt(tx.Source);
                    sums[x].AddMask(wgt, m);
                    if (!monochrome)
                        sums[x].AddColour(wgt, m, pixelAt(tx.Source), HasAlpha_);
                }
            if (LastRow_[static_cast<size_t>(ty.Source)] == sy)
                Close(ty.Source);
        }
    }

private:
    struct TOpenRow {
        int Y;
        std::vector<TAreaSums> Sums;
    };
    std::vector<TAreaSums>& Open(int y) {
        for (TOpenRow& row : Open_)
            if (row.Y == y)
                return row.Sums;
        Open_.push_back({y, std::vector<TAreaSums>(Xs_.size())});
        return Open_.back().Sums;
    }
    void Close(int y) {
        for (size_t i = 0; i < Open_.size(); ++i)
            if (Open_[i].Y == y) {
                for (size_t x = 0; x < Open_[i].Sums.size(); ++x)
                    Open_[i].Sums[x].Put(static_cast<int>(x), y, HasAlpha_, FlatAlpha_, Icon_);
                Open_.erase(Open_.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

    bool HasAlpha_;
    uint8_t FlatAlpha_;
    TIcon& Icon_;
    std::vector<std::vector<TCoverageTap>> Xs_;
    // For each source row, the destination rows it adds to (Source holds the destination row).
    std::vector<std::vector<TCoverageTap>> RowTaps_;
    // For each destination row, the last source row it covers.
    std::vector<int> LastRow_;
    std::vector<TOpenRow> Open_;
};

} // namespace kw
