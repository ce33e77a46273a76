// The .png file written for an icon: its colours with their alpha, 8 bits per channel.
#pragma once

#include "imaging/Bitmap.h"
#include "platform/Stream.h"

#include <cstdint>
#include <vector>

namespace kw {

// An image as straight (not premultiplied) RGBA: red, green, blue, alpha, top row first.
struct TRgbaImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels; // 4 × Width × Height bytes
};

// The icon at its own size. Alpha is the colour plane's where it has one (HasAlphaChannel); otherwise
// opaque where the mask is 0 and transparent where it is 1. An icon without a colour plane is black
// where it shows; a pixel that does not show is 0, 0, 0, 0. Throws EGraphicError for no icon.
TRgbaImage IconRgbaImage(const TIcon& icon);

// Small files, or fast ones for pictures written once and cached elsewhere (thumbnails).
enum class TPngEncoding { Small, Fast };

// The image as a PNG file: 8-bit RGBA, not interlaced, no other chunks. Throws EInvalidImage for an
// empty image, EOutOfResources when libpng fails.
std::vector<uint8_t> EncodePng(const TRgbaImage& image, TPngEncoding encoding = TPngEncoding::Small);

// Writes the icon as a PNG file at the stream's position; the errors of the two above, and write errors.
void WritePngFile(TStream& stream, const TIcon& icon);

} // namespace kw
