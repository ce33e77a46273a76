// Icons for the benchmarks: 32 × 32, opaque, whose pixels depend on a seed, so that different seeds give
// different fingerprints.
#pragma once

#include "imaging/Bitmap.h"

#include <cstdint>

namespace kw::bench {

inline TIcon MakeIcon(uint32_t seed) {
    TIcon icon;
    icon.Color = TBitmap(32, 32, 32);
    icon.Mask = TBitmap(32, 32, 1);
    uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            s = s * 1664525u + 1013904223u;
            icon.Color.SetPixel32(x, y, s | 0xFF000000u);
        }
    return icon;
}

} // namespace kw::bench
