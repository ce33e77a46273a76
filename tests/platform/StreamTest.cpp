#include "platform/Stream.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace kw {
namespace {

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return b;
}

TEST(FileStream, ReadsAcrossItsBufferAndAfterSeeks) {
    test::TempDir dir;
    const auto bytes = Pattern(200000);
    test::WriteFileBytes(dir / "f", bytes);
    TFileStream file(dir / "f", TFileStream::TMode::OpenRead);
    EXPECT_EQ(file.Size(), bytes.size());
    // Reads of odd lengths, jumps forward and back, and a read running into the end.
    struct Step {
        uint64_t At;
        size_t Length;
        size_t Got;
    };
    for (const Step s : {Step{0, 7, 7}, Step{7, 65536, 65536}, Step{65530, 20, 20}, Step{3, 140000, 140000},
                         Step{199990, 50, 10}, Step{250000, 4, 0}}) {
        SCOPED_TRACE(s.At);
        file.Seek(s.At);
        std::vector<uint8_t> got(s.Length);
        ASSERT_EQ(file.Read(got.data(), got.size()), s.Got);
        got.resize(s.Got);
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(s.At, bytes.size()));
        EXPECT_EQ(got, std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(s.Got)));
        EXPECT_EQ(file.Position(), s.At + s.Got);
    }
    file.Seek(199999);
    uint8_t two[2];
    EXPECT_THROW(file.ReadBuffer(two, 2), EStreamError);
}

TEST(FileStream, CreateReplacesAndWritesAtOnce) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "f", Pattern(1000));
    TFileStream file(dir / "f", TFileStream::TMode::Create);
    file.Write("abc", 3);
    // Nothing is held back for the close.
    EXPECT_EQ(test::ReadFileBytes(dir / "f"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(file.Size(), 3u);
    file.Close();
}

TEST(FileStream, OnlyRegularFilesAreOpened) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (auto mode : {TFileStream::TMode::OpenRead, TFileStream::TMode::Create}) {
        EXPECT_THROW(TFileStream(dir / "pipe", mode), EFileError);
        EXPECT_THROW(TFileStream(dir.Path().string(), mode), EFileError);
        EXPECT_THROW(TFileStream("/dev/null", mode), EFileError);
    }
    EXPECT_THROW(TFileStream(dir / "missing", TFileStream::TMode::OpenRead), EFileError);
}

TEST(FailingStream, KeepsWhatFittedAndFails) {
    TFailingStream device(5);
    device.Write("abc", 3);
    EXPECT_THROW(device.Write("defg", 4), EFileError);
    EXPECT_EQ(device.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));

    TFailingStream reading(0, Pattern(10), 4);
    uint8_t b[3];
    EXPECT_EQ(reading.Read(b, 3), 3u);
    EXPECT_THROW(reading.Read(b, 3), EFileError);
}

TEST(MemoryStream, GrowsAndReadsBack) {
    TMemoryStream m;
    m.Write("hello", 5);
    m.Seek(8);
    m.Write("!", 1);
    EXPECT_EQ(m.Size(), 9u);
    m.Seek(3);
    char out[10] = {};
    EXPECT_EQ(m.Read(out, 10), 6u);
    EXPECT_EQ(std::string(out, 6), std::string("lo\0\0\0!", 6));
    EXPECT_TRUE(m.AtEnd());
}

} // namespace
} // namespace kw
