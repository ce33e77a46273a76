/*
 * Stores and edits pixel planes of 1 or 32 bits in one contiguous byte buffer. The constructor
 * fixes the stride, and every accessor finds its byte through Row and that stride. GetPixel,
 * SetPixel and Fill choose by depth between the bit and the 32-bit routines; callers keep
 * coordinates inside the plane.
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
    // A 1-bit row rounds up to whole bytes: 10 pixels take 2.
    Stride_ = bitsPerPixel == 32 ? w * 4 : (w + 7) / 8;
    try {
        Bits_.assign(Stride_ * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        // Callers meet one exception type, whether the size is refused or memory runs out.
        throw EOutOfResources(ENOMEM);
    }
    Width_ = width;
    Height_ = height;
    Bpp_ = bitsPerPixel;
}

TPixel32 TBitmap::Pixel32(int x, int y) const {
    const uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
    return static_cast<TPixel32>(p[0]) | (static_cast<TPixel32>(p[1]) << 8) |
           (static_cast<TPixel32>(p[2]) << 16) | (static_cast<TPixel32>(p[3]) << 24);
}

// Writing byte by byte keeps the blue, green, red, alpha order in memory whatever the processor's
// byte order.
void TBitmap::SetPixel32(int x, int y, TPixel32 v) {
    uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void TBitmap::SetBit(int x, int y, bool on) {
    uint8_t& byte = Row(y)[static_cast<size_t>(x) >> 3];
    // The leftmost pixel is the top bit: x = 10 lands in byte 1 with bit 0x20.
    const auto bit = static_cast<uint8_t>(0x80u >> (x & 7));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

TColor TBitmap::GetPixel(int x, int y) const {
    if (Bpp_ == 1)
        return Bit(x, y) ? clWhite : clBlack;
    return ColorFromPixel(Pixel32(x, y));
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
            // Keeps the used bits of the last byte: for width 10, 0xFF00 >> 2 is 0x3FC0, cut to
            // 0xC0, two pixels.
            const auto keep = static_cast<uint8_t>(0xFF00u >> (Width_ & 7));
            for (int y = 0; y < Height_; ++y)
                Row(y)[Stride_ - 1] = keep;
        }
        return;
    }
    const TPixel32 p = PixelFromColor(c, alpha);
    // Only the top row is built pixel by pixel; the others are copies of it.
    for (int x = 0; x < Width_; ++x)
        SetPixel32(x, 0, p);
    for (int y = 1; y < Height_; ++y)
        std::memcpy(Row(y), Row(0), Stride_);
}

} // namespace kw
