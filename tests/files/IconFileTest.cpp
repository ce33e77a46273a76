/*
 * Checks the byte layout of icon records and bitmap files, and the rules for saving either of them
 * into a folder. The layout tests turn an icon into bytes in memory, look at fixed offsets, then
 * read the bytes back and compare pixels, so the writer is tested against written-out numbers as
 * well as against the reader. Damaged records are made by patching a good one in place. The save
 * tests work in a temporary folder and list it afterwards, which shows stray files as well as
 * missing ones. Problems reach the caller in two ways: a file that cannot be created throws, while
 * an error in writing its contents comes back in the outcome.
 */
#include "files/IconFile.h"

#include "IconSamples.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kw {
namespace {

using test::BlackWhiteIcon;
using test::ManyColourIcon;
using test::VgaIcon;

// Puts four bytes together, lowest first. There is no bounds check, so a test has to assert the
// size of the buffer before it looks at offsets.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift; a byte of 0x80 or more moved up 24 places would not
    // fit a signed int.
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Overwrites four bytes in place, lowest first, and never grows the buffer: at + 4 must not pass
// its end.
void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gives the whole record as stored: the 22-byte head, then the image. Offsets in the tests below
// count from the start of that head.
std::vector<uint8_t> ImageBytes(const TIcon& icon) {
    TMemoryStream stream;
    WriteIconImage(stream, icon);
    return stream.Bytes();
}

// Reads one record from position 0. Exceptions are let through, as the damage tests expect them
// here.
TIcon ReadBack(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    return ReadIconImage(stream);
}

// Same RGB where the mask is 0, same mask everywhere.
void ExpectSamePixels(const TIcon& expected, const TIcon& actual) {
    // A failed ASSERT leaves only this helper, not the calling test. The two size checks come
    // first so that the loops never ask the actual icon for a pixel it does not have.
    ASSERT_EQ(actual.Color.Width(), expected.Color.Width());
    ASSERT_EQ(actual.Color.Height(), expected.Color.Height());
    for (int y = 0; y < expected.Color.Height(); ++y)
        for (int x = 0; x < expected.Color.Width(); ++x) {
            ASSERT_EQ(actual.Mask.Bit(x, y), expected.Mask.Bit(x, y)) << x << "," << y;
            // Colour is compared at each pixel, whatever the mask bit there.
            ASSERT_EQ(actual.Color.GetPixel(x, y), expected.Color.GetPixel(x, y)) << x << "," << y;
            // The icon read back must be fully opaque, so this helper does not suit icons that
            // carry alpha.
            ASSERT_EQ(PixelAlpha(actual.Color.Pixel32(x, y)), 255);
        }
}

// Make builds a fresh 32 × 32 icon, Depth is the bit count it must be written at, and Size is the
// length of the whole record, head included.
struct DepthCase {
    const char* Name;
    std::function<TIcon()> Make;
    int Depth;
    size_t Size;
};

// The sizes add up as head 22, info header 40, colour table, colour rows, and 128 for the mask. At
// 1 bit: 22 + 40 + 8 + 128 + 128 = 326. At 4 bits: 22 + 40 + 64 + 512 + 128 = 766. At 24 bits
// there is no table: 22 + 40 + 3072 + 128 = 3262.
const DepthCase DepthCases[] = {
    {"black and white", [] { return BlackWhiteIcon(32, 32); }, 1, 326},
    {"sixteen colours", [] { return VgaIcon(32, 32); }, 4, 766},
    {"many colours", [] { return ManyColourIcon(32, 32); }, 24, 3262},
};

TEST(IconImage, A32x32IconHasTheBytesOfItsDepth) {
    for (const auto& c : DepthCases) {
        SCOPED_TRACE(c.Name);
        const TIcon icon = c.Make();
        const auto b = ImageBytes(icon);
        ASSERT_EQ(b.size(), c.Size);
        EXPECT_EQ(IconImageSize(icon), static_cast<int64_t>(c.Size));
        const auto depth = static_cast<uint8_t>(c.Depth);
        // Head: reserved, type 1, one image; the entry: colour count (2^bits up to 4 bits, else 0),
        // reserved, one plane, the bit count.
        const auto colours = static_cast<uint8_t>(c.Depth < 8 ? 1 << c.Depth : 0);
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 14),
                  (std::vector<uint8_t>{0, 0, 1, 0, 1, 0, 32, 32, colours, 0, 1, 0, depth, 0}));
        // The entry's image size leaves out the 22 bytes of the head: 304, 744 or 3240.
        EXPECT_EQ(U32At(b, 14), c.Size - 22);
        EXPECT_EQ(U32At(b, 18), 22u);
        // The colour image's info header, its height doubled.
        const uint32_t pixels = 4 * static_cast<uint32_t>(BytesPerScanline(32, c.Depth, 32)) * 8;
        EXPECT_EQ(U32At(b, 22), 40u);
        EXPECT_EQ(U32At(b, 26), 32u);
        EXPECT_EQ(U32At(b, 30), 64u);
        EXPECT_EQ(U16At(b, 34), 1);
        EXPECT_EQ(U16At(b, 36), c.Depth);
        EXPECT_EQ(U32At(b, 38), 0u);
        // Only the colour rows are counted here, 128, 512 or 3072 bytes; the 128 bytes of mask
        // rows are left out.
        EXPECT_EQ(U32At(b, 42), pixels);
        for (size_t at = 46; at < 62; at += 4)
            EXPECT_EQ(U32At(b, at), 0u);
        // The colour table: black and white, the VGA palette, or none.
        if (c.Depth == 1) {
            EXPECT_EQ(U32At(b, 62), 0x00000000u);
            EXPECT_EQ(U32At(b, 66), 0x00FFFFFFu);
        } else if (c.Depth == 4) {
            EXPECT_EQ(U32At(b, 62 + 4 * 9), 0x00FF0000u);  // red, as blue-green-red-0
            EXPECT_EQ(U32At(b, 62 + 4 * 12), 0x000000FFu); // blue
            // A grey has three equal channels and cannot show a swapped order; the red and blue
            // entries above do that.
            EXPECT_EQ(U32At(b, 62 + 4 * 7), 0x00C0C0C0u);
        }
    }
}

TEST(IconImage, RowsArePaddedToFourBytes) {
    struct Case {
        int Side;
        size_t Size;
    };
    // 16 × 16: rows of 48 bytes, no padding; 15 × 15: 45 bytes and 3 of padding; mask rows of 4 bytes.
    for (const Case c : {Case{16, 22 + 40 + 48 * 16 + 4 * 16}, Case{15, 22 + 40 + 48 * 15 + 4 * 15}}) {
        SCOPED_TRACE(c.Side);
        const TIcon icon = ManyColourIcon(c.Side, c.Side);
        const auto b = ImageBytes(icon);
        ASSERT_EQ(b.size(), c.Size);
        for (int row = 0; row < c.Side; ++row) {
            // Both sides have the same stride: 15 pixels take 45 bytes, rounded up to 48, and 16
            // pixels take exactly 48.
            const size_t at = 62 + 48 * static_cast<size_t>(row);
            // Bottom row first.
            const TColor first = icon.Color.GetPixel(0, c.Side - 1 - row);
            // A pixel is stored blue, green, red, the reverse of the order in the colour's name.
            EXPECT_EQ(b[at], GetBValue(first));
            EXPECT_EQ(b[at + 1], GetGValue(first));
            EXPECT_EQ(b[at + 2], GetRValue(first));
            // At side 16 this loop does not run, since 16 × 3 is already 48; at side 15 it checks
            // bytes 45 to 47.
            for (size_t pad = static_cast<size_t>(c.Side) * 3; pad < 48; ++pad)
                EXPECT_EQ(b[at + pad], 0);
        }
        // The mask follows the last colour row directly: at 62 + 768 = 830 for side 16, and at 62
        // + 720 = 782 for side 15.
        const size_t mask = 62 + 48 * static_cast<size_t>(c.Side);
        // Mask rows are bottom-up too, so the first one stored is the icon's last.
        EXPECT_EQ(b[mask], icon.Mask.Row(c.Side - 1)[0]);
        // Fifteen or sixteen mask bits fill two bytes; the other two only pad the row to four.
        EXPECT_EQ(b[mask + 2], 0);
        EXPECT_EQ(b[mask + 3], 0);
    }
}

TEST(IconImage, ReadsBackWhatItWroteAtEveryDepth) {
    for (const auto& c : DepthCases) {
        SCOPED_TRACE(c.Name);
        const TIcon icon = c.Make();
        const auto bytes = ImageBytes(icon);
        TMemoryStream stream(bytes);
        const TIcon back = ReadIconImage(stream);
        // The reader has to stop exactly at the end of the record, where another record could
        // begin.
        EXPECT_EQ(stream.Position(), bytes.size());
        ExpectSamePixels(icon, back);
    }
}

// A record's colour table is read as the writer lays it out, 2^bpp entries (none at 24 bits), so a
// biClrUsed written by some other tool moves neither the palette nor the rows.
TEST(IconImage, TheColourTableIsFullWhateverColoursUsedSays) {
    for (const auto& c : DepthCases)
        for (uint32_t used : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.Name) + ", biClrUsed " + std::to_string(used));
            const TIcon icon = c.Make();
            auto bytes = ImageBytes(icon);
            // The field lies 32 bytes into the info header. A reader that obeyed a value of 1 at 4
            // bits would expect one table entry instead of sixteen and start the rows 60 bytes too
            // early.
            SetU32(bytes, 22 + 32, used);
            ExpectSamePixels(icon, ReadBack(bytes));
        }
}

TEST(IconImage, FourBitsTakeTheNearestVgaColour) {
    struct Case {
        TColor In;
        TColor Out;
    };
    // Each input lies close to one palette colour. RGB(120, 130, 125) is off by 8, 2 and 3 from
    // the 128 grey, but by 72, 62 and 67 from the 192 grey, so it must become the darker one.
    const Case cases[] = {
        {RGB(250, 10, 10), RGB(255, 0, 0)},       {RGB(120, 130, 125), RGB(128, 128, 128)},
        {RGB(200, 190, 195), RGB(192, 192, 192)}, {RGB(10, 0, 140), RGB(0, 0, 128)},
        {RGB(20, 240, 250), RGB(0, 255, 255)},    {RGB(140, 0, 120), RGB(128, 0, 128)},
    };
    TIcon icon = test::SolidIcon(32, 32, clBlack);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            icon.Color.SetPixel(x, y, cases[static_cast<size_t>(x + y) % std::size(cases)].In);
    // Six different colours are too many for 1 bit and fit in 4. If the icon were stored at 24
    // bits, its colours would come back unchanged and nothing would be matched to the palette.
    ASSERT_EQ(ColorDepth(icon.Color), 4);
    const TIcon back = ReadBack(ImageBytes(icon));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(back.Color.GetPixel(x, y), cases[static_cast<size_t>(x + y) % std::size(cases)].Out);
}

TEST(IconImage, ComesBackAtItsStoredSize) {
    // Neither size is 32 × 32, so a reader that brought icons to that one size would fail the size
    // checks.
    for (const TIcon& icon : {ManyColourIcon(48, 48), VgaIcon(16, 16)}) {
        SCOPED_TRACE(icon.Width());
        const TIcon back = ReadBack(ImageBytes(icon));
        EXPECT_EQ(back.Mask.BitsPerPixel(), 1);
        ExpectSamePixels(icon, back);
    }
}

TEST(IconImage, AnImageAfterAGapIsFoundByItsOffset) {
    const TIcon icon = VgaIcon(32, 32);
    auto bytes = ImageBytes(icon);
    // Eight filler bytes go between head and image, which moves the image from 22 to 30; the
    // entry's offset is then set to match.
    bytes.insert(bytes.begin() + 22, 8, 0xEE);
    SetU32(bytes, 18, 30);
    bytes.push_back(0x77); // the start of whatever follows
    TMemoryStream stream(bytes);
    ExpectSamePixels(icon, ReadIconImage(stream));
    // Only the final extra byte is left unread: the reader passes over the gap and stops after the
    // image.
    EXPECT_EQ(stream.Position(), bytes.size() - 1);
}

TEST(IconImage, ADamagedRecordIsRefused) {
    // A good 16-colour 32 × 32 record: image size 744 at offset 22, info header at 22.
    const auto good = ImageBytes(VgaIcon(32, 32));
    // Damage edits the copy it is given, and may shorten or empty it.
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    // Fields patched: image size at 14, image offset at 18, header size at 22, width at 26,
    // doubled height at 30, bit count at 36, compression at 38. The true image size is 40 + 64 +
    // 512 + 128 = 744, so 745 runs one byte past the end and 743 cuts the last mask row short. An
    // offset of 0xFFFFFFFF plus 744 wraps to 743 in 32 bits, which would look like a place inside
    // the record.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"shorter than the head", [](auto& b) { b.resize(21); }},
        {"image cut short", [](auto& b) { b.resize(b.size() - 1); }},
        {"size past the end", [](auto& b) { SetU32(b, 14, 745); }},
        {"size of 4 GiB", [](auto& b) { SetU32(b, 14, 0xFFFFFFFFu); }},
        {"offset past the end", [](auto& b) { SetU32(b, 18, 0x7FFFFFF0u); }},
        {"offset and size wrapping", [](auto& b) { SetU32(b, 18, 0xFFFFFFFFu); }},
        {"offset inside the head", [](auto& b) { SetU32(b, 18, 6); }},
        {"offset 0", [](auto& b) { SetU32(b, 18, 0); }},
        {"size smaller than an info header", [](auto& b) { SetU32(b, 14, 39); }},
        {"pixels beyond the image size", [](auto& b) { SetU32(b, 14, 743); }},
        {"core header of 12 bytes", [](auto& b) { SetU32(b, 22, 12); }},
        {"V5 header of 124 bytes", [](auto& b) { SetU32(b, 22, 124); }},
        {"width 0", [](auto& b) { SetU32(b, 26, 0); }},
        {"width 257", [](auto& b) { SetU32(b, 26, 257); }},
        {"negative width", [](auto& b) { SetU32(b, 26, 0xFFFFFFE0u); }},
        {"height 0", [](auto& b) { SetU32(b, 30, 0); }},
        {"height 1 halves to 0", [](auto& b) { SetU32(b, 30, 1); }},
        {"height 513", [](auto& b) { SetU32(b, 30, 513); }},
        {"height of 2^31", [](auto& b) { SetU32(b, 30, 0x80000000u); }},
        {"negative height", [](auto& b) { SetU32(b, 30, 0xFFFFFFC0u); }},
        {"bit count 0", [](auto& b) { b[36] = 0; }},
        {"bit count 2", [](auto& b) { b[36] = 2; }},
        {"bit count 16", [](auto& b) { b[36] = 16; }},
        {"bit count 64", [](auto& b) { b[36] = 64; }},
        {"run-length compressed", [](auto& b) { SetU32(b, 38, 2); }},
        {"bit fields", [](auto& b) { SetU32(b, 38, 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from its own copy, so one damage never adds to another.
        auto bytes = good;
        c.Damage(bytes);
        // The type matters as well: even an empty or cut-off record must end in EInvalidImage, not
        // in an error of the stream.
        EXPECT_THROW(ReadBack(bytes), EInvalidImage);
    }
    // Shows that the undamaged record is readable, so the refusals above come from the damage
    // alone.
    EXPECT_NO_THROW(ReadBack(good));
}

TEST(IconImage, EightAnd32BitImagesAreRead) {
    // A 2 × 2 image, rows bottom-up: 8 bits with a palette of 256, and 32 bits with and without alpha.
    auto make = [](int bits, std::vector<uint8_t> colorRows, size_t palette) {
        // Head and info header start as 62 zero bytes; what is not set below, such as the
        // compression, stays 0.
        std::vector<uint8_t> b(22 + 40);
        b[2] = 1;
        b[4] = 1;
        b[6] = 2;
        b[7] = 2;
        SetU32(b, 18, 22);
        SetU32(b, 22, 40);
        SetU32(b, 26, 2);
        // Twice the real height of 2, because the field covers the colour rows and the mask rows
        // together.
        SetU32(b, 30, 4);
        b[34] = 1;
        b[36] = static_cast<uint8_t>(bits);
        // Blue rises and red falls with the index, so a pixel's colour tells which entry it came
        // from: entry 9 is blue 9, red 246. With a palette of 0 no table is written.
        for (size_t i = 0; i < palette; ++i) {
            b.push_back(static_cast<uint8_t>(i)); // blue
            b.push_back(0);
            b.push_back(static_cast<uint8_t>(255 - i)); // red
            b.push_back(0);
        }
        // The rows must come already padded to four bytes: at 8 bits, two indices and two zeros
        // for each row.
        b.insert(b.end(), colorRows.begin(), colorRows.end());
        // Mask rows: the bottom row's right pixel transparent.
        for (uint8_t m : {0x40, 0, 0, 0, 0x00, 0, 0, 0})
            b.push_back(m);
        // Set last, when the length is known: 40 + 1024 + 8 + 8 = 1080 at 8 bits, 40 + 16 + 8 = 64
        // at 32 bits.
        SetU32(b, 14, static_cast<uint32_t>(b.size() - 22));
        return b;
    };
    const TIcon eight = ReadBack(make(8, {7, 9, 0, 0, 1, 2, 0, 0}, 256));
    // Top-left is the bottom-up second row's first pixel, palette index 1.
    EXPECT_EQ(eight.Color.GetPixel(0, 0), RGB(254, 0, 1));
    // The bottom-right pixel is the second index of the first stored row, 9.
    EXPECT_EQ(eight.Color.GetPixel(1, 1), RGB(255 - 9, 0, 9));
    EXPECT_TRUE(eight.Mask.Bit(1, 1));
    EXPECT_FALSE(eight.Mask.Bit(0, 1));

    // The fourth byte of each pixel is 0 here, which is taken as no alpha at all; the pixels come
    // back opaque, not invisible.
    const TIcon opaque = ReadBack(make(32, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}, 0));
    EXPECT_EQ(opaque.Color.Pixel32(0, 0), 0xFF090807u);
    // One fourth byte that is not 0 makes the channel count as alpha, and the zeros beside it then
    // stay 0.
    const TIcon alpha = ReadBack(make(32, {1, 2, 3, 0x80, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}, 0));
    EXPECT_EQ(alpha.Color.Pixel32(0, 1), 0x80030201u);
    EXPECT_EQ(alpha.Color.Pixel32(0, 0), 0x00090807u);
}

TEST(IconImage, AnIconWithAlphaIsWrittenAt32BitsWithAMaskFromAlpha) {
    TIcon icon = ManyColourIcon(32, 32);
    // The alpha x * 8 + y wraps at 256, so it is 0 at (0, 0) and again at (31, 8), (30, 16) and
    // (29, 24). The mask therefore has set bits to check away from the corner too.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            icon.Color.SetPixel(x, y, icon.Color.GetPixel(x, y), static_cast<uint8_t>((x * 8 + y) % 256));
    icon.Mask.SetBit(5, 5, false); // where alpha is 0 the written mask is 1 whatever the icon's says
    const auto b = ImageBytes(icon);
    // The mask rows are still written beside the alpha: 62 + 4096 + 128 = 4286 bytes.
    ASSERT_EQ(b.size(), 22u + 40 + 32 * 32 * 4 + 128);
    EXPECT_EQ(IconImageSize(icon), static_cast<int64_t>(b.size()));
    // The entry: no colour count above 8 bits, one plane, 32 bits; the info header at 32 bits.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 14),
              (std::vector<uint8_t>{32, 32, 0, 0, 1, 0, 32, 0}));
    EXPECT_EQ(U16At(b, 36), 32);
    EXPECT_EQ(U32At(b, 42), 32u * 32 * 4);
    // The bottom row first, blue, green, red, alpha.
    EXPECT_EQ(U32At(b, 62), icon.Color.Pixel32(0, 31));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Mask rows start after the 4096 bytes of colour and run bottom-up, so y = 31 is the
            // first of them.
            const size_t row = 62 + 4096 + 4 * static_cast<size_t>(31 - y);
            // The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1.
            const bool bit = (b[row + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(bit, PixelAlpha(icon.Color.Pixel32(x, y)) == 0) << x << "," << y;
        }
    const TIcon back = ReadBack(b);
    // Compares the whole colour plane, alpha included; ExpectSamePixels would insist on an alpha
    // of 255.
    EXPECT_EQ(back.Color, icon.Color);
}

// The depth every view shows (WrittenDepth) is the bit count the icon image holds, in its entry and its
// header, for sources of every depth: icotool's 1, 4, 8, 24 and 32-bit icons of the extraction
// fixtures, read as a collection record is (a black-and-white image keeps its colour plane). 8 bits
// are never written: the 8-bit source, of more than 16 colours, is written at 24.
TEST(IconImage, TheDepthShownIsTheDepthWritten) {
    // Depth is the bit count expected in the written record, which is not always that of the
    // source file: depth8.ico is expected at 24.
    struct TCase {
        const char* File;
        int Depth;
    };
    for (const TCase& c : {TCase{"depth1.ico", 1}, TCase{"depth4.ico", 4}, TCase{"depth8.ico", 24},
                           TCase{"depth24.ico", 24}, TCase{"depth32.ico", 32}}) {
        SCOPED_TRACE(c.File);
        const auto ico = test::ReadFileBytes(test::FixturePath(std::string("extract/ico/") + c.File));
        ASSERT_EQ(U16At(ico, 4), 1) << "one image";
        // With a single image its entry starts at 6, and the entry's offset field, 12 bytes in, is
        // at 18.
        const uint32_t offset = U32At(ico, 18);
        const TIcon icon = DIBToPlanes(ByteView(ico.data() + offset, ico.size() - offset));
        EXPECT_EQ(WrittenDepth(icon), c.Depth);
        const auto b = ImageBytes(icon);
        // The bit count is stored twice, at 12 in the entry and at 36 in the info header, and the
        // two must agree.
        EXPECT_EQ(U16At(b, 12), c.Depth) << "entry";
        EXPECT_EQ(U16At(b, 22 + 14), c.Depth) << "info header";
        EXPECT_EQ(IconImageSize(icon), static_cast<int64_t>(b.size()));
        // Read back, it is shown at the depth it was written with.
        EXPECT_EQ(WrittenDepth(ReadBack(b)), c.Depth);
    }
}

TEST(IconImage, TheWriterRefusesWhatIsNoIcon) {
    TMemoryStream stream;
    // An icon with neither plane gives EGraphicError; one with a mask but no colour plane, below,
    // gives EInvalidImage.
    EXPECT_THROW(WriteIconImage(stream, TIcon{}), EGraphicError);
    EXPECT_THROW(IconImageSize(TIcon{}), EGraphicError);
    TIcon monochrome;
    monochrome.Mask = TBitmap(32, 32, 1);
    EXPECT_THROW(WriteIconImage(stream, monochrome), EInvalidImage);
    // Asking for the size fails just as writing does, so no size is given for an icon that cannot
    // be written.
    EXPECT_THROW(IconImageSize(monochrome), EInvalidImage);
    // The refusals come before the first byte, so the stream is not left with half a head.
    EXPECT_EQ(stream.Size(), 0u);
}

TEST(IconImage, AWriteErrorReachesTheCallerWithTheBytesThatFitted) {
    // The stream takes 100 bytes and fails on what comes after them.
    TFailingStream device(100);
    EXPECT_THROW(WriteIconImage(device, VgaIcon(32, 32)), EFileError);
    const auto full = ImageBytes(VgaIcon(32, 32));
    // The first 100 bytes are the head, the info header and 38 bytes of the colour table, equal to
    // those of a full write: the record goes out front to back.
    EXPECT_EQ(device.Bytes(), std::vector<uint8_t>(full.begin(), full.begin() + 100));
}

TEST(InfoHeader, RequestsChooseTheBitCount) {
    const TBitmap plane = VgaIcon(15, 7).Color;
    struct Case {
        int Request;
        int Bits;
        int64_t HeaderSize;
    };
    // A request of 0 gives the 4 bits of the sixteen-colour plane itself; 2, 16 and 256 name a
    // number of colours, and 5 gets 32 bits. The header size is 40 plus four bytes for each table
    // entry: 40 + 4 * 256 = 1064 at 8 bits, and 40 alone at 32.
    for (const Case c :
         {Case{0, 4, 104}, Case{2, 1, 48}, Case{16, 4, 104}, Case{256, 8, 1064}, Case{5, 32, 40}}) {
        SCOPED_TRACE(c.Request);
        const TBitmapInfoHeader h = FillInfoHeader(plane, c.Request);
        EXPECT_EQ(h.Size, 40u);
        EXPECT_EQ(h.Width, 15);
        EXPECT_EQ(h.Height, 7);
        EXPECT_EQ(h.Planes, 1);
        EXPECT_EQ(h.BitCount, c.Bits);
        // Fifteen pixels at 4 bits are 60 bits, padded to 8 bytes, so seven rows take 56.
        EXPECT_EQ(h.SizeImage, static_cast<uint32_t>(BytesPerScanline(15, c.Bits, 32) * 7));
        const TDIBSizes s = DIBSizes(plane, c.Request);
        EXPECT_EQ(s.HeaderSize, c.HeaderSize);
        EXPECT_EQ(s.PixelSize, h.SizeImage);
    }
    EXPECT_THROW(FillInfoHeader(TBitmap{}, 0), EInvalidImage);
}

TEST(BitmapFile, A32x32BitmapIs3126BytesOfRowsBottomUp) {
    TBitmap bitmap = ManyColourIcon(32, 32).Color;
    TMemoryStream stream;
    WriteBitmapFile(stream, bitmap);
    const auto& b = stream.Bytes();
    // 14 bytes of file header, 40 of info header and 32 rows of 96 bytes: 54 + 3072 = 3126.
    ASSERT_EQ(b.size(), 3126u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32At(b, 2), 3126u);
    EXPECT_EQ(U32At(b, 6), 0u);
    EXPECT_EQ(U32At(b, 10), 54u);
    EXPECT_EQ(U32At(b, 14), 40u);
    EXPECT_EQ(U32At(b, 18), 32u);
    // The height is the plain 32, not doubled as in an icon record, since no mask follows.
    EXPECT_EQ(U32At(b, 22), 32u);
    EXPECT_EQ(U16At(b, 26), 1);
    EXPECT_EQ(U16At(b, 28), 24);
    EXPECT_EQ(U32At(b, 30), 0u);
    EXPECT_EQ(U32At(b, 34), 3072u);
    for (size_t at = 38; at < 54; at += 4)
        EXPECT_EQ(U32At(b, at), 0u);
    for (int row = 0; row < 32; ++row)
        for (int x = 0; x < 32; ++x) {
            const TColor c = bitmap.GetPixel(x, 31 - row);
            // Rows of 96 bytes already end on a multiple of four, so there is no padding to step
            // over.
            const size_t at = 54 + 96 * static_cast<size_t>(row) + 3 * static_cast<size_t>(x);
            ASSERT_EQ(RGB(b[at + 2], b[at + 1], b[at]), c);
        }
}

TEST(BitmapFile, ShortRowsArePaddedWithZeros) {
    TMemoryStream stream;
    // White fills every colour byte with 0xFF, so the one padding byte, which must be 0, stands
    // out. Five pixels take 15 bytes, padded to 16.
    WriteBitmapFile(stream, test::SolidPlane(5, 2, clWhite));
    const auto& b = stream.Bytes();
    ASSERT_EQ(b.size(), 54u + 2 * 16);
    for (size_t row = 0; row < 2; ++row) {
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(b[54 + 16 * row + i], 0xFF);
        EXPECT_EQ(b[54 + 16 * row + 15], 0);
    }
}

// An empty folder adds no separator, which keeps the name relative, and a folder that already ends
// in one gets no second.
TEST(JoinFileName, AddsOneSeparator) {
    struct Case {
        const char* Folder;
        const char* Name;
        const char* Path;
    };
    for (const Case c : {Case{"", "a.ico", "a.ico"}, Case{"/out", "a.ico", "/out/a.ico"},
                         Case{"/out/", "a.ico", "/out/a.ico"}, Case{"/", "a.ico", "/a.ico"},
                         // "\" is a character of a folder's name here, not a separator.
                         Case{"/out\\", "a.ico", "/out\\/a.ico"}})
        EXPECT_EQ(JoinFileName(c.Folder, c.Name), c.Path) << c.Folder;
}

// Gives folders as well as files, at any depth, with paths relative to the folder.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(e.path(), folder).string());
    // Directory iteration has no fixed order, so the names are sorted to be compared with a
    // written-out list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveIconFile, WritesTheIconOrTheBitmapUnderItsCaption) {
    test::TempDir dir;
    const TIcon icon = VgaIcon(32, 32);
    EXPECT_TRUE(SaveIconFile(icon, "Icon 01", 32, 32, dir.Path().string(), sfIcon, clWhite).Written);
    EXPECT_EQ(test::ReadFileBytes(dir / "Icon 01.ico"), ImageBytes(icon));

    // The bitmap is the icon drawn over the background.
    const TColor background = RGB(1, 2, 3);
    EXPECT_TRUE(
        SaveIconFile(icon, "Icon 01", 32, 32, dir.Path().string() + "/", sfBitmap, background).Written);
    TBitmap drawn(32, 32, 32);
    // The expected file is built from the same drawing and writing steps; the pixel check further
    // down compares with the icon itself.
    DrawIconOnBitmap(drawn, icon.Color, icon.Mask, 32, 32, background);
    TMemoryStream expected;
    WriteBitmapFile(expected, drawn);
    const auto bmp = test::ReadFileBytes(dir / "Icon 01.bmp");
    EXPECT_EQ(bmp, expected.Bytes());
    ASSERT_EQ(bmp.size(), 3126u);
    // The first row of the file is the icon's bottom row: the background where the mask is 1.
    for (int x = 0; x < 32; ++x) {
        const size_t at = 54 + 3 * static_cast<size_t>(x);
        EXPECT_EQ(RGB(bmp[at + 2], bmp[at + 1], bmp[at]),
                  icon.Mask.Bit(x, 31) ? background : icon.Color.GetPixel(x, 31));
    }

    // An existing file is replaced; another format writes nothing.
    EXPECT_TRUE(
        SaveIconFile(BlackWhiteIcon(32, 32), "Icon 01", 32, 32, dir.Path().string(), sfIcon, 0).Written);
    // The file held 766 bytes before. Exactly 326 shows that no tail of the longer icon is left.
    EXPECT_EQ(test::ReadFileBytes(dir / "Icon 01.ico").size(), 326u);
    // A format that is neither sfIcon nor sfBitmap is reported through Written and does not throw.
    EXPECT_FALSE(SaveIconFile(icon, "other", 32, 32, dir.Path().string(), 2, 0).Written);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"Icon 01.bmp", "Icon 01.ico"}));
}

TEST(SaveIconFile, ACaptionThatIsNoFileNameFailsLikeARefusedName) {
    test::TempDir dir;
    // The target is a subfolder, so that a caption such as "../escape" would land in the temporary
    // folder, where the listing shows it.
    std::filesystem::create_directory(dir.Path() / "out");
    // This folder exists so that "sub/inner" is refused for its separator and not because the path
    // leads nowhere.
    std::filesystem::create_directory(dir.Path() / "out" / "sub");
    const std::string out = (dir.Path() / "out").string();
    const std::string refused[] = {
        "../escape", "sub/inner", "/tmp/absolute", ".", "..", std::string("a\0b", 3), std::string("\0", 1)};
    // Captions with a zero byte are built with an explicit length, as a plain literal would end at
    // that byte and test a shorter name.
    for (const auto& caption : refused) {
        for (int format : {sfIcon, sfBitmap}) {
            SCOPED_TRACE(caption + " " + std::to_string(format));
            EXPECT_THROW(SaveIconFile(VgaIcon(32, 32), caption, 32, 32, out, format, 0), EFileError);
        }
    }
    // Nothing was written anywhere, neither in the folder nor beside it.
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"out", "out/sub"}));
}

TEST(SaveIconFile, OnlyARegularFileInTheFolderIsWritten) {
    test::TempDir dir;
    const std::string outside = dir / "outside.ico";
    test::WriteFileBytes(outside, {1, 2, 3});
    std::filesystem::create_directory(dir.Path() / "out");
    // The link lies inside the folder but leads out of it; following it would overwrite the file
    // outside.
    std::filesystem::create_symlink(outside, dir.Path() / "out" / "link.ico");
    // Opening a FIFO for writing normally blocks until someone reads from it, so a save that just
    // opened the name would hang here.
    ASSERT_EQ(::mkfifo((dir.Path() / "out" / "pipe.ico").c_str(), 0600), 0);
    const std::string out = (dir.Path() / "out").string();
    EXPECT_THROW(SaveIconFile(VgaIcon(32, 32), "link", 32, 32, out, sfIcon, 0), EFileError);
    EXPECT_EQ(test::ReadFileBytes(outside), (std::vector<uint8_t>{1, 2, 3}));
    // A FIFO without a reader is refused at once, never waited on.
    EXPECT_THROW(SaveIconFile(VgaIcon(32, 32), "pipe", 32, 32, out, sfIcon, 0), EFileError);
    // A folder that is not there cannot hold the file.
    EXPECT_THROW(SaveIconFile(VgaIcon(32, 32), "x", 32, 32, dir / "missing", sfIcon, 0), EFileError);
}

TEST(SaveIconFile, AFolderHeldOpenIsWrittenWhereverItsPathLeads) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "elsewhere");
    // The folder is opened before its path is changed; from then on the handle decides where files
    // go, not the path.
    const TDirectory folder(dir / "out");
    const TCreateFile create = CreateSavedFileIn(folder);
    EXPECT_TRUE(SaveIconFile(VgaIcon(32, 32), "a", 32, 32, dir / "out", sfIcon, 0, create).Written);
    // The opened folder moves to "kept", and a link to "elsewhere" takes over its old path.
    std::filesystem::rename(dir / "out", dir / "kept");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "out");
    // The path passed is the same as before but now leads to "elsewhere"; the file must still
    // arrive in the folder held open.
    EXPECT_TRUE(SaveIconFile(VgaIcon(32, 32), "b", 32, 32, dir / "out", sfBitmap, 0, create).Written);
    EXPECT_EQ(Listing(dir / "kept"), (std::vector<std::string>{"a.ico", "b.bmp"}));
    EXPECT_TRUE(Listing(dir / "elsewhere").empty());
}

// Lends a stream the test keeps, so that it can be looked at after the save has closed "its" file.
struct TLentStream : TStream {
    // Only a reference: the lent stream has to outlive this wrapper, whose destruction leaves it
    // untouched.
    TStream& Inner;
    explicit TLentStream(TStream& inner) : Inner(inner) {}
    size_t Read(void* b, size_t n) override { return Inner.Read(b, n); }
    void Write(const void* b, size_t n) override { Inner.Write(b, n); }
    uint64_t Position() const override { return Inner.Position(); }
    void Seek(uint64_t p) override { Inner.Seek(p); }
    uint64_t Size() const override { return Inner.Size(); }
};

TEST(SaveIconFile, AnErrorInTheContentsIsCaughtAndTheFileKeepsWhatWasWritten) {
    for (int format : {sfIcon, sfBitmap}) {
        SCOPED_TRACE(format);
        TFailingStream device(100);
        std::string createdPath;
        // Stands in for the creation of the file: it notes the path the save asks for and hands
        // over a wrapper, so no "/folder" is needed on disk.
        auto create = [&](const std::string& path) -> std::unique_ptr<TStream> {
            createdPath = path;
            return std::make_unique<TLentStream>(device);
        };
        const TSaveOutcome outcome =
            SaveIconFile(VgaIcon(32, 32), "cap", 32, 32, "/folder", format, 0, create);
        EXPECT_FALSE(outcome.Written);
        // An ASSERT, because the next line takes the value out of the optional.
        ASSERT_TRUE(outcome.Problem);
        EXPECT_EQ(ProblemReason(*outcome.Problem), "No space left on device");
        EXPECT_EQ(createdPath, format == sfIcon ? "/folder/cap.ico" : "/folder/cap.bmp");
        // What was written before the error stays in the stream; with a creator of the caller's
        // own, the save does not take it back.
        EXPECT_EQ(device.Bytes().size(), 100u);
    }

    // No icon at all: the save returns normally, and the file it began is not left behind.
    test::TempDir dir;
    const TSaveOutcome none = SaveIconFile(TIcon{}, "none", 32, 32, dir.Path().string(), sfIcon, 0);
    EXPECT_FALSE(none.Written);
    ASSERT_TRUE(none.Problem);
    // The message is the full path, a colon and the reason.
    EXPECT_EQ(ProblemMessage(*none.Problem), dir / "none.ico" + ": Graphic error");
    EXPECT_TRUE(Listing(dir.Path()).empty());
}

TEST(SaveIconFile, AFailedWriteLeavesTheOldFileWhole) {
    test::TempDir dir;
    const std::vector<uint8_t> old(700, 0x5A);
    test::WriteFileBytes(dir / "big.ico", old);
    // The limit lies between old and new: the 700 bytes fit, while the 48 × 48 icon needs 22 + 40
    // + 64 + 1152 + 384 = 1662 and the bitmap 54 + 144 * 48 = 6966.
    test::FileSizeLimit limit(1000);
    for (int format : {sfIcon, sfBitmap}) {
        SCOPED_TRACE(format);
        const TSaveOutcome outcome =
            SaveIconFile(VgaIcon(48, 48), "big", 48, 48, dir.Path().string(), format, 0);
        EXPECT_FALSE(outcome.Written);
        ASSERT_TRUE(outcome.Problem);
        EXPECT_EQ(ProblemReason(*outcome.Problem), "File too large");
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "big.ico"), old);
    // Neither a "big.bmp" nor a partly written file under another name may be left.
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"big.ico"});
}

TEST(SaveIconFile, AHardLinkOfTheNameIsReplacedAndWhatItSharedStays) {
    test::TempDir dir;
    const std::vector<uint8_t> victim{1, 2, 3};
    test::WriteFileBytes(dir / "victim", victim);
    std::filesystem::create_directory(dir / "out");
    // Both names now stand for one file, so writing into it in place would change "victim" as
    // well.
    std::filesystem::create_hard_link(dir / "victim", dir / "out/notepad0.ico");
    EXPECT_TRUE(SaveIconFile(VgaIcon(32, 32), "notepad0", 32, 32, dir / "out", sfIcon, 0).Written);
    EXPECT_EQ(test::ReadFileBytes(dir / "victim"), victim);
    EXPECT_EQ(test::ReadFileBytes(dir / "out/notepad0.ico"), ImageBytes(VgaIcon(32, 32)));
    // A count of 1 shows that the name in "out" now belongs to a new file and no longer shares the
    // old one.
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "victim"), 1u);
}

// The limit is in bytes and covers stem and tail together. Only the stem gives way, so an
// extension or a number such as " (2)" survives: with a tail of 8 bytes and a limit of 255, 247
// bytes are left for the stem.
TEST(FileNames, FitKeepsTheTailAndCutsBetweenCharacters) {
    const std::string cyrillic = "\xd0\x98"; // two bytes
    const std::string euro = "\xe2\x82\xac"; // three
    // Traced for "ab", a two-byte letter and "c" with ".png": a limit of 7 leaves 3 bytes, which
    // would split the letter, so the stem falls back to "ab"; a limit of 8 leaves 4 and the letter
    // stays. For the run of 0x80 bytes the cut does not fall back to "a": all 4 bytes left are
    // used.
    const struct {
        std::string Stem;
        std::string Tail;
        size_t Limit;
        std::string Expected;
    } cases[] = {
        {"setup0", ".png", 255, "setup0.png"},
        {std::string(251, 'n'), ".png", 255, std::string(251, 'n') + ".png"},
        {std::string(252, 'n'), ".png", 255, std::string(251, 'n') + ".png"},
        {std::string(300, 'n'), " (2).png", 255, std::string(247, 'n') + " (2).png"},
        {"ab" + cyrillic + "c", ".png", 7, "ab.png"},
        {"ab" + cyrillic + "c", ".png", 8, "ab" + cyrillic + ".png"},
        {"a" + euro + euro, ".x", 5, "a.x"},
        {"a" + euro + euro, ".x", 6, "a" + euro + ".x"},
        {"a" + euro + euro, ".x", 8, "a" + euro + ".x"},
        // No UTF-8: a run of continuation bytes is cut where it falls.
        {"a\x80\x80\x80\x80\x80\x80", ".x", 6, "a\x80\x80\x80.x"},
        {"", ".png", 255, ".png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitFileName(c.Stem, c.Tail, c.Limit), c.Expected) << c.Stem.size() << " " << c.Limit;
}

} // namespace
} // namespace kw
