/*
 * Checks the streams: reading and replacing files on disk, a memory stream, and a stream that
 * fails after a set number of bytes. A created file is written to a temporary file and takes its
 * target's place only in Close, so the tests look at the folder before the close, after it, and
 * when it never comes because of an error, a destructor or a signal. The write tests run once with
 * unnamed and once with named temporary files, a setting made outside the streams and put back
 * after each test. Folder listings show whether anything was left behind.
 */
#include "platform/Stream.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kw {
namespace {

// The term i >> 8 changes the bytes from one block of 256 to the next: b[0] is 0 but b[256] is 1.
// Without it the pattern would repeat every 256 bytes, and a read at a wrong multiple of 256 would
// look right.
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
    // Each step seeks first, so the order makes the jumps: after 7 + 65536 the position is 65543,
    // and the next step goes back to 65530. At 199990 only 10 of 50 bytes are left; at 250000,
    // past the end, a read gives 0 and the position stays there.
    for (const Step s : {Step{0, 7, 7}, Step{7, 65536, 65536}, Step{65530, 20, 20}, Step{3, 140000, 140000},
                         Step{199990, 50, 10}, Step{250000, 4, 0}}) {
        SCOPED_TRACE(s.At);
        file.Seek(s.At);
        std::vector<uint8_t> got(s.Length);
        ASSERT_EQ(file.Read(got.data(), got.size()), s.Got);
        got.resize(s.Got);
        // Held to the end of the data, because an iterator 250000 bytes into a vector of 200000
        // would be undefined.
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(s.At, bytes.size()));
        EXPECT_EQ(got, std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(s.Got)));
        EXPECT_EQ(file.Position(), s.At + s.Got);
    }
    // One byte is left here. Read would return the short count, while ReadBuffer has to deliver
    // both bytes or throw.
    file.Seek(199999);
    uint8_t two[2];
    EXPECT_THROW(file.ReadBuffer(two, 2), EStreamError);
}

using Names = std::vector<std::string>;

// Created files begin unnamed where the file system allows, else as a named file beside the target;
// each test of the writes runs both ways.
class TemporaryKinds : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { UseUnnamedTemporaryFiles(GetParam()); }
    // The setting outlives the test, so it is put back to unnamed files; otherwise a later test
    // would run with whatever the last parameter was.
    void TearDown() override { UseUnnamedTemporaryFiles(true); }
};
INSTANTIATE_TEST_SUITE_P(FileStream, TemporaryKinds, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(TemporaryKinds, CreateWritesBesideTheFileAndReplacesItOnClose) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "f", Pattern(1000));
    const std::vector<uint8_t> abc{'a', 'b', 'c'};
    for (const std::string name : {"f", "new"}) {
        // Read anew in each round: the first round replaces f, so in the second the content to be
        // kept is abc and no longer the pattern.
        const auto old = test::ReadFileBytes(dir / "f");
        TFileStream file(dir / name, TFileStream::TMode::Create);
        file.Write("abc", 3);
        EXPECT_EQ(file.Size(), 3u);
        // Nothing is held back for the close: the bytes are in the temporary file, the old file is whole.
        const Names during = test::Listing(dir.Path());
        if (GetParam()) {
            EXPECT_EQ(during, Names{"f"});
        } else {
            // The temporary file and f. The test counts on the listing to put the name that starts
            // with a dot first.
            ASSERT_EQ(during.size(), 2u);
            EXPECT_EQ(during[0].substr(0, 4), ".kw-");
            EXPECT_EQ(test::ReadFileBytes(dir / during[0]), abc);
        }
        EXPECT_EQ(test::ReadFileBytes(dir / "f"), old);
        file.Close();
        EXPECT_EQ(test::ReadFileBytes(dir / name), abc);
    }
    EXPECT_EQ(test::Listing(dir.Path()), (Names{"f", "new"}));
}

TEST_P(TemporaryKinds, AStreamNotClosedLeavesTheOldFileOrNone) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "old", Pattern(1000));
    for (const char* name : {"old", "new"}) {
        // The stream is destroyed at the end of each round without a Close, and that must discard
        // the bytes, not commit them.
        TFileStream file(dir / name, TFileStream::TMode::Create);
        file.Write("abc", 3);
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "old"), Pattern(1000));
    EXPECT_EQ(test::Listing(dir.Path()), Names{"old"});
}

TEST_P(TemporaryKinds, AWritePastTheFileSizeLimitFailsAndLeavesTheOldFile) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "f", Pattern(1000));
    const auto big = Pattern(10000);
    {
        // Declared before the stream, so the stream's own clean-up still runs under the limit, and
        // the limit is lifted before the file is read again below. The 10,000 bytes cannot fit
        // into 4,096.
        test::FileSizeLimit limit(4096);
        TFileStream file(dir / "f", TFileStream::TMode::Create);
        try {
            file.Write(big.data(), big.size());
            ADD_FAILURE() << "the write past the limit went through";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.ErrorCode(), EFBIG);
        }
        // Closing after a failed write reports it again and puts nothing in place.
        EXPECT_THROW(file.Close(), EFileError);
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "f"), Pattern(1000));
    EXPECT_EQ(test::Listing(dir.Path()), Names{"f"});
}

TEST_P(TemporaryKinds, ANewFileGetsThePlainCreateModeAndAnOldOneKeepsItsMode) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "old", Pattern(10));
    ASSERT_EQ(::chmod((dir / "old").c_str(), 0604), 0);
    // Under this mask a plain create gives 0666 without 027, which is 0640. The old file's 0604
    // differs from that, so a mode that was not carried over would show. The mask holds for the
    // whole process and is put back before the checks.
    const mode_t saved = ::umask(027);
    for (const char* name : {"old", "new"}) {
        TFileStream file(dir / name, TFileStream::TMode::Create);
        file.Close();
    }
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "old").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    ASSERT_EQ(::stat((dir / "new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_P(TemporaryKinds, AnOpenFolderIsWrittenEvenWhenItsPathIsSwapped) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "elsewhere");
    // The open folder, not its path, decides where files go: both files have to arrive in the
    // renamed folder, although the path leads elsewhere by then.
    const TDirectory folder(dir / "out");
    TFileStream before(folder, "a.ico", TFileStream::TMode::CreateNoFollow);
    before.Write("a", 1);
    // The folder's path now leads elsewhere, between a create and its close and before the next create.
    std::filesystem::rename(dir / "out", dir / "kept");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "out");
    before.Close();
    TFileStream after(folder, "b.ico", TFileStream::TMode::CreateNoFollow);
    after.Write("b", 1);
    after.Close();
    EXPECT_EQ(test::Listing(dir / "kept"), (Names{"a.ico", "b.ico"}));
    EXPECT_TRUE(test::Listing(dir / "elsewhere").empty());
    // Path() still gives the name the folder was opened under; it does not follow the rename.
    EXPECT_EQ(before.Path(), dir / "out/a.ico");

    // A name given with a folder must be one plain entry of it. Anything with a slash, the dot
    // names and the empty name are refused, as they could lead out of the folder or name no file.
    for (const char* name : {"", ".", "..", "../x", "sub/x"})
        EXPECT_THROW(TFileStream(folder, name, TFileStream::TMode::Create), EFileError) << name;
    EXPECT_THROW(TDirectory(dir / "missing"), EFileError);
    EXPECT_THROW(TDirectory(dir / "kept/a.ico"), EFileError);
}

// A process ended in the middle of a write, by a signal it does not handle or by SIGKILL: the old file
// is whole, and no temporary file stays; one that SIGKILL left behind goes at the next write of the file.
TEST_P(TemporaryKinds, AWriteEndedByASignalLeavesTheOldFileAndNoTemporary) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        test::WriteFileBytes(dir / "f", Pattern(1000));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test runner it shares with the parent. Exceptions are
        // swallowed and _exit ends it, and a child that gets that far exits normally, which the
        // check of WIFSIGNALED reports.
        if (child == 0) {
            try {
                TFileStream file(dir / "f", TFileStream::TMode::Create);
                const auto big = Pattern(1 << 20);
                file.Write(big.data(), big.size());
                ::raise(signal);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(test::ReadFileBytes(dir / "f"), Pattern(1000));
        const Names left = test::Listing(dir.Path());
        // No handler can run on SIGKILL, so a named temporary file stays beside f. An unnamed one
        // has no entry in the folder and goes with the process.
        if (signal == SIGKILL && !GetParam())
            EXPECT_EQ(left.size(), 2u) << "nothing ran to remove the named file";
        else
            EXPECT_EQ(left, Names{"f"});
        // The next create of the same file clears what the killed process left, so the listing is
        // back to f alone in both kinds.
        TFileStream again(dir / "f", TFileStream::TMode::Create);
        again.Write("x", 1);
        again.Close();
        EXPECT_EQ(test::Listing(dir.Path()), Names{"f"});
    }
}

// Writers of one file at the same time each keep their own temporary file: only one nobody holds is
// cleared.
TEST_P(TemporaryKinds, WritersOfOneFileAtOnceDoNotClearEachOther) {
    test::TempDir dir;
    std::vector<std::unique_ptr<TFileStream>> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(std::make_unique<TFileStream>(dir / "f", TFileStream::TMode::Create));
        // The streams write 1, 2 and 3 bytes, so the content shows whose file is in place. They
        // are closed in order and the last one wins, leaving 012.
        files.back()->Write("0123456789", static_cast<size_t>(i + 1));
    }
    EXPECT_EQ(test::Listing(dir.Path()).size(), GetParam() ? 0u : 3u);
    for (auto& file : files)
        EXPECT_NO_THROW(file->Close());
    EXPECT_EQ(test::ReadFileBytes(dir / "f"), (std::vector<uint8_t>{'0', '1', '2'}));
    EXPECT_EQ(test::Listing(dir.Path()), Names{"f"});
}

TEST(FileStream, OnlyRegularFilesAreOpened) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    using enum TFileStream::TMode;
    // Opening a pipe without a partner can block, so this also shows that the open does not wait.
    // The device and the folder are refused for writing too, not replaced by a new file.
    for (auto mode : {OpenRead, Create, CreateNoFollow}) {
        EXPECT_THROW(TFileStream(dir / "pipe", mode), EFileError);
        EXPECT_THROW(TFileStream(dir.Path().string(), mode), EFileError);
        EXPECT_THROW(TFileStream("/dev/null", mode), EFileError);
    }
    EXPECT_THROW(TFileStream(dir / "missing", TFileStream::TMode::OpenRead), EFileError);
    // Refused before anything is made: no temporary file is left beside them.
    EXPECT_EQ(test::Listing(dir.Path()), Names{"pipe"});
}

TEST(FailingStream, KeepsWhatFittedAndFails) {
    // Room for five bytes: abc fits, then de of defg, and the write throws with those two already
    // kept, as on a full disk.
    TFailingStream device(5);
    device.Write("abc", 3);
    EXPECT_THROW(device.Write("defg", 4), EFileError);
    EXPECT_EQ(device.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));

    // Here the limit is on reading: the first 3 bytes lie within the 4 allowed, the next 3 would
    // go past them.
    TFailingStream reading(0, Pattern(10), 4);
    uint8_t b[3];
    EXPECT_EQ(reading.Read(b, 3), 3u);
    EXPECT_THROW(reading.Read(b, 3), EFileError);
}

TEST(MemoryStream, GrowsAndReadsBack) {
    TMemoryStream m;
    m.Write("hello", 5);
    // Seeking past the end adds nothing by itself. The write at 8 makes the size 9 and fills bytes
    // 5 to 7 with zeros, which the read from 3 returns between lo and the mark.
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
