// PNG icon images built here chunk by chunk: lengths that claim more than the image holds must be
// refused before libpng takes memory for them, and libpng must never write to stderr.
#include "extraction/IconSource.h"
#include "files/PngFile.h"
#include "imaging/Crc32.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kw {
namespace {

using TBytes = std::vector<uint8_t>;

void PutBe32(TBytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk whose length field says claimed (the real length unless told otherwise).
TBytes Chunk(const std::string& type, const TBytes& data, std::optional<uint32_t> claimed = std::nullopt) {
    TBytes b;
    PutBe32(b, claimed.value_or(static_cast<uint32_t>(data.size())));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t crc = ~UpdateCrc32(UpdateCrc32(0xFFFFFFFFu, b.data() + 4, 4), data.data(), data.size());
    PutBe32(b, crc);
    return b;
}

// 2 × 2 RGBA pixels: red, green / blue, half-transparent white.
constexpr uint8_t Rows[] = {0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 128};

// The rows as one stored (uncompressed) zlib stream.
TBytes ImageData() {
    TBytes z = {0x78, 0x01, 0x01, sizeof Rows, 0x00, static_cast<uint8_t>(~sizeof Rows), 0xFF};
    z.insert(z.end(), std::begin(Rows), std::end(Rows));
    uint32_t a = 1, b = 0;
    for (uint8_t v : Rows) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);
    return z;
}

// The signature, IHDR (2 × height, 8-bit RGBA), then before, the image data, then after.
TBytes Png(const TBytes& before, const TBytes& after, uint32_t height = 2, const TBytes& data = ImageData()) {
    TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    TBytes ihdr;
    PutBe32(ihdr, 2);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    for (const TBytes& part : {Chunk("IHDR", ihdr), before, Chunk("IDAT", data), after})
        png.insert(png.end(), part.begin(), part.end());
    return png;
}

constexpr uint32_t HugeLength = 0x7FFFFFF0;
const TBytes Iend = Chunk("IEND", {});

struct TPngCase {
    std::string Name;
    TBytes Bytes;
    bool Decodes;
};

std::vector<TPngCase> PngCases() {
    std::vector<TPngCase> cases = {
        {"plain", Png({}, Iend), true},
        {"text within the bytes", Png(Chunk("tEXt", TBytes(3000, 'a')), Iend), true},
        // Nothing after the image data is read.
        {"huge chunk after the image data", Png({}, Chunk("tEXt", {'a'}, HugeLength)), true},
        {"no IEND", Png({}, {}), true},
        // libpng's own refusals: a row missing with nothing after the data, data that is no zlib stream.
        {"a row missing", Png({}, {}, 3), false},
        {"image data not inflating", Png({}, Iend, 2, TBytes(24, 0xAB)), false},
    };
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "eXIf", "zzZz", "IDAT"})
        cases.push_back(
            {std::string("huge ") + type, Png(Chunk(type, {'a', 0, 0, 0}, HugeLength), Iend), false});
    // The image data ends exactly at the end of the bytes ("no IEND"); one byte more is past it.
    TBytes over = Png({}, {});
    ++over[8 + 25 + 3];
    cases.push_back({"image data one byte past the end", over, false});
    return cases;
}

// An .ico whose one entry is the PNG.
TBytes IcoOf(const TBytes& png) {
    TBytes ico = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0};
    for (uint32_t v : {static_cast<uint32_t>(png.size()), 22u})
        for (int i = 0; i < 4; ++i)
            ico.push_back(static_cast<uint8_t>(v >> (8 * i)));
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

// What the process writes to stderr while it runs a step.
template <typename Step> std::string StderrOf(Step&& step) {
    test::TempDir dir;
    const std::string path = dir / "stderr";
    std::fflush(stderr);
    const int saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    step();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const TBytes written = test::ReadFileBytes(path);
    return std::string(written.begin(), written.end());
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How far the peak resident size grows while a step runs, measured in a child process, whose peak
// starts from what it holds (the parent's own peak is never lowered by earlier steps freeing).
template <typename Step> long PeakGrowthKilobytesOf(Step&& step) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const long before = PeakKilobytes();
        step();
        // The growth in megabytes, capped to fit the exit status.
        _exit(static_cast<int>(std::min<long>((PeakKilobytes() - before) / 1024, 255)));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) * 1024L;
}

TEST(PngImage, ChunksThatClaimMoreThanTheImageHoldsAreRefused) {
    for (const TPngCase& c : PngCases()) {
        SCOPED_TRACE(c.Name);
        const auto image = DecodePngImage(ByteView(c.Bytes.data(), c.Bytes.size()));
        ASSERT_EQ(image.has_value(), c.Decodes);
        if (!image)
            continue;
        ASSERT_EQ(image->Width, 2);
        ASSERT_EQ(image->Height, 2);
        EXPECT_EQ(image->Pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF}));
        EXPECT_EQ(image->Mask, (std::vector<uint8_t>{0, 0, 0, 1}));
    }
}

TEST(PngImage, HugeChunkInAnIconFileTakesNoMemoryForIt) {
    const std::vector<TPngCase> cases = PngCases();
    std::vector<TBytes> icos;
    for (const TPngCase& c : cases)
        icos.push_back(IcoOf(c.Bytes));
    // Each huge length would cost 2 GiB, zeroed, before the read past the end failed.
    const long growth = PeakGrowthKilobytesOf([&] {
        for (const TBytes& ico : icos)
            ExtractAllIcons(ByteView(ico.data(), ico.size()), 32, 32);
    });
    EXPECT_GE(growth, 0) << "the child ran to its end";
    EXPECT_LT(growth, 64 * 1024);
    for (size_t i = 0; i < icos.size(); ++i) {
        const TPngCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        const TFileIcons icons = ExtractAllIcons(ByteView(icos[i].data(), icos[i].size()), 32, 32);
        ASSERT_EQ(icons.Count, 1);
        EXPECT_EQ(icons.Icons[0].Valid(), c.Decodes);
        EXPECT_EQ(icons.Error, TExtractError::None) << "a damaged image is only left out";
    }
}

TEST(PngImage, LibpngWritesNothingToStderr) {
    const std::string written = StderrOf([] {
        for (const TPngCase& c : PngCases()) {
            DecodePngImage(ByteView(c.Bytes.data(), c.Bytes.size()));
            DecodePngIcon(ByteView(c.Bytes.data(), c.Bytes.size()));
        }
    });
    EXPECT_EQ(written, "");
}

// Pixels of every kind an icon has: opaque, clear and partly covered, in random colours.
TRgbaImage NoiseImage(int width, int height, uint32_t seed) {
    TRgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::mt19937 random(seed);
    for (size_t i = 0; i < image.Pixels.size(); i += 4) {
        for (size_t k = 0; k < 3; ++k)
            image.Pixels[i + k] = static_cast<uint8_t>(random());
        const uint32_t kind = random() % 3;
        image.Pixels[i + 3] = kind == 0 ? 255 : kind == 1 ? 0 : static_cast<uint8_t>(random());
    }
    return image;
}

// The image written by libpng as an Adam7-interlaced PNG.
TBytes InterlacedPng(const TRgbaImage& image) {
    TBytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<TBytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows;
    for (int y = 0; y < image.Height; ++y)
        rows.push_back(const_cast<png_bytep>(image.Pixels.data() + static_cast<size_t>(y) * image.Width * 4));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG scaled as it is decoded is the icon the whole decoded image scales to, pixel for pixel, for
// every shape of shrinking, and for what goes the whole way (growing, interlaced images).
TEST(PngImage, ScaledWhileDecodedAsScaledWhole) {
    struct TCase {
        const char* Name;
        int W, H, Width, Height;
        bool Interlaced;
    };
    const TCase cases[] = {
        {"256 to 32", 256, 256, 32, 32, false},
        {"256 to 48", 256, 256, 48, 48, false},
        {"33 to 32", 33, 33, 32, 32, false},
        {"100 x 60 to 32", 100, 60, 32, 32, false},
        {"60 x 100 to 24 x 40", 60, 100, 24, 40, false},
        {"64 to 63 x 1", 64, 64, 63, 1, false},
        {"16 to 32 (grown)", 16, 16, 32, 32, false},
        {"40 x 20 to 32 x 32 (one side grown)", 40, 20, 32, 32, false},
        {"256 to 32, interlaced", 256, 256, 32, 32, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRgbaImage image = NoiseImage(c.W, c.H, static_cast<uint32_t>(c.W * 131 + c.H));
        const TBytes png = c.Interlaced ? InterlacedPng(image) : EncodePng(image);
        const ByteView view(png.data(), png.size());
        const auto decoded = DecodePngImage(view);
        ASSERT_TRUE(decoded);
        const TIcon whole = ScaleToIcon(*decoded, 0, 0, c.W, c.H, c.Width, c.Height);
        const auto scaled = DecodePngScaled(view, c.Width, c.Height);
        ASSERT_TRUE(scaled);
        EXPECT_TRUE(scaled->Color == whole.Color);
        EXPECT_TRUE(scaled->Mask == whole.Mask);
    }
    // Cut short, it is no icon, as the whole decode is none.
    const TBytes png = EncodePng(NoiseImage(256, 256, 5));
    const ByteView cut(png.data(), png.size() / 2);
    EXPECT_FALSE(DecodePngImage(cut));
    EXPECT_FALSE(DecodePngScaled(cut, 32, 32));
}

} // namespace
} // namespace kw
