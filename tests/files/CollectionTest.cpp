/*
 * Checks the collection format from both ends: what the header and record writers produce is
 * compared with fixed offsets, then fed to the counting function and to the record reader. A
 * collection is a 132-byte header followed by icon records laid end to end, so the helpers build
 * one in memory by appending, and tests damage single bytes at offsets worked out from those
 * sizes. Reading runs forward through AtEnd and Next, with Record as access by number. Writing
 * goes through a stream whose Close puts the file in place, so the path shows the new contents
 * only after that call.
 */
#include "files/Collection.h"

#include "IconSamples.h"
#include "files/IconFile.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kw {
namespace {

using test::VgaIcon;

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> Header(int32_t count) {
    const auto h = CollectionHeader(count);
    return {h.begin(), h.end()};
}

std::vector<uint8_t> Record(const TIcon& icon) {
    TMemoryStream stream;
    AppendCollectionRecord(stream, icon);
    return stream.Bytes();
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The announced count and the number of records are separate parameters, so a test can make them
// disagree. The loop index goes into the icon so that records can be told apart when their order
// is checked.
std::vector<uint8_t> CollectionOf(int32_t count, int records) {
    auto bytes = Header(count);
    for (int i = 0; i < records; ++i)
        Append(bytes, Record(VgaIcon(32, 32, i)));
    return bytes;
}

TCollectionReader ReaderOf(std::vector<uint8_t> bytes) {
    return TCollectionReader(std::make_unique<TMemoryStream>(std::move(bytes)));
}

TEST(Collection, ThreeSixteenColourIconsMake2430Bytes) {
    test::TempDir dir;
    const std::string path = dir / "three.kw";
    {
        auto stream = BeginCollection(path, 3);
        for (int i = 0; i < 3; ++i)
            AppendCollectionRecord(*stream, VgaIcon(32, 32, i));
        // Until this call the path does not hold the new file, and the read below needs it.
        stream->Close();
    }
    const auto b = test::ReadFileBytes(path);
    // A header of 132 bytes and three records of 766 bytes: 132 + 2298 = 2430.
    ASSERT_EQ(b.size(), 2430u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 15), "KW Collection\r\n");
    // Byte 15 is a zero after the signature. The count fills bytes 16 to 19, low byte first, so 3
    // is stored as 3, 0, 0, 0.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 15, b.begin() + 20), (std::vector<uint8_t>{0, 3, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 132), std::vector<uint8_t>(112, 0));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 132 + 766, b.begin() + 132 + 2 * 766),
              Record(VgaIcon(32, 32, 1)));
    EXPECT_EQ(CollectionIconCount(path), 3);
}

TEST(Collection, TheHeaderCheckWantsTheExactSignatureAndACountAbove0) {
    // Puts the count straight into bytes 16 to 19, low byte first. 0xFFFFFFFF there reads as -1
    // once taken as a signed number.
    auto withCount = [](std::vector<uint8_t> h, uint32_t count) {
        for (size_t i = 0; i < 4; ++i)
            h[16 + i] = static_cast<uint8_t>(count >> (8 * i));
        return h;
    };
    auto cut = [](std::vector<uint8_t> h, size_t n) {
        h.resize(n);
        return h;
    };
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        std::optional<int32_t> Count;
    };
    // A proper signature has CR at byte 13 and LF at byte 14. Here LF moves up to 13 and a zero
    // takes its place.
    auto lfOnly = Header(3);
    lfOnly[13] = '\n';
    lfOnly[14] = 0;
    auto otherCase = Header(3);
    otherCase[1] = 'w';
    const Case cases[] = {
        {"a header of 3", Header(3), 3},
        {"the largest count", Header(INT32_MAX), INT32_MAX},
        {"just the signature and the count", cut(Header(2), 20), 2},
        {"too short for the count", cut(Header(2), 19), std::nullopt},
        {"the signature alone", cut(Header(2), 15), std::nullopt},
        {"nothing", {}, std::nullopt},
        {"count 0", Header(0), std::nullopt},
        {"negative count", withCount(Header(0), 0xFFFFFFFFu), std::nullopt},
        {"other letter case", otherCase, std::nullopt},
        {"LF alone", lfOnly, std::nullopt},
        {"another file",
         Bytes("BM6\x0c\0\0\0\0\0\0"
               "6\0\0\0(\0\0\0 \0\0\0 \0\0\0\x01\0\x18\0"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CheckCollectionHeader(ByteView(c.Bytes.data(), c.Bytes.size())), c.Count);
        // The reader has to agree with the bare header check. A refused header does not throw
        // here: it shows as IsCollection false and a count of 0.
        auto reader = ReaderOf(c.Bytes);
        EXPECT_EQ(reader.IsCollection(), c.Count.has_value());
        EXPECT_EQ(reader.IconCount(), c.Count.value_or(0));
    }
}

TEST(Collection, IconCountOfAFile) {
    test::TempDir dir;
    // One record behind a count of 7: the answer is the header's number, not a tally of the
    // records.
    test::WriteFileBytes(dir / "good.kw", CollectionOf(7, 1));
    test::WriteFileBytes(dir / "zero.kw", CollectionOf(0, 1));
    test::WriteFileBytes(dir / "empty.kw", {});
    EXPECT_EQ(CollectionIconCount(dir / "good.kw"), 7);
    EXPECT_EQ(CollectionIconCount(dir / "zero.kw"), 0);
    EXPECT_EQ(CollectionIconCount(dir / "empty.kw"), 0);
    // Contents without a valid header give 0, but a path that is missing or is a folder throws, so
    // a caller can tell the two apart.
    EXPECT_THROW(CollectionIconCount(dir / "missing.kw"), EFileError);
    EXPECT_THROW(CollectionIconCount(dir.Path().string()), EFileError);
}

TEST(Collection, RecordsAreReadInFileOrderToTheEnd) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "c.kw", CollectionOf(3, 3));
    TCollectionReader reader(dir / "c.kw");
    ASSERT_TRUE(reader.IsCollection());
    EXPECT_EQ(reader.IconCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(reader.AtEnd());
        // Index is the one-based number of the record that Next is about to read.
        EXPECT_EQ(reader.Index(), i + 1);
        const TIcon icon = reader.Next();
        EXPECT_EQ(icon.Color, VgaIcon(32, 32, i).Color);
        EXPECT_EQ(icon.Mask, VgaIcon(32, 32, i).Mask);
    }
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_THROW(reader.Next(), EInvalidImage);

    // Record also numbers from 1 and still works after the end was reached. Neither a good call
    // nor a refused one moves the forward reading: Index stays 3 and AtEnd stays true.
    EXPECT_EQ(reader.Record(2).Color, VgaIcon(32, 32, 1).Color);
    EXPECT_EQ(reader.Index(), 3);
    EXPECT_EQ(reader.Record(3).Color, VgaIcon(32, 32, 2).Color);
    EXPECT_THROW(reader.Record(4), EInvalidImage);
    EXPECT_TRUE(reader.AtEnd());
}

TEST(Collection, TheCountDoesNotLimitTheRecords) {
    struct Case {
        int32_t Count;
        int Records;
    };
    // Count 1 with three records still yields three, and count 9 with two records stops after two
    // without an error.
    for (const Case c : {Case{1, 3}, Case{9, 2}}) {
        auto reader = ReaderOf(CollectionOf(c.Count, c.Records));
        int read = 0;
        while (!reader.AtEnd()) {
            reader.Next();
            ++read;
        }
        EXPECT_EQ(read, c.Records);
    }
}

TEST(Collection, ADamagedRecordEndsTheReadingAfterTheGoodOnes) {
    auto damagedSecond = CollectionOf(3, 3);
    damagedSecond[132 + 766 + 22] = 12; // its info header claims the old 12-byte form
    auto stray = CollectionOf(3, 2);
    Append(stray, {1, 2, 3, 4, 5});
    auto damagedFirst = CollectionOf(3, 3);
    damagedFirst[132 + 17] = 0x7F; // image size past the end of the file
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Good;
    };
    const Case cases[] = {
        {"second record damaged", damagedSecond, 1},
        {"stray bytes after two records", stray, 2},
        {"first record damaged", damagedFirst, 0},
        {"header alone", Header(4), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto reader = ReaderOf(c.Bytes);
        int good = 0;
        bool failed = false;
        // The loop ends only because a failed Next also makes AtEnd true. A reader that stayed on
        // the bad record would keep this running forever.
        while (!reader.AtEnd()) {
            try {
                reader.Next();
                ++good;
            } catch (const EKwError&) {
                failed = true;
            }
        }
        EXPECT_EQ(good, c.Good);
        // A header alone is exactly 132 bytes, so its reading ends before Next is called and
        // nothing fails. The other cases have bytes after the header and must fail once.
        EXPECT_EQ(failed, c.Good < 3 && c.Bytes.size() > 132);
    }
}

TEST(Collection, AReadErrorEndsTheReading) {
    // Reading breaks off at byte 998. The first record ends at 898 and is whole, while the second
    // is cut 100 bytes in.
    auto reader = TCollectionReader(std::make_unique<TFailingStream>(0, CollectionOf(3, 3), 132 + 766 + 100));
    EXPECT_NO_THROW(reader.Next());
    EXPECT_THROW(reader.Next(), EFileError);
    EXPECT_TRUE(reader.AtEnd());
    // A header that cannot be read is no collection.
    auto unreadable = TCollectionReader(std::make_unique<TFailingStream>(0, CollectionOf(3, 3), 10));
    EXPECT_FALSE(unreadable.IsCollection());
    EXPECT_TRUE(unreadable.AtEnd());
}

TEST(Collection, BeginCollectionReplacesAFileOnlyWhenClosed) {
    test::TempDir dir;
    const std::string path = dir / "c.kw";
    const std::vector<uint8_t> old(5000, 0xAB);
    test::WriteFileBytes(path, old);
    // A run that ends before its close leaves the old file, never one whose header announces more icons.
    BeginCollection(path, 2).reset();
    EXPECT_EQ(test::ReadFileBytes(path), old);
    BeginCollection(path, 2)->Close();
    EXPECT_EQ(test::ReadFileBytes(path), Header(2));
    // No working file may stay beside the collection, neither from the abandoned run nor from the
    // closed one.
    EXPECT_EQ(test::Listing(dir.Path()), std::vector<std::string>{"c.kw"});
    EXPECT_THROW(BeginCollection(dir / "missing/c.kw", 1), EFileError);
    EXPECT_THROW(BeginCollection(dir.Path().string(), 1), EFileError);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    TFailingStream device(50);
    EXPECT_THROW(WriteCollectionHeader(device, 1), EFileError);
    // The header fits, but only 700 of the record's 766 bytes do, so the failure belongs to the
    // append.
    TFailingStream full(132 + 700);
    WriteCollectionHeader(full, 1);
    EXPECT_THROW(AppendCollectionRecord(full, VgaIcon(32, 32)), EFileError);
}

} // namespace
} // namespace kw
