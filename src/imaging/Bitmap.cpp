/*
 * Allocates zeroed pixel planes and writes colours into them, singly or over the whole plane. The
 * constructor sets the stride that row access relies on. SetPixel and Fill share one colour rule,
 * so both give a pixel the same bits.
 */
#include "imaging/Bitmap.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace kw {

TBitmap::TBitmap(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > MaxBitmapSide || height > MaxBitmapSide ||
        (bitsPerPixel != 1 && bitsPerPixel != 32))
        throw EOutOfResources();
    const size_t w = static_cast<size_t>(width);
    // A 1-bit row rounds up to whole bytes: 17 pixels take (17 + 7) / 8 = 3.
    Stride_ = bitsPerPixel == 32 ? w * 4 : (w + 7) / 8;
    try {
        Bits_.assign(Stride_ * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(ENOMEM);
    }
    Width_ = width;
    Height_ = height;
    Bpp_ = bitsPerPixel;
}

void TBitmap::SetPixel(int x, int y, TColor c, uint8_t alpha) {
    if (Bpp_ == 1)
        SetBit(x, y, (c & 0xFFFFFF) == clWhite);
    else
        SetPixel32(x, y, PixelFromColor(c, alpha));
}

void TBitmap::Fill(TColor c, uint8_t alpha) {
    if (Empty())
        return;
    if (Bpp_ == 1) {
        const bool white = (c & 0xFFFFFF) == clWhite;
        std::memset(Bits_.data(), white ? 0xFF : 0x00, Bits_.size());
        // Padding bits stay 0, so that equal pixels always give equal bytes.
        if (white && (Width_ & 7) != 0) {
            // For width 10 the shift is 2, and 0x3FC0 cut to a byte is 0xC0: the last byte keeps
            // its two leftmost pixels.
            const auto keep = static_cast<uint8_t>(0xFF00u >> (Width_ & 7));
            for (int y = 0; y < Height_; ++y)
                Row(y)[Stride_ - 1] = keep;
        }
        return;
    }
    const TPixel32 p = PixelFromColor(c, alpha);
    for (int x = 0; x < Width_; ++x)
        SetPixel32(x, 0, p);
    // Row 0 is already complete, so the others are copied from it whole.
    for (int y = 1; y < Height_; ++y)
        std::memcpy(Row(y), Row(0), Stride_);
}

} // namespace kw
