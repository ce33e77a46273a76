/*
 * Pins down the results of the icon imaging functions on small planes built in memory, with no
 * image file read. A typical test fills a TBitmap or TIcon, runs one function on it and compares
 * single pixels or mask bits with values worked out by hand. Two ways of shrinking are held apart:
 * StretchBitmap ANDs the pixels it drops, while ResizeIcon and ScaleIcon average colours and
 * settle mask bits by majority. Growing repeats source pixels in both. A set mask bit stands for a
 * transparent pixel throughout, unless the colour plane has alpha, which then takes the mask's
 * place.
 */
#include "imaging/IconImaging.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace kw {
namespace {

using test::SolidPlane;

constexpr TColor Red = RGB(255, 0, 0);
constexpr TColor Magenta = RGB(255, 0, 255);

// The depths expected are 1 for black and white alone, 4 for up to 16 colours and 24 from 17 on.
TEST(ColorDepth, CountsColoursUpTo257) {
    struct Case {
        const char* Name;
        int Colours; // distinct colours painted, cycling over the plane
        bool BlackWhite;
        int Expected;
    };
    const Case cases[] = {
        {"all black", 1, true, 1},
        {"black and white", 2, true, 1},
        {"all red", 1, false, 4},
        {"sixteen colours", 16, false, 4},
        {"seventeen colours", 17, false, 24},
        {"photo-like", 1024, false, 24},
    };
    for (const Case& c : cases) {
        TBitmap plane(32, 32, 32);
        for (int i = 0; i < 32 * 32; ++i) {
            // The plane has 32 × 32 = 1024 pixels, so the photo-like case gives each pixel its own
            // v, and the smaller cases repeat theirs in turn.
            const int v = i % c.Colours;
            // The fixed 7 keeps a counted colour from ever being black, so the one-colour case
            // cannot pass for monochrome. The shift carries v into the second channel: 256 gives
            // RGB(0, 1, 7), not the RGB(0, 0, 7) of 0.
            TColor colour = c.BlackWhite ? (v == 0 ? clBlack : clWhite)
                                         : RGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 7);
            plane.SetPixel(i % 32, i / 32, colour);
        }
        EXPECT_EQ(ColorDepth(plane), c.Expected) << c.Name;
    }
    EXPECT_EQ(ColorDepth(TBitmap()), 1) << "empty";
    // Two colours would fit in one bit, but a depth of 1 is kept for black and white, so any other
    // colour raises the answer to 4.
    TBitmap twoColours = SolidPlane(8, 8, Red);
    twoColours.SetPixel(0, 0, clBlack);
    EXPECT_EQ(ColorDepth(twoColours), 4) << "one colour besides black";
    // Alpha is not part of a pixel's colour.
    TBitmap alpha = SolidPlane(4, 4, clWhite);
    alpha.SetPixel(1, 1, clWhite, 10);
    EXPECT_EQ(ColorDepth(alpha), 1);
}

TEST(FindTransparentColor, SamplesTopRowAndRightColumn) {
    // Red holds the 3 × 3 pixels off the sampled edges, 9 against 6 of magenta, so a count over
    // the whole plane would answer Red. Along the edges magenta wins over the single white pixel.
    TBitmap a = SolidPlane(4, 4, Red);
    for (int x = 0; x < 4; ++x)
        a.SetPixel(x, 0, Magenta);
    for (int y = 0; y < 4; ++y)
        a.SetPixel(3, y, Magenta);
    a.SetPixel(3, 2, clWhite);
    EXPECT_EQ(FindTransparentColor(a), Magenta);

    // The top row alone is a tie of two white and two black, with white first. The black pixels of
    // the right column decide it, so sampling the row by itself would give white.
    TBitmap b = SolidPlane(4, 4, Red);
    b.SetPixel(0, 0, clWhite);
    b.SetPixel(1, 0, clWhite);
    b.SetPixel(2, 0, clBlack);
    b.SetPixel(3, 0, clBlack);
    for (int y = 1; y < 4; ++y)
        b.SetPixel(3, y, clBlack);
    EXPECT_EQ(FindTransparentColor(b), clBlack);
    EXPECT_EQ(FindTransparentColor(TBitmap()), clBlack);
}

TEST(MostFrequentValue, TiesGoToTheFirstOccurrence) {
    // 7 reaches its second occurrence before 5 does, so a scan that takes the leader as it counts
    // would answer 7. The tie must be settled by where a value first appears.
    const std::vector<TColor> tie = {5, 7, 7, 5};
    EXPECT_EQ(MostFrequentValue(tie), 5u);
    const std::vector<TColor> later = {5, 7, 7};
    EXPECT_EQ(MostFrequentValue(later), 7u);
    // With nothing to count the answer is black, which agrees with the empty bitmap in the test
    // above.
    EXPECT_EQ(MostFrequentValue({}), clBlack);
}

TEST(StretchBitmap, NearestNeighbourWithAndOfDroppedPixels) {
    // Shrinking 2 × 1 to 1 × 1 ANDs the two pixels.
    TBitmap two(2, 1, 32);
    // Chosen so that AND, average and either pixel all differ: 0x0F & 0x3C is 0x0C, while the
    // average would be 0x26. The 0xFF on top survives because both pixels have it.
    two.SetPixel32(0, 0, 0xFF0F0F0Fu);
    two.SetPixel32(1, 0, 0xFF3C3C3Cu);
    TBitmap one = StretchBitmap(two, 1, 1);
    EXPECT_EQ(one.Pixel32(0, 0), 0xFF0C0C0Cu);

    // Growing repeats pixels without smoothing.
    TBitmap small(2, 2, 32);
    small.SetPixel(0, 0, Red);
    small.SetPixel(1, 1, Magenta);
    // The factor is 3, so result columns 0 to 2 come from source column 0 and columns 3 to 5 from
    // column 1, which is what x / 3 gives.
    TBitmap big = StretchBitmap(small, 6, 6);
    ASSERT_EQ(big.Width(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(big.GetPixel(x, y), small.GetPixel(x / 3, y / 3)) << x << "," << y;

    // An empty source gives an empty result even though the size asked for is not empty.
    EXPECT_TRUE(StretchBitmap(TBitmap(), 4, 4).Empty());
}

TEST(ResizeIcon, KeepsTheMaskOneBitAndRepeatsWhenGrowing) {
    TIcon icon = test::PatternIcon(32, 32, 3);
    // These four bits fill exactly the block that becomes pixel (0, 0) at half size. Its neighbour
    // (1, 0) covers columns 2 and 3, which hold no set bit.
    icon.Mask.SetBit(0, 0, true);
    icon.Mask.SetBit(1, 0, true);
    icon.Mask.SetBit(0, 1, true);
    icon.Mask.SetBit(1, 1, true);
    icon.HotSpotX = 5;
    TIcon shrunk = icon;
    ResizeIcon(shrunk, 16, 16);
    EXPECT_EQ(shrunk.Mask.BitsPerPixel(), 1);
    EXPECT_EQ(shrunk.Color.BitsPerPixel(), 32);
    EXPECT_EQ(shrunk.Width(), 16);
    EXPECT_TRUE(shrunk.Mask.Bit(0, 0)) << "a 2 × 2 block of transparent pixels stays transparent";
    EXPECT_FALSE(shrunk.Mask.Bit(1, 0));
    // The hot spot is not scaled with the planes: it stays 5 although the width is halved.
    EXPECT_EQ(shrunk.HotSpotX, 5);

    TIcon small = test::PatternIcon(16, 16, 9);
    // As 5 and 16 share no factor, this sets one bit in every column and every row, so a shift or
    // a swapped axis shows up in the comparison below.
    for (int i = 0; i < 16; ++i)
        small.Mask.SetBit(i, (i * 5) % 16, true);
    TIcon grown = small;
    ResizeIcon(grown, 48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            ASSERT_EQ(grown.Color.Pixel32(x, y), small.Color.Pixel32(x / 3, y / 3)) << x << "," << y;
            ASSERT_EQ(grown.Mask.Bit(x, y), small.Mask.Bit(x / 3, y / 3)) << x << "," << y;
        }

    // Asking for the size the icon already has must leave both planes equal to the originals, with
    // no rounding from a pass through the filter.
    TIcon same = icon;
    ResizeIcon(same, 32, 32);
    EXPECT_EQ(same.Color, icon.Color);
    EXPECT_EQ(same.Mask, icon.Mask);
}

// Growing by any factor, on one axis or both, repeats the source's pixels: every pixel of the result is
// the source pixel under its centre, so no colour, alpha or mask bit is made that the source lacks.
// (IconExtractTest checks the same choice of pixel against ImageMagick's -sample.)
TEST(ResizeIcon, GrowingByAnyFactorRepeatsTheSourcePixelUnderEachCentre) {
    TIcon small = test::PatternIcon(16, 16, 4);
    for (int i = 0; i < 16; ++i) {
        small.Mask.SetBit(i, (i * 7) % 16, true);
        // Keeps the pixel's colour and changes its alpha, from 0 at i = 0 up to 240 at i = 15, so
        // the growth is tested on partial alpha too.
        small.Color.SetPixel(i, (i * 3) % 16, small.Color.GetPixel(i, (i * 3) % 16),
                             static_cast<uint8_t>(i * 16));
    }
    // Guards the set-up: without alpha in the plane the loop below would not show that alpha is
    // repeated unchanged.
    ASSERT_TRUE(HasAlphaChannel(small.Color));
    // Fractional factors, unequal factors, and sizes where one axis keeps its 16 pixels.
    for (const auto& [w, h] : {std::pair{20, 20}, std::pair{24, 24}, std::pair{40, 40}, std::pair{17, 33},
                               std::pair{16, 23}, std::pair{255, 16}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        TIcon grown = small;
        ResizeIcon(grown, w, h);
        ASSERT_EQ(grown.Width(), w);
        ASSERT_EQ(grown.Height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The centre's source pixel, the first of two on an edge: 16 to 24 takes 0, 0, 1, 2, 2, ...
                const int sx = ((2 * x + 1) * 16 - 1) / (2 * w);
                // The - 1 gives a centre lying exactly on an edge to the lower pixel. Row 1 of 24
                // has its centre at 1.5 × 16 / 24 = 1.0, and 47 / 48 gives 0; without the - 1 it
                // would be 48 / 48 = 1.
                const int sy = ((2 * y + 1) * 16 - 1) / (2 * h);
                ASSERT_EQ(grown.Color.Pixel32(x, y), small.Color.Pixel32(sx, sy)) << x << "," << y;
                ASSERT_EQ(grown.Mask.Bit(x, y), small.Mask.Bit(sx, sy)) << x << "," << y;
            }
    }
}

// A colour plane that is not the mask's 32-bit partner is scaled on its own by the same rules: a 1-bit
// plane by the majority of what is covered (not ANDed: a white pixel beside one black stays white when
// three of four are white), a plane of another size by the filter.
TEST(ScaleIcon, APlaneOfItsOwnIsScaledByTheSameRules) {
    TIcon bits;
    bits.Mask = TBitmap(4, 4, 1);
    bits.Color = TBitmap(4, 4, 1);
    bits.Color.Fill(clWhite);
    bits.Color.SetBit(0, 0, false); // one black pixel in the top-left 2 x 2 block
    bits.Color.SetBit(2, 2, false); // the bottom-right block: two of four black, no majority
    bits.Color.SetBit(3, 3, false);
    const TIcon halved = ScaleIcon(bits, 2, 2);
    ASSERT_EQ(halved.Color.BitsPerPixel(), 1);
    EXPECT_TRUE(halved.Color.Bit(0, 0)) << "three of four white";
    EXPECT_TRUE(halved.Color.Bit(1, 0));
    EXPECT_FALSE(halved.Color.Bit(1, 1)) << "a tie is not a majority";
    const TIcon doubled = ScaleIcon(bits, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(doubled.Color.Bit(x, y), bits.Color.Bit(x / 2, y / 2)) << x << "," << y;

    TIcon apart;
    apart.Mask = TBitmap(4, 4, 1);
    // 2 × 1 beside a 4 × 4 mask, so the colours cannot be paired with mask bits and the plane is
    // filtered without them.
    apart.Color = TBitmap(2, 1, 32);
    apart.Color.SetPixel32(0, 0, 0xFF0F0F0Fu);
    apart.Color.SetPixel32(1, 0, 0xFF3C3C3Cu);
    // 0x0F and 0x3C are 15 and 60; their mean of 37.5 rounds up to 38, which is 0x26.
    const TIcon one = ScaleIcon(apart, 1, 1);
    EXPECT_EQ(one.Color.Pixel32(0, 0), 0xFF262626u) << "averaged, not ANDed to 0xFF0C0C0C";
    // From 2 to 3 columns the middle centre is at 1.5 × 2 / 3 = 1.0, on the edge between the
    // source pixels, so the first one is taken.
    const TIcon three = ScaleIcon(apart, 3, 1);
    EXPECT_EQ(three.Color.Pixel32(0, 0), 0xFF0F0F0Fu);
    EXPECT_EQ(three.Color.Pixel32(1, 0), 0xFF0F0F0Fu) << "repeated, not mixed";
    EXPECT_EQ(three.Color.Pixel32(2, 0), 0xFF3C3C3Cu);
}

TEST(WrittenDepth, ThirtyTwoForAlphaElseTheColourCount) {
    EXPECT_EQ(WrittenDepth(test::SolidIcon(8, 8, clBlack)), 1);
    EXPECT_EQ(WrittenDepth(test::SolidIcon(8, 8, Red)), 4);
    EXPECT_EQ(WrittenDepth(test::PatternIcon(32, 32, 3)), 24) << "opaque, of many colours";
    // One pixel of partial alpha is enough for 32, though the colours alone would need a depth of
    // 1.
    TIcon soft = test::SolidIcon(8, 8, clBlack);
    soft.Color.SetPixel(3, 3, clBlack, 100);
    EXPECT_EQ(WrittenDepth(soft), 32) << "alpha, however few colours";
    TIcon clear = test::SolidIcon(8, 8, Red);
    clear.Color.Fill(Red, 0);
    EXPECT_EQ(WrittenDepth(clear), 4) << "alpha all 0 is no alpha: drawn through the mask";
    TIcon mono;
    mono.Mask = TBitmap(8, 8, 1);
    EXPECT_EQ(WrittenDepth(mono), 1) << "no colour plane";
}

TEST(DrawIconOnBitmap, MaskOneKeepsTheBackground) {
    TIcon icon = test::SolidIcon(8, 8, Red);
    TBitmap dest(8, 8, 32);
    // White sets every bit of a 1-bit plane and black clears it, so the two fills mean all
    // transparent and all opaque.
    icon.Mask.Fill(clWhite); // all transparent
    DrawIconOnBitmap(dest, icon.Color, icon.Mask, 8, 8, Magenta);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(dest.GetPixel(x, y), Magenta);

    icon.Mask.Fill(clBlack);
    icon.Mask.SetBit(2, 3, true);
    DrawIconOnBitmap(dest, icon.Color, icon.Mask, 8, 8, Magenta);
    EXPECT_EQ(dest.GetPixel(2, 3), Magenta);
    EXPECT_EQ(dest.GetPixel(3, 3), Red);
}

TEST(DrawIconOnBitmap, AnIconWithAlphaIsBlendedByItAndItsMaskIgnored) {
    const TColor grey = RGB(0x80, 0x80, 0x80);
    struct Case {
        const char* Name;
        TColor Colour;
        uint8_t Alpha;
        bool Masked;
        TColor Expected;
    };
    // Straight alpha, rounded: 200 × 128 + 128 × 127 over 255 is 164.2; 0 × 51 + 128 × 204 is 102.4.
    const Case cases[] = {
        {"opaque though masked", RGB(200, 10, 0), 255, true, RGB(200, 10, 0)},
        {"clear though not masked", RGB(200, 10, 0), 0, false, grey},
        {"half alpha, masked", RGB(200, 0, 255), 128, true, RGB(164, 64, 192)},
        {"a fifth", RGB(0, 255, 0), 51, false, RGB(102, 153, 102)},
    };
    // One pixel per case, all in one icon, because alpha is judged for the plane as a whole. The
    // partial alphas switch blending on for the opaque pixel as well, which is why it shows
    // although its mask bit is set.
    TIcon icon = test::SolidIcon(static_cast<int>(std::size(cases)), 1, clBlack);
    for (size_t i = 0; i < std::size(cases); ++i) {
        icon.Color.SetPixel(static_cast<int>(i), 0, cases[i].Colour, cases[i].Alpha);
        icon.Mask.SetBit(static_cast<int>(i), 0, cases[i].Masked);
    }
    TBitmap dest(icon.Width(), 1, 32);
    DrawIconOnBitmap(dest, icon.Color, icon.Mask, icon.Width(), 1, grey);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(dest.GetPixel(static_cast<int>(i), 0), cases[i].Expected) << cases[i].Name;

    // Alpha 128 everywhere with every mask bit set is half blended, not gone.
    TIcon half = test::SolidIcon(4, 4, clWhite);
    half.Color.Fill(clWhite, 128);
    half.Mask.Fill(clWhite);
    TBitmap halfDest(4, 4, 32);
    DrawIconOnBitmap(halfDest, half.Color, half.Mask, 4, 4, clBlack);
    EXPECT_EQ(halfDest.GetPixel(3, 3), RGB(128, 128, 128));
}

TEST(ResizeIcon, ColourByTheAreaFilterAndTheMaskByMajority) {
    struct Case {
        const char* Name;
        std::vector<TPixel32> Pixels; // a row of source pixels shrunk to one
        std::vector<bool> Masked;
        // For the partial alpha case the alpha is (0x40 + 0xC0) / 2 = 0x80, and the colours are
        // weighted by alpha: red 255 × 64 / 256 = 63.75 gives 0x40, blue 255 × 192 / 256 = 191.25
        // gives 0xBF.
        TPixel32 Expected;
        // Set only when more than half of the covered pixels are masked: two of three is enough,
        // one of two is not. A result that is masked takes its colour from the masked pixels,
        // hence 0x3C and no trace of 0x0F.
        bool ExpectedMask;
    };
    const Case cases[] = {
        // Without alpha the colours that show are averaged, not ANDed (0x0F & 0x3C would be 0x0C).
        {"no alpha", {0xFF0F0F0F, 0xFF3C3C3C}, {false, false}, 0xFF262626, false},
        {"a masked pixel does not tint",
         {0xFF0F0F0F, 0xFFFFFFFF, 0xFF0F0F0F},
         {false, true, false},
         0xFF0F0F0F,
         false},
        {"masked by majority", {0xFF0F0F0F, 0xFF3C3C3C, 0xFF3C3C3C}, {false, true, true}, 0xFF3C3C3C, true},
        // An edge: half covered, so half alpha, and the clear pixel's colour does not show.
        {"alpha edge", {0xFFC83200, 0x0000FF00}, {false, true}, 0x80C83200, false},
        {"partial alpha averaged", {0x40FF0000, 0xC00000FF}, {false, false}, 0x804000BF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int w = static_cast<int>(c.Pixels.size());
        TIcon icon = test::SolidIcon(w, 1, clBlack);
        for (int x = 0; x < w; ++x) {
            icon.Color.SetPixel32(x, 0, c.Pixels[static_cast<size_t>(x)]);
            icon.Mask.SetBit(x, 0, c.Masked[static_cast<size_t>(x)]);
        }
        ResizeIcon(icon, 1, 1);
        ASSERT_EQ(icon.Width(), 1);
        EXPECT_EQ(icon.Color.Pixel32(0, 0), c.Expected);
        EXPECT_EQ(icon.Mask.Bit(0, 0), c.ExpectedMask);
    }
}

TEST(TransparentBlit, StretchedAndDirectWaysAgree) {
    TIcon icon = test::PatternIcon(8, 8, 4);
    for (int i = 0; i < 8; ++i)
        icon.Mask.SetBit(i, (i * 3) % 8, true);
    // Both targets start magenta, so pixels left alone under the mask are compared along with the
    // drawn ones.
    TBitmap direct = SolidPlane(8, 8, Magenta);
    TransparentBlit(direct, {0, 0, 8, 8}, icon.Color, {0, 0, 8, 8}, icon.Mask, 0, 0);

    // The stretched way at 2× then sampled back must show the same pixels.
    TBitmap stretched = SolidPlane(16, 16, Magenta);
    // The source rectangle is half the size of the target, which calls for stretching; above, the
    // two had equal sizes.
    TransparentBlit(stretched, {0, 0, 16, 16}, icon.Color, {0, 0, 8, 8}, icon.Mask, 0, 0);
    // Source pixel x fills target columns 2x and 2x + 1. The second of each pair is read, so a
    // stretch that is off by one column or row is noticed.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(stretched.Pixel32(2 * x + 1, 2 * y + 1), direct.Pixel32(x, y)) << x << "," << y;
}

TEST(IconDimensions, GraphicErrorWithoutPlanes) {
    EXPECT_THROW(IconDimensions(TIcon()), EGraphicError);
    // Checks the text only. If nothing were thrown this block would pass, so the EXPECT_THROW
    // before it is needed.
    try {
        IconDimensions(TIcon());
    } catch (const EKwError& e) {
        EXPECT_STREQ(e.what(), "Graphic error");
    }
    // A mask alone is enough to avoid the error, but the width is read from the colour plane, so
    // it is 0 and not the mask's 16.
    TIcon mono;
    mono.Mask = TBitmap(16, 16, 1);
    EXPECT_EQ(IconDimensions(mono).Width, 0);
    const TIconSize s = IconDimensions(test::SolidIcon(24, 16, Red));
    EXPECT_EQ(s.Width, 24);
    EXPECT_EQ(s.Height, 16);
}

// The width times the depth is rounded up to the alignment in bits, then turned into bytes: 10 ×
// 24 = 240 bits go up to 256, which is 32 bytes.
TEST(BytesPerScanline, PadsToTheAlignment) {
    EXPECT_EQ(BytesPerScanline(32, 1, 32), 4);
    EXPECT_EQ(BytesPerScanline(32, 4, 32), 16);
    EXPECT_EQ(BytesPerScanline(32, 24, 32), 96);
    EXPECT_EQ(BytesPerScanline(1, 1, 32), 4);
    EXPECT_EQ(BytesPerScanline(10, 24, 32), 32);
    EXPECT_EQ(BytesPerScanline(10, 1, 16), 2);
}

TEST(IconFromCapture, DetectedColourBecomesTransparentAndBlack) {
    // Magenta fills the sampled edges and is therefore the colour detected. The red pixel lies
    // inside, where it has no vote.
    TBitmap capture = SolidPlane(6, 6, Magenta);
    capture.SetPixel(2, 2, Red);
    TIcon withDetect = IconFromCapture(capture, true);
    EXPECT_TRUE(withDetect.Mask.Bit(0, 0));
    EXPECT_FALSE(withDetect.Mask.Bit(2, 2));
    EXPECT_EQ(withDetect.Color.GetPixel(0, 0), clBlack);
    EXPECT_EQ(withDetect.Color.GetPixel(2, 2), Red);

    // Without detection no pixel is masked and the colour plane equals the capture, magenta
    // included.
    TIcon without = IconFromCapture(capture, false);
    EXPECT_FALSE(without.Mask.Bit(0, 0));
    EXPECT_EQ(without.Color, capture);
}

TEST(Errors, OutOfResourcesTexts) {
    EXPECT_STREQ(EOutOfResources().what(), "Out of resources");
    EXPECT_STREQ(EOutOfResources(12).what(), "Cannot allocate memory");
    // A side of 0 is refused when given explicitly; the empty bitmap of the other tests comes from
    // the default constructor.
    EXPECT_THROW(TBitmap(0, 4, 32), EOutOfResources);
    EXPECT_THROW(TBitmap(MaxBitmapSide + 1, 4, 32), EOutOfResources);
}

} // namespace
} // namespace kw
