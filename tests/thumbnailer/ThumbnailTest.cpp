// The thumbnailer against icotool: the icon a file would show, as the PNG icotool -x writes of the
// image that should be chosen (tests/fixtures/thumbnail/make.sh), compared by decoded RGBA.
#include "thumbnailer/Thumbnail.h"

#include "extraction/IconSource.h"
#include "files/PngFile.h"
#include "support/TestSupport.h"
#include "thumbnailer/Thumbnailer.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace kw {
namespace {

// Decoded straight RGBA, a fully transparent pixel as 0, 0, 0, 0 whatever colour it keeps.
TRgbaImage DecodePng(const std::vector<uint8_t>& bytes) {
    auto image = DecodePngImage(ByteView(bytes.data(), bytes.size()));
    if (!image)
        return {};
    TRgbaImage out{image->Width, image->Height, {}};
    for (const uint32_t p : image->Pixels) {
        const uint8_t a = static_cast<uint8_t>(p >> 24);
        const uint8_t rgba[4] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                 static_cast<uint8_t>(p), a};
        for (int k = 0; k < 4; ++k)
            out.Pixels.push_back(a == 0 ? 0 : rgba[k]);
    }
    return out;
}

TRgbaImage ExpectedPicture(const std::string& name) {
    return DecodePng(test::ReadFileBytes(test::FixturePath("thumbnail/" + name)));
}

// The largest difference of one channel, or 256 when the sizes differ.
int LargestDifference(const TRgbaImage& a, const TRgbaImage& b) {
    if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        most = std::max(most, std::abs(int{a.Pixels[i]} - int{b.Pixels[i]}));
    return most;
}

struct TCase {
    const char* Input;
    int Size;
    const char* Expected;
    int Tolerance; // area averaging may round a channel one step apart from ImageMagick's
};

class ThumbnailOf : public testing::TestWithParam<TCase> {};

TEST_P(ThumbnailOf, IsTheImageIcotoolGivesOfTheChosenSize) {
    const TCase& c = GetParam();
    const auto thumbnail = MakeThumbnail(test::FixturePath(std::string("extract/") + c.Input), c.Size);
    ASSERT_TRUE(thumbnail);
    // Through the PNG the file manager reads.
    const TRgbaImage written = DecodePng(EncodePng(*thumbnail));
    const TRgbaImage expected = ExpectedPicture(c.Expected);
    ASSERT_GT(expected.Width, 0);
    EXPECT_EQ(written.Width, expected.Width);
    EXPECT_EQ(written.Height, expected.Height);
    EXPECT_LE(LargestDifference(written, expected), c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ThumbnailOf,
    testing::Values(TCase{"ico/multi.ico", 16, "multi-16x16x4.png", 0},
                    // Three images of 32: the deepest.
                    TCase{"ico/multi.ico", 32, "multi-32x32x32.png", 0},
                    TCase{"ico/multi.ico", 47, "multi-32x32x32.png", 0},
                    TCase{"ico/multi.ico", 256, "multi-48x48x24.png", 0},
                    TCase{"ico/vista.ico", 256, "vista-256x256.png", 0},
                    TCase{"ico/vista.ico", 255, "vista-32x32x32.png", 0},
                    // Black and white through the mask, not a mask alone.
                    TCase{"ico/depth1.ico", 32, "depth1-32x32x1.png", 0},
                    // Nothing fits: the smallest larger image shrunk by area.
                    TCase{"ico/png256.ico", 100, "png256-scale100.png", 1},
                    // The first group in the resource directory's order, in PE32+ and PE32.
                    TCase{"pe/icons64.dll", 256, "icons64-first.png", 0},
                    TCase{"pe/icons32.exe", 48, "icons64-first.png", 0}));

TEST(Thumbnail, NoneForFilesWithoutIconsAndSizesOutOfRange) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "empty.ico", {});
    for (const std::string& path :
         {test::FixturePath("extract/pe/noicons.dll"), test::FixturePath("extract/ne/noresources.exe"),
          test::FixturePath("extract/bmp/rgb24.bmp"), dir / "empty.ico", dir / "missing.exe"})
        EXPECT_FALSE(MakeThumbnail(path, 128)) << path;
    EXPECT_FALSE(MakeThumbnail(test::FixturePath("extract/ico/multi.ico"), 0));
    EXPECT_FALSE(MakeThumbnail(test::FixturePath("extract/ico/multi.ico"), MaxThumbnailSide + 1));
}

// Every file that ever broke a reader: no crash, and nothing larger than asked for.
TEST(Thumbnail, CrashersGiveNoneOrAThumbnailWithinTheSize) {
    const std::filesystem::path crashers = std::filesystem::path(KESTROW_FIXTURES) / ".." / "crashers";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(crashers)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        if (auto thumbnail = MakeThumbnail(entry.path().string(), 64)) {
            EXPECT_LE(thumbnail->Width, 64) << entry.path();
            EXPECT_LE(thumbnail->Height, 64) << entry.path();
            EXPECT_EQ(thumbnail->Pixels.size(), size_t(thumbnail->Width) * size_t(thumbnail->Height) * 4);
        }
    }
    EXPECT_GT(files, 0);
}

int ExitStatusOf(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A collection kwscan wrote: its first record at its stored size. The image has more colours than a
// palette holds, so that the record keeps them as they are.
TEST(Thumbnail, OfACollectionIsItsFirstRecord) {
    test::TempDir dir;
    ASSERT_EQ(ExitStatusOf(std::string(KWSCAN_BINARY) + " --quiet --collection " + (dir / "icons.kw") + " " +
                           test::FixturePath("extract/ico/depth24.ico")),
              0);
    const auto thumbnail = MakeThumbnail(dir / "icons.kw", 256);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(LargestDifference(DecodePng(EncodePng(*thumbnail)), ExpectedPicture("depth24-32x32x24.png")),
              0);
}

TEST(Thumbnailer, WritesThePngOrNothing) {
    test::TempDir dir;
    std::ostringstream err;
    EXPECT_EQ(
        RunThumbnailer({"-s", "32", test::FixturePath("extract/ico/multi.ico"), dir / "multi.png"}, err), 0);
    EXPECT_EQ(LargestDifference(DecodePng(test::ReadFileBytes(dir / "multi.png")),
                                ExpectedPicture("multi-32x32x32.png")),
              0);
    EXPECT_EQ(
        RunThumbnailer({"-s", "32", test::FixturePath("extract/pe/noicons.dll"), dir / "none.png"}, err), 1);
    EXPECT_EQ(RunThumbnailer({"-s", "0", test::FixturePath("extract/ico/multi.ico"), dir / "none.png"}, err),
              2);
    EXPECT_EQ(RunThumbnailer({test::FixturePath("extract/ico/multi.ico")}, err), 2);
    // Neither the refused output nor a temporary file is left.
    EXPECT_EQ(test::Listing(dir.Path()), std::vector<std::string>{"multi.png"});
}

// The real program, with its limits on memory and time in place.
TEST(Thumbnailer, TheProgramWritesTheThumbnail) {
    test::TempDir dir;
    const std::string program = KWTHUMB_BINARY;
    EXPECT_EQ(ExitStatusOf(program + " -s 256 " + test::FixturePath("extract/pe/icons64.dll") + " " +
                           (dir / "t.png")),
              0);
    EXPECT_EQ(LargestDifference(DecodePng(test::ReadFileBytes(dir / "t.png")),
                                ExpectedPicture("icons64-first.png")),
              0);
    EXPECT_EQ(ExitStatusOf(program + " -s 256 " + test::FixturePath("extract/pe/noicons.dll") + " " +
                           (dir / "n.png")),
              1);
    EXPECT_FALSE(std::filesystem::exists(dir / "n.png"));
}

} // namespace
} // namespace kw
