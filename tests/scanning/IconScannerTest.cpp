#include "scanning/IconScanner.h"

#include "imaging/Crc32.h"
#include "scanning/ScanTestSupport.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace kw {
namespace {

using test::MakeTree;
using test::TempDir;
using test::TScanRecord;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// A stand-in for the extraction: the icons of a file by its name, and a log of every call.
struct FakeExtraction {
    // Per file name: for each index whether that icon can be made.
    std::map<std::string, std::vector<bool>> Icons;
    // Guards the log and the last size asked for, since a scan with several jobs may call the
    // extraction from several threads. The tests read those fields without the lock, which relies
    // on the scan having ended.
    std::mutex Mutex;
    Strings Calls;
    int Width = 0;
    int Height = 0;

    // The returned callable holds a pointer to this object, not a copy of it. The object must
    // therefore stay where it is for as long as a scanner may call the function, and later changes
    // to Icons are still seen by it.
    TExtractAllIconsFunc Func() {
        return [this](TByteSource&, const std::string& path, int width, int height) {
            std::lock_guard lock(Mutex);
            Calls.push_back(path);
            Width = width;
            Height = height;
            TFileIcons result;
            // The key is the part after the last slash, so "/tmp/x/sub/c.exe" is looked up as
            // "c.exe". A path without a slash works too: npos + 1 wraps to 0 and the whole path is
            // the key. A name not in the map returns before IsIconSource is set, and so counts as
            // a file that holds no icons.
            const auto it = Icons.find(path.substr(path.find_last_of('/') + 1));
            if (it == Icons.end())
                return result;
            // A listed name with an empty vector still gets here: it is an icon source with a
            // count of 0, unlike an unlisted name.
            result.IsIconSource = true;
            result.Count = static_cast<int>(it->second.size());
            // An icon that cannot be made leaves a blank TIcon in its place, so later icons keep
            // their index: {true, false, true} gives a count of 3 and captions ending in 0 and 2.
            for (size_t i = 0; i < it->second.size(); ++i)
                result.Icons.push_back(it->second[i] ? test::PatternIcon(2, 2, static_cast<uint32_t>(i))
                                                     : TIcon{});
            return result;
        };
    }
};

// One scan with its recorder. Main is declared before Scanner because the scanner is constructed
// from it, and members are initialised in declaration order. The handler and the extraction point
// into this object, so it must not be copied or moved.
struct IconScan {
    PumpedMainThread Main;
    TIconScanner Scanner{Main};
    TScanRecord Record;
    FakeExtraction Fake;
    // Starts true and is only ever cleared, so a single icon reported off the main thread is
    // remembered to the end of the scan.
    bool IconsOnMain = true;

    explicit IconScan(const std::string& folder) {
        Scanner.Directory = folder;
        Scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        Scanner.Attributes = {};
        Scanner.ExtractAll = Fake.Func();
        test::Record(Scanner, Record);
        // Assigned after test::Record, so that this is the icon handler in force when the scan
        // starts.
        Scanner.OnIconFound = [this](TFoundIcon& icon) {
            EXPECT_TRUE(icon.Icon.Valid());
            // Recomputes the fingerprint from the icon's colour bitmap, so an icon delivered with
            // another icon's fingerprint fails here.
            EXPECT_EQ(icon.Fingerprint, BitmapFingerprint(0xFFFFFFFFu, icon.Icon.Color));
            if (!Main.IsMainThread())
                IconsOnMain = false;
            Record.Events.push_back("I " + icon.Caption + "|" + icon.Owner);
        };
    }
    void Run() { test::ScanToEnd(Scanner, Main); }
    // Picks the icon events out of the record and drops their "I " prefix. They stay in order of
    // arrival, so a test with several files sorts them before comparing.
    Strings Icons() const {
        Strings icons;
        for (const std::string& e : Record.Events) {
            if (e.rfind("I ", 0) == 0)
                icons.push_back(e.substr(2));
        }
        return icons;
    }
};

TEST(IconScanner, DefaultsAsCreated) {
    PumpedMainThread main;
    TIconScanner scanner(main);
    EXPECT_EQ(scanner.Files, "*.exe;*.dll;*.ico;*.icl;*.bmp");
    EXPECT_EQ(scanner.IconWidth, 32);
    EXPECT_EQ(scanner.IconHeight, 32);
    EXPECT_TRUE(scanner.OnIconFound);
    EXPECT_TRUE(scanner.ExtractAll);
    EXPECT_EQ(scanner.Attributes, TFileAttributes{TFileAttribute::faArchive});
    EXPECT_EQ(scanner.ScanStrategy, TScanStrategy::ssGlobal);
}

// One extension is dropped from "a.b.exe", but "x.exe.exe" loses both. A name without a dot, or
// with just a leading one, gives an empty base, which is why the icon of README is captioned plain
// "0" in the next test.
TEST(IconScanner, BaseNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"tools.dll", "tools"}, {"a.b.exe", "a.b"}, {"x.exe.exe", "x"}, {"README", ""},
        {"dir/app.exe", "app"}, {".bashrc", ""},    {"a.", "a"},        {"A.ICO", "A"},
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ(IconBaseName(name), base) << name;
}

TEST(IconScanner, CaptionsAreTheBaseNameAndTheIndexInOrder) {
    TempDir dir;
    MakeTree(dir.Path(), {"tools.dll", "README", "broken.exe", "none.exe", "x.ico/"});
    IconScan scan(dir.Path().string() + "/");
    // README matches none of the default masks, so all names are let in.
    scan.Scanner.Files = "*";
    scan.Fake.Icons = {{"tools.dll", {true, true, true}},
                       {"README", {true}},
                       {"broken.exe", {true, false, true}},
                       {"none.exe", {}}};
    scan.Run();
    const std::string root = dir.Path().string() + "/";
    Strings icons = scan.Icons();
    // The order in which a folder lists its files is not fixed, so icons and calls are sorted
    // before they are compared.
    std::sort(icons.begin(), icons.end());
    EXPECT_EQ(icons, (Strings{"0|" + root + "README", "broken0|" + root + "broken.exe",
                              "broken2|" + root + "broken.exe", "tools0|" + root + "tools.dll",
                              "tools1|" + root + "tools.dll", "tools2|" + root + "tools.dll"}));
    EXPECT_TRUE(scan.IconsOnMain);
    Strings calls = scan.Fake.Calls;
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Strings{root + "README", root + "broken.exe", root + "none.exe", root + "tools.dll"}))
        << "the folder x.ico is reported but has no icons to ask for";
    // Four files and the folder x.ico.
    EXPECT_EQ(scan.Record.Found().size(), 5u);

    // Each file's OnFileFound comes first, then its icons in index order; the end comes last.
    const auto& events = scan.Record.Events;
    const auto at = std::find(events.begin(), events.end(), "F " + root + "|tools.dll");
    ASSERT_NE(at, events.end());
    ASSERT_LT(at + 3, events.end());
    EXPECT_EQ(*(at + 1), "I tools0|" + root + "tools.dll");
    EXPECT_EQ(*(at + 2), "I tools1|" + root + "tools.dll");
    EXPECT_EQ(*(at + 3), "I tools2|" + root + "tools.dll");
    EXPECT_EQ(events.back().substr(0, 2), "D ");
}

// Files read on a pool change nothing of what comes and in which order: each folder's OnProcess before
// its entries, each file's OnFileFound before its icons in index order, the next file after them.
TEST(IconScanner, EventsKeepTheirOrderForEveryNumberOfJobs) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe", "b.dll", "quiet.exe", "sub/c.exe", "sub/deeper/d.ico", "sub/deeper/x.txt",
                          "sub/e.exe", "other/f.bmp", "empty/"});
    test::WriteFileBytes(dir / "real.dll", test::ReadFileBytes(test::FixturePath("extract/pe/icons32.exe")));
    test::WriteFileBytes(dir / "sub/real.ico",
                         test::ReadFileBytes(test::FixturePath("extract/ico/multi.ico")));
    const std::string root = dir.Path().string();
    // One entry per extraction; Events keeps the sequence of the single-job run as the reference
    // for the runs with 2 and 8 jobs.
    struct {
        bool Fake;
        Strings Events;
    } cases[] = {{true, {}}, {false, {}}};
    for (auto& c : cases) {
        // The count 1 has to come first, because that run fills the reference the others are
        // compared with.
        for (const int jobs : {1, 2, 8}) {
            SCOPED_TRACE(std::to_string(jobs) + (c.Fake ? " jobs, a stand-in extraction" : " jobs"));
            IconScan scan(root);
            scan.Scanner.Files = "*";
            scan.Scanner.Jobs = jobs;
            scan.Fake.Icons = {{"a.exe", {true, true}},        {"b.dll", {true}},
                               {"c.exe", {true, false, true}}, {"d.ico", {true}},
                               {"e.exe", {true, true}},        {"f.bmp", {true}}};
            if (!c.Fake)
                scan.Scanner.ExtractAll = TIconScanner(scan.Main).ExtractAll;
            scan.Run();
            // The icons of a file come right after its OnFileFound (or its icons before them).
            Strings walk;
            // Path of the file reported last. Each event that is neither a file nor an icon clears
            // it, so an icon that arrives after a folder event no longer matches its owner.
            std::string owner;
            for (const std::string& e : scan.Record.Events) {
                if (e.rfind("I ", 0) == 0)
                    EXPECT_EQ(e.substr(e.find('|') + 1), owner) << e;
                else
                    walk.push_back(e);
                // A file event reads "F folder|name": the folder starts at offset 2 and ends at
                // the bar, hence the length find('|') - 2.
                if (e.rfind("F ", 0) == 0)
                    owner = JoinPath(e.substr(2, e.find('|') - 2), e.substr(e.find('|') + 1));
                else if (e.rfind("I ", 0) != 0)
                    owner.clear();
            }
            EXPECT_TRUE(test::NestsDepthFirst(walk, root));
            EXPECT_TRUE(scan.IconsOnMain);
            EXPECT_GT(scan.Icons().size(), c.Fake ? 8u : 2u);
            if (jobs == 1)
                c.Events = scan.Record.Events;
            else
                EXPECT_EQ(scan.Record.Events, c.Events);
        }
    }
}

TEST(IconScanner, ExtractsAtTheSizeAsked) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe"});
    // The uneven 48 by 24 would show width and height being swapped.
    const std::pair<int, int> sizes[] = {{32, 32}, {48, 24}, {16, 16}};
    for (const auto& [width, height] : sizes) {
        IconScan scan(dir.Path().string());
        // For 32 by 32 nothing is assigned, so that round checks that the defaults themselves
        // reach the extraction.
        if (width != 32 || height != 32) {
            scan.Scanner.IconWidth = width;
            scan.Scanner.IconHeight = height;
        }
        scan.Run();
        EXPECT_EQ(scan.Fake.Width, width);
        EXPECT_EQ(scan.Fake.Height, height);
    }
}

TEST(IconScanner, StopDuringAFileWithFortyIconsTakesEffectAfterTheFortieth) {
    TempDir dir;
    MakeTree(dir.Path(), {"forty.exe", "a.exe", "b.exe", "sub/c.exe", "sub/d.exe"});
    for (const int jobs : {1, 8}) {
        SCOPED_TRACE(jobs);
        IconScan scan(dir.Path().string());
        scan.Scanner.Jobs = jobs;
        scan.Fake.Icons = {{"forty.exe", std::vector<bool>(40, true)},
                           {"a.exe", {true}},
                           {"b.exe", {true}},
                           {"c.exe", {true}},
                           {"d.exe", {true}}};
        // Keeps the fixture's handler so that the new one can still record through it.
        const auto record = scan.Scanner.OnIconFound;
        size_t stopAt = 0;
        scan.Scanner.OnIconFound = [&](TFoundIcon& icon) {
            record(icon);
            if (icon.Caption == "forty5") {
                // Taken after forty5 was recorded, so it is the index of the first event that
                // follows.
                stopAt = scan.Record.Events.size();
                scan.Main.Synchronize([&] { scan.Scanner.StopScan(); });
            }
        };
        scan.Run();
        // A zero would mean that forty5 never came, and the slice below would then prove nothing.
        ASSERT_GT(stopAt, 0u);
        const Strings after(scan.Record.Events.begin() + static_cast<ptrdiff_t>(stopAt),
                            scan.Record.Events.end());
        // Icons 6 to 39 make 34, and the closing "D " event makes 35. No other file may be
        // reported after the stop, even if a job had already read it.
        ASSERT_EQ(after.size(), 35u);
        for (size_t i = 0; i < 34; ++i)
            EXPECT_EQ(after[i], "I forty" + std::to_string(i + 6) + "|" + dir / "forty.exe");
        EXPECT_EQ(after.back().substr(0, 2), "D ");
        EXPECT_EQ(scan.Record.DoneCalls, 1);
    }
}

TEST(IconScanner, AThrowingIconHandlerEndsTheScan) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe", "b.exe", "c.exe"});
    IconScan scan(dir.Path().string());
    scan.Fake.Icons = {{"a.exe", {true, true}}, {"b.exe", {true, true}}, {"c.exe", {true, true}}};
    int icons = 0;
    scan.Scanner.OnIconFound = [&](TFoundIcon&) {
        ++icons;
        throw std::runtime_error("list full");
    };
    scan.Run();
    // Neither the second icon of the same file nor any icon of another file follows the exception,
    // yet the closing event still comes.
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(scan.Record.Found().size(), 1u);
    EXPECT_EQ(scan.Record.Events.back(), "D 1 1");
}

TEST(IconScanner, AFileWhoseExtractionFailsIsSkipped) {
    TempDir dir;
    MakeTree(dir.Path(), {"bad.exe", "good.exe"});
    IconScan scan(dir.Path().string());
    scan.Fake.Icons = {{"good.exe", {true}}};
    const auto fake = scan.Fake.Func();
    scan.Scanner.ExtractAll = [&](TByteSource& file, const std::string& path, int width, int height) {
        if (path.ends_with("bad.exe"))
            throw EOutOfResources();
        return fake(file, path, width, height);
    };
    scan.Run();
    EXPECT_EQ(scan.Icons(), (Strings{"good0|" + dir / "good.exe"}));
    EXPECT_EQ(scan.Record.Found().size(), 2u);
}

TEST(IconScanner, TheIconHandlerIsCopiedWhenTheScanStarts) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe"});
    IconScan scan(dir.Path().string());
    scan.Fake.Icons = {{"a.exe", {true}}};
    scan.Scanner.BeginScan();
    // Cleared after the start but before the main thread is pumped. A scan that read the member at
    // delivery time would find it empty and the icon would be missing.
    scan.Scanner.OnIconFound = nullptr;
    scan.Main.PumpUntil([&] { return !scan.Scanner.IsScanning(); });
    EXPECT_EQ(scan.Icons().size(), 1u);
}

// One bad mask in the list is enough: a.exe matches the valid "*.exe", but is neither reported nor
// extracted.
TEST(IconScanner, AnInvalidMaskEndsTheScanWithoutAnyReport) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe"});
    IconScan scan(dir.Path().string());
    scan.Scanner.Files = "*.exe;[!]";
    scan.Run();
    EXPECT_EQ(scan.Record.Events, (Strings{"D 0 0"}));
    EXPECT_TRUE(scan.Fake.Calls.empty());
}

TEST(IconScanner, TheDefaultHandlerDropsTheIcons) {
    TempDir dir;
    MakeTree(dir.Path(), {"a.exe"});
    // Built without IconScan, whose constructor would replace the default handler under test.
    PumpedMainThread main;
    TIconScanner scanner(main);
    FakeExtraction fake;
    fake.Icons = {{"a.exe", {true, true}}};
    scanner.ExtractAll = fake.Func();
    scanner.Directory = dir.Path().string();
    scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
    test::ScanToEnd(scanner, main);
    // The extraction still runs although nobody keeps its icons.
    EXPECT_EQ(fake.Calls.size(), 1u);
}

// Mended: only regular files are opened for icons, so a FIFO, socket or device never blocks the scan.
TEST(IconScannerMended, OnlyRegularFilesAreOpened) {
    TempDir dir;
    MakeTree(dir.Path(), {"real.exe"});
    const std::string root = dir.Path().string();
    ASSERT_EQ(mkfifo((dir / "fifo.exe").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "sock.exe";
    // The path must be strictly shorter than sun_path, so that the zeroed structure leaves a
    // terminating zero after the copied bytes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The targets are relative and resolve from the link's own folder. A link is judged by what it
    // leads to: toreal.exe is opened, while the links to the FIFO and the device are not.
    std::filesystem::create_symlink("fifo.exe", dir / "tofifo.exe");
    std::filesystem::create_symlink("real.exe", dir / "toreal.exe");
    std::filesystem::create_symlink("/dev/zero", dir / "device.exe");
    // Making a device node needs privileges, so it is tried as root alone and its result is not
    // checked. That is why the count below is a minimum: six entries are certain, null.exe may be
    // the seventh.
    if (geteuid() == 0)
        mknod((dir / "null.exe").c_str(), S_IFCHR | 0666, makedev(1, 3));

    IconScan scan(root);
    scan.Fake.Icons = {{"real.exe", {true}}, {"toreal.exe", {true}}};
    scan.Run();
    close(sock);
    Strings calls = scan.Fake.Calls;
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Strings{root + "/real.exe", root + "/toreal.exe"}));
    EXPECT_GE(scan.Record.Found().size(), 6u) << "every entry is still reported";
    EXPECT_EQ(scan.Record.DoneCalls, 1);
}

TEST(IconScanner, AStartingFolderThatCannotBeOpenedIsNamedOnTheMainThreadForEveryJobCount) {
    TempDir dir;
    const std::string missing = dir / "missing";
    for (const int jobs : {1, 2, 8}) {
        SCOPED_TRACE(jobs);
        IconScan scan(missing);
        scan.Scanner.Jobs = jobs;
        bool onMain = true;
        scan.Scanner.OnFolderError = [&](const std::string& folder, int errorCode) {
            onMain = onMain && scan.Main.IsMainThread();
            scan.Record.Events.push_back("E " + folder + " " + std::to_string(errorCode));
        };
        scan.Run();
        EXPECT_TRUE(onMain);
        // The folder is announced first, then its error, then the end, with nothing found.
        EXPECT_EQ(scan.Record.Events,
                  (Strings{"P " + missing, "E " + missing + " " + std::to_string(ENOENT), "D 0 0"}));
    }
}

TEST(IconScanner, FilesReadShortOrNotAtAllAreReportedWithTheirReasonOnTheMainThread) {
    TempDir dir;
    MakeTree(dir.Path(), {"big.dll", "throws.exe", "fine.exe", "locked.exe"});
    const std::string root = dir.Path().string() + "/";
    // The scan can still list the file but not open it, unless it runs as root.
    fs::permissions(root + "locked.exe", fs::perms::none);
    IconScan scan(root);
    scan.Scanner.Files = "*";
    std::vector<std::string> problems;
    bool onMain = true;
    scan.Scanner.OnFileProblem = [&](const TProblem& problem) {
        onMain = onMain && scan.Main.IsMainThread();
        problems.push_back(ScanReportText({problem}));
    };
    TExtractAllIconsFunc fake = scan.Fake.Func();
    scan.Scanner.ExtractAll = [&](TByteSource& file, const std::string& path, int width, int height) {
        TFileIcons icons = fake(file, path, width, height);
        if (path.ends_with("big.dll"))
            icons.Error = TExtractError::OutputLimit;
        if (path.ends_with("throws.exe"))
            throw std::runtime_error("read error");
        return icons;
    };
    scan.Fake.Icons = {{"big.dll", {true, false}}, {"fine.exe", {true}}};
    scan.Run();
    std::sort(problems.begin(), problems.end());
    Strings expected{root + "big.dll\t" + ExtractErrorText(TExtractError::OutputLimit) + "\n"};
    // Whoever may open every file (root) finds locked.exe readable: it is then no icon file.
    expected.push_back(root + "locked.exe\t" +
                       (::geteuid() != 0 ? std::strerror(EACCES) : "not an icon file") + "\n");
    expected.push_back(root + "throws.exe\tread error\n");
    // fine.exe is absent, since a file read without trouble causes no problem report.
    EXPECT_EQ(problems, expected);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(scan.Icons().size(), 2u) << "the icon made before the limit stays";
}

TEST(ScanReport, DamagedIconsAreNamedByTheirNumbersAfterAnyExtractionError) {
    const TIcon good = test::SolidIcon(4, 4, 0x102030);
    // A default TIcon stands for an icon that could not be made.
    const TIcon bad;
    const struct {
        std::vector<TIcon> Icons;
        TExtractError Error;
        std::string Text;
    } cases[] = {
        {{good, good}, TExtractError::None, ""},
        {{}, TExtractError::None, ""},
        {{good, good, good, bad}, TExtractError::None, "damaged icon 3"},
        {{bad, good, bad}, TExtractError::None, "damaged icons 0, 2"},
        {std::vector<TIcon>(11, bad), TExtractError::None, "damaged icons 0, 1, 2, 3, 4, 5, 6, 7 and 3 more"},
        // Icons the limit left unmade are the limit's, not damage.
        {{good, bad}, TExtractError::OutputLimit, ExtractErrorText(TExtractError::OutputLimit)},
    };
    // Count always equals the number of entries, blanks included, so damage shows only as blank
    // icons. An icon source with no icons at all is no problem. Of eleven damaged ones, the first
    // eight are listed by number and the other three are counted.
    for (const auto& c : cases) {
        TFileIcons icons;
        icons.IsIconSource = true;
        icons.Count = static_cast<int>(c.Icons.size());
        icons.Icons = c.Icons;
        icons.Error = c.Error;
        // Turns "no problem" into an empty text, so both outcomes fit the same comparison.
        auto reason = [](const std::optional<TProblem>& problem) {
            return problem ? ProblemReason(*problem) : std::string();
        };
        // Nothing exists at this path, so the expected reasons have to come from the icons passed
        // in. Both functions must agree on them.
        EXPECT_EQ(reason(ExtractionProblem("/no/such/file", icons)), c.Text);
        EXPECT_EQ(reason(FileScanProblem("/no/such/file", icons)), c.Text);
    }
}

// A tab parts the two fields and a newline ends the line, so either one inside a field is written
// as a backslash escape. Backslashes are doubled, which keeps a real one distinct from an escape:
// C:\old.exe becomes C:\\old.exe.
TEST(ScanReport, OneLinePerFileWithItsFieldsEscaped) {
    const struct {
        TScanProblem Problem;
        const char* Line;
    } cases[] = {
        {KindProblem(TProblemKind::OutOfMemory, "/a/b.exe"), "/a/b.exe\tout of memory\n"},
        {OtherProblem("/a/tab\there.dll", "x"), "/a/tab\\there.dll\tx\n"},
        {OtherProblem("/a/line\nend.ico", "r\r"), "/a/line\\nend.ico\tr\\r\n"},
        {OtherProblem("C:\\old.exe", "y"), "C:\\\\old.exe\ty\n"},
        {FileProblem("/a/c.exe", EACCES), "/a/c.exe\tPermission denied\n"},
        {DamagedIconsProblem("/a/d.dll", {0, 4}), "/a/d.dll\tdamaged icons 0, 4\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanReportText({c.Problem}), c.Line);
    // Without problems the report is empty, with no heading or stray newline.
    EXPECT_EQ(ScanReportText({}), "");
}

} // namespace
} // namespace kw
