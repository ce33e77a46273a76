// The .ico files written here, decoded by a reader that is not ours: icotool of icoutils.
#include "IconSamples.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <string>
#include <vector>

namespace kw {
namespace {

// The shell's command -v exits with 0 only when it finds icotool, and its output is thrown away.
// The tests ask this first and skip, rather than fail, where the program is absent.
bool HaveIcotool() {
    return std::system("command -v icotool >/dev/null 2>&1") == 0;
}

// Rows follow each other without padding, so pixel (x, y) starts at byte 4 * (y * Width + x). A
// Width of 0 stands for an image that could not be read.
struct TRgba {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels; // red, green, blue, alpha; top row first
};

// Decodes with libpng's simplified interface. A file that cannot be opened or decoded gives an
// image of width 0, so callers must check the width before they index Pixels.
TRgba ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    TRgba out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // Asks libpng to convert whatever the file holds to 8-bit RGBA. It must be set before the next
    // line, because PNG_IMAGE_SIZE counts bytes by this format: 32 by 32 gives 4096.
    image.format = PNG_FORMAT_RGBA;
    out.Pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first. No background colour is needed
    // since the alpha channel is kept.
    if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    // The size is filled in only after decoding has succeeded, so a width above 0 also means that
    // Pixels is filled.
    out.Width = static_cast<int>(image.width);
    out.Height = static_cast<int>(image.height);
    return out;
}

// Runs icotool on the file and gives its one decoded image, and what it said about the file.
TRgba Icotool(const std::string& ico, const std::string& outDir, std::string& said) {
    // Use a separate directory for each file: the search below returns the first .png it meets,
    // and directory order is unspecified.
    std::filesystem::create_directory(outDir);
    const std::string log = outDir + "/log.txt";
    // The quotes keep paths with spaces in one piece. Since 2>&1 comes after the redirection to
    // the log, warnings and errors land there too.
    const std::string command = "icotool -x -o '" + outDir + "' '" + ico + "' >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // Set before the status is looked at, so that a caller can print icotool's message when the
    // run failed.
    said = text.str();
    if (status != 0)
        return {};
    // The log lies in the same directory, so entries are picked by extension. A run that succeeds
    // but leaves no PNG gives an empty image, like a failed one.
    for (const auto& e : std::filesystem::directory_iterator(outDir))
        if (e.path().extension() == ".png")
            return ReadPng(e.path().string());
    return {};
}

// Saves each sample, has icotool decode it, and compares size, transparency and colour pixel by
// pixel with the expected icon.
TEST(Icotool, DecodesEveryDepthTheWriterChooses) {
    if (!HaveIcotool())
        GTEST_SKIP() << "icotool (icoutils) is not installed";
    // Colours off the VGA palette, written at 4 bits, come out as their nearest VGA colour.
    TIcon offPalette = test::VgaIcon(32, 32);
    // Each colour lies clearly closest to the one at the same index in nearest. For example, (120,
    // 130, 125) is off by 8, 2 and 3 from (128, 128, 128).
    const TColor offColours[] = {RGB(250, 10, 10), RGB(120, 130, 125), RGB(10, 0, 140), RGB(200, 190, 195)};
    const TColor nearest[] = {RGB(255, 0, 0), RGB(128, 128, 128), RGB(0, 0, 128), RGB(192, 192, 192)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            offPalette.Color.SetPixel(x, y, offColours[(x + y) % 4]);
    // Only the colours are replaced below. The mask stays as VgaIcon set it, so both icons expect
    // the same transparent pixels.
    TIcon expectedOff = offPalette;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            expectedOff.Color.SetPixel(x, y, nearest[(x + y) % 4]);

    // Icon is what gets saved and Expected what must come back; they differ only for off-palette.
    // Name also becomes the file name, so it must be unique among the cases.
    struct Case {
        const char* Name;
        TIcon Icon;
        TIcon Expected;
        int Depth;
    };
    // The 15 and 13 pixel widths exercise row padding, as icon rows fill whole groups of 4 bytes.
    // At 24 bits, 15 pixels take 45 bytes, padded to 48; at 4 bits, 13 pixels take 7 bytes, padded
    // to 8. At a width of 32 no padding arises.
    const Case cases[] = {
        {"black-white", test::BlackWhiteIcon(32, 32), test::BlackWhiteIcon(32, 32), 1},
        {"vga", test::VgaIcon(32, 32), test::VgaIcon(32, 32), 4},
        {"off-palette", offPalette, expectedOff, 4},
        {"many", test::ManyColourIcon(32, 32), test::ManyColourIcon(32, 32), 24},
        {"many-15", test::ManyColourIcon(15, 15), test::ManyColourIcon(15, 15), 24},
        {"vga-13", test::VgaIcon(13, 7), test::VgaIcon(13, 7), 4},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Checked before saving, so that a case cannot pass while testing another depth than the
        // one it is meant for.
        ASSERT_EQ(ColorDepth(c.Icon.Color), c.Depth);
        const int w = c.Icon.Width();
        const int h = c.Icon.Height();
        ASSERT_TRUE(SaveIconFile(c.Icon, c.Name, w, h, dir.Path().string(), sfIcon, 0).Written);
        std::string said;
        const TRgba png =
            Icotool(dir / (std::string(c.Name) + ".ico"), dir / (std::string(c.Name) + "-out"), said);
        // A failed run has width 0 and stops here, before the loop reads Pixels; icotool's own
        // message is then printed.
        ASSERT_EQ(png.Width, w) << said;
        ASSERT_EQ(png.Height, h) << said;
        // Even a warning from a run that succeeded counts as a failure.
        EXPECT_EQ(said, "");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = png.Pixels.data() + 4 * (static_cast<size_t>(y) * static_cast<size_t>(w) +
                                                            static_cast<size_t>(x));
                // Transparent pixels are compared by alpha alone, whatever colour lies beneath. By
                // the sample mask, (3, 1) is one of them: 3 + 2 * 1 = 5, which divides by 5.
                if (c.Expected.Mask.Bit(x, y)) {
                    ASSERT_EQ(p[3], 0) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(p[3], 255) << x << "," << y;
                ASSERT_EQ(RGB(p[0], p[1], p[2]), c.Expected.Color.GetPixel(x, y)) << x << "," << y;
            }
    }
}

// Reads a 32-bit icon, writes it again, and checks both the depth icotool lists and the alpha of
// each pixel.
TEST(Icotool, AnIconWithAlphaIsA32BitImageWithItsAlpha) {
    if (!HaveIcotool())
        GTEST_SKIP() << "icotool (icoutils) is not installed";
    // Made by tests/fixtures/icotool/make.sh: icotool's 32-bit icon of a soft disc.
    const auto record = test::ReadFileBytes(test::FixturePath("icotool/alpha32.ico"));
    TMemoryStream in(record);
    const TIcon icon = ReadIconImage(in);
    test::TempDir dir;
    ASSERT_TRUE(SaveIconFile(icon, "soft", 32, 32, dir.Path().string(), sfIcon, 0).Written);
    // The decoded PNG is read as RGBA whatever the depth was, so the stored bit depth has to come
    // from icotool's listing.
    const std::string listCommand = "icotool -l '" + (dir / "soft.ico") + "' >'" + (dir / "list.txt") + "'";
    ASSERT_EQ(std::system(listCommand.c_str()), 0);
    std::ifstream listed(dir / "list.txt");
    std::stringstream text;
    text << listed.rdbuf();
    EXPECT_NE(text.str().find("--width=32 --height=32 --bit-depth=32"), std::string::npos) << text.str();
    std::string said;
    const TRgba png = Icotool(dir / "soft.ico", dir / "out", said);
    ASSERT_EQ(png.Width, 32) << said;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = png.Pixels.data() + 4 * (static_cast<size_t>(y) * 32 + static_cast<size_t>(x));
            const TPixel32 v = icon.Color.Pixel32(x, y);
            ASSERT_EQ(p[3], PixelAlpha(v)) << x << "," << y;
            // Colour is compared wherever a pixel shows at all, partly transparent ones included;
            // at alpha 0 it is left out.
            if (p[3] != 0)
                ASSERT_EQ(RGB(p[0], p[1], p[2]), ColorFromPixel(v)) << x << "," << y;
        }
}

// Saving as a bitmap with a background colour has to blend the soft edge. The BMP bytes are
// compared directly with another program's rendering.
TEST(Icotool, ItsBitmapOverGreyIsImageMagicksRendering) {
    // ImageMagick's rendering of the same icon, flattened over #808080 (tests/fixtures/icotool/make.sh).
    const auto record = test::ReadFileBytes(test::FixturePath("icotool/alpha32.ico"));
    TMemoryStream in(record);
    const TIcon icon = ReadIconImage(in);
    test::TempDir dir;
    ASSERT_TRUE(
        SaveIconFile(icon, "soft", 32, 32, dir.Path().string(), sfBitmap, RGB(0x80, 0x80, 0x80)).Written);
    const auto bmp = test::ReadFileBytes(dir / "soft.bmp");
    // 14 + 40 bytes of headers and 32 * 32 * 3 = 3072 bytes of pixels make 3126. This also keeps
    // the offsets below within the file.
    ASSERT_EQ(bmp.size(), 3126u);
    const TRgba expected = ReadPng(test::FixturePath("icotool/alpha32-over-808080.png"));
    ASSERT_EQ(expected.Width, 32);
    int partial = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* e =
                expected.Pixels.data() + 4 * (static_cast<size_t>(y) * 32 + static_cast<size_t>(x));
            // BMP rows run from bottom to top, here 32 * 3 = 96 bytes each, with no padding. The
            // top row, y = 0, therefore starts at 54 + 96 * 31 = 3030, and the bottom one at 54.
            const uint8_t* ours =
                bmp.data() + 54 + 96 * static_cast<size_t>(31 - y) + 3 * static_cast<size_t>(x);
            // BMP stores blue, green, red and the PNG red, green, blue, hence the 2 - k. A
            // difference of 1 is allowed, as two blends may round differently.
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(std::abs(ours[2 - k] - e[k]), 1) << x << "," << y << " channel " << k;
            const int a = PixelAlpha(icon.Color.Pixel32(x, y));
            partial += a > 0 && a < 255;
        }
    // Without enough partly transparent pixels, the comparison above would say little about
    // blending.
    EXPECT_GT(partial, 20) << "the fixture has a soft edge";
}

TEST(Icotool, ItsIconsAreReadAsCollectionRecords) {
    // Made by tests/fixtures/icotool/make.sh; each single-image .ico file is one record.
    struct Case {
        const char* Icon;
        const char* Picture;
    };
    const Case cases[] = {
        {"depth1.ico", "two-colours.png"},   {"depth4.ico", "four-colours.png"},
        {"depth8.ico", "three-colours.png"}, {"depth24.ico", "gradient-16.png"},
        {"depth32.ico", "gradient-16.png"},
    };
    // Five records follow, one for each row of cases and in that order, which is the order the
    // second loop reads them back in.
    const auto header = CollectionHeader(5);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (const auto& c : cases) {
        const auto record = test::ReadFileBytes(test::FixturePath(std::string("icotool/") + c.Icon));
        // The files are joined with nothing between them, so the reader has to find by itself
        // where each icon ends.
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    TCollectionReader reader(std::make_unique<TMemoryStream>(bytes));
    ASSERT_TRUE(reader.IsCollection());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Icon);
        ASSERT_FALSE(reader.AtEnd());
        const TIcon icon = reader.Next();
        const TRgba png = ReadPng(test::FixturePath(std::string("icotool/") + c.Picture));
        ASSERT_GT(png.Width, 0);
        // At the size it was stored at.
        ASSERT_EQ(icon.Color.Width(), png.Width);
        ASSERT_EQ(icon.Color.Height(), png.Height);
        for (int y = 0; y < png.Height; ++y)
            for (int x = 0; x < png.Width; ++x) {
                const uint8_t* p =
                    png.Pixels.data() +
                    4 * (static_cast<size_t>(y) * static_cast<size_t>(png.Width) + static_cast<size_t>(x));
                // Checks both directions: a mask bit is set exactly where the picture has alpha 0,
                // and clear elsewhere.
                ASSERT_EQ(icon.Mask.Bit(x, y), p[3] == 0) << x << "," << y;
                if (p[3] != 0)
                    ASSERT_EQ(icon.Color.GetPixel(x, y), RGB(p[0], p[1], p[2])) << x << "," << y;
            }
    }
    // After the last icon nothing may be left over, which would show that a record was read short.
    EXPECT_TRUE(reader.AtEnd());
}

} // namespace
} // namespace kw
