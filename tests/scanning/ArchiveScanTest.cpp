// The icon scanner inside archives (made by zip, 7z, tar with xz, xorriso: tests/fixtures/archive): the
// icons of each member come after the archive's OnFileFound, captioned from the member's name, owned by
// the archive with the member apart, the same icons as the files give, in the same order for every
// number of jobs; the problems name the member.
#include "scanning/ArchiveScan.h"

#include "core/Settings.h"
#include "imaging/Crc32.h"
#include "platform/MemberPath.h"
#include "scanning/IconScanner.h"
#include "scanning/ScanTestSupport.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace kw {
namespace {

using test::TempDir;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

std::string Readable(const std::string& member) {
    std::string text;
    for (const std::string_view level : MemberLevels(member))
        text += (text.empty() ? "" : " > ") + std::string(level);
    return text;
}

// The events of a scan, one line each: "F name", "I caption|owner|member|fingerprint", "X place|reason".
struct TArchiveScanRun {
    // Declared before the scanner, which holds on to it: members are built in this order and
    // destroyed in reverse, so the main thread outlives the scanner.
    PumpedMainThread Main;
    TIconScanner Scanner{Main};
    Strings Events;
    bool Done = false;

    explicit TArchiveScanRun(const std::string& folder, int jobs = 1) {
        // Sets the common defaults first; the lines after it, and the tests through run.Scanner,
        // then change single settings before Run.
        SetUpFilesScanner(Scanner);
        Scanner.Directory = folder;
        Scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        Scanner.Jobs = jobs;
        // The callbacks capture this and append to one list, so the list shows the order across
        // all kinds of events. The object must stay where it is while a scan runs.
        Scanner.OnFileFound = [this](const std::string& name, const std::string&, int32_t, int32_t,
                                     TDateTime) { Events.push_back("F " + name); };
        Scanner.OnIconFound = [this](TFoundIcon& icon) {
            char fingerprint[16];
            std::snprintf(fingerprint, sizeof fingerprint, "%08x", icon.Fingerprint);
            // Owner and Member are written as separate fields, which shows that the archive's path
            // and the place inside it are not mixed. Only the file name of the owner is kept, as
            // the temporary folder differs from run to run.
            Events.push_back("I " + icon.Caption + "|" + fs::path(icon.Owner).filename().string() + "|" +
                             Readable(icon.Member) + "|" + fingerprint);
        };
        Scanner.OnFileProblem = [this](const TProblem& problem) {
            Events.push_back("X " + fs::path(problem.File).filename().string() + "|" +
                             Readable(problem.Member) + "|" + ProblemReason(problem));
        };
        Scanner.OnProcessDone = [this](uint32_t, uint32_t) { Done = true; };
    }
    // Starts the scan and pumps the main thread until the done event. Done is not reset and Events
    // is not cleared, so one object serves one scan.
    Strings Run() {
        Scanner.BeginScan();
        Main.PumpUntil([this] { return Done; });
        return Events;
    }
};

// Has to give the same eight digits as the scanner's own fingerprint, because the expected and the
// reported lines are compared as text.
std::string Fingerprint(const TIcon& icon) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", BitmapFingerprint(0xFFFFFFFFu, icon.Color));
    return text;
}

// The icon lines a file of ../extract gives when it is the member named.
Strings MemberIcons(const std::string& original, const std::string& archive, const std::string& member) {
    Strings lines;
    const TFileIcons icons = ExtractAllIcons(test::FixturePath(original));
    const std::string base = IconBaseName(original);
    // The number in the caption is the icon's place among all icons of the file, invalid ones
    // included. With the second of three invalid, the lines end in 0 and 2, not in 0 and 1.
    for (size_t i = 0; i < icons.Icons.size(); ++i)
        if (icons.Icons[i].Valid())
            lines.push_back("I " + base + std::to_string(i) + "|" + archive + "|" + member + "|" +
                            Fingerprint(icons.Icons[i]));
    return lines;
}

Strings Concat(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ArchiveScan, MembersGiveTheIconsTheirFilesGiveAfterTheArchivesReportInEveryJobCount) {
    TempDir dir;
    for (const char* name : {"tools.zip", "tools.tar.xz", "nested.zip", "encrypted.zip"})
        fs::copy_file(test::FixturePath(std::string("archive/") + name), dir.Path() / name);
    fs::copy_file(test::FixturePath("extract/pe/icons64.dll"), dir.Path() / "icons64.dll");
    const auto dll = [](const std::string& archive, const std::string& member) {
        return MemberIcons("extract/pe/icons64.dll", archive, member);
    };
    Strings first;
    // The run with one job sets the measure, and the runs with 2 and 8 must give the very same
    // list, order included.
    for (const int jobs : {1, 2, 8}) {
        SCOPED_TRACE(jobs);
        TArchiveScanRun run(dir.Path().string(), jobs);
        Strings events = run.Run();
        if (first.empty())
            first = events;
        EXPECT_EQ(events, first);
    }
    // The walk's order is the listing's: each archive's lines as a block after its F line.
    std::map<std::string, Strings> blocks;
    std::string current;
    for (const std::string& line : first) {
        if (line.rfind("F ", 0) == 0)
            current = line.substr(2);
        blocks[current].push_back(line);
    }
    ASSERT_EQ(blocks.size(), 5u);
    // In the zip's own order: bin/icons32.exe, bin/noicons.dll, bin/icons64.dll, icons/multi.ico.
    EXPECT_EQ(blocks["tools.zip"],
              Concat({{"F tools.zip"},
                      MemberIcons("extract/pe/icons32.exe", "tools.zip", "bin/icons32.exe"),
                      dll("tools.zip", "bin/icons64.dll"),
                      MemberIcons("extract/ico/multi.ico", "tools.zip", "icons/multi.ico")}));
    EXPECT_EQ(blocks["tools.tar.xz"],
              Concat({{"F tools.tar.xz"},
                      MemberIcons("extract/pe/icons32.exe", "tools.tar.xz", "bin/icons32.exe"),
                      dll("tools.tar.xz", "bin/icons64.dll"),
                      MemberIcons("extract/ico/multi.ico", "tools.tar.xz", "icons/multi.ico")}));
    // The archive itself and two levels inside it are opened. The fourth archive in the chain is
    // reported with its full place and not opened, while the icons found on the way down still
    // count.
    EXPECT_EQ(
        blocks["nested.zip"],
        Concat(
            {{"F nested.zip"},
             dll("nested.zip", "icons64.dll"),
             dll("nested.zip", "level2.zip > icons64.dll"),
             dll("nested.zip", "level2.zip > level3.zip > icons64.dll"),
             {"X nested.zip|level2.zip > level3.zip > level4.zip|not opened: an archive inside more archives "
              "than are opened"}}));
    // One encrypted member does not end the archive: it is reported, and the icons of the readable
    // member follow.
    EXPECT_EQ(blocks["encrypted.zip"],
              Concat({{"F encrypted.zip", "X encrypted.zip|bin/icons32.exe|encrypted"},
                      MemberIcons("extract/ico/multi.ico", "encrypted.zip", "icons/multi.ico")}));
    // The file's own icons have no member, and the same fingerprints as the members'.
    EXPECT_EQ(blocks["icons64.dll"], Concat({{"F icons64.dll"}, dll("icons64.dll", "")}));
}

TEST(ArchiveScan, NoArchiveIsOpenedOrReportedWhenArchivesAreNotLookedInside) {
    TempDir dir;
    fs::copy_file(test::FixturePath("archive/tools.zip"), dir.Path() / "tools.zip");
    TArchiveScanRun off(dir.Path().string());
    // With no archive masks the zip is not a file of interest either, so not even its F line
    // appears.
    off.Scanner.ArchiveFiles.clear();
    EXPECT_TRUE(off.Run().empty());
    // Nor by a mask list that takes no archive of the folder.
    TArchiveScanRun other(dir.Path().string());
    other.Scanner.ArchiveFiles = "*.7z";
    EXPECT_TRUE(other.Run().empty());
}

TEST(ArchiveScan, AnArchiveScannedAloneIsLookedInsideByTheMemberMasks) {
    TArchiveScanRun run(test::FixturePath("archive"));
    run.Scanner.ScanStrategy = TScanStrategy::ssSpecifiedFile;
    run.Scanner.Files = "tools.7z";
    run.Scanner.Recursive = false;
    // Files picks the archive and MemberFiles picks what is read inside it, so icons32.exe and
    // multi.ico give no lines here.
    run.Scanner.MemberFiles = "*.dll";
    EXPECT_EQ(run.Run(),
              Concat({{"F tools.7z"}, MemberIcons("extract/pe/icons64.dll", "tools.7z", "bin/icons64.dll")}));
}

TEST(ArchiveScan, AnArchiveTheFileMasksTakeIsReadAsAFileToo) {
    // A self-extracting program is both: its own icons first, then its members'.
    TempDir dir;
    const std::vector<uint8_t> program = test::ReadFileBytes(test::FixturePath("extract/pe/icons64.dll"));
    std::vector<uint8_t> bytes = program;
    const std::vector<uint8_t> zip = test::ReadFileBytes(test::FixturePath("archive/nested.zip"));
    // A zip is found from the directory at its end, so it can stand behind other bytes. The
    // program in front keeps its own layout and is still read as one.
    bytes.insert(bytes.end(), zip.begin(), zip.end());
    test::WriteFileBytes((dir.Path() / "setup.exe").string(), bytes);
    TArchiveScanRun run(dir.Path().string());
    // The mask *.exe makes setup.exe count as an archive, while it is still taken as a program by
    // the scanner's file masks.
    run.Scanner.ArchiveFiles = "*.exe;*.zip";
    const Strings events = run.Run();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "F setup.exe");
    Strings own = MemberIcons("extract/pe/icons64.dll", "setup.exe", "");
    for (std::string& line : own)
        line.replace(2, 7, "setup");
    EXPECT_EQ(
        events,
        Concat({{"F setup.exe"},
                own,
                MemberIcons("extract/pe/icons64.dll", "setup.exe", "icons64.dll"),
                MemberIcons("extract/pe/icons64.dll", "setup.exe", "level2.zip > icons64.dll"),
                MemberIcons("extract/pe/icons64.dll", "setup.exe", "level2.zip > level3.zip > icons64.dll"),
                {"X setup.exe|level2.zip > level3.zip > level4.zip|not opened: an archive inside more "
                 "archives than are opened"}}));
}

TEST(ArchiveScan, AnInvalidArchiveMaskEndsTheScanBeforeAnyReport) {
    TArchiveScanRun run(test::FixturePath("archive"));
    // An empty set of characters is no valid mask. The scan must still report that it is done, or
    // Run would pump forever.
    run.Scanner.ArchiveFiles = "[]";
    EXPECT_TRUE(run.Run().empty());
    EXPECT_TRUE(run.Done);
}

TEST(ArchiveScan, TheScansBudgetEndsTheArchivesPastIt) {
    TempDir dir;
    fs::copy_file(test::FixturePath("archive/tools.zip"), dir.Path() / "a.zip");
    fs::copy_file(test::FixturePath("archive/tools.zip"), dir.Path() / "b.zip");
    TArchiveScanRun run(dir.Path().string());
    // The budget is shared by the archives of one scan: two programs of 36,561 bytes make 73,122,
    // which stays below 100,000, so no problem may be reported.
    run.Scanner.ScanArchiveBytes = 100000;
    run.Scanner.Files = "*.exe";
    const Strings events = run.Run();
    // The first archive unpacks its program (36,561 bytes) and so does the second; a third would not fit.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e[0] == 'X'; }),
              0);
    TArchiveScanRun tight(dir.Path().string());
    // After the first program 13,439 bytes are left of 50,000, too few for the second, so the
    // scan's last event must be the stop.
    tight.Scanner.ScanArchiveBytes = 50000;
    tight.Scanner.Files = "*.exe";
    const Strings cut = tight.Run();
    ASSERT_FALSE(cut.empty());
    // Compared from the first bar on, which leaves out the name of the archive and checks the
    // member and the reason.
    EXPECT_EQ(cut.back().substr(cut.back().find('|')),
              "|bin/icons32.exe|stopped: the scan has unpacked all that one scan may");
}

} // namespace
} // namespace kw
