// CRC-32 of the reflected polynomial 0xEDB88320 (IEEE 802.3), and the fingerprint built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kw {

class TBitmap;

namespace detail {
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        table[i] = r;
    }
    return table;
}
} // namespace detail

// Entry i is the register after shifting the byte i through eight rounds.
inline constexpr std::array<uint32_t, 256> Crc32Table = detail::MakeCrc32Table();

// Shifts the bytes through the register; neither inverts before nor after. Started with 0xFFFFFFFF,
// the result is the complement of the standard CRC-32 of the bytes. No bytes: the register unchanged.
uint32_t UpdateCrc32(uint32_t reg, const void* bytes, size_t length);

// The same register computed one byte at a time from Crc32Table; the reference for UpdateCrc32.
uint32_t UpdateCrc32Table(uint32_t reg, const void* bytes, size_t length);

// The CRC register over the bitmap's pixel bytes, rows top to bottom, each row padded to 2 bytes, of
// which the first planes × bits per pixel × width div 8 × height are taken. A bitmap that cannot be
// described gives the seed.
uint32_t BitmapFingerprint(uint32_t seed, const TBitmap& bitmap);

} // namespace kw
