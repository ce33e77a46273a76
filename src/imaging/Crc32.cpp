/*
 * Runs bytes through a CRC-32 register, by table or through zlib, and fingerprints bitmaps with
 * it. Both update functions take and return the raw register, so data can be fed in pieces by
 * passing each result to the next call. BitmapFingerprint chains the same way through its seed.
 */
#include "imaging/Crc32.h"

#include "imaging/Bitmap.h"

#include <algorithm>
#include <limits>
#include <vector>
#include <zlib.h>

namespace kw {

uint32_t UpdateCrc32Table(uint32_t reg, const void* bytes, size_t length) {
    if (bytes == nullptr || length == 0)
        return reg;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
        reg = Crc32Table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

uint32_t UpdateCrc32(uint32_t reg, const void* bytes, size_t length) {
    if (bytes == nullptr || length == 0)
        return reg;
    // zlib keeps the same register, inverted on the way in and out: UpdateCrc32(r) = ~crc32(~r).
    const auto* p = static_cast<const Bytef*>(bytes);
    // A register of 0xFFFFFFFF becomes 0, the value a fresh zlib CRC starts from.
    uLong crc = ~reg & 0xFFFFFFFFu;
    while (length > 0) {
        // zlib takes its length as uInt, which can be narrower than size_t, so longer input goes
        // in several chunks.
        const auto chunk = static_cast<uInt>(std::min<size_t>(length, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return ~static_cast<uint32_t>(crc);
}

uint32_t BitmapFingerprint(uint32_t seed, const TBitmap& bitmap) {
    if (bitmap.Empty())
        return seed;
    const size_t width = static_cast<size_t>(bitmap.Width());
    const size_t height = static_cast<size_t>(bitmap.Height());
    const size_t bpp = static_cast<size_t>(bitmap.BitsPerPixel());
    // The division rounds down before the height is applied: a 1-bit plane of 10 by 3 gives 1 × 3
    // = 3 bytes.
    const size_t length = bpp * width / 8 * height;
    if (bpp == 32)
        return UpdateCrc32(seed, bitmap.Bits().data(), length);
    // 1-bit rows are stored padded to bytes; the fingerprint sees them padded to 2 bytes.
    const size_t stride = (width + 15) / 16 * 2;
    // Zero-filled, so the added padding is fixed: at width 20, 3 stored bytes become 4.
    std::vector<uint8_t> rows(stride * height, 0);
    for (size_t y = 0; y < height; ++y)
        std::copy_n(bitmap.Row(static_cast<int>(y)), bitmap.Stride(),
                    rows.begin() + static_cast<ptrdiff_t>(y * stride));
    return UpdateCrc32(seed, rows.data(), std::min(length, rows.size()));
}

} // namespace kw
