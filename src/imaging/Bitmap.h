// The icon model: a colour plane of 32 bits per pixel (blue, green, red, alpha in memory, top row
// first: "the display's format"), or none for a monochrome icon, and a 1-bit mask plane of the same
// size in which 1 marks a transparent pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kw {

// A 24-bit RGB colour as the pixel query gives it: red in the low byte, blue in the third.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GetGValue(TColor c) {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(TColor c) {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

// A 32-bit pixel as it lies in memory, read as a little-endian word: A<<24 | R<<16 | G<<8 | B.
using TPixel32 = uint32_t;
constexpr TPixel32 PixelFromColor(TColor c, uint8_t alpha = 255) {
    return (static_cast<TPixel32>(alpha) << 24) | (static_cast<TPixel32>(GetRValue(c)) << 16) |
           (static_cast<TPixel32>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr TColor ColorFromPixel(TPixel32 p) {
    return RGB(static_cast<uint8_t>((p >> 16) & 0xFF), static_cast<uint8_t>((p >> 8) & 0xFF),
               static_cast<uint8_t>(p & 0xFF));
}
constexpr uint8_t PixelAlpha(TPixel32 p) {
    return static_cast<uint8_t>(p >> 24);
}

// A plane of 1 or 32 bits per pixel. Rows are top first; a 32-bit row is 4 × Width bytes, a 1-bit row
// (most significant bit = leftmost pixel) is padded to whole bytes. A default-made bitmap is empty: it
// "cannot be described".
class TBitmap {
public:
    TBitmap() = default;
    // A zero-filled plane. Throws EOutOfResources when the size is not positive or too large.
    TBitmap(int width, int height, int bitsPerPixel);

    bool Empty() const { return Width_ <= 0 || Height_ <= 0; }
    int Width() const { return Width_; }
    int Height() const { return Height_; }
    int BitsPerPixel() const { return Bpp_; }
    size_t Stride() const { return Stride_; }

    uint8_t* Row(int y) { return Bits_.data() + static_cast<size_t>(y) * Stride_; }
    const uint8_t* Row(int y) const { return Bits_.data() + static_cast<size_t>(y) * Stride_; }
    std::vector<uint8_t>& Bits() { return Bits_; }
    const std::vector<uint8_t>& Bits() const { return Bits_; }

    // 32-bit planes. Inline: the loops over every pixel of an icon call them.
    TPixel32 Pixel32(int x, int y) const {
        const uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
        return static_cast<TPixel32>(p[0]) | (static_cast<TPixel32>(p[1]) << 8) |
               (static_cast<TPixel32>(p[2]) << 16) | (static_cast<TPixel32>(p[3]) << 24);
    }
    void SetPixel32(int x, int y, TPixel32 v) {
        uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
    // 1-bit planes.
    bool Bit(int x, int y) const { return (Row(y)[static_cast<size_t>(x) >> 3] >> (7 - (x & 7))) & 1; }
    void SetBit(int x, int y, bool on) {
        uint8_t& byte = Row(y)[static_cast<size_t>(x) >> 3];
        const auto bit = static_cast<uint8_t>(0x80u >> (x & 7));
        byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
    }

    // The RGB of a pixel without its alpha; on a 1-bit plane 1 is white and 0 black.
    TColor GetPixel(int x, int y) const {
        if (Bpp_ == 1)
            return Bit(x, y) ? clWhite : clBlack;
        return ColorFromPixel(Pixel32(x, y));
    }
    // Sets a pixel: on a 32-bit plane the colour with the given alpha; on a 1-bit plane white sets the
    // bit and every other colour clears it.
    void SetPixel(int x, int y, TColor c, uint8_t alpha = 255);
    void Fill(TColor c, uint8_t alpha = 255);

    // Bytes owned by the pixel storage.
    size_t MemoryBytes() const { return Bits_.capacity(); }

    friend bool operator==(const TBitmap& a, const TBitmap& b) {
        return a.Width_ == b.Width_ && a.Height_ == b.Height_ && a.Bpp_ == b.Bpp_ && a.Bits_ == b.Bits_;
    }

private:
    int Width_ = 0;
    int Height_ = 0;
    int Bpp_ = 0;
    size_t Stride_ = 0;
    std::vector<uint8_t> Bits_;
};

// The largest side of any plane the system makes.
constexpr int MaxBitmapSide = 4096;

// An icon: the two planes, and its kind and hot spot, which re-making keeps. An icon with no mask is no
// icon at all (the "null handle"): its planes cannot be obtained.
struct TIcon {
    TBitmap Color; // empty for a monochrome icon
    TBitmap Mask;  // 1 bit per pixel, the size of the icon
    bool IsIcon = true;
    int HotSpotX = 0;
    int HotSpotY = 0;

    bool Valid() const { return !Mask.Empty(); }
    int Width() const { return Mask.Width(); }
    int Height() const { return Mask.Height(); }
    size_t MemoryBytes() const { return sizeof(TIcon) + Color.MemoryBytes() + Mask.MemoryBytes(); }
};

} // namespace kw
