/*
 * Checks kwscan from its command line to its exit code, its two output streams and the files it
 * writes. Most tests pass arguments to Kwscan, which runs the program inside the test process, and
 * then cut the text into lines and fields; the tests that need a real process or a full output
 * device start the built binary through a shell. Exit code 2 stands for arguments that are
 * refused, 1 for a run in which something asked for failed, and 0 for the rest. Inputs are
 * fixtures or files made in a temporary folder of the test's own.
 */
#include "cli/Kwscan.h"

#include "cli/KwscanRun.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

using Result = test::TKwscanRun;
using test::Fields;
using test::FileText;
using test::Kwscan;
using test::Lines;

// This is set before main runs, so FixturePath must not depend on a global of another source file
// that is itself built at startup.
const std::string Fixtures = test::FixturePath("extract");

TEST(Kwscan, HelpVersionAndUsageErrors) {
    const Result help = Kwscan({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("Usage: kwscan"), std::string::npos);
    const Result version = Kwscan({"--version"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_NE(version.Out.find("Kestrow"), std::string::npos);

    // Each row breaks one rule of the command line. No file called "x" is needed: the code must be
    // 2, for refused arguments, and not the 1 that a missing path gives.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"--bogus", "x"},
        {"--level", "10", "x"},
        {"--size", "5x5", "x"},
        {"--size", "9", "x"},
        {"--size", "32y", "x"},
        {"--size", "x32", "x"},
        {"--format", "gif", "x"},
        {"--background", "red", "x"},
        {"--jobs", "0", "x"},
        {"--list", "--json", "x"},
        {"--load", "a.kw", "x"},
        {"--quiet=yes", "x"},
        {"--masks"},
        // Standard output takes one output, and no folder.
        {"--save", "-", "x"},
        {"--files-from", "f", "--shard-out", "-"},
        {"--collection", "-", "--list", "x"},
        {"--report", "-", "--json", "x"},
        {"--collection", "-", "--report", "-", "x"},
        {"--images", "--collection", "-", "x"},
    };
    for (const auto& args : usage) {
        const Result r = Kwscan(args);
        EXPECT_EQ(r.Code, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.Err.find("kwscan: "), std::string::npos);
        // Nothing may reach standard output even in the rows that ask for output there, or a
        // reader of the pipe would take it for data.
        EXPECT_TRUE(r.Out.empty());
    }
    // The position counts inside the one bad mask and not in the whole list: 3 is just past the
    // two characters of '[a', while in the list that mask begins at the seventh character.
    const Result mask = Kwscan({"--masks", "*.exe;[a", "x"});
    EXPECT_EQ(mask.Code, 2);
    EXPECT_EQ(mask.Err, "kwscan: '[a' is an invalid mask at (3)\n");
}

TEST(Kwscan, ListsEveryIconOfTheFixtures) {
    test::TempDir saved;
    // The list and the saved files come from one run, so each line can be checked against the .ico
    // that was written for it.
    const Result r = Kwscan(
        {"--level", "0", "--quiet", "--list", "--save", saved.Path().string(), Fixtures + "/pe/icons32.exe"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(r.Err.empty()) << "--quiet prints nothing";
    const auto lines = Lines(r.Out);
    // The count is asserted because depths below has exactly five entries and is indexed by line.
    ASSERT_EQ(lines.size(), 5u) << "six icons, of which the monochrome one is refused";
    // The 24-bit and 4-bit groups, then the three whose 32 x 32 image has alpha, written at 32 bits.
    const char* depths[] = {"24", "4", "32", "32", "32"};
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto f = Fields(lines[i]);
        ASSERT_EQ(f.size(), 5u) << lines[i];
        EXPECT_EQ(f[0].rfind("icons32", 0), 0u);
        EXPECT_EQ(f[1], Fixtures + "/pe/icons32.exe");
        EXPECT_EQ(f[2].size(), 8u);
        EXPECT_EQ(f[3], "32x32");
        EXPECT_EQ(f[4], depths[i]) << f[0];
        // The depth listed is the bit count the saved .ico holds, in its entry and its image's header.
        const auto ico = test::ReadFileBytes((saved.Path() / (f[0] + ".ico")).string());
        // A one-image .ico has a 6-byte header and a 16-byte entry, so its image starts at 22, and
        // a bitmap header takes 40 bytes more. The size is asserted before bytes are read at those
        // places.
        ASSERT_GE(ico.size(), 22u + 40u) << f[0];
        // The entry starts at 6 and keeps its bit count 6 bytes in, at 12 and 13, low byte first.
        // The bitmap header keeps its own 14 bytes in, at 36 and 37. For a 24-bit icon both pairs
        // are 24 and 0.
        EXPECT_EQ(std::to_string(ico[12] | ico[13] << 8), f[4]) << f[0];
        EXPECT_EQ(std::to_string(ico[22 + 14] | ico[22 + 15] << 8), f[4]) << f[0];
    }
    // The caption is the file's stem with the icon's number added, so this reads as icon 0 of
    // "icons32".
    EXPECT_EQ(Fields(lines[0])[0], "icons320");

    // Unequal sides show which comes first: width and height swapped would give 16x48.
    const Result sized =
        Kwscan({"--level", "0", "--quiet", "--size", "48x16", "--json", Fixtures + "/pe/icons32.exe"});
    ASSERT_EQ(sized.Code, 0);
    const auto json = Lines(sized.Out);
    ASSERT_EQ(json.size(), 5u);
    EXPECT_EQ(json[0].rfind("{\"caption\":\"icons320\",\"owner\":\"", 0), 0u) << json[0];
    EXPECT_NE(json[0].find("\"size\":\"48x16\""), std::string::npos) << json[0];
}

TEST(Kwscan, TheSameListForEveryNumberOfJobs) {
    for (const char* level : {"0", "9"}) {
        // A run with one job is the reference. Both streams are compared, so the order of the list
        // and the counts in the summary may not depend on how threads share the work.
        const Result one = Kwscan({"--jobs", "1", "--level", level, "--list", Fixtures});
        ASSERT_EQ(one.Code, 0);
        // This keeps the comparison from passing on empty or nearly empty lists.
        EXPECT_GT(Lines(one.Out).size(), 5u);
        for (const char* jobs : {"2", "8"}) {
            const Result more = Kwscan({"--jobs", jobs, "--level", level, "--list", Fixtures});
            EXPECT_EQ(one.Out, more.Out) << "level " << level << ", " << jobs << " jobs";
            EXPECT_EQ(one.Err, more.Err) << "the summaries agree";
        }
    }
}

// A file deeper than a path may be long is found, with any number of jobs and few descriptors to spare.
TEST(Kwscan, AFileAtTheBottomOfADeepTreeIsFound) {
    test::TempDir dir;
    // Each of the 3000 folders adds at least a character and a slash, so the path is over 6000
    // bytes, while Linux takes at most 4096 in one call. The test therefore writes the file
    // through the chain's own helper and not by its full path.
    test::DeepChain chain(dir.Path().string(), 3000);
    chain.WriteAtBottom("bottom.ico", test::ReadFileBytes(Fixtures + "/ico/multi.ico"));
    // With a limit of 40, the walk cannot hold a descriptor open for each of the 3000 levels.
    for (const rlim_t files : {RLIM_INFINITY, rlim_t{40}}) {
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(std::string(jobs) + " jobs, descriptors " + std::to_string(files));
            // The callback returns a single string, so the exit code travels as its first line and
            // the list follows. A correct run gives two lines: "0" and the one icon.
            const std::string out = test::RunWithFileLimit(files, [&] {
                const Result r =
                    Kwscan({"--jobs", jobs, "--level", "0", "--quiet", "--list", dir.Path().string()});
                return std::to_string(r.Code) + "\n" + r.Out;
            });
            const auto lines = Lines(out);
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], "0");
            const auto fields = Fields(lines[1]);
            ASSERT_EQ(fields.size(), 5u);
            EXPECT_EQ(fields[0], "bottom0");
            EXPECT_EQ(fields[1], chain.Bottom() + "/bottom.ico");
        }
    }
}

TEST(Kwscan, SaveFilesAndCollectionRoundTrip) {
    test::TempDir dir;
    // Neither out nor out/icons exists yet, so --save has to make both levels.
    const std::string out = dir / "out/icons";
    const std::string kw = dir / "all.kw";
    // One run writes all three outputs, so the folder, the collection and the list describe the
    // same icons.
    const Result saved =
        Kwscan({"--level", "0", "--quiet", "--save", out, "--collection", kw, "--list", Fixtures + "/pe"});
    ASSERT_EQ(saved.Code, 0) << saved.Err;
    const auto lines = Lines(saved.Out);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_EQ(entry.path().extension(), ".ico");
        ++files;
    }
    EXPECT_GT(files, 0u);
    EXPECT_LE(files, lines.size()) << "one file per caption";

    const Result loaded = Kwscan({"--level", "0", "--quiet", "--list", "--load", kw});
    ASSERT_EQ(loaded.Code, 0) << loaded.Err;
    const auto back = Lines(loaded.Out);
    // Equal counts are asserted before both lists are indexed together.
    ASSERT_EQ(back.size(), lines.size());
    // The collection's names give every icon its caption and source back, in the list's order.
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(Fields(back[i])[0], Fields(lines[i])[0]) << i;
        EXPECT_EQ(Fields(back[i])[1], Fields(lines[i])[1]) << i;
    }

    // The format changes the extension of the saved file and leaves the caption as it was.
    const Result bmp = Kwscan(
        {"--level", "0", "--quiet", "--save", dir / "bmp", "--format", "bmp", Fixtures + "/pe/icons32.exe"});
    ASSERT_EQ(bmp.Code, 0);
    EXPECT_TRUE(fs::exists(dir / "bmp/icons320.bmp"));
}

TEST(Kwscan, ASizeOfOneNumberIsSquare) {
    const std::string program = Fixtures + "/pe/icons32.exe";
    const Result square = Kwscan({"--level", "0", "--quiet", "--size", "48", "--list", program});
    ASSERT_EQ(square.Code, 0) << square.Err;
    // at(0) throws on an empty list, where [0] would read past its end.
    EXPECT_EQ(Fields(Lines(square.Out).at(0))[3], "48x48");
    EXPECT_EQ(square.Out, Kwscan({"--level", "0", "--quiet", "--size", "48x48", "--list", program}).Out);
    // 256 is the largest side taken and 257 is refused as a usage error. This also covers the
    // --size=N spelling.
    EXPECT_EQ(Kwscan({"--quiet", "--size=256", "--list", program}).Code, 0);
    EXPECT_EQ(Kwscan({"--quiet", "--size", "257", "--list", program}).Code, 2);
}

// Points TMPDIR at a folder of its own for a while, to see what is left there.
class TempDirVariable {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not stay valid once the variable changes. The variable belongs to the whole process, so
    // in-process runs see the new folder until this object goes.
    explicit TempDirVariable(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR"))
            Saved_ = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    // An unset variable is removed again rather than set to an empty string, so later code finds
    // the environment as it was.
    ~TempDirVariable() {
        if (Saved_)
            ::setenv("TMPDIR", Saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // Empty means that TMPDIR was not set at all, which is different from being set to nothing.
    std::optional<std::string> Saved_;
};

TEST(Kwscan, DashIsStandardOutputForEveryOutputThatCanGoThere) {
    test::TempDir dir;
    const std::string pe = Fixtures + "/pe";
    const std::string kw = dir / "file.kw";
    ASSERT_EQ(Kwscan({"--level", "0", "--quiet", "--collection", kw, pe}).Code, 0);
    {
        fs::create_directory(dir / "tmp");
        // Two of these objects nest in this block. They are destroyed in reverse order: the second
        // puts back dir/tmp, then the first puts back what was there before the test. The block
        // ends before the report runs, so those see the usual folder.
        TempDirVariable tmp(dir / "tmp");
        const Result out = Kwscan({"--level", "0", "--quiet", "--collection", "-", pe});
        EXPECT_EQ(out.Code, 0) << out.Err;
        EXPECT_EQ(out.Out, FileText(kw)) << "the bytes the file holds";
        EXPECT_TRUE(test::Listing(dir / "tmp").empty()) << "the spool folder goes";
        // Without a folder for the spool file, the run says so and fails.
        TempDirVariable missing(dir / "missing");
        // The folder named in TMPDIR does not exist. Nothing may have been written to standard
        // output by then, so a reader gets no half collection.
        const Result spool = Kwscan({"--quiet", "--collection", "-", pe});
        EXPECT_EQ(spool.Code, 1);
        EXPECT_NE(spool.Err.find("cannot make a temporary folder for the collection"), std::string::npos)
            << spool.Err;
        EXPECT_EQ(spool.Out, "");
    }
    const std::string report = dir / "report.tsv";
    // The same run goes once to a file and once to "-". The missing path makes both fail with 1,
    // and the report must still be written in full.
    const Result toFile = Kwscan({"--quiet", "--report", report, pe, dir / "none.exe"});
    const Result toOut = Kwscan({"--quiet", "--report", "-", pe, dir / "none.exe"});
    EXPECT_EQ(toOut.Code, 1) << "a path named is missing";
    EXPECT_EQ(toOut.Code, toFile.Code);
    EXPECT_EQ(toOut.Out, FileText(report));
    EXPECT_NE(toOut.Out.find("damaged icon"), std::string::npos) << toOut.Out;

    // With no icons, standard output stays empty and the reason goes to standard error, so a
    // reader does not get a collection without records.
    const Result empty = Kwscan({"--collection", "-", Fixtures + "/pe/noicons.dll"});
    EXPECT_EQ(empty.Out, "");
    EXPECT_NE(empty.Err.find("no icons to write into standard output"), std::string::npos) << empty.Err;
}

// kwscan FILE.kw loads it, as kw FILE.kw does; so does any file that begins as a collection.
TEST(Kwscan, ACollectionNamedIsLoaded) {
    test::TempDir dir;
    const std::string kw = dir / "c.kw";
    ASSERT_EQ(Kwscan({"--level", "0", "--quiet", "--collection", kw, Fixtures + "/pe/icons32.exe"}).Code, 0);
    const Result loaded = Kwscan({"--list", "--load", kw});
    ASSERT_EQ(loaded.Code, 0) << loaded.Err;
    // This run is not quiet because the summary is checked too: it must speak of icons loaded, not
    // of files scanned.
    const Result named = Kwscan({"--list", kw});
    EXPECT_EQ(named.Code, 0) << named.Err;
    EXPECT_EQ(named.Out, loaded.Out);
    EXPECT_EQ(named.Err,
              "kwscan: " + std::to_string(Lines(loaded.Out).size()) + " icons loaded from " + kw + "\n");

    // The copy has no .kw ending, so only its first bytes can tell that it is a collection.
    const std::string unnamed = dir / "no-extension";
    fs::copy_file(kw, unnamed);
    const Result byContent = Kwscan({"--quiet", "--list", unnamed});
    ASSERT_EQ(Lines(byContent.Out).size(), Lines(loaded.Out).size());
    // The owner is the icon's source, which the collection's names table kept.
    EXPECT_EQ(Fields(Lines(byContent.Out)[0])[1], Fixtures + "/pe/icons32.exe");

    // A file named .kw that is no collection is one that could not be loaded.
    test::WriteFileBytes(dir / "text.kw", {'a', 'b', '\n'});
    const Result notOne = Kwscan({"--quiet", dir / "text.kw"});
    EXPECT_EQ(notOne.Code, 1);
    EXPECT_EQ(notOne.Err, "kwscan: " + (dir / "text.kw") + ": not an icon collection\n");

    // Mixed paths go into one list in their order; a folder named .kw is walked.
    fs::create_directory(dir / "folder.kw");
    fs::copy_file(Fixtures + "/ico/depth8.ico", dir / "folder.kw/d.ico");
    const Result mixed =
        Kwscan({"--level", "0", "--list", kw, dir / "folder.kw", Fixtures + "/ico/vista.ico"});
    EXPECT_EQ(mixed.Code, 0) << mixed.Err;
    std::vector<std::string> captions;
    for (const auto& line : Lines(mixed.Out))
        captions.push_back(Fields(line)[0]);
    // The count is read now because the file is written over further down. The two added to it are
    // d0 and vista0, one icon from each .ico.
    const auto records = static_cast<size_t>(CollectionIconCount(kw));
    EXPECT_EQ(captions.size(), records + 2);
    EXPECT_NE(std::find(captions.begin(), captions.end(), "d0"), captions.end());
    EXPECT_NE(std::find(captions.begin(), captions.end(), "vista0"), captions.end());
    EXPECT_NE(mixed.Err.find("2 files scanned, 1 collections loaded"), std::string::npos) << mixed.Err;

    // A collection loaded whole may be written over with the list it is part of.
    const Result over =
        Kwscan({"--level", "0", "--quiet", "--collection", kw, kw, Fixtures + "/ico/vista.ico"});
    EXPECT_EQ(over.Code, 0) << over.Err;
    EXPECT_EQ(static_cast<size_t>(CollectionIconCount(kw)), records + 1);

    // The walk and a list of files to scan never load.
    const Result walk = Kwscan({"--walk-only", kw});
    EXPECT_EQ(walk.Code, 2);
    EXPECT_NE(walk.Err.find(kw + " is a collection, which is loaded, not walked"), std::string::npos)
        << walk.Err;
    // The list file holds the bare path with no newline after it, so a last entry without an
    // ending must still be read.
    test::WriteFileBytes(dir / "list", std::vector<uint8_t>(kw.begin(), kw.end()));
    // In a list of files the collection is treated like any other file: it is scanned, found to be
    // no icon file and counted, and the run gives 0.
    const Result listed = Kwscan({"--level", "0", "--list", "--files-from", dir / "list"});
    EXPECT_EQ(listed.Code, 0) << listed.Err;
    EXPECT_EQ(listed.Out, "");
    EXPECT_NE(listed.Err.find("1 files scanned, 0 icons found, 0 icons kept, 0 files could not be read, 1 "
                              "files are not icon files"),
              std::string::npos)
        << listed.Err;
}

TEST(Kwscan, ACollectionLoadedInPartIsNotWrittenOverItself) {
    test::TempDir dir;
    const std::string kw = dir / "c.kw";
    ASSERT_EQ(Kwscan({"--level", "0", "--quiet", "--collection", kw, Fixtures + "/pe"}).Code, 0);
    // Record 3's bitmap header gets a size no header has; the records after it are whole.
    auto bytes = test::ReadFileBytes(kw);
    // Reads a little-endian number byte by byte, so it works at any alignment. Each byte is
    // widened to size_t before the shift, as a plain int could overflow when a high byte moves up
    // 24 bits.
    const auto u32 = [&](size_t p) {
        return size_t{bytes[p]} | size_t{bytes[p + 1]} << 8 | size_t{bytes[p + 2]} << 16 |
               size_t{bytes[p + 3]} << 24;
    };
    // Here at is the start of record 1. Each record is laid out as an .ico file, with the image's
    // size at 14 and its offset at 18, so the next record starts at at + offset + size. With
    // offset 22 and size 100, record 2 would start at 254. Two steps reach record 3.
    size_t at = 132;
    for (int record = 1; record < 3; ++record) {
        ASSERT_LT(at + 22, bytes.size());
        at += u32(at + 18) + u32(at + 14); // the image's offset and size in the record's entry
    }
    ASSERT_LT(at + 22, bytes.size());
    // The image begins 22 bytes into the record, so this is the lowest byte of the bitmap header's
    // size field. A usual header says 40 there; 7 is too small for any.
    bytes[at + 22] = 7;
    test::WriteFileBytes(kw, bytes);

    // Writing the list back would lose every record that was not loaded, so the run must refuse
    // and leave the file byte for byte as it was.
    const Result self = Kwscan({"--quiet", "--load", kw, "--collection", kw});
    EXPECT_EQ(self.Code, 1);
    EXPECT_NE(self.Err.find("record 3"), std::string::npos) << self.Err;
    EXPECT_NE(self.Err.find(kw + ": not written over"), std::string::npos) << self.Err;
    EXPECT_EQ(test::ReadFileBytes(kw), bytes);
    // Another file takes the part that was loaded.
    const Result other = Kwscan({"--quiet", "--load", kw, "--collection", dir / "part.kw"});
    EXPECT_EQ(other.Code, 1);
    EXPECT_EQ(CollectionIconCount(dir / "part.kw"), 2);
}

// Files that are not what their names say (tests/fixtures/kinds): named, one that holds no icon fails
// the run and says what it is; inside a folder they are counted and reported, and fail nothing.
TEST(Kwscan, FilesThatAreNotWhatTheirNameSays) {
    const std::string kinds = test::FixturePath("kinds");
    // Said is null where no message is expected, and then only the code and the number of icons
    // are checked.
    const struct {
        const char* File;
        int Code;
        const char* Said; // on stderr, after the file's name
        size_t Icons;
    } cases[] = {
        {"png-named.ico", 0, nullptr, 1},
        {"garbage.ico", 1, ": not an icon file\n", 0},
        {"arrow.cur", 1, ": a cursor file, not an icon\n", 0},
        {"cursor-named.ico", 1, ": a cursor file, not an icon\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const Result r = Kwscan({"--list", kinds + "/" + c.File});
        EXPECT_EQ(r.Code, c.Code) << r.Err;
        EXPECT_EQ(Lines(r.Out).size(), c.Icons);
        if (c.Said)
            EXPECT_NE(r.Err.find(std::string("kwscan: ") + kinds + "/" + c.File + c.Said), std::string::npos)
                << r.Err;
    }
    test::TempDir dir;
    // The masks let the .cur file in too, so all four files are scanned: one gives an icon and
    // three are counted as not icon files. The code is 0, although three of them fail a run when
    // named alone.
    const Result folder = Kwscan({"--masks", "*.ico;*.cur", "--report", dir / "report", kinds});
    EXPECT_EQ(folder.Code, 0) << folder.Err;
    EXPECT_NE(folder.Err.find("4 files scanned, 1 icons found, 1 icons kept, 0 files could not be read, 3 "
                              "files are not icon files\n"),
              std::string::npos)
        << folder.Err;
    // The report is sorted first, so the test does not depend on the order in which the folder is
    // walked.
    auto report = Lines(FileText(dir / "report"));
    std::sort(report.begin(), report.end());
    EXPECT_EQ(report, (std::vector<std::string>{kinds + "/arrow.cur\ta cursor file, not an icon",
                                                kinds + "/cursor-named.ico\ta cursor file, not an icon",
                                                kinds + "/garbage.ico\tnot an icon file"}));
}

// The list's size is the user's: a collection loads at it, whatever size its records were stored at.
TEST(Kwscan, ACollectionLoadsAtTheSizeAsked) {
    test::TempDir dir;
    const std::string old48 = dir / "old48.kw";
    ASSERT_EQ(
        Kwscan({"--quiet", "--size", "48x48", "--collection", old48, Fixtures + "/pe/icons32.exe"}).Code, 0);
    // The sizes are one smaller than the stored 48x48, one equal to it, and the default.
    for (const char* size : {"20x20", "48x48", "32x32"}) {
        SCOPED_TRACE(size);
        const std::string side(size);
        std::vector<std::string> args{"--quiet", "--list", "--load", old48};
        // For 32x32 no --size is given, which checks that the default size also wins over the
        // stored one.
        if (side != "32x32")
            args = {"--quiet", "--size", side, "--list", "--load", old48};
        const Result r = Kwscan(args);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const auto lines = Lines(r.Out);
        ASSERT_FALSE(lines.empty());
        for (const auto& line : lines)
            EXPECT_EQ(Fields(line)[3], side) << line;
    }
}

TEST(Kwscan, OutputsThatCannotBeWrittenAndInputsThatCannotBeRead) {
    test::TempDir dir;
    // A regular file stands where a folder is needed, so file/sub cannot be made. This fails for
    // root as well, unlike a test by permissions.
    test::WriteFileBytes(dir / "file", {1, 2, 3});
    const Result saveUnder = Kwscan({"--quiet", "--save", dir / "file/sub", Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(saveUnder.Code, 1);
    EXPECT_NE(saveUnder.Err.find(dir / "file/sub"), std::string::npos) << saveUnder.Err;

    // Only --save makes missing folders; --collection into a folder that does not exist is an
    // error.
    const Result collect =
        Kwscan({"--quiet", "--collection", dir / "missing/x.kw", Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(collect.Code, 1);
    EXPECT_NE(collect.Err.find(dir / "missing/x.kw"), std::string::npos) << collect.Err;

    // The good file is still scanned when another path is missing. The missing one counts as
    // unreadable and not as scanned, so the summary says 1 and 1. Six icons are found although
    // five are listed elsewhere, as the refused monochrome one counts as found.
    const Result missing = Kwscan({Fixtures + "/pe/icons32.exe", dir / "nothing.exe"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_NE(missing.Err.find("cannot read " + (dir / "nothing.exe") + ": No such file or directory"),
              std::string::npos);
    EXPECT_NE(missing.Err.find("1 files scanned, 6 icons found"), std::string::npos) << missing.Err;
    EXPECT_NE(missing.Err.find("1 files could not be read"), std::string::npos) << missing.Err;

    const Result notCollection = Kwscan({"--quiet", "--load", Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(notCollection.Code, 1);
    EXPECT_EQ(notCollection.Err, "kwscan: " + Fixtures + "/pe/icons32.exe: not an icon collection\n");
    const Result unreadable = Kwscan({"--quiet", "--load", dir / "none.kw"});
    EXPECT_EQ(unreadable.Code, 1);
}

// Whatever a path named cannot give, the run fails with a message naming it.
TEST(Kwscan, APathNamedThatCannotBeReadFailsTheRun) {
    test::TempDir dir;
    // Opening a FIFO to read normally blocks until a writer comes, and here none does. A run that
    // opened it without looking first would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.ico").c_str(), 0644), 0);
    const std::string locked = dir / "locked.ico";
    fs::copy_file(Fixtures + "/ico/depth8.ico", locked);
    fs::permissions(locked, fs::perms::none);
    const std::string shortKw = dir / "short.kw";
    ASSERT_EQ(Kwscan({"--level", "0", "--quiet", "--collection", shortKw, Fixtures + "/pe/icons32.exe"}).Code,
              0);
    auto bytes = test::ReadFileBytes(shortKw);
    // Only the low byte of the count changes, which is enough to go from 5 to 7. The records stay
    // whole, so the file simply ends two records early.
    bytes[CollectionCountOffset] = 7; // five records follow
    test::WriteFileBytes(shortKw, bytes);

    struct Case {
        std::vector<std::string> Args;
        std::string Message;
        // False where the failure rests on file permissions, which do not hold root back.
        bool AsRootToo;
    };
    const std::vector<Case> cases = {
        {{dir / "pipe.ico"}, "cannot read " + (dir / "pipe.ico") + ": not a regular file", true},
        {{"/dev/null"}, "cannot read /dev/null: not a regular file", true},
        {{locked}, "cannot read " + locked + ": Permission denied", false},
        {{"--load", shortKw}, shortKw + ": the file ends after 5 of its 7 records", true},
    };
    for (const Case& c : cases) {
        if (!c.AsRootToo && ::geteuid() == 0)
            continue; // root reads every file
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const Result r = Kwscan(args);
        EXPECT_EQ(r.Code, 1) << c.Message;
        // With --quiet there is no summary, so the message must be the whole of standard error,
        // written once.
        EXPECT_EQ(r.Err, "kwscan: " + c.Message + "\n");
    }
}

// A folder that cannot be listed is counted and named like a file that cannot be read; named itself,
// it fails the run.
TEST(Kwscan, AFolderThatCannotBeListedIsCountedAndNamed) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    test::TempDir dir;
    fs::copy_file(Fixtures + "/ico/depth8.ico", dir / "a.ico");
    fs::create_directory(dir / "locked");
    fs::copy_file(Fixtures + "/ico/depth8.ico", dir / "locked/b.ico");
    // Without permissions on the folder, neither its names nor b.ico can be reached.
    fs::permissions(dir / "locked", fs::perms::none);
    const Result inside = Kwscan({"--level", "0", "--list", dir.Path().string()});
    const Result named = Kwscan({"--level", "0", "--list", dir / "locked"});
    // The permissions come back before the first check, so the temporary folder can be removed
    // even when a check fails.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    // The same folder has two outcomes: met during a walk it leaves the code at 0, named as an
    // argument it gives 1.
    EXPECT_EQ(inside.Code, 0) << inside.Err;
    EXPECT_EQ(Lines(inside.Out).size(), 1u);
    EXPECT_NE(inside.Err.find("kwscan: cannot read " + (dir / "locked") + ": Permission denied\n"),
              std::string::npos)
        << inside.Err;
    EXPECT_NE(inside.Err.find("1 files scanned, 1 icons found, 1 icons kept, 1 files could not be read"),
              std::string::npos)
        << inside.Err;
    EXPECT_EQ(named.Code, 1);
    EXPECT_NE(named.Err.find("kwscan: cannot read " + (dir / "locked") + ": Permission denied\n"),
              std::string::npos)
        << named.Err;
}

// One file that cannot be made does not stop the others; two icons of one caption get two files.
TEST(Kwscan, ASaveWritesEveryIconItCanAndNamesTheRest) {
    test::TempDir dir;
    const std::string out = dir / "out";
    fs::create_directories(out);
    // The FIFO takes the name that icon 1 of the first copy needs, so that one save must fail and
    // the others go on.
    ASSERT_EQ(::mkfifo((out + "/icons321.ico").c_str(), 0644), 0);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(Fixtures + "/pe/icons32.exe", dir / "a/icons32.exe");
    fs::copy_file(Fixtures + "/pe/icons32.exe", dir / "b/icons32.exe");
    const Result r = Kwscan({"--level", "0", "--quiet", "--save", out, dir / "a", dir / "b"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err, "kwscan: " + out + "/icons321.ico: not a regular file\n");
    // Five icons of each copy and the FIFO: the second copy's icons go under numbered names.
    const auto files = test::Listing(out);
    // Ten icons are to be saved and one cannot be, which leaves nine files, and the FIFO is the
    // tenth name. A second icon of a caption gets 1 added: icons320 becomes icons3201, and
    // icons321 becomes icons3211.
    EXPECT_EQ(files.size(), 10u);
    for (const char* name : {"icons320.ico", "icons3201.ico", "icons3211.ico", "icons3241.ico"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
}

// Whatever a caption or an owner holds, --list gives one line of five fields per icon.
TEST(Kwscan, ListFieldsEscapeWhatWouldSplitARecord) {
    test::TempDir dir;
    fs::create_directory(dir / "x\ty");
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the "e" of the name would become part of it.
    fs::copy_file(Fixtures + "/ico/depth8.ico", dir / "x\ty/a\tb\nc\\d\x01"
                                                      "e\rf.ico");
    const Result r = Kwscan({"--level", "0", "--quiet", "--list", dir.Path().string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const auto lines = Lines(r.Out);
    // A raw newline in the name would make two lines here, and a raw tab would make more than five
    // fields below.
    ASSERT_EQ(lines.size(), 1u) << r.Out;
    const auto f = Fields(lines[0]);
    ASSERT_EQ(f.size(), 5u) << lines[0];
    // The backslash itself is doubled, so a tab, written \t, stays distinct from a backslash
    // followed by the letter t.
    EXPECT_EQ(f[0], "a\\tb\\nc\\\\d\\x01e\\rf0");
    EXPECT_EQ(f[1], dir.Path().string() + "/x\\ty/a\\tb\\nc\\\\d\\x01e\\rf.ico");
}

// Mended: a backslash was taken for a separator, so that the icons of "fold\\/x.ico" were listed as
// "fold\\x.ico"'s, a file that exists beside the folder, and a group saved from that other file. Every
// file of a tree of hostile names is walked, listed and saved as the file it is.
TEST(Kwscan, HostileNamesAreScannedAsTheFilesTheyName) {
    test::TempDir dir;
    const std::string tree = dir / "tree";
    // Each file gets a picture from its own seed, so bytes read from the wrong file can be told
    // from the right ones.
    uint32_t seed = 1;
    std::vector<std::string> paths;
    for (const std::string& name : test::HostileNames()) {
        const std::string path = tree + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        TFileStream file(path, TFileStream::TMode::Create);
        WriteIconImage(file, test::PatternIcon(16, 16, seed++));
        // The file is closed before it is scanned, so that the scan meets it complete.
        file.Close();
        paths.push_back(path);
    }
    const Result walk = Kwscan({"--quiet", "--walk-only", "--null", tree});
    ASSERT_EQ(walk.Code, 0) << walk.Err;
    std::vector<std::string> walked;
    // An entry is a number, a tab and a path, ended by a NUL. Only the first tab splits it, so
    // tabs inside the path survive. With the tab at 1 and the NUL at 7, the path is the five
    // characters from 2.
    for (size_t start = 0, end; (end = walk.Out.find('\0', start)) != std::string::npos; start = end + 1)
        walked.push_back(
            walk.Out.substr(walk.Out.find('\t', start) + 1, end - walk.Out.find('\t', start) - 1));
    std::sort(walked.begin(), walked.end());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(walked, paths);

    // The list of the tree is the lists of its files, each scanned alone by its path.
    std::vector<std::string> alone;
    for (const std::string& path : paths) {
        const auto lines = Lines(Kwscan({"--quiet", "--level", "0", "--list", path}).Out);
        ASSERT_EQ(lines.size(), 1u) << path;
        alone.push_back(lines[0]);
    }
    auto listed = Lines(Kwscan({"--quiet", "--level", "0", "--list", tree}).Out);
    std::sort(listed.begin(), listed.end());
    std::sort(alone.begin(), alone.end());
    EXPECT_EQ(listed, alone);

    // Each group comes from its own file: a one-image .ico gives back its bytes.
    Kwscan({"--quiet", "--level", "0", "--save", dir / "saved", "--format", "group", tree});
    EXPECT_EQ(test::ReadFileBytes(dir / "saved/x0.ico"), test::ReadFileBytes(tree + "/fold\\/x.ico"));
    EXPECT_EQ(test::ReadFileBytes(dir / "saved/fold\\x0.ico"), test::ReadFileBytes(tree + "/fold\\x.ico"));
    EXPECT_EQ(test::ReadFileBytes(dir / "saved/\\evil0.ico"), test::ReadFileBytes(tree + "/\\evil.ico"));
    // The two sources must differ, or the check above would pass even if evil.ico had been read in
    // place of \evil.ico.
    EXPECT_NE(test::ReadFileBytes(tree + "/\\evil.ico"), test::ReadFileBytes(tree + "/evil.ico"));
}

TEST(Kwscan, TheReportNamesEveryFileThatCouldNotBeReadWithItsReason) {
    test::TempDir dir;
    const std::string report = dir / "report.tsv";
    const Result run =
        Kwscan({"--quiet", "--report", report, Fixtures + "/pe/icons32.exe", dir / "nothing.exe"});
    EXPECT_EQ(run.Code, 1);
    // Comparing the whole file shows that icons32.exe gets no line: its refused monochrome icon is
    // not treated as damage.
    EXPECT_EQ(FileText(report), (dir / "nothing.exe") + "\tNo such file or directory\n");

    // Files whose other icons come out are named for the icons they lost.
    const Result damaged = Kwscan({"--quiet", "--report", report, Fixtures + "/pe"});
    EXPECT_EQ(damaged.Code, 0) << "files inside a folder never fail the run";
    EXPECT_EQ(FileText(report), Fixtures + "/pe/damaged-group.dll\tdamaged icon 1\n" + Fixtures +
                                    "/pe/damaged-image.dll\tdamaged icon 5\n");

    const Result clean = Kwscan({"--quiet", "--report=" + report, Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(clean.Code, 0);
    EXPECT_EQ(FileText(report), "") << "a run without problems leaves an empty report";

    const Result unwritable =
        Kwscan({"--quiet", "--report", dir / "missing/r.tsv", Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(unwritable.Code, 1);
    EXPECT_NE(unwritable.Err.find(dir / "missing/r.tsv"), std::string::npos) << unwritable.Err;
}

TEST(Kwscan, ALinkToAnIconFileIsScannedThroughTheLink) {
    test::TempDir dir;
    fs::copy_file(Fixtures + "/ico/depth8.ico", dir / "real.ico");
    // The target is relative and is resolved from the folder of the link, so it finds real.ico
    // beside it.
    fs::create_symlink("real.ico", dir / "link.ico");
    // A folder whose name looks like an icon file must be walked and not scanned. The count of two
    // files below is the link and its target, without this folder.
    fs::create_directory(dir / "sub.ico");
    const Result alone = Kwscan({"--level", "0", "--list", dir / "link.ico"});
    ASSERT_EQ(alone.Code, 0) << alone.Err;
    EXPECT_NE(alone.Err.find("1 files scanned, 1 icons found"), std::string::npos) << alone.Err;
    ASSERT_EQ(Lines(alone.Out).size(), 1u);
    // The owner is the path as it was named, not the file the link leads to.
    EXPECT_EQ(Fields(Lines(alone.Out)[0])[1], dir / "link.ico");

    const Result folder = Kwscan({"--level", "0", "--list", dir.Path().string()});
    ASSERT_EQ(folder.Code, 0) << folder.Err;
    EXPECT_NE(folder.Err.find("2 files scanned, 2 icons found"), std::string::npos) << folder.Err;
}

// A file named on the command line is scanned itself, whatever its name would mean as a mask.
TEST(Kwscan, AFileIsScannedByItsNameNotAsAMask) {
    test::TempDir dir;
    // The other names are decoys. Read as masks, setup[1].ico would match setup1.ico, a;b.ico
    // would take in b.ico, *.ico would match them all, and [.ico would be refused. One line with
    // the right owner rules that out.
    for (const char* name : {"setup1.ico", "setup[1].ico", "a;b.ico", "b.ico", "*.ico", "[.ico", "other.ico"})
        fs::copy_file(Fixtures + "/ico/depth8.ico", dir / name);
    for (const char* name : {"setup[1].ico", "a;b.ico", "*.ico", "[.ico"}) {
        const Result r = Kwscan({"--level", "0", "--list", dir / name});
        ASSERT_EQ(r.Code, 0) << name << ": " << r.Err;
        const auto lines = Lines(r.Out);
        ASSERT_EQ(lines.size(), 1u) << name << ": " << r.Out;
        EXPECT_EQ(Fields(lines[0])[1], dir / name);
    }
}

// The arguments pass through a shell, so redirections work in them, and paths must hold no spaces
// or shell characters. If the pipe cannot be opened, the result is empty and code keeps the value
// the caller gave it.
std::string RunBinary(const std::string& arguments, int& code) {
    FILE* pipe = popen((std::string(KWSCAN_BINARY) + " " + arguments).c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char buffer[4096];
    // The output is read to its end before pclose, which waits for the program; closing earlier
    // could kill it by SIGPIPE while it still writes.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // A program ended by a signal has no exit status, and -1 cannot be mistaken for one.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

TEST(Kwscan, AListTheOutputDoesNotTakeIsAnErrorThatSaysWhy) {
    int code = 0;
    // Standard error into the pipe, standard output to a device that is always full.
    const std::string err = RunBinary("--quiet --list " + Fixtures + "/pe/icons32.exe 2>&1 >/dev/full", code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "kwscan: cannot write the list to standard output: No space left on device\n");
    // Mended: the walk gave 1 with no word of why.
    const std::string walk = RunBinary("--quiet --walk-only " + Fixtures + " 2>&1 >/dev/full", code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(walk, "kwscan: cannot write the walk to standard output: No space left on device\n");
}

TEST(Kwscan, ACollectionTheOutputDoesNotTakeIsAnErrorThatSaysWhy) {
    int code = 0;
    const std::string err =
        RunBinary("--quiet --collection - " + Fixtures + "/pe/icons32.exe 2>&1 >/dev/full", code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "kwscan: cannot write the collection to standard output: No space left on device\n");
    // The whole pe folder is scanned because its damaged files put lines in the report. A report
    // without lines would have nothing to write, and so nothing to fail.
    const std::string report = RunBinary("--quiet --report - " + Fixtures + "/pe 2>&1 >/dev/full", code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(report, "kwscan: cannot write the report to standard output: No space left on device\n");
}

TEST(Kwscan, TheRealBinaryPrintsWhatTheLibraryPrints) {
    // Standard error is thrown away here, so the pipe holds the list alone and can be compared
    // byte for byte with the in-process run.
    const std::string command = std::string(KWSCAN_BINARY) + " --level 0 --list " + Fixtures + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // The status carries an exit code only if the program ended by itself, so this is asserted
    // before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The binary sorts by the environment's collation, which the tests run as C.UTF-8.
    EXPECT_EQ(output, Kwscan({"--level", "0", "--list", Fixtures}).Out);
}

} // namespace
} // namespace kw
