// The parts of extraction that the fixtures do not reach one by one: the selection rule, the scaler,
// and DIB cases that no tool here writes (all-zero alpha, a missing AND mask, BI_BITFIELDS in an
// icon, a 12-byte header, RLE runs past a row).
#include "extraction/IconSource.h"

#include <gtest/gtest.h>

namespace kw {
namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A 40-byte BITMAPINFOHEADER of an icon image (height doubled).
std::vector<uint8_t> InfoHeader(int w, int h, int bits, uint32_t compression = 0) {
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(2 * h));
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(bits));
    Put32(b, compression);
    for (int i = 0; i < 5; ++i)
        Put32(b, 0);
    return b;
}

// --- the selection rule ------------------------------------------------------------------------

struct TRankCase {
    int Size;
    size_t Chosen;
};
class SelectionRule : public ::testing::TestWithParam<TRankCase> {};

TEST_P(SelectionRule, PrefersExactThenSmallestLargerThenLargestSmallerThenDepth) {
    // 16×16×4, 32×32×4, 32×32×8, 32×32×32, 48×48×24, 32×32×32 again (ties go to the first).
    const int sizes[][2] = {{16, 4}, {32, 4}, {32, 8}, {32, 32}, {48, 24}, {32, 32}};
    std::vector<std::vector<uint8_t>> storage;
    std::vector<ByteView> images;
    for (const auto& s : sizes)
        storage.push_back(InfoHeader(s[0], s[0], s[1]));
    storage.push_back({1, 2, 3}); // no header at all: never chosen
    for (const auto& b : storage)
        images.emplace_back(b.data(), b.size());
    const auto order = RankGroupImages(images, GetParam().Size, GetParam().Size);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], GetParam().Chosen);
}

INSTANTIATE_TEST_SUITE_P(Extract, SelectionRule,
                         ::testing::Values(TRankCase{16, 0}, TRankCase{32, 3}, TRankCase{48, 4},
                                           TRankCase{8, 0}, TRankCase{24, 3}, TRankCase{40, 4},
                                           TRankCase{64, 4}));

// --- scaling -----------------------------------------------------------------------------------

TDecodedImage Image(int w, int h, std::vector<uint32_t> pixels, std::vector<uint8_t> mask,
                    bool alpha = false) {
    TDecodedImage image;
    image.Width = w;
    image.Height = h;
    image.Pixels = std::move(pixels);
    image.Mask = std::move(mask);
    image.HasAlpha = alpha;
    return image;
}

TEST(Scaling, ShrinkAveragesWhatShowsAndTheMaskFollowsTheMajority) {
    // Left column red, right column green; the bottom-right pixel masked (and black, as XOR data is).
    const auto image = Image(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF000000}, {0, 0, 0, 1});
    const TIcon icon = ScaleToIcon(image, 0, 0, 2, 2, 1, 1);
    EXPECT_FALSE(icon.Mask.Bit(0, 0));
    EXPECT_EQ(icon.Color.Pixel32(0, 0), 0xFFAA5500u); // two parts red, one part green
    const auto mostlyMasked = Image(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF}, {1, 1, 1, 0});
    const TIcon clear = ScaleToIcon(mostlyMasked, 0, 0, 2, 2, 1, 1);
    EXPECT_TRUE(clear.Mask.Bit(0, 0));
    EXPECT_EQ(clear.Color.Pixel32(0, 0), 0xFF000000u); // the masked pixels' colour, not the shown one
}

TEST(Scaling, AlphaIsAveragedAndColourWeightedByIt) {
    const auto image = Image(2, 1, {0xFFFF0000, 0x0000FF00}, {0, 1}, true);
    const TIcon icon = ScaleToIcon(image, 0, 0, 2, 1, 1, 1);
    EXPECT_EQ(icon.Color.Pixel32(0, 0), 0x80FF0000u);
}

TEST(Scaling, GrowthRepeatsPixels) {
    const auto image = Image(2, 1, {0xFF102030, 0xFF405060}, {0, 1});
    const TIcon icon = ScaleToIcon(image, 0, 0, 2, 1, 6, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(icon.Color.Pixel32(x, y), x < 3 ? 0xFF102030u : 0xFF405060u);
            EXPECT_EQ(icon.Mask.Bit(x, y), x >= 3);
        }
    // Growth by 1.5 makes no new colour: each pixel takes the source pixel under its centre (0.33,
    // 1.0 and 1.67 source pixels in; the one on the edge takes the first).
    const TIcon half = ScaleToIcon(Image(2, 1, {0xFF000000, 0xFF0000FF}, {0, 1}), 0, 0, 2, 1, 3, 1);
    EXPECT_EQ(half.Color.Pixel32(0, 0), 0xFF000000u);
    EXPECT_EQ(half.Color.Pixel32(1, 0), 0xFF000000u);
    EXPECT_EQ(half.Color.Pixel32(2, 0), 0xFF0000FFu);
    EXPECT_FALSE(half.Mask.Bit(0, 0));
    EXPECT_FALSE(half.Mask.Bit(1, 0));
    EXPECT_TRUE(half.Mask.Bit(2, 0));
    // Alpha is repeated too, partial alpha and all.
    const TIcon clear = ScaleToIcon(Image(2, 1, {0x40FF0000, 0xC00000FF}, {0, 0}, true), 0, 0, 2, 1, 5, 1);
    const TPixel32 wantAlpha[] = {0x40FF0000, 0x40FF0000, 0x40FF0000, 0xC00000FF, 0xC00000FF};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(clear.Color.Pixel32(x, 0), wantAlpha[x]) << x;
}

// Growing one axis and shrinking the other: repeated along the one, averaged along the other.
TEST(Scaling, GrowOneAxisShrinkTheOther) {
    // Two columns of two rows: red over black on the left, green over blue on the right; 2 x 2 to 4 x 1.
    const auto image = Image(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF000000, 0xFF0000FF}, {0, 0, 0, 1});
    const TIcon wide = ScaleToIcon(image, 0, 0, 2, 2, 4, 1);
    ASSERT_EQ(wide.Width(), 4);
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(wide.Color.Pixel32(x, 0), 0xFF800000u) << "red and black averaged, repeated " << x;
        EXPECT_FALSE(wide.Mask.Bit(x, 0));
        // The masked blue does not tint the green; one of two masked is no majority.
        EXPECT_EQ(wide.Color.Pixel32(x + 2, 0), 0xFF00FF00u) << x + 2;
        EXPECT_FALSE(wide.Mask.Bit(x + 2, 0));
    }
    // The same turned: 2 x 2 to 1 x 4.
    const TIcon tall = ScaleToIcon(image, 0, 0, 2, 2, 1, 4);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(tall.Color.Pixel32(0, y), 0xFF808000u) << "red and green averaged " << y;
        EXPECT_EQ(tall.Color.Pixel32(0, y + 2), 0xFF000000u) << "black, the masked blue left out " << y;
    }
}

// --- DIB cases ---------------------------------------------------------------------------------

TEST(DibImage, AllZeroAlphaIsOpaqueThroughTheAndMask) {
    auto b = InfoHeader(1, 2, 32);
    Put32(b, 0x00112233); // bottom row
    Put32(b, 0x00445566); // top row
    Put32(b, 0x00000000); // AND rows, bottom first: bottom shown
    Put32(b, 0x00000080); // top masked (the first byte is the leftmost pixels)
    const auto image = DecodeDibIconImage(ByteView(b.data(), b.size()));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->HasAlpha);
    EXPECT_EQ(image->Pixels, (std::vector<uint32_t>{0xFF445566, 0xFF112233}));
    EXPECT_EQ(image->Mask, (std::vector<uint8_t>{1, 0}));
}

TEST(DibImage, MissingAndMaskIsRebuiltFromAlpha) {
    auto b = InfoHeader(2, 1, 32);
    Put32(b, 0xFF112233);
    Put32(b, 0x7F445566); // no AND mask follows
    const auto image = DecodeDibIconImage(ByteView(b.data(), b.size()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->HasAlpha);
    EXPECT_EQ(image->Mask, (std::vector<uint8_t>{0, 1}));
}

TEST(DibImage, BitfieldsAndCoreHeaders) {
    // 16 bits 5-6-5 after a 40-byte header: pure green and pure blue.
    auto b = InfoHeader(2, 1, 16, 3);
    Put32(b, 0xF800);
    Put32(b, 0x07E0);
    Put32(b, 0x001F);
    Put16(b, 0x07E0);
    Put16(b, 0x001F);
    Put32(b, 0); // AND row
    auto image = DecodeDibIconImage(ByteView(b.data(), b.size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Pixels, (std::vector<uint32_t>{0xFF00FF00, 0xFF0000FF}));

    // A 12-byte header with an RGBTRIPLE palette of two entries: black and white, so monochrome.
    std::vector<uint8_t> core;
    Put32(core, 12);
    Put16(core, 1);
    Put16(core, 2);
    Put16(core, 1);
    Put16(core, 1);
    core.insert(core.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
    Put32(core, 0x00000080); // colour row: white
    Put32(core, 0x00000000); // AND row
    image = DecodeDibIconImage(ByteView(core.data(), core.size()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->Monochrome);
    EXPECT_EQ(image->Pixels, (std::vector<uint32_t>{0xFFFFFFFF}));
}

TEST(DibImage, WideBitfieldChannelsAreRoundedToTheNearestLevel) {
    struct Case {
        uint32_t Red, Green, Blue; // masks
        uint32_t Value;            // the pixel, the same level in each channel
        uint32_t Expected;
    };
    // Level v of n bits is v × 255 / (2^n − 1) rounded: 3 of 10 bits is 0.75, 7 is 1.74, 512 is
    // 127.6; 6 of 11 bits is 0.75 and 1029 is 128.2.
    const Case cases[] = {
        {0x3FF00000, 0x000FFC00, 0x000003FF, 3u << 20 | 3u << 10 | 3u, 0xFF010101},
        {0x3FF00000, 0x000FFC00, 0x000003FF, 7u << 20 | 512u << 10 | 1023u, 0xFF0280FF},
        {0xFFE00000, 0x001FFC00, 0x000003FF, 6u << 21 | 1029u << 10 | 7u, 0xFF018002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        auto b = InfoHeader(1, 1, 32, 3);
        Put32(b, c.Red);
        Put32(b, c.Green);
        Put32(b, c.Blue);
        Put32(b, c.Value);
        Put32(b, 0); // AND row
        const auto image = DecodeDibIconImage(ByteView(b.data(), b.size()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Pixels, (std::vector<uint32_t>{c.Expected}));
    }
}

TEST(DibImage, RefusesWhatCannotBeAnImage) {
    const std::vector<std::vector<uint8_t>> bad = {
        InfoHeader(32, 0, 8),    // height 0
        InfoHeader(0, 32, 8),    // width 0
        InfoHeader(2000, 32, 8), // wider than any icon image
        InfoHeader(32, 32, 0),   // bit count 0
        InfoHeader(32, 32, 7),   // no such depth
        InfoHeader(32, 32, 8),   // palette and pixels missing
    };
    for (const auto& b : bad)
        EXPECT_FALSE(DecodeDibIconImage(ByteView(b.data(), b.size())));
}

// Images of the asked size go straight into the planes; that must give the icon the decode-and-scale
// way gives, on the cases above and on an odd width whose AND rows set their padding bits.
TEST(DibImage, StraightIntoThePlanesGivesTheScaledIcon) {
    std::vector<std::vector<uint8_t>> cases;
    auto zeroAlpha = InfoHeader(1, 2, 32);
    for (uint32_t v : {0x00112233u, 0x00445566u, 0u, 0x80u})
        Put32(zeroAlpha, v);
    cases.push_back(zeroAlpha);
    auto noMask = InfoHeader(2, 1, 32);
    Put32(noMask, 0xFF112233);
    Put32(noMask, 0x7F445566);
    cases.push_back(noMask);
    auto fields = InfoHeader(2, 1, 16, 3);
    for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu})
        Put32(fields, v);
    Put16(fields, 0x07E0);
    Put16(fields, 0x001F);
    Put32(fields, 0);
    cases.push_back(fields);
    std::vector<uint8_t> core;
    for (uint32_t v : {12u, 1u, 2u, 1u, 1u})
        v == 12u ? Put32(core, v) : Put16(core, v);
    core.insert(core.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
    Put32(core, 0x80);
    Put32(core, 0);
    cases.push_back(core);
    // 3 × 2 at 8 bits with a two-colour palette; AND rows 0xA0 and 0xFF (the padding bits set).
    auto odd = InfoHeader(3, 2, 8);
    odd[32] = 2; // biClrUsed
    Put32(odd, 0x00102030);
    Put32(odd, 0x00405060);
    odd.insert(odd.end(), {0, 1, 0, 0, 1, 1, 0, 0});
    Put32(odd, 0xFF);
    Put32(odd, 0xA0);
    cases.push_back(odd);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const ByteView b(cases[i].data(), cases[i].size());
        const auto image = DecodeDibIconImage(b);
        const auto icon = DecodeDibIcon(b);
        ASSERT_TRUE(image && icon);
        const TIcon scaled =
            ScaleToIcon(*image, 0, 0, image->Width, image->Height, image->Width, image->Height);
        EXPECT_TRUE(icon->Color == scaled.Color);
        EXPECT_TRUE(icon->Mask == scaled.Mask);
        EXPECT_EQ(icon->Color.Empty(), image->Monochrome);
    }
    EXPECT_FALSE(DecodeDibIcon(ByteView(cases[4].data(), 40 + 8 + 4))); // rows cut short
}

// The size from the header alone, under both rules: biClrUsed sizes the table (and puts one before
// 24-bit rows) only under extraction's.
TEST(DibImage, BytesFromTheHeaderAlone) {
    auto used = [](std::vector<uint8_t> b, uint8_t n) {
        b[32] = n;
        return b;
    };
    auto fields = InfoHeader(2, 1, 16, 3);
    for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu})
        Put32(fields, v);
    const struct {
        const char* Name;
        std::vector<uint8_t> Header;
        std::optional<uint64_t> Extraction, Record;
    } cases[] = {
        {"1 bit, 32 x 32", InfoHeader(32, 32, 1), 40 + 8 + 128 + 128, 40 + 8 + 128 + 128},
        {"8 bits, two colours used", used(InfoHeader(3, 2, 8), 2), 40 + 8 + 8 + 8, 40 + 1024 + 8 + 8},
        {"24 bits, 16 colours used", used(InfoHeader(2, 1, 24), 16), 40 + 64 + 8 + 4, 40 + 8 + 4},
        {"16-bit bit fields", fields, 40 + 12 + 4 + 4, 40 + 12 + 4 + 4},
        {"height 0", InfoHeader(32, 0, 8), std::nullopt, std::nullopt},
        {"fields cut off", InfoHeader(2, 1, 16, 3), std::nullopt, std::nullopt},
    };
    const TDibIconRules record{.TableByColorsUsed = false, .MonochromeMaskOnly = false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ByteView header(c.Header.data(), c.Header.size());
        EXPECT_EQ(DibIconBytes(header), c.Extraction);
        EXPECT_EQ(DibIconBytes(header, record), c.Record);
    }
}

TEST(BmpImage, RleRunsStopAtTheRowEnd) {
    // A 4 × 2 RLE8 bitmap whose first run claims 200 pixels, then a delta far outside.
    std::vector<uint8_t> b = {'B', 'M'};
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 14 + 40 + 8);
    Put32(b, 40);
    Put32(b, 4);
    Put32(b, 2);
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 1); // BI_RLE8
    for (int i = 0; i < 3; ++i)
        Put32(b, 0);
    Put32(b, 2); // two palette entries
    Put32(b, 0);
    Put32(b, 0x000000FF); // index 0: blue (B, G, R, reserved)
    Put32(b, 0x00FF0000); // index 1 red
    b.insert(b.end(), {200, 1, 0, 2, 250, 250, 0, 1});
    const auto image = DecodeBmpFile(ByteView(b.data(), b.size()));
    ASSERT_TRUE(image);
    // The bottom row is red, the top row keeps index 0.
    EXPECT_EQ(image->Pixels, (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF,
                                                    0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000}));
}

} // namespace
} // namespace kw
