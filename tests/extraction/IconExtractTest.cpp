// Icon extraction against files made by independent tools (icotool, ImageMagick, windres and ld, and
// NE files laid out from the documented format); the expected pixels are ImageMagick's decoding of
// the source images that went into them (tests/fixtures/extract/make-fixtures.sh).
#include "extraction/IconExtract.h"

#include "extraction/IconSource.h"
#include "imaging/Crc32.h"
#include "imaging/IconImaging.h"
#include "platform/FileSource.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {
namespace {

using test::FixturePath;
using test::ReadFileBytes;

std::string Fixture(const std::string& name) {
    return FixturePath("extract/" + name);
}

// How the extracted icon is compared with ImageMagick's RGBA of the source.
enum class TCheck {
    // For all kinds the mask bit is set where a pixel is transparent. The kinds differ in whether
    // a colour plane must exist and in which pixels have their colours compared.
    Opaque, // colour plane opaque; mask = source alpha ≤ 127 (icotool's threshold); colours where shown
    Alpha,  // alpha kept exactly; colours where alpha > 0; masked where alpha is 0, shown where 255
    Mono,   // no colour plane; mask = source alpha ≤ 127
    Bitmap, // opaque, nothing masked
};

struct TExpected {
    std::string Rgba; // file under expected/, or an absolute path
    int Width;        // of the expected image, which may be wider than the icon (a strip)
    int Left = 0;     // the icon's square within it
    // Largest difference allowed in a channel. It is 1 where scaling or widening of colours may
    // round differently, and 0 elsewhere.
    int Tolerance = 0;
};

::testing::AssertionResult Matches(const TIcon& icon, const TExpected& e, int width, int height,
                                   TCheck check) {
    if (!icon.Valid())
        return ::testing::AssertionFailure() << "no icon";
    if (icon.Width() != width || icon.Height() != height)
        return ::testing::AssertionFailure() << "size " << icon.Width() << "x" << icon.Height();
    if ((check == TCheck::Mono) != icon.Color.Empty())
        return ::testing::AssertionFailure()
               << "colour plane " << (icon.Color.Empty() ? "missing" : "present");
    const auto rgba = ReadFileBytes(e.Rgba.starts_with('/') ? e.Rgba : Fixture("expected/" + e.Rgba));
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i =
                (static_cast<size_t>(y) * static_cast<size_t>(e.Width) + static_cast<size_t>(e.Left + x)) * 4;
            if (i + 3 >= rgba.size())
                return ::testing::AssertionFailure() << "expected data too short";
            const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
            const bool transparent = check == TCheck::Bitmap ? false : a <= 127;
            // Writers differ on the mask of half-transparent pixels; fully clear and fully solid ones agree.
            const bool maskFree = check == TCheck::Alpha && a > 0 && a < 255;
            bool ok = maskFree || icon.Mask.Bit(x, y) == transparent;
            if (check != TCheck::Mono) {
                const TPixel32 p = icon.Color.Pixel32(x, y);
                const int pr = static_cast<int>((p >> 16) & 0xFF), pg = static_cast<int>((p >> 8) & 0xFF),
                          pb = static_cast<int>(p & 0xFF), pa = PixelAlpha(p);
                const bool shown = check == TCheck::Alpha ? a > 0 : !transparent;
                if (shown)
                    ok = ok && std::abs(pr - r) <= e.Tolerance && std::abs(pg - g) <= e.Tolerance &&
                         std::abs(pb - b) <= e.Tolerance;
                ok = ok && (check == TCheck::Alpha ? std::abs(pa - a) <= e.Tolerance : pa == 255);
                if (!ok && first.empty())
                    first = "at " + std::to_string(x) + "," + std::to_string(y) + " got " +
                            std::to_string(pr) + "," + std::to_string(pg) + "," + std::to_string(pb) + "," +
                            std::to_string(pa) + " mask " + std::to_string(icon.Mask.Bit(x, y)) + " want " +
                            std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
                            std::to_string(a);
            }
            if (!ok) {
                if (first.empty())
                    first = "mask at " + std::to_string(x) + "," + std::to_string(y);
                ++mismatches;
            }
        }
    }
    if (mismatches)
        return ::testing::AssertionFailure() << mismatches << " pixels differ, first " << first;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Matches(const TIcon& icon, const TExpected& e, int size, TCheck check) {
    return Matches(icon, e, size, size, check);
}

// --- .ico files --------------------------------------------------------------------------------

struct TIcoCase {
    std::string File;
    // Asked for as both width and height. It need not be a size stored in the file: the icon is
    // then scaled from the best image.
    int Size;
    TCheck Check;
    TExpected Expected;
};

// The parameterised cases are registered under the prefix Extract/, so the plain tests further
// down can use the same suite name without a clash.
class IcoFile : public ::testing::TestWithParam<TIcoCase> {};

TEST_P(IcoFile, GivesOneIconOfTheBestImage) {
    const TIcoCase& c = GetParam();
    const TFileIcons icons = ExtractAllIcons(Fixture(c.File), c.Size, c.Size);
    EXPECT_TRUE(icons.IsIconSource);
    // Stops the test here if there is no icon, because the element is indexed right after. The
    // count and the vector are checked separately as they are separate fields.
    ASSERT_EQ(icons.Count, 1);
    ASSERT_EQ(icons.Icons.size(), 1u);
    EXPECT_TRUE(Matches(icons.Icons[0], c.Expected, c.Size, c.Check));
}

INSTANTIATE_TEST_SUITE_P(
    Extract, IcoFile,
    ::testing::Values(TIcoCase{"ico/depth1.ico", 32, TCheck::Mono, {"mono32.rgba", 32}},
                      TIcoCase{"ico/depth4.ico", 32, TCheck::Opaque, {"s32.rgba", 32}},
                      TIcoCase{"ico/depth8.ico", 32, TCheck::Opaque, {"s32-256.rgba", 32}},
                      TIcoCase{"ico/depth24.ico", 32, TCheck::Opaque, {"s32-rgb.rgba", 32}},
                      TIcoCase{"ico/depth32.ico", 32, TCheck::Alpha, {"s32-alpha.rgba", 32}},
                      TIcoCase{"ico/imagemagick.ico", 32, TCheck::Alpha, {"s32-alpha.rgba", 32}},
                      TIcoCase{"ico/imagemagick.ico", 16, TCheck::Alpha, {"s16.rgba", 16}},
                      // The exact size, and among equal sizes the greatest depth.
                      TIcoCase{"ico/multi.ico", 16, TCheck::Opaque, {"s16.rgba", 16}},
                      TIcoCase{"ico/multi.ico", 32, TCheck::Alpha, {"s32-alpha.rgba", 32}},
                      TIcoCase{"ico/multi.ico", 48, TCheck::Opaque, {"s48.rgba", 48}},
                      // A damaged entry is passed over for the next best.
                      TIcoCase{"ico/damaged-entry.ico", 32, TCheck::Opaque, {"s32.rgba", 32}},
                      // Area averaging when shrinking, pixel repetition when growing, by a whole factor
                      // or not: as ImageMagick's -scale and -sample.
                      TIcoCase{"ico/png256.ico", 32, TCheck::Alpha, {"s256-scale32.rgba", 32, 0, 1}},
                      TIcoCase{"ico/depth4.ico", 64, TCheck::Opaque, {"s32-sample64.rgba", 64}},
                      TIcoCase{"ico/depth4.ico", 40, TCheck::Opaque, {"s32-sample40.rgba", 40}}));

// A 16-colour (VGA) icon grown to 20, 24 and 40, by extraction or re-made by the list from its 16 x 16
// image, repeats its pixels as ImageMagick's -sample does, so it keeps its colours and is still written
// (and shown) at 4 bits; the mask is repeated with the colours.
TEST(IcoFile, AGrownVgaIconKeepsItsColoursAndItsDepth) {
    const TFileIcons small = ExtractAllIcons(Fixture("ico/multi.ico"), 16, 16);
    ASSERT_EQ(small.Count, 1);
    ASSERT_EQ(WrittenDepth(small.Icons[0]), 4);
    for (const int size : {20, 24, 40}) {
        SCOPED_TRACE(size);
        TIcon grown = small.Icons[0];
        ResizeIcon(grown, size, size);
        const std::string sampled = "s16-sample" + std::to_string(size) + ".rgba";
        EXPECT_TRUE(Matches(grown, {sampled, size}, size, TCheck::Opaque));
        EXPECT_EQ(WrittenDepth(grown), 4);
        const TFileIcons extracted = ExtractAllIcons(Fixture("ico/depth4.ico"), size + 16, size + 16);
        ASSERT_EQ(extracted.Count, 1);
        EXPECT_EQ(WrittenDepth(extracted.Icons[0]), 4) << "32 grown to " << size + 16;
    }
}

TEST(IcoFile, PngEntryDecodesToTheSourcePixels) {
    const TFileIcons icons = ExtractAllIcons(Fixture("ico/png256.ico"), 256, 256);
    ASSERT_EQ(icons.Count, 1);
    const TIcon& icon = icons.Icons[0];
    ASSERT_TRUE(icon.Valid());
    ASSERT_EQ(icon.Width(), 256);
    // Rebuilds the picture in the byte order of the expected data, row by row from the top, since
    // the checksum depends on the order of bytes as well as their values.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const TPixel32 p = icon.Color.Pixel32(x, y);
            rgba.insert(rgba.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                     static_cast<uint8_t>(p), PixelAlpha(p)});
            // No pixel of this picture is masked.
            EXPECT_FALSE(icon.Mask.Bit(x, y));
        }
    // A checksum is kept instead of the pixels, which would take 256 × 256 × 4 = 262144 bytes.
    std::ifstream in(Fixture("expected/s256.rgba.crc32"));
    std::string want;
    in >> want;
    // Eight hex digits and the closing zero.
    char got[9];
    // UpdateCrc32 works on the running register, so the caller starts it with all ones and inverts
    // the result at the end, as the usual CRC-32 requires. The padding to eight digits matters,
    // since the comparison is one of text.
    std::snprintf(got, sizeof got, "%08x", ~UpdateCrc32(0xFFFFFFFFu, rgba.data(), rgba.size()));
    EXPECT_EQ(got, want);
}

// --- PE and NE files ---------------------------------------------------------------------------

struct TProgramCase {
    std::string File;
    // The position in this list is the icon's index, so an icon that cannot be made still needs
    // its entry.
    std::vector<std::pair<TCheck, TExpected>> Icons; // in index order; an empty name: invalid icon
};

class ProgramFile : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(ProgramFile, GivesEveryGroupInStoredOrder) {
    const TProgramCase& c = GetParam();
    const TFileIcons icons = ExtractAllIcons(Fixture(c.File), 32, 32);
    EXPECT_TRUE(icons.IsIconSource);
    // An unreadable group is still counted and keeps its place as an invalid icon. If it were
    // dropped, each later icon would move down by one and stored indexes would point at the wrong
    // picture.
    ASSERT_EQ(icons.Count, static_cast<int>(c.Icons.size()));
    ASSERT_EQ(icons.Icons.size(), c.Icons.size());
    for (size_t i = 0; i < c.Icons.size(); ++i) {
        SCOPED_TRACE("icon " + std::to_string(i));
        const auto& [check, expected] = c.Icons[i];
        if (expected.Rgba.empty())
            EXPECT_FALSE(icons.Icons[i].Valid());
        else
            EXPECT_TRUE(Matches(icons.Icons[i], expected, 32, check));
    }
}

// Stored order: named groups first (ALPHA, whose first language is German, then ZETA), then ids 2, 7,
// 10 and 11.
const std::vector<std::pair<TCheck, TExpected>> PeIcons = {
    {TCheck::Opaque, {"s32-rgb.rgba", 32}},  {TCheck::Opaque, {"s32.rgba", 32}},
    {TCheck::Alpha, {"s32-alpha.rgba", 32}}, {TCheck::Alpha, {"s32-alpha.rgba", 32}},
    {TCheck::Alpha, {"s32-alpha.rgba", 32}}, {TCheck::Mono, {"mono32.rgba", 32}}};
// Copies the list and clears one name, which turns that entry into an expected invalid icon.
// PeIconsWithout(1) blanks ZETA, the second group, and PeIconsWithout(5) blanks group 11, the
// last.
std::vector<std::pair<TCheck, TExpected>> PeIconsWithout(size_t invalid) {
    auto icons = PeIcons;
    icons[invalid].second.Rgba.clear();
    return icons;
}
// The NE files hold four icons, compared in the same way as those of the PE files. Both NE
// programs with resources must give this one list.
const std::vector<std::pair<TCheck, TExpected>> NeIcons = {{TCheck::Opaque, {"s32.rgba", 32}},
                                                           {TCheck::Alpha, {"s32-alpha.rgba", 32}},
                                                           {TCheck::Alpha, {"s32-alpha.rgba", 32}},
                                                           {TCheck::Mono, {"mono32.rgba", 32}}};

// The .txt file is a program under another name and must give the same icons as the .exe. An empty
// list still expects the file to be recognised: a program without icons is an icon source with a
// count of 0.
INSTANTIATE_TEST_SUITE_P(
    Extract, ProgramFile,
    ::testing::Values(TProgramCase{"pe/icons64.dll", PeIcons}, TProgramCase{"pe/icons32.exe", PeIcons},
                      TProgramCase{"pe/icons32-named.txt", PeIcons},
                      TProgramCase{"pe/damaged-group.dll", PeIconsWithout(1)},
                      // Group 2 loses its PNG and still gives its DIB; group 11 loses its only image.
                      TProgramCase{"pe/damaged-image.dll", PeIconsWithout(5)},
                      TProgramCase{"pe/noicons.dll", {}}, TProgramCase{"ne/icons.icl", NeIcons},
                      TProgramCase{"ne/lengthbytes.exe", NeIcons}, TProgramCase{"ne/noresources.exe", {}}));

TEST(ProgramFile, GroupOfDibsAndPngTakesThePngForLargeSizes) {
    const TFileIcons icons = ExtractAllIcons(Fixture("pe/icons32.exe"), 128, 128);
    // Six groups, so that index 2, the group with id 2, exists. Its images are smaller DIBs and a
    // PNG.
    ASSERT_EQ(icons.Count, 6);
    // The same picture from a plain .ico serves as the reference, so choosing the PNG and scaling
    // it down must give equal colours and an equal mask by either road.
    const auto half = ExtractAllIcons(Fixture("ico/png256.ico"), 128, 128);
    EXPECT_TRUE(icons.Icons[2].Color == half.Icons[0].Color && icons.Icons[2].Mask == half.Icons[0].Mask);
    // Without its PNG, the group grows its 32-pixel image by four.
    const TFileIcons damaged = ExtractAllIcons(Fixture("pe/damaged-image.dll"), 128, 128);
    // 32 × 4 = 128, and the reference grows its own 32-pixel image by the same factor.
    EXPECT_TRUE(damaged.Icons[2].Color ==
                ExtractAllIcons(Fixture("ico/depth32.ico"), 128, 128).Icons[0].Color);
}

TEST(ProgramFile, CountsTheGroupsWrestoolLists) {
    std::ifstream in(Fixture("expected/icons64-groups.txt"));
    // The listing may name a group once for each language, while the extraction counts a group
    // once. The set drops the repeats and the vector keeps the order of first appearance.
    std::set<std::string> names;
    std::vector<std::string> order;
    for (std::string line; std::getline(in, line);) {
        const auto from = line.find("--name=");
        // The 7 is the length of "--name=". With the option found at 10 and the next blank at 24,
        // the name starts at 17 and is 24 - 10 - 7 = 7 characters long, which is 'ALPHA' with its
        // quotes.
        const std::string name = line.substr(from + 7, line.find(' ', from) - from - 7);
        if (names.insert(name).second)
            order.push_back(name);
    }
    ASSERT_EQ(order.size(), 6u);
    // Text names stand in quotes in the listing, and the quotes are kept here.
    EXPECT_EQ(order.front(), "'ALPHA'");
    EXPECT_EQ(ExtractAllIcons(Fixture("pe/icons64.dll")).Count, static_cast<int>(order.size()));
}

// --- .bmp files --------------------------------------------------------------------------------

struct TBmpCase {
    std::string File;
    TExpected Expected;
};

// Shared by the parameterised cases and the plain .bmp tests below, as with IcoFile.
class BmpFile : public ::testing::TestWithParam<TBmpCase> {};

TEST_P(BmpFile, GivesOneOpaqueIcon) {
    const TBmpCase& c = GetParam();
    const TFileIcons icons = ExtractAllIcons(Fixture(c.File), 32, 32);
    EXPECT_TRUE(icons.IsIconSource);
    ASSERT_EQ(icons.Count, 1);
    // The Bitmap check wants every pixel opaque and unmasked, so this also shows that no colour of
    // the picture is taken as transparent.
    EXPECT_TRUE(Matches(icons.Icons[0], c.Expected, 32, TCheck::Bitmap));
}

// One case for each way of storing the pixels. The 16-bit file is allowed a difference of 1,
// because its short channels are widened to eight bits and the rounding may differ.
INSTANTIATE_TEST_SUITE_P(Extract, BmpFile,
                         ::testing::Values(TBmpCase{"bmp/rgb24.bmp", {"rgb24-bmp.rgba", 32}},
                                           TBmpCase{"bmp/pal8.bmp", {"pal8-bmp.rgba", 32}},
                                           TBmpCase{"bmp/pal4.bmp", {"pal4-bmp.rgba", 32}},
                                           TBmpCase{"bmp/rle8.bmp", {"rle8-bmp.rgba", 32}},
                                           TBmpCase{"bmp/bitfields16.bmp",
                                                    {"bitfields16-bmp.rgba", 32, 0, 1}},
                                           TBmpCase{"bmp/core24.bmp", {"core24-bmp.rgba", 32}},
                                           TBmpCase{"bmp/mono1.bmp", {"mono1-bmp.rgba", 32}}));

// Alpha only from an alpha mask: the fourth byte of a 32-bit BI_RGB pixel is unused, whatever it holds
// (ImageMagick's file, which puts alpha there; bmpsuite's rgb32fakealpha) and whatever a V5 header's
// mask fields say. The small files of bmp-alpha/ are laid out by its make.py, which checks that Pillow
// and gdk-pixbuf show them so; the 16-bit alpha mask is kept here, where both of them show it opaque.
TEST(BmpFile, AlphaOnlyFromAnAlphaMask) {
    struct TCase {
        std::string Bmp;
        std::string Rgba;
        int Width, Height;
        bool Alpha;
    };
    auto small = [](const char* name, bool alpha) {
        return TCase{FixturePath(std::string("bmp-alpha/") + name + ".bmp"),
                     FixturePath(std::string("bmp-alpha/") + name + ".rgba"), 8, 6, alpha};
    };
    const TCase cases[] = {
        {Fixture("bmp/alpha32-bitfields.bmp"), "alpha32-bitfields-bmp.rgba", 32, 32, true},
        {Fixture("bmp/alpha32-rgb.bmp"), "alpha32-rgb-bmp-opaque.rgba", 32, 32, false},
        small("rgb32-fakealpha", false),
        small("rgb32-v5-badmask", false),
        small("rgb32-bitfields-noalpha", false),
        small("rgba32-v4", true),
        small("rgba32-v5", true),
        small("rgba32-v5-abgr", true),
        small("rgba16-v5-1555", true),
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bmp);
        const TFileIcons icons = ExtractAllIcons(c.Bmp, c.Width, c.Height);
        ASSERT_EQ(icons.Count, 1);
        EXPECT_TRUE(Matches(icons.Icons[0], {c.Rgba, c.Width}, c.Width, c.Height,
                            c.Alpha ? TCheck::Alpha : TCheck::Bitmap));
        EXPECT_EQ(WrittenDepth(icons.Icons[0]), c.Alpha ? 32 : 24);
    }
}

TEST(BmpFile, StripGivesOneIconPerSquareLeftToRight) {
    // The strip is 320 × 32, ten squares side by side. Square i starts at column 32 × i, so the
    // last one starts at 288.
    const TFileIcons icons = ExtractAllIcons(Fixture("bmp/strip10.bmp"), 32, 32);
    ASSERT_EQ(icons.Count, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Matches(icons.Icons[static_cast<size_t>(i)], {"strip10-bmp.rgba", 320, 32 * i}, 32,
                            TCheck::Bitmap))
            << "square " << i;
}

// A 24-bit bottom-up .bmp of w × h whose pixel (x, y) is x, y, 0.
std::vector<uint8_t> SmallBmp(int w, int h) {
    // Rows of a .bmp are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and (15
    // + 3) / 4 × 4 gives 16.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
    // The pixels follow 14 bytes of file header and 40 bytes of info header.
    const size_t size = 54 + stride * static_cast<size_t>(h);
    std::vector<uint8_t> b(size, 0);
    // Writes the lowest bytes of v first, as all numbers in the format are stored.
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<uint32_t>(size), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    // A positive height means the bottom row is stored first, which the offset below has to
    // follow.
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Turns the row over: with h = 16, row 0 is the last one stored, at 54 + 15 × stride.
            // Without this the green values would run upwards.
            const size_t at = 54 + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3;
            b[at + 0] = 0;                       // blue
            b[at + 1] = static_cast<uint8_t>(y); // green
            b[at + 2] = static_cast<uint8_t>(x); // red
        }
    return b;
}

TEST(BmpFile, StripsOfSquaresAtAnyWidthAndOtherSmallBitmapsWhole) {
    // A toolbar strip of 16 × 16 images is cut up even though it is narrower than 256.
    const auto strip = SmallBmp(64, 16);
    const TFileIcons four = ExtractAllIcons(ByteView(strip.data(), strip.size()), 16, 16);
    ASSERT_EQ(four.Count, 4);
    for (int i = 0; i < 4; ++i) {
        const TIcon& icon = four.Icons[static_cast<size_t>(i)];
        ASSERT_TRUE(icon.Valid());
        // The colour tells where the pixel came from: red is the column in the strip and green the
        // row. Square 2 must therefore start with red 32, which would expose squares that are
        // swapped or shifted.
        EXPECT_EQ(icon.Color.GetPixel(0, 0), RGB(static_cast<uint8_t>(16 * i), 0, 0)) << "square " << i;
        EXPECT_EQ(icon.Color.GetPixel(15, 15), RGB(static_cast<uint8_t>(16 * i + 15), 15, 0));
        // Any pixel would do, since a strip without alpha has nothing masked.
        EXPECT_FALSE(icon.Mask.Bit(3, 3)) << "opaque";
    }
    // Not a whole number of squares: one icon of the whole picture.
    const auto odd = SmallBmp(40, 16);
    EXPECT_EQ(ExtractAllIcons(ByteView(odd.data(), odd.size()), 16, 16).Count, 1);
    const auto square = SmallBmp(16, 16);
    EXPECT_EQ(ExtractAllIcons(ByteView(square.data(), square.size()), 16, 16).Count, 1);
}

TEST(BmpFile, LargerBitmapGivesNone) {
    const TFileIcons icons = ExtractAllIcons(Fixture("bmp/toolarge.bmp"), 32, 32);
    // The file is still recognised as a bitmap. Being an icon source and having icons are separate
    // answers, and here only the first is yes.
    EXPECT_TRUE(icons.IsIconSource);
    EXPECT_EQ(icons.Count, 0);
}

// --- what is no icon source --------------------------------------------------------------------

TEST(IconSource, RecognisedByContentNotByName) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "empty.exe", {});
    test::WriteFileBytes(dir / "text.ico", {'h', 'e', 'l', 'l', 'o', '\n'});
    // The one file with a misleading name that does hold an icon, read again at the end of the
    // test.
    test::WriteFileBytes(dir / "icon.txt", ReadFileBytes(Fixture("ico/depth4.ico")));
    // Opening a pipe for reading normally waits for a writer, and there is none here. The
    // extraction has to turn it away without waiting, or the test would hang.
    ASSERT_EQ(mkfifo((dir / "fifo.exe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "folder.dll");
    // Ordinary files with no icon data, a pipe, a folder and a missing file must all give the same
    // quiet answer rather than an exception.
    for (const char* name : {"empty.exe", "text.ico", "fifo.exe", "folder.dll", "missing.exe"}) {
        SCOPED_TRACE(name);
        const TFileIcons icons = ExtractAllIcons(dir / name);
        EXPECT_FALSE(icons.IsIconSource);
        EXPECT_EQ(icons.Count, 0);
        EXPECT_TRUE(icons.Icons.empty());
    }
    EXPECT_EQ(ExtractAllIcons(dir / "icon.txt").Count, 1);
}

// Files whose content is not what their name says (tests/fixtures/kinds, made by ImageMagick and
// icotool): a PNG named .ico is one icon, as icon readers take it; a cursor file, under its own name or
// named .ico, is told apart from a file that is no icon file at all.
TEST(IconSource, FilesThatAreNotWhatTheirNameSays) {
    const struct {
        const char* File;
        bool IconSource;
        bool Cursor;
        int Count;
    } cases[] = {
        {"png-named.ico", true, false, 1},
        {"arrow.cur", false, true, 0},
        {"cursor-named.ico", false, true, 0},
        {"garbage.ico", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TFileIcons icons = ExtractAllIcons(FixturePath(std::string("kinds/") + c.File), 48, 48);
        EXPECT_EQ(icons.IsIconSource, c.IconSource);
        EXPECT_EQ(icons.IsCursor, c.Cursor);
        ASSERT_EQ(icons.Count, c.Count);
        for (const TIcon& icon : icons.Icons) {
            EXPECT_TRUE(icon.Valid());
            EXPECT_EQ(icon.Width(), 48);
        }
    }
    // The PNG's own pixels, as its decoder gives them, at its own size.
    const auto png = ReadFileBytes(FixturePath("kinds/png-named.ico"));
    const auto decoded = DecodePngIcon(ByteView(png.data(), png.size()));
    ASSERT_TRUE(decoded);
    const TFileIcons own = ExtractAllIcons(FixturePath("kinds/png-named.ico"), 24, 24);
    ASSERT_EQ(own.Count, 1);
    EXPECT_TRUE(own.Icons[0].Color == decoded->Color && own.Icons[0].Mask == decoded->Mask);
    // Saved as a group, the PNG becomes an .ico file's one image, as it is.
    const auto group = ReadGroupImages(FixturePath("kinds/png-named.ico"), 0);
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].Bytes, png);
    EXPECT_EQ(group[0].Entry[0], 24);
    EXPECT_EQ(group[0].Entry[6], 32);
}

// A file read again for some of its icons gives each the icon the whole parse gives at that size, while
// the file is as it was stamped; a changed stamp opens nothing.
TEST(IconFileReader, EachIconIsTheOneTheWholeParseMakesAtEverySize) {
    const char* files[] = {
        "pe/icons64.dll", "pe/icons32.exe", "pe/damaged-image.dll", "ne/icons.icl", "ico/vista.ico",
        "ico/png256.ico", "ico/depth4.ico", "bmp/strip10.bmp",      "bmp/pal8.bmp", "../kinds/png-named.ico"};
    for (const char* name : files) {
        const std::string path = Fixture(name);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << name;
        TIconFileReader reader;
        ASSERT_TRUE(reader.Open(path, FileStampOf(st))) << name;
        for (const int side : {16, 20, 32, 48, 72}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(side));
            const TFileIcons all = ExtractAllIcons(path, side, side);
            for (int i = 0; i < all.Count; ++i) {
                const TIcon one = reader.Icon(i, side, side);
                const TIcon& whole = all.Icons[static_cast<size_t>(i)];
                EXPECT_EQ(one.Valid(), whole.Valid()) << i;
                EXPECT_TRUE(one.Color == whole.Color && one.Mask == whole.Mask) << i;
            }
            EXPECT_FALSE(reader.Icon(all.Count, side, side).Valid());
        }
        TFileStamp changed = FileStampOf(st);
        ++changed.ModifiedNs;
        EXPECT_FALSE(reader.Open(path, changed)) << name;
        changed = FileStampOf(st);
        ++changed.Size;
        EXPECT_FALSE(reader.Open(path, changed)) << name;
        EXPECT_FALSE(reader.Open(path, TFileStamp{})) << name;
    }
    for (const char* none : {"pe/noicons.dll", "../kinds/arrow.cur", "../kinds/garbage.ico"}) {
        struct stat st {};
        ASSERT_EQ(stat(Fixture(none).c_str(), &st), 0);
        TIconFileReader reader;
        EXPECT_FALSE(reader.Open(Fixture(none), FileStampOf(st))) << none;
    }
}

// --- the shell's contract ----------------------------------------------------------------------

struct TContractCase {
    std::string File; // under the fixtures, or "text" for a file that is no icon source
    // From 0 upwards it is a position, -1 asks for the number of icons, and lower values name a
    // group by its resource id with the sign changed.
    int Index;
    TExtractStatus Status;
    // Left at 0 except where the number of icons was asked for, as the other answers carry no
    // count.
    int Count = 0;
};

class ExtractIconContract : public ::testing::TestWithParam<TContractCase> {};

TEST_P(ExtractIconContract, AnswersEachIndex) {
    const TContractCase& c = GetParam();
    test::TempDir dir;
    std::string path = Fixture(c.File);
    if (c.File == "text") {
        path = dir / "notes.exe";
        // These two bytes start a program file, but nothing follows them. The first letters alone
        // must not make the file an icon source.
        test::WriteFileBytes(path, {'M', 'Z'});
    }
    const TExtractResult r = ExtractIconA(path, c.Index);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Count, c.Count);
    // The icon is valid exactly when the status says so, so a caller may test either.
    EXPECT_EQ(r.Icon.Valid(), c.Status == TExtractStatus::Icon);
    if (r.Icon.Valid())
        EXPECT_EQ(r.Icon.Width(), StandardIconSize);
}

// An id that is not there (-3), an index past the end (6) and a group whose image is damaged all
// give NoIcon. In a file that is no icon source, asking for the count still gives 0, while asking
// for an icon gives NotIconSource.
INSTANTIATE_TEST_SUITE_P(Extract, ExtractIconContract,
                         ::testing::Values(TContractCase{"pe/icons64.dll", -1, TExtractStatus::Count, 6},
                                           TContractCase{"pe/icons64.dll", 0, TExtractStatus::Icon},
                                           TContractCase{"pe/icons64.dll", 5, TExtractStatus::Icon},
                                           TContractCase{"pe/icons64.dll", 6, TExtractStatus::NoIcon},
                                           TContractCase{"pe/icons64.dll", -7,
                                                         TExtractStatus::Icon}, // resource id 7
                                           TContractCase{"pe/icons64.dll", -3, TExtractStatus::NoIcon},
                                           TContractCase{"pe/damaged-image.dll", 5, TExtractStatus::NoIcon},
                                           TContractCase{"pe/noicons.dll", -1, TExtractStatus::Count, 0},
                                           TContractCase{"pe/noicons.dll", 0, TExtractStatus::NoIcon},
                                           TContractCase{"ico/depth8.ico", -1, TExtractStatus::Count, 1},
                                           TContractCase{"ico/depth8.ico", 1, TExtractStatus::NoIcon},
                                           TContractCase{"bmp/toolarge.bmp", 0, TExtractStatus::NoIcon},
                                           TContractCase{"text", -1, TExtractStatus::Count, 0},
                                           TContractCase{"text", 0, TExtractStatus::NotIconSource},
                                           TContractCase{"missing.exe", 0, TExtractStatus::NotIconSource}));

TEST(ExtractIconContract, EachIndexGivesTheIconOfTheWholeParse) {
    const TFileIcons all = ExtractAllIcons(Fixture("ne/icons.icl"));
    // Guards the loop: with no icons it would compare nothing and pass.
    ASSERT_EQ(all.Count, 4);
    for (int i = 0; i < all.Count; ++i) {
        // Asking for one icon must pick the same group and the same image as reading them all;
        // otherwise an index taken from a full list would show another picture here.
        const TExtractResult one = ExtractIconA(Fixture("ne/icons.icl"), i);
        const TIcon& icon = all.Icons[static_cast<size_t>(i)];
        EXPECT_TRUE(one.Icon.Color == icon.Color && one.Icon.Mask == icon.Mask) << "index " << i;
    }
    const auto bytes = ReadFileBytes(Fixture("ne/icons.icl"));
    // The same file given as bytes in memory must not differ from the one read by path.
    const TFileIcons fromMemory = ExtractAllIcons(ByteView(bytes.data(), bytes.size()));
    ASSERT_EQ(fromMemory.Count, 4);
    EXPECT_TRUE(fromMemory.Icons[1].Color == all.Icons[1].Color);
}

// --- large files, and files that shrink while we read them ----------------------------------

bool SameIcons(const TFileIcons& a, const TFileIcons& b) {
    // The sizes are compared first, so that the loop can index both lists. Two results without
    // icons count as the same, which is why callers that need real icons check the number
    // themselves.
    if (a.Count != b.Count || a.Icons.size() != b.Icons.size())
        return false;
    for (size_t i = 0; i < a.Icons.size(); ++i)
        if (!(a.Icons[i].Color == b.Icons[i].Color && a.Icons[i].Mask == b.Icons[i].Mask))
            return false;
    return true;
}

// 256 MiB, far beyond what is read along with the headers.
constexpr uint64_t FarOffset = 256ull << 20;

// icons64.dll with its resource section moved offset into a sparse file: the headers stay at the
// start, the resources lie far beyond anything read with them. Gives the offset of the section.
uint64_t WriteFarResources(const std::string& path, uint64_t offset = FarOffset) {
    const auto dll = ReadFileBytes(Fixture("pe/icons64.dll"));
    const ByteView view(dll.data(), dll.size());
    // The offset of the PE header is stored at 0x3C.
    const uint32_t pe = *view.U32(0x3C);
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header, whose size is stored at pe + 20.
    const uint64_t table = pe + 24 + *view.U16(pe + 20);
    for (uint16_t i = 0; i < *view.U16(pe + 6); ++i) {
        // Each entry of the table takes 40 bytes. It starts with the name, which for .rsrc is
        // shorter than its field and so ends at a zero byte.
        const uint64_t s = table + i * 40u;
        if (std::string(reinterpret_cast<const char*>(dll.data() + s)) != ".rsrc")
            continue;
        // Offset 20 of the entry holds the place of the section in the file and offset 16 its size
        // there.
        const uint32_t raw = *view.U32(s + 20);
        const uint32_t rawSize = *view.U32(s + 16);
        // All that precedes the section is kept unchanged. Anything stored after it is not carried
        // over.
        std::vector<uint8_t> head(dll.begin(), dll.begin() + raw);
        // Only the place in the file changes. The addresses used in memory stay as they were, so
        // the references inside the resources remain right. The field has four bytes, so the
        // offset has to stay below 4 GiB.
        for (int b = 0; b < 4; ++b)
            head[s + 20 + static_cast<size_t>(b)] = static_cast<uint8_t>(offset >> (8 * b));
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // Moving past the end before writing leaves a gap that reads as zeros and, where the file
        // system supports it, takes no room on disk.
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(reinterpret_cast<const char*>(dll.data() + raw), static_cast<std::streamsize>(rawSize));
        return offset;
    }
    ADD_FAILURE() << "no .rsrc section";
    return 0;
}

TEST(LargeFile, WithoutResourcesCostsOnlyItsHead) {
    test::TempDir dir;
    const std::string noIcons = dir / "noicons.dll";
    const std::string zeros = dir / "zeros.dat";
    test::WriteFileBytes(noIcons, ReadFileBytes(Fixture("pe/noicons.dll")));
    // Stays empty until it is stretched below, and then consists of zeros alone.
    test::WriteFileBytes(zeros, {});
    for (const std::string& path : {noIcons, zeros}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(truncate(path.c_str(), 500ll << 20), 0); // sparse: nothing is written
        TFileSource file;
        ASSERT_TRUE(file.Open(path, MaxExtractFileBytes));
        const TFileIcons icons = ExtractAllIcons(file, 32, 32);
        // The program is recognised from its head, while the zeros are not. Both must come to that
        // answer without reading on through 500 MiB.
        EXPECT_EQ(icons.IsIconSource, path == noIcons);
        EXPECT_EQ(icons.Count, 0);
        // The icons would be right even if the whole file were read, so the cost has to be checked
        // on its own.
        EXPECT_LE(file.BytesRead(), TFileSource::HeadBytes);
    }
}

TEST(LargeFile, ResourcesFarIntoTheFileAreReadWhereTheyLie) {
    test::TempDir dir;
    const std::string path = dir / "far.dll";
    WriteFarResources(path);
    TFileSource file;
    ASSERT_TRUE(file.Open(path, MaxExtractFileBytes));
    const TFileIcons icons = ExtractAllIcons(file, 32, 32);
    // First the move must not change any icon; the bound below then shows that the gap was skipped
    // and not read.
    EXPECT_TRUE(SameIcons(icons, ExtractAllIcons(Fixture("pe/icons64.dll"), 32, 32)));
    // One block beyond the head is enough, as the resources of this file fit into it.
    EXPECT_LE(file.BytesRead(), TFileSource::HeadBytes + TFileSource::BlockBytes);
}

// Only the first GiB of a file is looked at (MaxExtractFileBytes, written out here so that moving it
// breaks the test): a resource section that ends there is read, one that starts there is not.
TEST(LargeFile, ResourcesPastTheBytesLookedAtAreNotFound) {
    constexpr uint64_t LookedAt = 1ull << 30;
    test::TempDir dir;
    const std::string path = dir / "far.dll";
    // Written once only to learn how long the section is; the loop writes the file anew at each
    // offset.
    const uint64_t far = WriteFarResources(path);
    // The section is the last thing in the file, so its length is the file size less its offset.
    const uint64_t rsrcBytes = std::filesystem::file_size(path) - far;
    const TFileIcons whole = ExtractAllIcons(Fixture("pe/icons64.dll"), 32, 32);
    // Without this, comparing two empty results would pass.
    ASSERT_GT(whole.Count, 0);
    // The first offset makes the section end exactly at the limit, so its last byte is still read.
    // The second starts it on the first byte that is not.
    for (const uint64_t offset : {LookedAt - rsrcBytes, LookedAt}) {
        SCOPED_TRACE(offset);
        WriteFarResources(path, offset);
        const TFileIcons icons = ExtractAllIcons(path, 32, 32);
        // The headers lie at the start in both cases, so the file is recognised even when its
        // resources are out of reach.
        EXPECT_TRUE(icons.IsIconSource);
        if (offset < LookedAt)
            EXPECT_TRUE(SameIcons(icons, whole));
        else
            EXPECT_EQ(icons.Count, 0);
    }
}

struct TShrinkCase {
    uint64_t KeptOfResources; // bytes of the resource section left when the file is cut
    // Follows from the tree of resources alone. With 0x2c00 bytes left the tree is whole and six
    // groups are counted, though none can be made into an icon.
    int Count;
    // How many of the counted icons could be made. It can be below Count, as a group whose data
    // was cut off keeps its place.
    int Valid;
};

class ShrinkingFile : public ::testing::TestWithParam<TShrinkCase> {};

// The file is cut after it was opened and before its resources are read: what is left reads as a
// short file, never as a crash.
TEST_P(ShrinkingFile, ReadsAsTheShorterFile) {
    test::TempDir dir;
    const std::string path = dir / "far.dll";
    const uint64_t rsrc = WriteFarResources(path);
    TFileSource file;
    ASSERT_TRUE(file.Open(path, MaxExtractFileBytes));
    // Has to come after Open, so that the source has already seen the longer length. Cutting by
    // path shortens the same file that is held open.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(rsrc + GetParam().KeptOfResources)), 0);
    const TFileIcons icons = ExtractAllIcons(file, 32, 32);
    EXPECT_TRUE(icons.IsIconSource);
    EXPECT_EQ(icons.Count, GetParam().Count);
    int valid = 0;
    for (const TIcon& icon : icons.Icons)
        valid += icon.Valid() ? 1 : 0;
    EXPECT_EQ(valid, GetParam().Valid);
    // The source must not go on reporting the length it found on opening, since offsets checked
    // against it would lie past the real end.
    EXPECT_LE(file.Size(), rsrc + GetParam().KeptOfResources);
}

// The tree and its data entries fill the first 0x2c00 bytes of the section, the images follow, and
// the group directories come last.
INSTANTIATE_TEST_SUITE_P(Extract, ShrinkingFile,
                         ::testing::Values(TShrinkCase{0, 0, 0}, TShrinkCase{0x2c00, 6, 0},
                                           TShrinkCase{0x10000, 6, 6}));

} // namespace
} // namespace kw
