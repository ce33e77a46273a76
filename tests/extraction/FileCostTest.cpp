// What one file may cost: its icons are bounded by an output limit, and memory that runs out is the
// file's error rather than a quiet loss of icons. The files are built here byte by byte.
#include "extraction/IconExtract.h"
#include "extraction/IconSource.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <new>

namespace kw {
namespace {

using test::FixturePath;
using test::ReadFileBytes;

void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A PE32 without sections whose every one of n icon groups names the same 1 × 1 image: the headers
// run over the whole file, so that RVAs are file offsets.
std::vector<uint8_t> SharedImagePe(uint32_t n) {
    constexpr uint32_t tree = 0x200;
    constexpr uint32_t iconTable = 16 + 16;
    constexpr uint32_t groupTable = iconTable + 16 + 8;
    const uint32_t imageEntry = groupTable + 16 + 8 * n;
    const uint32_t groupEntry = imageEntry + 16;
    const uint32_t image = tree + groupEntry + 16;
    constexpr uint32_t imageSize = 40 + 4 + 4; // header, one pixel, one mask row
    const uint32_t group = image + imageSize;
    std::vector<uint8_t> b(group + 20, 0);
    b[0] = 'M';
    b[1] = 'Z';
    PutLe(b, 0x3C, 0x40, 4);
    b[0x40] = 'P';
    b[0x41] = 'E';
    PutLe(b, 0x44, 0x14C, 2);
    PutLe(b, 0x54, 224, 2); // optional header size
    constexpr size_t opt = 0x58;
    PutLe(b, opt, 0x10B, 2);
    PutLe(b, opt + 60, 0x7FFFFFFF, 4); // SizeOfHeaders
    PutLe(b, opt + 92, 16, 4);
    PutLe(b, opt + 96 + 16, tree, 4);
    PutLe(b, opt + 96 + 20, image - tree, 4);
    auto table = [&](uint32_t at, uint32_t count) { PutLe(b, tree + at + 14, count, 2); };
    table(0, 2);
    PutLe(b, tree + 16, 3, 4);
    PutLe(b, tree + 20, 0x80000000u | iconTable, 4);
    PutLe(b, tree + 24, 14, 4);
    PutLe(b, tree + 28, 0x80000000u | groupTable, 4);
    table(iconTable, 1);
    PutLe(b, tree + iconTable + 16, 1, 4);
    PutLe(b, tree + iconTable + 20, imageEntry, 4);
    table(groupTable, n);
    for (uint32_t i = 0; i < n; ++i) {
        PutLe(b, tree + groupTable + 16 + 8 * i, i + 1, 4);
        PutLe(b, tree + groupTable + 20 + 8 * i, groupEntry, 4);
    }
    PutLe(b, tree + imageEntry, image, 4);
    PutLe(b, tree + imageEntry + 4, imageSize, 4);
    PutLe(b, tree + groupEntry, group, 4);
    PutLe(b, tree + groupEntry + 4, 20, 4);
    PutLe(b, image, 40, 4);
    PutLe(b, image + 4, 1, 4);
    PutLe(b, image + 8, 2, 4);
    PutLe(b, image + 12, 1, 2);
    PutLe(b, image + 14, 32, 2);
    PutLe(b, image + 40, 0xFF304050, 4);
    PutLe(b, group + 2, 1, 2);
    PutLe(b, group + 4, 1, 2);
    PutLe(b, group + 6 + 12, 1, 2);
    return b;
}

// A black 24-bit .bmp of width × 1: a strip of width one-pixel icons.
std::vector<uint8_t> StripBmp(uint32_t width) {
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b(54 + stride, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLe(b, 2, static_cast<uint32_t>(b.size()), 4);
    PutLe(b, 10, 54, 4);
    PutLe(b, 14, 40, 4);
    PutLe(b, 18, width, 4);
    PutLe(b, 22, 1, 4);
    PutLe(b, 26, 1, 2);
    PutLe(b, 28, 24, 2);
    return b;
}

struct TOutputCase {
    std::string Name;
    std::vector<uint8_t> File;
    int Size;
    uint64_t Limit;
    int Count;
    int Made; // the icons made before the limit, in index order
    TExtractError Error;
};

class OutputLimit : public ::testing::TestWithParam<TOutputCase> {};

TEST_P(OutputLimit, BoundsTheIconsOneFileGives) {
    const TOutputCase& c = GetParam();
    TMemorySource file(ByteView(c.File.data(), c.File.size()));
    const TFileIcons icons = ExtractAllIcons(file, c.Size, c.Size, c.Limit);
    EXPECT_TRUE(icons.IsIconSource);
    ASSERT_EQ(icons.Count, c.Count);
    ASSERT_EQ(icons.Icons.size(), static_cast<size_t>(c.Count));
    for (int i = 0; i < c.Count; ++i)
        ASSERT_EQ(icons.Icons[static_cast<size_t>(i)].Valid(), i < c.Made) << "icon " << i;
    EXPECT_EQ(icons.Error, c.Error);
}

// The file's own limit is 1024 icons of 256 × 256; these make 10 before a limit of ten and a half,
// which takes a fraction of the time.
constexpr uint64_t TenIcons = 10 * 256 * 256 * 4 + 128 * 256 * 4;

INSTANTIATE_TEST_SUITE_P(Extract, OutputLimit,
                         ::testing::Values(TOutputCase{"groups sharing one image", SharedImagePe(2000), 256,
                                                       TenIcons, 2000, 10, TExtractError::OutputLimit},
                                           TOutputCase{"the same groups at a small size", SharedImagePe(2000),
                                                       32, MaxOutputBytesPerFile, 2000, 2000,
                                                       TExtractError::None},
                                           TOutputCase{"a one-pixel-high strip", StripBmp(16384), 256,
                                                       TenIcons, 16384, 10, TExtractError::OutputLimit},
                                           TOutputCase{"exactly at the limit", SharedImagePe(10), 256,
                                                       10 * 256 * 256 * 4, 10, 10, TExtractError::None}),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             std::erase(name, '-');
                             return name;
                         });

// Memory that runs out whenever one of the images of a group is read whole (its header still reads).
class TFailingSource final : public TByteSource {
public:
    TFailingSource(ByteView bytes, const TIconGroup& group) : Inner_(bytes), Group_(group) {}
    uint64_t Size() const override { return Inner_.Size(); }
    ByteView Read(uint64_t offset, uint64_t length) override {
        for (const TImageRange& image : Group_.Images)
            if (offset == image.Offset && length > ImageHeaderBytes)
                throw std::bad_alloc();
        return Inner_.Read(offset, length);
    }

private:
    TMemorySource Inner_;
    TIconGroup Group_;
};

TEST(OutOfMemory, IsTheFilesErrorAndTheOtherIconsStillCome) {
    const auto dll = ReadFileBytes(FixturePath("extract/pe/icons64.dll"));
    const ByteView bytes(dll.data(), dll.size());
    const TFileIcons all = ExtractAllIcons(bytes, 32, 32);
    ASSERT_EQ(all.Count, 6);
    EXPECT_EQ(all.Error, TExtractError::None);

    TFailingSource second(bytes, ReadPeContainer(bytes)->Groups[1]);
    const TFileIcons icons = ExtractAllIcons(second, 32, 32);
    EXPECT_EQ(icons.Error, TExtractError::OutOfMemory);
    ASSERT_EQ(icons.Count, 6);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(i == 1 ? !icons.Icons[i].Valid() : icons.Icons[i].Color == all.Icons[i].Color)
            << "icon " << i;

    // The container itself cannot be read: no icon source, but named all the same.
    struct TNoMemory final : TByteSource {
        uint64_t Size() const override { return 1 << 20; }
        ByteView Read(uint64_t, uint64_t) override { throw std::bad_alloc(); }
    } none;
    const TFileIcons nothing = ExtractAllIcons(none, 32, 32);
    EXPECT_EQ(nothing.Error, TExtractError::OutOfMemory);
    EXPECT_EQ(nothing.Count, 0);
}

} // namespace
} // namespace kw
