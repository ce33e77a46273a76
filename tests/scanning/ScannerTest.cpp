/*
 * Checks path joining, the folder scanner and its date arithmetic against real folders built for
 * each test. A typical test makes a tree in a temporary folder, sets up a scanner through
 * FolderScan, runs it while the test's own thread pumps the scanner's callbacks, and then compares
 * the recorded events with a list written by hand. Directory order is not fixed, so found entries
 * are compared sorted, and the raw event list is read where order itself matters. Tests that need
 * missing permissions or few descriptors run their scan in a child process and bring the outcome
 * back as one string.
 */
#include "scanning/Scanner.h"

#include "scanning/ScanTestSupport.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kw {
namespace {

using test::MakeTree;
using test::TempDir;
using test::TScanRecord;

using Strings = std::vector<std::string>;

// Sets access and modification time alike, to whole seconds. A failed assertion leaves this helper
// but not the calling test, which goes on to its own checks.
void SetMTime(const std::string& path, int64_t seconds) {
    const struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Turns a wall-clock time of the machine's own zone into seconds since 1970, so that expected
// dates hold in whatever zone the tests run.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Minus one lets mktime find out whether summer time was in force on that date; a fixed 0
    // would shift summer dates such as 1 June by an hour in many zones.
    local.tm_isdst = -1;
    return mktime(&local);
}

// Gives the expected value for a stamp whose local date depends on the zone: second 1 is 1 January
// 1970 in UTC but still 31 December 1969 in zones west of it. Seconds are kept as they are,
// without the two-second rounding of DOS times.
TDateTime RealLocalTime(int64_t seconds) {
    const time_t t = seconds;
    struct tm local {};
    localtime_r(&t, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

// A base scanner over one folder with every attribute accepted.
struct FolderScan {
    // Declared before Scanner, which is constructed with it, and therefore also destroyed after
    // it.
    PumpedMainThread Main;
    TBaseScanner Scanner{Main};
    TScanRecord Record;

    // The mask defaults to every name, so a test names one only when the mask matters to it.
    explicit FolderScan(const std::string& folder, const std::string& files = "*") {
        Scanner.Directory = folder;
        Scanner.Files = files;
        Scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        // A new scanner asks for faArchive, which would drop folders and links from the reports;
        // the empty set lets each entry through.
        Scanner.Attributes = {};
    }
    // Binds OnProcess, OnFileFound and OnProcessDone anew, so a test with its own handler for one
    // of these has to call Record, set the handler and then call ScanToEnd. OnFolderError is not
    // among them and may be set before Run.
    void Run() { test::RunScan(Scanner, Main, Record); }
};

// Mended: a backslash was taken as a separator, so that the folder "fold\" and "x.exe" named the file
// "fold\x.exe" beside the folder, and "\evil.exe" the file "evil.exe". Only "/" separates here.
TEST(JoinPath, InsertsExactlyOneSeparator) {
    // The rows follow one rule: a single leading "/" of the name is dropped, and a "/" is put
    // between unless the folder is empty or already ends in one. So "/" and "/a" give "/a", "/tmp"
    // and "//a" keep the second slash as "/tmp//a", and an empty folder with "/a" gives the
    // relative "a".
    const struct {
        const char* Folder;
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"C:\\", "\\x.exe", "C:\\/\\x.exe"},
        {"", "a", "a"},
        {"C:", "a", "C:/a"},
        {"C:\\Tools/", "a", "C:\\Tools/a"},
        {"/tmp/fold\\", "x.exe", "/tmp/fold\\/x.exe"},
        {"/tmp", "\\evil.exe", "/tmp/\\evil.exe"},
        {"", "\\a", "\\a"},
        {"/", "/a", "/a"},
        {"/tmp", "a", "/tmp/a"},
        {"/tmp/", "a", "/tmp/a"},
        {"/tmp", "//a", "/tmp//a"},
        {"", "/a", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.Folder, c.Name), c.Expected) << c.Folder << " + " << c.Name;
}

// Every entry of a folder of hostile names is reported under its own name, and its folder and name
// join to the path of that entry, not of another one the names could be taken for.
TEST(Scanner, HostileNamesAreReportedAsTheyAreAndJoinToTheirOwnPaths) {
    TempDir dir;
    const Strings names = test::HostileNames();
    MakeTree(dir.Path(), names);
    const std::string root = dir.Path().string();
    FolderScan scan(root);
    // Each entry is held as its path below the root and its inode number. The inode proves that
    // the joined path leads to the very file meant, which equal text alone would not.
    std::vector<std::pair<std::string, ino_t>> found;
    test::Record(scan.Scanner, scan.Record);
    // Replaces the handler that Record has just bound; the recorder's OnProcessDone stays in
    // place. Setting it before Record would lose it.
    scan.Scanner.OnFileFound = [&](const std::string& name, const std::string& folder, int32_t attr, int32_t,
                                   TDateTime) {
        // The name with a "/" in it makes a folder as well, which is reported but is not in the
        // list of names.
        if ((attr & faDirectoryBit) != 0)
            return;
        const std::string path = JoinPath(folder, name);
        struct stat st {};
        // The root and the slash after it are cut off to get back the name as listed. A path that
        // cannot be read gets inode 0 and so fails the comparison below.
        found.emplace_back(path.substr(root.size() + 1), ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0);
    };
    test::ScanToEnd(scan.Scanner, scan.Main);
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::string, ino_t>> expected;
    for (const std::string& name : names) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
        expected.emplace_back(name, st.st_ino);
    }
    // Both sides are sorted because the scan reports in directory order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// Pins the settings a caller gets without touching anything: a recursive scan of all wanted drives
// for entries with the archive attribute. A changed default would silently change what such
// callers scan.
TEST(Scanner, DefaultsAsCreated) {
    PumpedMainThread main;
    TBaseScanner scanner(main);
    EXPECT_EQ(scanner.Directory, "/");
    EXPECT_EQ(scanner.Files, "*");
    EXPECT_EQ(scanner.ExcludeFiles, "");
    EXPECT_EQ(scanner.Attributes, TFileAttributes{TFileAttribute::faArchive});
    EXPECT_TRUE(scanner.ExcludeAttributes.Empty());
    EXPECT_TRUE(scanner.ExcludeFolders);
    EXPECT_EQ(scanner.ScanStrategy, TScanStrategy::ssGlobal);
    EXPECT_EQ(scanner.ScanDrives, (TScanDrives{TScanDrive::sdHard, TScanDrive::sdCDROM, TScanDrive::sdRAM,
                                               TScanDrive::sdNetwork}));
    // The four kinds of drive are the lowest four bits of the set, so this also fixes their
    // numeric values.
    EXPECT_EQ(scanner.ScanDrives.Bits(), 0x0Fu);
    EXPECT_TRUE(scanner.Recursive);
    EXPECT_EQ(scanner.Priority, TThreadPriority::tpTimeCritical);
    // OnProcess and OnFileFound are filled from the start while OnProcessDone is empty. A test
    // that wants no file handler therefore has to assign nullptr itself.
    EXPECT_TRUE(scanner.OnProcess);
    EXPECT_TRUE(scanner.OnFileFound);
    EXPECT_FALSE(scanner.OnProcessDone);
    EXPECT_FALSE(scanner.IsScanning());
    // Archive is 0x20 and read-only 0x01, which together make 0x21.
    EXPECT_EQ(scanner.AttributesToMask({TFileAttribute::faArchive, TFileAttribute::faReadOnly}), 0x21);
    // Even a set made from sixteen one bits gives a mask of just the six attribute bits.
    EXPECT_EQ(scanner.AttributesToMask(TFileAttributes::FromBits(0xFFFFu)), 0x3F);
}

// The root is given with a trailing slash on purpose. It is reported exactly as spelt, while the
// folders below it must come out with a single slash, as in root + "sub", and without one at their
// end.
TEST(Scanner, WalksDepthFirstWithEachFolderAsAPath) {
    TempDir dir;
    MakeTree(dir.Path(),
             {"a.exe", "sub/b.exe", "sub/deeper/c.exe", "sub/deeper/d.txt", "other/e.exe", "empty/"});
    const std::string root = dir.Path().string() + "/";
    FolderScan scan(root);
    scan.Run();
    const std::string sub = root + "sub";
    Strings expected{root + "|a.exe", root + "|empty",       root + "|other",
                     root + "|sub",   root + "other|e.exe",  sub + "|b.exe",
                     sub + "|deeper", sub + "/deeper|c.exe", sub + "/deeper|d.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(scan.Record.Found(), expected);
    // The empty folder is announced as well: OnProcess comes for each folder entered, whether or
    // not anything is found in it.
    EXPECT_EQ(scan.Record.Processed(), (Strings{root, root + "empty", root + "other", sub, sub + "/deeper"}));
    EXPECT_TRUE(test::NestsDepthFirst(scan.Record.Events, root));
    EXPECT_EQ(scan.Record.DoneCalls, 1);
    // Five files and four folders; the root itself is walked but is not an entry.
    EXPECT_EQ(scan.Record.DoneCount, 9u);
}

// Uses a handler of its own, since the recorder's lines hold no attribute, size or time.
TEST(Scanner, ReportsAttributesSizeAndTime) {
    TempDir dir;
    MakeTree(dir.Path(), {"plain.bin", ".hidden", "folder/", "locked.bin"});
    // Mode 0444 takes away every write bit, which has to show up as the read-only attribute.
    chmod((dir / "locked.bin").c_str(), 0444);
    std::filesystem::create_symlink("plain.bin", dir / "link");
    std::filesystem::resize_file(dir / "plain.bin", 1234);
    // An odd second is chosen so that the rounding shows: 7 is reported as 6.
    const int64_t when = LocalSeconds(2001, 2, 3, 4, 5, 7);
    // Has to come after the resize, which itself sets the modification time to now.
    SetMTime(dir / "plain.bin", when);

    FolderScan scan(dir.Path().string());
    std::map<std::string, std::tuple<int32_t, int32_t, TDateTime>> seen;
    scan.Scanner.OnFileFound = [&](const std::string& name, const std::string&, int32_t attr, int32_t size,
                                   TDateTime time) {
        seen[name] = {attr, size, time};
    };
    test::ScanToEnd(scan.Scanner, scan.Main);

    // Checked before the lookups because operator[] adds a zero entry for a name that is absent,
    // and the link is expected to have attribute 0 anyway.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(std::get<0>(seen["plain.bin"]), faArchiveBit);
    EXPECT_EQ(std::get<1>(seen["plain.bin"]), 1234);
    EXPECT_DOUBLE_EQ(std::get<2>(seen["plain.bin"]), EncodeDateTime(2001, 2, 3, 4, 5, 6))
        << "a DOS time keeps two-second steps";
    EXPECT_EQ(std::get<0>(seen[".hidden"]), faArchiveBit | faHiddenBit);
    EXPECT_EQ(std::get<0>(seen["folder"]), faDirectoryBit);
    EXPECT_EQ(std::get<0>(seen["locked.bin"]), faArchiveBit | faReadOnlyBit);
    EXPECT_EQ(std::get<0>(seen["link"]), 0) << "a link is neither a file nor a folder of its own";
}

// The folder bears a name that matches the mask, so that it can be reported like a file and the
// attribute set alone decides. Whatever the set, the folder must still be walked.
TEST(Scanner, TheAttributeTestDecidesWhatIsReportedNotWhatIsEntered) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe", ".h.exe", "x.exe/", "x.exe/in.exe", "locked.exe"});
    chmod((dir / "locked.exe").c_str(), 0444);
    const std::string root = dir.Path().string();
    // An entry has to carry all the attributes asked for: archive with hidden leaves just
    // ".h.exe", though four files have the archive bit. The expected lists are written in sorted
    // order, in which "/" comes before "|", so entries of the sub-folder stand first.
    const struct {
        TFileAttributes Attributes;
        Strings Expected;
    } cases[] = {
        {{},
         {root + "/x.exe|in.exe", root + "|.h.exe", root + "|a.exe", root + "|locked.exe", root + "|x.exe"}},
        {{TFileAttribute::faArchive},
         {root + "/x.exe|in.exe", root + "|.h.exe", root + "|a.exe", root + "|locked.exe"}},
        {{TFileAttribute::faDirectory}, {root + "|x.exe"}},
        {{TFileAttribute::faHidden}, {root + "|.h.exe"}},
        {{TFileAttribute::faReadOnly}, {root + "|locked.exe"}},
        {{TFileAttribute::faArchive, TFileAttribute::faHidden}, {root + "|.h.exe"}},
        {{TFileAttribute::faSysFile}, {}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that the record starts empty.
        FolderScan scan(root, "*.exe");
        scan.Scanner.Attributes = c.Attributes;
        scan.Run();
        EXPECT_EQ(scan.Record.Found(), c.Expected) << "attributes " << c.Attributes.Bits();
        // The same two folders in each case, even for faSysFile, where nothing at all is reported.
        EXPECT_EQ(scan.Record.Processed(), (Strings{root, root + "/x.exe"}))
            << "attributes " << c.Attributes.Bits();
    }
}

// The two mask lists act differently on folders. "keep" is reported although it does not match
// "*.exe", while "skipme" is held back from the reports by the exclude list; ExcludeFolders then
// decides whether such an excluded folder is still entered.
TEST(Scanner, RecursiveAndExcludedFolders) {
    TempDir dir;
    MakeTree(dir.Path(), {"keep/a.exe", "skipme/b.exe", "skip.exe", "c.exe"});
    const std::string root = dir.Path().string();
    // In the second row "skipme" is walked and its b.exe is found, yet the folder itself is
    // missing from the found entries. In the last row "keep" is reported but not entered.
    const struct {
        bool Recursive;
        bool ExcludeFolders;
        Strings Found;
        Strings Processed;
    } cases[] = {
        {true, true, {root + "/keep|a.exe", root + "|c.exe", root + "|keep"}, {root, root + "/keep"}},
        {true,
         false,
         {root + "/keep|a.exe", root + "/skipme|b.exe", root + "|c.exe", root + "|keep"},
         {root, root + "/keep", root + "/skipme"}},
        {false, true, {root + "|c.exe", root + "|keep"}, {root}},
    };
    for (const auto& c : cases) {
        FolderScan scan(root, "*.exe");
        // Matches the file skip.exe as well as the folder skipme, so both uses of the list are
        // covered by one mask.
        scan.Scanner.ExcludeFiles = "skip*";
        scan.Scanner.Recursive = c.Recursive;
        scan.Scanner.ExcludeFolders = c.ExcludeFolders;
        scan.Run();
        EXPECT_EQ(scan.Record.Found(), c.Found) << c.Recursive << c.ExcludeFolders;
        EXPECT_EQ(scan.Record.Processed(), c.Processed) << c.Recursive << c.ExcludeFolders;
    }
}

TEST(Scanner, AnInvalidOrEmptyMaskListEndsTheScanBeforeAnyListing) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe"});
    // The first two rows hold a malformed mask, once in each list; the last two leave Files
    // without a single mask. An empty ExcludeFiles is no error, being the default.
    const struct {
        const char* Files;
        const char* ExcludeFiles;
    } cases[] = {{"[]", ""}, {"*.exe", "[abc"}, {";;", ""}, {"", ""}};
    for (const auto& c : cases) {
        FolderScan scan(dir.Path().string());
        scan.Scanner.Files = c.Files;
        scan.Scanner.ExcludeFiles = c.ExcludeFiles;
        scan.Run();
        // Not even the starting folder is announced, but OnProcessDone still comes, so a caller
        // waiting for the end is not left hanging.
        EXPECT_EQ(scan.Record.Events, (Strings{"D 0 0"})) << c.Files << " / " << c.ExcludeFiles;
        EXPECT_FALSE(scan.Scanner.IsScanning());
    }
}

// A chosen file is the entry of exactly that name: its "[", "*", "?" and ";" are characters of the name.
TEST(Scanner, ASpecifiedFileIsTheEntryOfThatNameNotAMask) {
    TempDir dir;
    MakeTree(dir.Path(), {"setup1.ico", "setup[1].ico", "a;b.ico", "b.ico", "*.ico", "[.ico", "?.ico",
                          "x.ico", "Setup.ico", "setup.ico", "sub/", "sub/setup1.ico"});
    const std::string root = dir.Path().string();
    // Read as a mask, "setup[1].ico" would find setup1.ico instead of itself, and "*.ico" would
    // find nearly everything here. Case counts, as Setup.ico and setup.ico are two entries. The
    // last row shows that a path is not taken as a name, although that file exists.
    const struct {
        const char* Name;
        Strings Found;
    } cases[] = {
        {"setup[1].ico", {root + "|setup[1].ico"}},
        {"a;b.ico", {root + "|a;b.ico"}},
        {"*.ico", {root + "|*.ico"}},
        {"[.ico", {root + "|[.ico"}},
        {"?.ico", {root + "|?.ico"}},
        {"Setup.ico", {root + "|Setup.ico"}},
        {"missing.ico", {}},
        {"sub/setup1.ico", {}},
    };
    for (const auto& c : cases) {
        FolderScan scan(root, c.Name);
        scan.Scanner.ScanStrategy = TScanStrategy::ssSpecifiedFile;
        scan.Scanner.Recursive = false;
        scan.Run();
        EXPECT_EQ(scan.Record.Found(), c.Found) << c.Name;
        // The folder is announced and the scan ends normally also when the file is not there.
        EXPECT_EQ(scan.Record.Processed(), Strings{root}) << c.Name;
        EXPECT_EQ(scan.Record.DoneCalls, 1) << c.Name;
    }
}

// Covers two calls that must have no effect: a second BeginScan while a scan runs, and one made
// from inside OnProcessDone, when the scan still counts as running.
TEST(Scanner, OnProcessDoneComesOnceAndABeginScanInsideItIsIgnored) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe", "b.exe"});
    FolderScan scan(dir.Path().string());
    test::Record(scan.Scanner, scan.Record);
    bool scanningInHandler = false;
    // The recorder's handler is kept and called from the new one, so that the record stays
    // complete.
    const auto record = scan.Scanner.OnProcessDone;
    scan.Scanner.OnProcessDone = [&](uint32_t count, uint32_t size) {
        record(count, size);
        scanningInHandler = scan.Scanner.IsScanning();
        scan.Scanner.BeginScan();
    };
    scan.Scanner.BeginScan();
    // If this call started anything, the files would be found twice and the end reported twice.
    scan.Scanner.BeginScan();
    // True for certain at this point, because the end of the scan is delivered through the main
    // thread, which has not been pumped yet.
    EXPECT_TRUE(scan.Scanner.IsScanning());
    // IsScanning turns false after the handler has returned, so the wait covers the BeginScan made
    // inside it.
    scan.Main.PumpUntil([&] { return !scan.Scanner.IsScanning(); });
    // Anything still queued would be a second scan's reports.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scan.Main.ProcessPending();
    EXPECT_TRUE(scanningInHandler);
    EXPECT_FALSE(scan.Scanner.IsScanning());
    EXPECT_EQ(scan.Record.DoneCalls, 1);
    EXPECT_EQ(scan.Record.Found().size(), 2u);
}

// An exception from a handler must not escape through the pump: ScanToEnd returns as usual, no
// further entry is reported and OnProcessDone still arrives.
TEST(Scanner, AThrowingHandlerEndsTheScanWithTheCountsReached) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe", "b.exe", "c.exe", "sub/d.exe"});
    FolderScan scan(dir.Path().string());
    // Keeps the folder out of the reports, so that the first call is for a file whichever entry
    // the directory lists first.
    scan.Scanner.Attributes = {TFileAttribute::faArchive};
    test::Record(scan.Scanner, scan.Record);
    int calls = 0;
    scan.Scanner.OnFileFound = [&](const std::string&, const std::string&, int32_t, int32_t, TDateTime) {
        ++calls;
        throw std::runtime_error("handler failed");
    };
    test::ScanToEnd(scan.Scanner, scan.Main);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(scan.Record.DoneCalls, 1);
    // The entry whose handler threw is counted already.
    EXPECT_EQ(scan.Record.DoneCount, 1u);
    EXPECT_EQ(scan.Record.Events.back(), "D 1 1");
}

// The stop is asked for from within the first report. That entry is still counted, and neither the
// other files nor further folders are reported after it.
TEST(Scanner, StopFinishesTheEntryAtHandAndUnwinds) {
    TempDir dir;
    MakeTree(dir.Path(), {"a/1.exe", "a/2.exe", "a/3.exe", "b/4.exe", "b/5.exe", "6.exe", "7.exe"});
    FolderScan scan(dir.Path().string(), "*.exe");
    scan.Scanner.Attributes = {TFileAttribute::faArchive};
    test::Record(scan.Scanner, scan.Record);
    const auto record = scan.Scanner.OnFileFound;
    // Records first and stops afterwards, so that the entry at hand is in the record.
    scan.Scanner.OnFileFound = [&](const std::string& name, const std::string& path, int32_t attr,
                                   int32_t size, TDateTime time) {
        record(name, path, attr, size, time);
        scan.Scanner.StopScan();
    };
    test::ScanToEnd(scan.Scanner, scan.Main);
    ASSERT_EQ(scan.Record.Found().size(), 1u);
    EXPECT_EQ(scan.Record.Events.back(), "D 1 1");
    // The last event is the end of the scan, and the one before it must be the single found entry.
    // A "P" line there would mean that another folder was entered after the stop.
    EXPECT_EQ(scan.Record.Events[scan.Record.Events.size() - 2].substr(0, 2), "F ")
        << "nothing is listed after the stop";
    scan.Scanner.StopScan(); // nothing runs: nothing happens
}

// Both files match, yet the totals stay at zero: count and size follow the reports made, not the
// entries seen.
TEST(Scanner, NothingIsCountedWithoutAFileHandler) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe", "b.exe"});
    FolderScan scan(dir.Path().string());
    test::Record(scan.Scanner, scan.Record);
    scan.Scanner.OnFileFound = nullptr;
    test::ScanToEnd(scan.Scanner, scan.Main);
    EXPECT_EQ(scan.Record.Events.back(), "D 0 0");
}

TEST(Scanner, SettingsAreCopiedWhenTheScanStarts) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe", "b.dll"});
    FolderScan scan(dir.Path().string(), "*.exe");
    test::Record(scan.Scanner, scan.Record);
    scan.Scanner.BeginScan();
    // Both changes come while the scan is running. Were the settings read live, b.dll could be
    // found, or the report of a.exe could be lost with its handler.
    scan.Scanner.Files = "*.dll";
    scan.Scanner.OnFileFound = nullptr;
    scan.Main.PumpUntil([&] { return !scan.Scanner.IsScanning(); });
    EXPECT_EQ(scan.Record.Found(), (Strings{dir.Path().string() + "|a.exe"}));
}

// 5 GiB is 0x140000000, of which the low 32 bits are 0x40000000, or 1 GiB. 3 GiB is 0xC0000000,
// which fits 32 bits but is negative as an int32_t. The total is kept in 32 bits as well, so
// 0x40000000 + 0xC0000000 comes to 0.
TEST(Scanner, SizesAreTheirLow32BitsAndTheTotalWraps) {
    TempDir dir;
    MakeTree(dir.Path(), {"five.bin", "three.bin"});
    // The ull suffix is needed because 5 << 30 does not fit an int. Growing a file this way writes
    // no data, so on file systems with sparse files the gigabytes take no room.
    std::filesystem::resize_file(dir / "five.bin", 5ull << 30);
    std::filesystem::resize_file(dir / "three.bin", 3ull << 30);
    FolderScan scan(dir.Path().string());
    std::map<std::string, int32_t> sizes;
    test::Record(scan.Scanner, scan.Record);
    scan.Scanner.OnFileFound = [&](const std::string& name, const std::string&, int32_t, int32_t size,
                                   TDateTime) { sizes[name] = size; };
    test::ScanToEnd(scan.Scanner, scan.Main);
    EXPECT_EQ(sizes["five.bin"], 1 << 30);
    EXPECT_EQ(sizes["three.bin"], static_cast<int32_t>(0xC0000000u));
    EXPECT_EQ(scan.Record.DoneSize, 0u) << "(1 + 3) GiB wraps to 0";
}

TEST(DateTime, LastWriteTimes) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1, 12, 0, 0), 2.5);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1, 0, 0, 0), 25569.0);
    // DOS times have steps of two seconds, so second 31 comes back as 30. The dates further down
    // lie before 1980 or after 2107, where no DOS date exists, and keep their exact second.
    EXPECT_DOUBLE_EQ(LastWriteDateTime(LocalSeconds(2020, 6, 1, 10, 20, 31)),
                     EncodeDateTime(2020, 6, 1, 10, 20, 30));
    // Outside the DOS range the real time is given, to the second.
    EXPECT_DOUBLE_EQ(LastWriteDateTime(LocalSeconds(1975, 6, 1, 10, 20, 31)),
                     EncodeDateTime(1975, 6, 1, 10, 20, 31));
    EXPECT_DOUBLE_EQ(LastWriteDateTime(LocalSeconds(2200, 1, 2, 3, 4, 5)),
                     EncodeDateTime(2200, 1, 2, 3, 4, 5));
}

// Mended: a last-write time that does not fit a DOS date no longer ends the scan.
TEST(ScannerMended, TimesOutsideTheDosRangeAreReportedAndTheScanGoesOn) {
    TempDir dir;
    MakeTree(dir.Path(), {"epoch.exe", "old.exe", "future.exe", "sub/new.exe"});
    // One stamp near the start of Unix time, one a single second before the DOS range begins and
    // one long after it ends. All three have odd seconds in UTC or local time, so rounding to DOS
    // steps would show.
    SetMTime(dir / "epoch.exe", 1);
    SetMTime(dir / "old.exe", LocalSeconds(1979, 12, 31, 23, 59, 59));
    SetMTime(dir / "future.exe", LocalSeconds(2150, 1, 1, 0, 0, 1));
    FolderScan scan(dir.Path().string());
    std::map<std::string, TDateTime> times;
    test::Record(scan.Scanner, scan.Record);
    scan.Scanner.OnFileFound = [&](const std::string& name, const std::string&, int32_t, int32_t,
                                   TDateTime time) { times[name] = time; };
    test::ScanToEnd(scan.Scanner, scan.Main);
    EXPECT_EQ(times.size(), 5u) << "every entry, the folder included, is reported";
    // The local date of this stamp depends on the zone, so the expected value is worked out rather
    // than written down.
    EXPECT_DOUBLE_EQ(times["epoch.exe"], RealLocalTime(1));
    EXPECT_DOUBLE_EQ(times["old.exe"], EncodeDateTime(1979, 12, 31, 23, 59, 59));
    EXPECT_DOUBLE_EQ(times["future.exe"], EncodeDateTime(2150, 1, 1, 0, 0, 1));
    // Found one level down, which shows that the walk went on into the sub-folder.
    EXPECT_EQ(times.count("new.exe"), 1u);
    EXPECT_EQ(scan.Record.DoneCount, 5u);
}

// Mended: a link to a folder is never entered, so link loops end.
TEST(ScannerMended, LinksToFoldersAreNeverEntered) {
    TempDir dir;
    MakeTree(dir.Path(), {"a/x.exe", "b/"});
    // "up" leads from a back to the root and "self" to a itself, so following either would go
    // round without end. "toA" makes no loop but would list the contents of a twice.
    std::filesystem::create_directory_symlink("..", dir.Path() / "a" / "up");
    std::filesystem::create_directory_symlink(".", dir.Path() / "a" / "self");
    std::filesystem::create_directory_symlink(dir.Path() / "a", dir.Path() / "b" / "toA");
    const std::string root = dir.Path().string();
    FolderScan scan(root);
    scan.Run();
    // Just the real folders are announced; none of the three links appears as a folder walked.
    EXPECT_EQ(scan.Record.Processed(), (Strings{root, root + "/a", root + "/b"}));
    EXPECT_EQ(scan.Record.Found(), (Strings{root + "/a|self", root + "/a|up", root + "/a|x.exe",
                                            root + "/b|toA", root + "|a", root + "|b"}))
        << "the links are reported as entries of their own";
    EXPECT_EQ(scan.Record.DoneCalls, 1);
}

// The rule against entering links is for entries met on the way. The folder the caller names is
// opened through the link, and its entries are reported under the link's path, not under that of
// the target.
TEST(Scanner, AStartingFolderThatIsALinkIsFollowed) {
    TempDir dir;
    MakeTree(dir.Path(), {"real/x.exe"});
    std::filesystem::create_directory_symlink(dir.Path() / "real", dir / "link");
    FolderScan scan(dir / "link");
    scan.Run();
    EXPECT_EQ(scan.Record.Found(), (Strings{dir / "link" + "|x.exe"}));
}

// Runs body in a child process as an unprivileged user, so that permissions hold also when the tests
// run as root; returns what body returned.
std::string RunUnprivileged(const std::function<std::string()>& body) {
    return test::RunInChild([&] {
        // The group is changed first, since a process that has given up the root user may no
        // longer change its group. When the tests do not run as root, the body runs as the current
        // user. The message returned on failure then shows up in the caller's comparison.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("cannot drop privileges");
        return body();
    });
}

// Mended: a folder that cannot be listed is skipped and the walk goes on.
TEST(ScannerMended, AFolderThatCannotBeListedIsSkipped) {
    TempDir dir;
    MakeTree(dir.Path(), {"locked/inner.exe", "open/x.exe", "y.exe"});
    // A folder from mkdtemp is open to its owner alone, so the unprivileged child could not even
    // enter it without this.
    chmod(dir.Path().c_str(), 0755);
    chmod((dir / "open").c_str(), 0755);
    chmod((dir / "locked").c_str(), 0);
    const std::string root = dir.Path().string();
    // The scan is made and run in the child, whose memory is a separate copy. The record is
    // therefore flattened into the returned string, which is all that reaches the parent.
    const std::string result = RunUnprivileged([&] {
        FolderScan scan(root, "*.exe");
        scan.Scanner.Attributes = {TFileAttribute::faArchive};
        scan.Run();
        std::string out;
        for (const std::string& e : scan.Record.Found())
            out += e + "\n";
        for (const std::string& e : scan.Record.Processed())
            out += "P " + e + "\n";
        return out + std::to_string(scan.Record.DoneCalls);
    });
    // Given back so that the temporary folder can be removed with its contents when the tests do
    // not run as root.
    chmod((dir / "locked").c_str(), 0755);
    // The locked folder is announced by OnProcess like the others but adds no entry, and the
    // folder beside it is still walked.
    EXPECT_EQ(result, root + "/open|x.exe\n" + root + "|y.exe\nP " + root + "\nP " + root + "/locked\nP " +
                          root + "/open\n1");
}

TEST(Scanner, AStartingFolderThatCannotBeOpenedIsReportedAfterItsProcess) {
    TempDir dir;
    const std::string missing = dir / "missing";
    FolderScan scan(missing);
    // Run does not bind this event, so the handler set here stays. It writes into the same list as
    // the recorder, which puts the error in its place among the other events.
    scan.Scanner.OnFolderError = [&](const std::string& folder, int errorCode) {
        EXPECT_TRUE(scan.Main.IsMainThread());
        scan.Record.Events.push_back("E " + folder + " " + std::to_string(errorCode));
    };
    scan.Run();
    // A missing starting folder gives three events in this order: its announcement, the error with
    // its errno value, and an end with zero totals.
    EXPECT_EQ(scan.Record.Events,
              (Strings{"P " + missing, "E " + missing + " " + std::to_string(ENOENT), "D 0 0"}));
}

TEST(ScannerMended, AFolderThatCannotBeListedIsNamedRightAfterItsProcess) {
    TempDir dir;
    MakeTree(dir.Path(), {"a/x.exe", "locked/inner.exe", "z/y.exe", "w.exe"});
    chmod(dir.Path().c_str(), 0755);
    // Readable folders on either side by name, so that the error cannot be tied to the wrong
    // folder merely because there is no other.
    for (const char* sub : {"a", "z"})
        chmod((dir / sub).c_str(), 0755);
    chmod((dir / "locked").c_str(), 0);
    const std::string root = dir.Path().string();
    const std::string result = RunUnprivileged([&] {
        FolderScan scan(root, "*.exe");
        scan.Scanner.OnFolderError = [&](const std::string& folder, int errorCode) {
            scan.Record.Events.push_back("E " + folder + " " + std::to_string(errorCode));
        };
        scan.Run();
        std::string out;
        // Each error is paired with the event just before it. The order of the folders is not
        // fixed, so the whole event list could not be compared.
        for (size_t i = 0; i < scan.Record.Events.size(); ++i) {
            const std::string& e = scan.Record.Events[i];
            if (e.rfind("E ", 0) == 0)
                out += (i > 0 ? scan.Record.Events[i - 1] : std::string("-")) + " then " + e + "\n";
        }
        return out + std::to_string(scan.Record.DoneCalls);
    });
    chmod((dir / "locked").c_str(), 0755);
    // Exactly one error, standing directly after the announcement of the same folder; a and z
    // cause none.
    EXPECT_EQ(result, "P " + root + "/locked then E " + root + "/locked " + std::to_string(EACCES) + "\n1");
}

// A tree deeper than a path may be long is walked to its bottom, also with few descriptors to spare,
// and the walk then goes on beside it.
TEST(Scanner, ADeepTreeIsWalkedToTheBottom) {
    TempDir dir;
    MakeTree(dir.Path(), {"after/z.exe"});
    const std::string root = dir.Path().string();
    // Declared after dir, so that the chain is taken down first, while the root it starts from
    // still exists.
    test::DeepChain chain(root, 3000);
    // Each level adds the two characters "/d", so 3000 levels add 6000, beyond the 4096 of
    // PATH_MAX on Linux. This guards the premise of the test.
    ASSERT_GT(root.size() + 2 * 3000, static_cast<size_t>(PATH_MAX));
    const std::string bottom = chain.Bottom();
    // First with the limit left as it is, then with 40 descriptors, which a walk that kept one
    // open for each level would use up long before the bottom.
    for (const rlim_t files : {RLIM_INFINITY, rlim_t{40}}) {
        SCOPED_TRACE(files);
        const std::string result = test::RunWithFileLimit(files, [&] {
            FolderScan scan(root, "*.exe");
            scan.Scanner.Attributes = {TFileAttribute::faArchive};
            scan.Run();
            const auto found = scan.Record.Found();
            const auto has = [&](const std::string& entry) {
                return std::find(found.begin(), found.end(), entry) != found.end();
            };
            return std::to_string(found.size()) + (has(bottom + "|level.exe") ? " bottom" : "") +
                   (has(root + "/after|z.exe") ? " after " : " ") + std::to_string(scan.Record.DoneCalls);
        });
        // One level.exe on each of the 3000 levels and z.exe beside the chain make 3001.
        EXPECT_EQ(result, "3001 bottom after 1");
    }
}

TEST(Scanner, AWalkStaysOnItsFileSystem) {
    // /dev has file systems mounted inside it (devpts, shm, mqueue) on most systems.
    struct stat devStat {};
    ASSERT_EQ(stat("/dev", &devStat), 0);
    std::string mounted;
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        struct stat st {};
        // A folder with another device number than /dev is the root of another file system. lstat
        // keeps a link that leads to another file system from being taken for one.
        if (lstat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != devStat.st_dev) {
            mounted = entry.path().string();
            break;
        }
    }
    // Without such a mount there is nothing to check, so the test is skipped rather than passed.
    if (mounted.empty())
        GTEST_SKIP() << "no file system is mounted inside /dev here";
    FolderScan scan("/dev", "*");
    scan.Run();
    const auto processed = scan.Record.Processed();
    EXPECT_EQ(std::find(processed.begin(), processed.end(), mounted), processed.end()) << mounted;
    const auto found = scan.Record.Found();
    // Cutting five characters drops "/dev/" and leaves the name of the mount point, which is
    // reported as an entry of /dev although it is not entered.
    EXPECT_NE(std::find(found.begin(), found.end(), "/dev|" + mounted.substr(5)), found.end())
        << "the mount point is still reported";
}

TEST(Scanner, GlobalWalksTheWantedMountPointsInPathOrder) {
    TempDir dir;
    MakeTree(dir.Path(), {"cd/c.exe", "disk/d.exe", "ram/r.exe", "proc/p.exe", "net/n.exe", "usb/u.exe"});
    const std::string root = dir.Path().string();
    // Written out of order, with a point mounted over and a name with a blank.
    std::ofstream(dir / "mounts") << "tmpfs " << root << "/ram tmpfs rw 0 0\n"
                                  << "/dev/vdz1 " << root << "/disk ext4 rw 0 0\n"
                                  << "proc " << root << "/proc proc rw 0 0\n"
                                  << "/dev/sr9 " << root << "/cd iso9660 ro 0 0\n"
                                  << "server:/x " << root << "/net nfs4 rw 0 0\n"
                                  << "/dev/vdz2 " << root << "/ram ext4 rw 0 0\n"
                                  << "garbage\n";
    // "ram" stands twice in the table and the later line counts, making it an ext4 disk: it is
    // walked for sdHard and not for sdRAM. "proc" belongs to no wanted kind, "usb" has no line in
    // the table, and the line without fields is passed over.
    const struct {
        TScanDrives Drives;
        Strings Roots;
    } cases[] = {
        {{TScanDrive::sdHard, TScanDrive::sdCDROM, TScanDrive::sdRAM, TScanDrive::sdNetwork},
         {root + "/cd", root + "/disk", root + "/net", root + "/ram"}},
        {{TScanDrive::sdHard}, {root + "/disk", root + "/ram"}},
        {{TScanDrive::sdRAM, TScanDrive::sdFloppy}, {}},
        {{TScanDrive::sdNetwork, TScanDrive::sdCDROM}, {root + "/cd", root + "/net"}},
    };
    for (const auto& c : cases) {
        FolderScan scan(root, "*.exe");
        scan.Scanner.ScanStrategy = TScanStrategy::ssGlobal;
        scan.Scanner.ScanDrives = c.Drives;
        // Points the scanner at the table written above, so that the test needs no real mounts and
        // no rights to make them.
        scan.Scanner.MountTable = dir / "mounts";
        scan.Run();
        // Taken from the raw events because Processed() sorts, which would hide the order of the
        // walk.
        Strings processed;
        for (const std::string& e : scan.Record.Events) {
            if (e.rfind("P ", 0) == 0)
                processed.push_back(e.substr(2));
        }
        EXPECT_EQ(processed, c.Roots) << "drives " << c.Drives.Bits();
        for (const std::string& mount : c.Roots) {
            const auto found = scan.Record.Found();
            // The bar after the mount point limits the match to entries directly in it, and each
            // of these folders holds one file.
            EXPECT_EQ(std::count_if(found.begin(), found.end(),
                                    [&](const std::string& f) { return f.rfind(mount + "|", 0) == 0; }),
                      1)
                << "root entries have the mount point as their folder";
        }
    }
}

TEST(Scanner, SpecifiedDiskWalksTheMountPointThatHoldsTheFolder) {
    TempDir dir;
    MakeTree(dir.Path(), {"vol/a.exe", "vol/deep/er/b.exe", "c.exe"});
    const std::string root = dir.Path().string();
    // "/v" is a prefix of the folder's path as text but not one of its parents, so matching has to
    // go by whole names.
    std::ofstream(dir / "mounts") << "/dev/vdz1 " << root << "/vol ext4 rw 0 0\n"
                                  << "/dev/vdz2 " << root << "/v ext4 rw 0 0\n";
    FolderScan scan(root + "/vol/deep/er", "*.exe");
    scan.Scanner.ScanStrategy = TScanStrategy::ssSpecifiedDisk;
    scan.Scanner.Attributes = {TFileAttribute::faArchive};
    scan.Scanner.MountTable = dir / "mounts";
    scan.Run();
    // The walk starts at vol and not at the folder given, so a.exe two levels higher is found,
    // while c.exe outside the mount point is not.
    EXPECT_EQ(scan.Record.Found(), (Strings{root + "/vol/deep/er|b.exe", root + "/vol|a.exe"}));
}

// The main thread is not pumped between BeginScan and the destructor, so reports can at most be
// waiting. The destructor has to end the scan without waiting for the pump, and none of the
// waiting reports may reach a handler afterwards.
TEST(Scanner, DestroyedWhileScanningStopsAndWaitsWithoutReports) {
    TempDir dir;
    MakeTree(dir.Path(), {"a/1.exe", "a/2.exe", "b/3.exe"});
    PumpedMainThread main;
    int reports = 0;
    int done = 0;
    {
        TBaseScanner scanner(main);
        scanner.Directory = dir.Path().string();
        scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        scanner.Attributes = {};
        scanner.OnFileFound = [&](const std::string&, const std::string&, int32_t, int32_t, TDateTime) {
            ++reports;
        };
        scanner.OnProcessDone = [&](uint32_t, uint32_t) { ++done; };
        scanner.BeginScan();
    }
    // Runs whatever is still queued after the scanner is gone. Neither a found entry nor even
    // OnProcessDone may come out of it.
    main.ProcessPending();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(done, 0);
}

} // namespace
} // namespace kw
