// kwscan inside archives (tests/fixtures/archive, made by zip, 7z, tar, xz and xorriso): the members'
// icons are the files' own, owned by the archive with the member in a field of its own; groups and
// images are read again from the member; the report names the member; the switches and masks choose
// what is looked inside; and shards carry members as one scan does.
#include "cli/Kwscan.h"
#include "cli/KwscanRun.h"
#include "cli/Shards.h"
#include "platform/MemberPath.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using Result = test::TKwscanRun;
using test::Fields;
using test::Kwscan;
using test::Lines;

// The path returned is also the text the tests expect in the owner field, so scans must be given
// this same spelling.
std::string Archive(const std::string& name) {
    return test::FixturePath("archive/" + name);
}

// The --list lines of a scan with the owner and member fields dropped: caption, fingerprint, size, depth.
std::vector<std::string> IconsOnly(const std::string& out) {
    // Fields are caption 0, owner 1, fingerprint 2, size 3, depth 4, and a sixth for a member.
    // Leaving out 1 and 5 lets a row from a plain file equal the row of the same icon inside an
    // archive. A line of fewer than five fields is dropped, so it shows up as a missing row in the
    // comparison.
    std::vector<std::string> icons;
    for (const std::string& line : Lines(out)) {
        const auto f = Fields(line);
        if (f.size() >= 5)
            icons.push_back(f[0] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4]);
    }
    return icons;
}

TEST(KwscanArchives, AMembersIconsAreItsFilesOwnedByTheArchiveWithTheMemberApart) {
    // One scan of the three plain files is the reference for every archive format below.
    const Result files =
        Kwscan({"--level", "0", "--list", test::FixturePath("extract/pe/icons32.exe"),
                test::FixturePath("extract/pe/icons64.dll"), test::FixturePath("extract/ico/multi.ico")});
    ASSERT_EQ(files.Code, 0) << files.Err;
    for (const char* name :
         {"tools.zip", "tools.7z", "tools.tar.xz", "tools.iso", "tools.cab", "tools.tar.zst"}) {
        SCOPED_TRACE(name);
        const Result members = Kwscan({"--level", "0", "--list", Archive(name)});
        ASSERT_EQ(members.Code, 0) << members.Err;
        std::vector<std::string> got = IconsOnly(members.Out);
        std::vector<std::string> want = IconsOnly(files.Out);
        // An archive may hold its members in another order than the files were named above, so
        // both sides are sorted and only the set of rows, with its duplicates, is compared.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        for (const std::string& line : Lines(members.Out)) {
            const auto f = Fields(line);
            // Six fields are asserted, not just expected, because f[5] is read below.
            ASSERT_EQ(f.size(), 6u) << line;
            EXPECT_EQ(f[1], Archive(name));
            // The caption begins with the member's base name, so it tells which member the row
            // must name: "icons320" has to come from bin/icons32.exe. Any caption with neither
            // prefix is held to icons/multi.ico. This string hides the outer list of the same name
            // inside the loop.
            const std::string want = f[0].rfind("icons32", 0) == 0   ? "bin/icons32.exe"
                                     : f[0].rfind("icons64", 0) == 0 ? "bin/icons64.dll"
                                                                     : "icons/multi.ico";
            EXPECT_EQ(f[5], want);
        }
    }
    // The file's own lines keep their five fields.
    for (const std::string& line : Lines(files.Out))
        EXPECT_EQ(Fields(line).size(), 5u);

    const Result json = Kwscan({"--json", "--level", "0", Archive("nested.zip")});
    ASSERT_EQ(json.Code, 0) << json.Err;
    const auto lines = Lines(json.Out);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(json.Out.find("\"owner\":\"" + Archive("nested.zip") + "\",\"member\":\"icons64.dll\","),
              std::string::npos)
        << json.Out;
    // A member of an archive inside it: the levels apart.
    EXPECT_NE(json.Out.find("\"member\":\"level2.zip\\u0000level3.zip\\u0000icons64.dll\""),
              std::string::npos)
        << json.Out;
    // The list writes the same NUL as \x00. The tab before and the newline after show that the
    // member is one whole field and the last on its line.
    const Result list = Kwscan({"--list", "--level", "0", Archive("nested.zip")});
    EXPECT_NE(list.Out.find("\tlevel2.zip\\x00icons64.dll\n"), std::string::npos) << list.Out;
}

TEST(KwscanArchives, GroupsAndImagesAreReadAgainFromTheMember) {
    test::TempDir dir;
    // The same DLL is saved once from disk and once from the archive, into sibling folders. The
    // mask *.dll applies to member names here and keeps the other members' icons out of the second
    // folder.
    const Result fromFile = Kwscan({"--level", "0", "--format", "group", "--save", dir / "file",
                                    test::FixturePath("extract/pe/icons64.dll")});
    ASSERT_EQ(fromFile.Code, 0) << fromFile.Err;
    const Result fromMember = Kwscan({"--level", "0", "--format", "group", "--save", dir / "member",
                                      Archive("tools.tar.xz"), "--masks", "*.dll"});
    ASSERT_EQ(fromMember.Code, 0) << fromMember.Err;
    const auto saved = test::Listing(dir / "file");
    // Without this, two empty folders would compare as equal and the loop below would check
    // nothing.
    ASSERT_FALSE(saved.empty());
    // noicons.dll gives none, so the member's saves are icons64.dll's.
    EXPECT_EQ(test::Listing(dir / "member"), saved);
    for (const auto& name : saved)
        EXPECT_EQ(test::ReadFileBytes(dir / ("member/" + name)), test::ReadFileBytes(dir / ("file/" + name)))
            << name;

    // The rows are compared in order this time, as both scans read the same single DLL's groups.
    const Result fileImages =
        Kwscan({"--images", "--level", "0", test::FixturePath("extract/pe/icons64.dll")});
    const Result memberImages = Kwscan({"--images", "--level", "0", "--masks", "*.dll", Archive("tools.7z")});
    ASSERT_EQ(memberImages.Code, 0) << memberImages.Err;
    const auto fileRows = Lines(fileImages.Out);
    const auto memberRows = Lines(memberImages.Out);
    // Equal counts are asserted first, since the loop indexes memberRows by the positions of
    // fileRows.
    ASSERT_EQ(memberRows.size(), fileRows.size());
    ASSERT_FALSE(fileRows.empty());
    // The wanted row is the file's own with two changes: the owner becomes the archive, and the
    // member is added at the end. Size, depth, format, byte count and offset must stay, so the
    // offset counts from the start of the member, not of the archive.
    for (size_t i = 0; i < fileRows.size(); ++i) {
        auto want = Fields(fileRows[i]);
        want[1] = Archive("tools.7z");
        want.push_back("bin/icons64.dll");
        EXPECT_EQ(Fields(memberRows[i]), want);
    }
}

TEST(KwscanArchives, TheReportNamesTheMemberAndAnArchivesNotesFailNoRun) {
    const Result r = Kwscan({"--report", "-", "--quiet", Archive("encrypted.zip")});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, Archive("encrypted.zip") + " \u25b8 bin/icons32.exe\tencrypted\n");
    // Three archives are opened, one in another: nested.zip, level2.zip and level3.zip. The
    // fourth, level4.zip, is only reported, and the run still gives 0.
    const Result nested = Kwscan({"--report", "-", "--quiet", Archive("nested.zip")});
    EXPECT_EQ(nested.Code, 0);
    EXPECT_EQ(nested.Out,
              Archive("nested.zip") +
                  " \u25b8 level2.zip \u25b8 level3.zip \u25b8 level4.zip\tnot opened: an archive "
                  "inside more archives than are opened\n");
    // A damaged archive named fails the run, as a damaged file does.
    const Result cut = Kwscan({"--quiet", Archive("not-a-zip.zip")});
    EXPECT_EQ(cut.Code, 1);
    EXPECT_NE(cut.Err.find(Archive("not-a-zip.zip") + ": unsupported archive: Unrecognized archive format"),
              std::string::npos)
        << cut.Err;
}

TEST(KwscanArchives, TheSwitchesAndMasksChooseWhatIsLookedInside) {
    // Not looked inside, a zip named is a file that is no icon file.
    const Result off = Kwscan({"--list", "--no-archives", Archive("tools.zip")});
    EXPECT_EQ(off.Code, 1) << off.Err;
    EXPECT_EQ(off.Out, "");
    EXPECT_NE(off.Err.find(Archive("tools.zip") + ": not an icon file"), std::string::npos) << off.Err;
    // The later switch wins: --archives after --no-archives turns the looking inside on again.
    const Result on = Kwscan({"--list", "--no-archives", "--archives", Archive("tools.zip")});
    EXPECT_FALSE(on.Out.empty());
    // Of the folder, only the archives the masks take.
    const Result sevenOnly = Kwscan({"--list", "--level", "0", "--archive-masks", "*.7z", "--no-recursive",
                                     test::FixturePath("archive")});
    // An empty list would let the loop below pass without checking a line.
    ASSERT_FALSE(sevenOnly.Out.empty());
    for (const std::string& line : Lines(sevenOnly.Out))
        EXPECT_NE(Fields(line)[1].find(".7z"), std::string::npos) << line;
    // A bad archive mask is a usage error, so the code is 2, not the 1 of a run that failed.
    const Result invalid = Kwscan({"--archive-masks", "[]", Archive("tools.zip")});
    EXPECT_EQ(invalid.Code, 2);
    EXPECT_NE(invalid.Err.find("is an invalid mask"), std::string::npos);
    // The walk names the archives it would look inside, and only those.
    const Result walk =
        Kwscan({"--walk-only", "--masks", "*.exe", "--archive-masks", "*.cab", test::FixturePath("archive")});
    EXPECT_EQ(walk.Out, "1\t" + Archive("tools.cab") + "\n");
}

TEST(KwscanArchives, ShardsOfArchivesMergeAsOneScan) {
    test::TempDir dir;
    const Args paths = {test::FixturePath("archive"), test::FixturePath("extract/pe")};
    // With --null each entry ends in a NUL, so a path may hold any other character and still be
    // cut out correctly.
    const Result walk = Kwscan({"--walk-only", "--null", paths[0], paths[1]});
    ASSERT_EQ(walk.Code, 0);
    std::vector<std::string> entries;
    for (size_t start = 0, end; (end = walk.Out.find('\0', start)) != std::string::npos; start = end + 1)
        entries.push_back(walk.Out.substr(start, end - start));
    // More than ten entries give each of the three parts at least three: 11 entries are dealt out
    // as 4, 4 and 3.
    ASSERT_GT(entries.size(), 10u);
    Args shards;
    for (size_t k = 0; k < 3; ++k) {
        std::string list;
        // Entries are dealt out in turn, so part 0 takes 0, 3, 6 and part 1 takes 1, 4, 7.
        // Neighbours land in different shards, and the merge has to restore the order of the walk.
        // The entries go in whole, with the number before the tab.
        for (size_t i = k; i < entries.size(); i += 3)
            list += entries[i] + '\0';
        const std::string listFile = dir / ("part" + std::to_string(k));
        test::WriteFileBytes(listFile, std::vector<uint8_t>(list.begin(), list.end()));
        const std::string shard = dir / ("shard" + std::to_string(k));
        // Each shard is given the same identity and the count of the entire walk, not of its own
        // third.
        const Result r =
            Kwscan({"--quiet", "--null", "--files-from", listFile, "--shard-out", shard, "--jobs", "2",
                    "--walk", WalkId(walk.Out) + ":" + std::to_string(entries.size())});
        ASSERT_EQ(r.Code, 0) << r.Err;
        shards.push_back(shard);
    }
    Args merge = {"--merge", "--level", "0", "--list", "--collection", dir / "merged.kw"};
    // The shards are passed last to first, so the merged result cannot rest on the order in which
    // they are named.
    merge.insert(merge.end(), shards.rbegin(), shards.rend());
    const Result merged = Kwscan(merge);
    const Result one = Kwscan({"--level", "0", "--list", "--collection", dir / "one.kw", paths[0], paths[1]});
    EXPECT_EQ(merged.Code, one.Code) << merged.Err;
    EXPECT_EQ(merged.Out, one.Out);
    EXPECT_EQ(merged.Err, one.Err);
    // These two lines show that the scan did meet a member's icon and an encrypted member, so the
    // equalities above cover both.
    EXPECT_NE(one.Out.find("\tbin/icons32.exe\n"), std::string::npos);
    EXPECT_NE(one.Err.find("\u25b8 bin/icons32.exe: encrypted"), std::string::npos) << one.Err;
    EXPECT_EQ(test::ReadFileBytes(dir / "merged.kw"), test::ReadFileBytes(dir / "one.kw"));
    // The shards were made once and are merged a second time here, now for the report alone.
    const Result report =
        Kwscan(Args{"--merge", "--quiet", "--report", "-", shards[0], shards[1], shards[2]});
    const Result oneReport = Kwscan({"--quiet", "--report", "-", paths[0], paths[1]});
    EXPECT_EQ(report.Out, oneReport.Out);
}

} // namespace
} // namespace kw
