// A thumbnail as PNG bytes (8-bit RGBA, no interlacing), through libpng.
#pragma once

#include "thumbnailer/Thumbnail.h"

#include <cstdint>
#include <vector>

namespace kw {

// Throws EGraphicError when libpng refuses the image.
std::vector<uint8_t> EncodePng(const TThumbnail& thumbnail);

} // namespace kw
