// kwscan's .png and icon-group outputs against what icotool and wrestool make of the same images.
#include "cli/Kwscan.h"
#include "extraction/IconSource.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

int Save(const std::string& format, const std::string& folder, const std::string& input) {
    std::ostringstream out, err;
    const int code =
        RunKwscan({"--quiet", "--level", "0", "--save", folder, "--format", format, input}, out, err, false);
    EXPECT_EQ(err.str(), "");
    return code;
}

TEST(OutputFormats, PngHoldsTheImageIcotoolExtracts) {
    struct Case {
        const char* Input;
        const char* Caption;
        const char* Expected; // icotool's PNG as RGBA
    };
    const Case cases[] = {
        {"extract/ico/depth32.ico", "depth320", "formats/depth32.rgba"}, // the image's own alpha
        {"extract/ico/depth8.ico", "depth80", "formats/depth8.rgba"},    // the AND mask
        // Alpha all zero: drawn through the mask, as the 24-bit image of the same picture is.
        {"formats/zero-alpha.ico", "zero-alpha0", "formats/depth24.rgba"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        test::TempDir dir;
        ASSERT_EQ(Save("png", dir.Path().string(), test::FixturePath(c.Input)), 0);
        const std::vector<uint8_t> png = test::ReadFileBytes(dir / (std::string(c.Caption) + ".png"));
        const auto image = DecodePngImage(ByteView(png.data(), png.size()));
        ASSERT_TRUE(image);
        const std::vector<uint8_t> expected = test::ReadFileBytes(test::FixturePath(c.Expected));
        ASSERT_EQ(expected.size(), image->Pixels.size() * 4);
        int differing = 0;
        for (size_t i = 0; i < image->Pixels.size(); ++i) {
            const uint32_t p = image->Pixels[i];
            const uint8_t* e = &expected[i * 4];
            const uint8_t alpha = static_cast<uint8_t>(p >> 24);
            const bool colour = e[0] == ((p >> 16) & 0xFF) && e[1] == ((p >> 8) & 0xFF) && e[2] == (p & 0xFF);
            if (alpha != e[3] || (e[3] > 0 && !colour))
                ++differing;
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(OutputFormats, GroupIsTheIcoWrestoolExtracts) {
    struct Case {
        const char* Input;
        const char* Caption;
        const char* Expected; // wrestool's .ico of the group
    };
    const Case cases[] = {
        // 4-bit and 32-bit DIBs beside a 256-pixel PNG image: group 2, the third of the file.
        {"extract/pe/icons64.dll", "icons642", "formats/vista-group.ico"},
        // An NE resource padded to its alignment: the image ends where its entry says.
        {"extract/ne/icons.icl", "icons0", "formats/ne-group.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        test::TempDir dir;
        ASSERT_EQ(Save("group", dir.Path().string(), test::FixturePath(c.Input)), 0);
        EXPECT_EQ(test::ReadFileBytes(dir / (std::string(c.Caption) + ".ico")),
                  test::ReadFileBytes(test::FixturePath(c.Expected)));
    }
}

TEST(OutputFormats, AnIconWithoutAGroupIsSavedAsTheIcoWriterMakesIt) {
    test::TempDir dir;
    const std::string strip = test::FixturePath("extract/bmp/strip10.bmp");
    ASSERT_EQ(Save("group", dir / "group", strip), 0);
    ASSERT_EQ(Save("ico", dir / "ico", strip), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir / "ico")) {
        const fs::path group = fs::path(dir / "group") / entry.path().filename();
        EXPECT_EQ(test::ReadFileBytes(group), test::ReadFileBytes(entry.path())) << group;
        ++files;
    }
    EXPECT_GT(files, 1);
}

// Mended: with its source file gone, a group was saved as the one image of the list, with exit 0. The
// save of that icon fails and says why; the other icons are saved.
TEST(OutputFormats, AGroupWhoseSourceIsGoneIsNotSavedAndSaysSo) {
    test::TempDir dir;
    fs::copy_file(test::FixturePath("extract/pe/icons64.dll"), dir / "moved.dll");
    const std::string list =
        "1\t" + (dir / "moved.dll") + "\n2\t" + test::FixturePath("extract/ne/icons.icl") + "\n";
    test::WriteFileBytes(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
    std::ostringstream out, err;
    ASSERT_EQ(
        RunKwscan({"--quiet", "--files-from", dir / "list", "--shard-out", dir / "shard"}, out, err, false),
        0)
        << err.str();
    fs::remove(dir / "moved.dll");
    const int code = RunKwscan(
        {"--quiet", "--level", "0", "--merge", "--save", dir / "saved", "--format", "group", dir / "shard"},
        out, err, false);
    EXPECT_EQ(code, 1);
    // Each icon of the file gone is named by the file its group would come from.
    EXPECT_NE(err.str().find("kwscan: " + (dir / "moved.dll") + ": No such file or directory\n"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(test::ReadFileBytes(dir / "saved/icons0.ico"),
              test::ReadFileBytes(test::FixturePath("formats/ne-group.ico")));
    for (const auto& entry : fs::directory_iterator(dir / "saved"))
        EXPECT_EQ(entry.path().filename().string().rfind("moved", 0), std::string::npos) << entry.path();
}

} // namespace
} // namespace kw
