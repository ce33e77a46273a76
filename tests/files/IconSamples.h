// Icons of each depth the writer chooses, with some transparent pixels, for the file tests.
#pragma once

#include "files/IconFile.h"
#include "imaging/Bitmap.h"

#include <cstdint>

namespace kw::test {

// Every fifth pixel transparent, in a pattern that differs from row to row.
inline void SetSampleMask(TIcon& icon) {
    for (int y = 0; y < icon.Mask.Height(); ++y)
        for (int x = 0; x < icon.Mask.Width(); ++x)
            icon.Mask.SetBit(x, y, (x + 2 * y) % 5 == 0);
}

// Black and white only: written at 1 bit.
inline TIcon BlackWhiteIcon(int w, int h) {
    TIcon icon;
    icon.Color = TBitmap(w, h, 32);
    icon.Mask = TBitmap(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            icon.Color.SetPixel(x, y, ((x / 3 + y) & 1) ? clWhite : clBlack);
    SetSampleMask(icon);
    return icon;
}

// The sixteen VGA colours in bands: written at 4 bits, without loss.
inline TIcon VgaIcon(int w, int h, int shift = 0) {
    TIcon icon;
    icon.Color = TBitmap(w, h, 32);
    icon.Mask = TBitmap(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            icon.Color.SetPixel(x, y, VgaPalette[static_cast<size_t>((x + y + shift) % 16)]);
    SetSampleMask(icon);
    return icon;
}

// Hundreds of colours: written at 24 bits.
inline TIcon ManyColourIcon(int w, int h) {
    TIcon icon;
    icon.Color = TBitmap(w, h, 32);
    icon.Mask = TBitmap(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            icon.Color.SetPixel(x, y,
                                RGB(static_cast<uint8_t>(x * 8 + 3), static_cast<uint8_t>(y * 8 + 5),
                                    static_cast<uint8_t>((x * y) & 0xFF)));
    SetSampleMask(icon);
    return icon;
}

} // namespace kw::test
