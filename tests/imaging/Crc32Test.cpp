/*
 * Checks a CRC-32 register update against known values and against its plain table version, then
 * the bitmap fingerprint built on it. The functions work on the raw register: the caller supplies
 * the seed and does the final inversion. Results can therefore be chained, and the two versions
 * have to agree for any register and length.
 */
#include "imaging/Crc32.h"

#include "imaging/Bitmap.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace kw {
namespace {

TEST(Crc32, TableIsTheStandardReflectedTable) {
    EXPECT_EQ(Crc32Table[0], 0x00000000u);
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, NoBytesLeaveTheRegister) {
    // A null pointer counts as no data even with a length of 10, so the register comes back
    // unchanged.
    EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 10), 0x12345678u);
    const char byte = 'a';
    EXPECT_EQ(UpdateCrc32(0x12345678u, &byte, 0), 0x12345678u);
}

TEST(Crc32, SeededWithAllOnesItIsTheComplementOfTheStandardCrc) {
    const std::string text = "123456789";
    // The check value of CRC-32/ISO-HDLC.
    EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, text.data(), text.size()), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(0xFFFFFFFFu, text.data(), text.size()),
              UpdateCrc32Table(0xFFFFFFFFu, text.data(), text.size()));
}

TEST(Crc32, MatchesTheTableForAnyRegisterAndLength) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    for (uint32_t reg : {0u, 1u, 0xFFFFFFFFu, 0xDEADBEEFu})
        for (size_t len : {1u, 3u, 64u, 1000u})
            EXPECT_EQ(UpdateCrc32(reg, bytes.data(), len), UpdateCrc32Table(reg, bytes.data(), len));
}

TEST(Crc32, FingerprintCoversThePlaneAndGivesTheSeedForNone) {
    EXPECT_EQ(BitmapFingerprint(0xFFFFFFFFu, TBitmap()), 0xFFFFFFFFu);
    TBitmap plane(4, 2, 32);
    plane.Fill(RGB(10, 20, 30));
    const auto& bits = plane.Bits();
    // A 4 × 2 plane at 32 bits is 4 × 2 × 4 = 32 bytes, all of them covered.
    EXPECT_EQ(BitmapFingerprint(0xFFFFFFFFu, plane), UpdateCrc32Table(0xFFFFFFFFu, bits.data(), 32));
    TBitmap other = plane;
    other.SetPixel(3, 1, RGB(10, 20, 31));
    EXPECT_NE(BitmapFingerprint(0xFFFFFFFFu, plane), BitmapFingerprint(0xFFFFFFFFu, other));
}

} // namespace
} // namespace kw
