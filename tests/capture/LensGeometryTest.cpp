/*
 * Checks with fixed numbers how the capture lens derives its sizes from the capture size and zoom,
 * and which screen point it samples as its window moves. The expected point is the window position
 * plus half the capture size, raised to 0 where negative. The last test covers the naming and
 * counting of captured icons.
 */
#include "capture/LensGeometry.h"

#include "capture/CaptureCommand.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kw {
namespace {

// SetZoom comes last because it derives the client size, offsets and source size from the capture
// size assigned before it.
TLensGeometry Lens(int width, int height, TZoomOptions zoom) {
    TLensGeometry lens;
    lens.CaptureWidth = width;
    lens.CaptureHeight = height;
    lens.SetZoom(zoom);
    return lens;
}

TEST(LensGeometry, ClientSizeOffsetsAndPictureFollowTheZoom) {
    struct Case {
        int Width, Height;
        TZoomOptions Zoom;
        int Client, Offset, Source;
    };
    // The odd size shows the rounding: 33 × 3 = 99 for the client, and half of 33 goes down to an
    // offset of 16.
    const Case cases[] = {
        {32, 32, TZoomOptions::zm1x3, 96, 16, 32},
        {16, 16, TZoomOptions::zm1x2, 32, 8, 16},
        {33, 33, TZoomOptions::zm1x3, 99, 16, 33},
        {16, 16, TZoomOptions::zm1x1, 16, 8, 16},
    };
    for (const Case& c : cases) {
        const TLensGeometry lens = Lens(c.Width, c.Height, c.Zoom);
        EXPECT_EQ(lens.ClientWidth, c.Client) << c.Width;
        EXPECT_EQ(lens.ClientHeight, c.Client) << c.Width;
        EXPECT_EQ(lens.OffsetX, c.Offset) << c.Width;
        EXPECT_EQ(lens.OffsetY, c.Offset) << c.Width;
        EXPECT_EQ(lens.SourceWidth, c.Source) << c.Width;
        EXPECT_EQ(lens.SourceHeight, c.Source) << c.Width;
    }
}

TEST(LensGeometry, FirstSampleAtTheDesignedPlace) {
    TLensGeometry lens = Lens(32, 32, TZoomOptions::zm1x3);
    EXPECT_EQ(lens.Activated(TLensGeometry::DesignLeft, TLensGeometry::DesignTop), (TLensPoint{334, 226}));
    EXPECT_EQ(lens.LastX, 318);
    EXPECT_EQ(lens.LastY, 210);
}

TEST(LensGeometry, SamplesClampAtZeroAndTheLastPositionKeepsItsValue) {
    TLensGeometry lens = Lens(32, 32, TZoomOptions::zm1x3);
    ASSERT_TRUE(lens.Activated(318, 209));
    // More than half a capture width left of the screen: column 0.
    EXPECT_EQ(lens.WindowPosChanging(-20, 100), (TLensPoint{0, 116}));
    // -20 + 16 is -4, so x was clamped and LastX keeps 318, while y gave 100 + 16 = 116 and LastY
    // follows to 100.
    EXPECT_EQ(lens.LastX, 318);
    EXPECT_EQ(lens.LastY, 100);
    // Exactly half: still inside, no clamp.
    EXPECT_EQ(lens.WindowPosChanging(-16, -40), (TLensPoint{0, 0}));
    // -16 + 16 is exactly 0, so LastX moves on, whereas -40 + 16 = -24 was clamped and LastY stays
    // at 100.
    EXPECT_EQ(lens.LastX, -16);
    EXPECT_EQ(lens.LastY, 100);
    // Past the right or bottom edge nothing is clamped.
    EXPECT_EQ(lens.WindowPosChanging(5000, 4000), (TLensPoint{5016, 4016}));
}

TEST(LensGeometry, TheSamePositionAndTheOriginDoNotResample) {
    TLensGeometry lens = Lens(32, 32, TZoomOptions::zm1x3);
    ASSERT_TRUE(lens.Activated(318, 209));
    EXPECT_FALSE(lens.WindowPosChanging(318, 210));
    // The origin is refused only as a pair, leaving LastX alone; 0, 1 is sampled below.
    EXPECT_FALSE(lens.WindowPosChanging(0, 0));
    EXPECT_EQ(lens.LastX, 318);
    EXPECT_TRUE(lens.WindowPosChanging(0, 1));
}

TEST(CaptureCommand, CapturesAreCountedAndNamed) {
    uint32_t count = 0;
    const TBitmap square = test::SolidPlane(4, 4, RGB(10, 20, 30));
    const auto first = CapturedIconObject(square, false, count);
    const auto second = CapturedIconObject(square, false, count);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Caption(), "Captured0");
    EXPECT_EQ(second->Caption(), "Captured1");
    EXPECT_EQ(first->Owner, "Windows Screen");
    // An empty bitmap gives no object and uses up no number, so count stays at 2.
    EXPECT_EQ(CapturedIconObject(TBitmap(), false, count), nullptr);
    EXPECT_EQ(count, 2u);
}

} // namespace
} // namespace kw
