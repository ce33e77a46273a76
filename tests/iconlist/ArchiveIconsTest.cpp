// Icons of archives' members through the list: a collection keeps each one's member beside its owner
// (the names table's second version, which a table of no member never takes), a load gives them back,
// and a resize re-makes them from the copies the list kept, without unpacking the archive again.
#include "archive/ArchiveReader.h"
#include "files/Collection.h"
#include "iconlist/IconList.h"
#include "iconlist/LoadCollection.h"
#include "iconlist/Remake.h"
#include "platform/MemberPath.h"
#include "scanning/IconScanner.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

// A list with a main thread of its own, filled either by Scan or by a loader that a test sets up.
// Main is declared before List, so the list is destroyed first and does not outlive the thread it
// points to.
struct TArchiveList {
    TArchiveList() {
        List.SetMainThread(&Main);
        // A length of 9 turns the duplicate analysis off, so icons with equal pixels all stay and
        // the counts can be compared.
        List.SetNamePrefixLength(9);
    }
    // Returns when the scan has ended: the icons arrive through the pumped main thread, so the
    // list is complete for the caller. The update around it holds back the notifications of the
    // single adds.
    void Scan(const std::string& folder) {
        TIconScanner scanner(Main);
        scanner.Directory = folder;
        scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        scanner.Attributes = {};
        scanner.ArchiveFiles = DefaultArchiveMasks;
        scanner.Jobs = 4;
        scanner.OnIconFound = [this](TFoundIcon& icon) { List.Add(FoundIconObject(icon)); };
        bool done = false;
        scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
        List.BeginUpdate();
        scanner.BeginScan();
        Main.PumpUntil([&] { return done; });
        List.EndUpdate();
    }
    void Finish() {
        Main.PumpUntil([this] { return !List.OperationRunning(); });
    }
    // Gives one text for each icon in list order. Only the file name of the owner is used, so the
    // temporary folder does not enter the comparison.
    std::vector<std::string> Places() const {
        std::vector<std::string> places;
        for (int i = 0; i < List.Count(); ++i) {
            const TIconObject& o = *List.Items(i);
            places.push_back(o.Caption() + " " +
                             MemberPlace(fs::path(o.Owner).filename().string(), o.Member));
        }
        return places;
    }
    PumpedMainThread Main;
    TIconList List;
};

TEST(ArchiveIcons, ACollectionKeepsTheMembersAndALoadGivesThemBack) {
    test::TempDir dir;
    fs::create_directories(dir.Path() / "tree");
    for (const char* name : {"tools.7z", "nested.zip"})
        fs::copy_file(test::FixturePath(std::string("archive/") + name), dir.Path() / "tree" / name);
    TArchiveList scan;
    scan.Scan((dir.Path() / "tree").string());
    ASSERT_GT(scan.List.Count(), 10);
    const std::vector<std::string> places = scan.Places();
    // An icon two archives deep: the place names the outer archive, the inner one and the file in
    // it, and the caption is the stem icons64 with index 0.
    EXPECT_NE(
        std::find(places.begin(), places.end(), "icons640 nested.zip \u25b8 level2.zip \u25b8 icons64.dll"),
        places.end());
    const std::string file = dir / "archives.kw";
    scan.List.SaveToCollection(scan.List.AllIds(), file, false);
    // The save runs as an operation of its own, so the file may be read only after it has ended.
    scan.Finish();
    TCollectionReader reader(file);
    ASSERT_EQ(reader.Names().size(), static_cast<size_t>(scan.List.Count()));

    TArchiveList loaded;
    TLoadCollection loader(loaded.Main, loaded.List, nullptr, file);
    bool ended = false;
    loader.OnTerminate = [&] { ended = true; };
    loader.Start();
    loaded.Main.PumpUntil([&] { return ended; });
    // Equal vectors mean the same captions, owners' names and members, and also the same order.
    EXPECT_EQ(loaded.Places(), places);

    // A resize re-makes a member's icon from its kept copy: the archive is not read for it.
    TIconRemaker remaker;
    const TIconObject& member = *scan.List.Items(0);
    ASSERT_FALSE(member.Member.empty());
    const TRemakeSource source = RemakeSourceOf(member);
    // With no file named in the source, the remaker has nothing but the kept copy to work from.
    EXPECT_TRUE(source.File.empty());
    ASSERT_NE(remaker.Remake(source, 48, 48), nullptr);
    EXPECT_EQ(remaker.FilesOpened(), 0u);
}

TEST(ArchiveIcons, TheNamesTableTakesItsSecondVersionOnlyForMembers) {
    const std::vector<TRecordName> plain = {{"a0", "/x/a.exe", 0, {}}};
    const std::vector<TRecordName> members = {
        {"a0", "/x/tools.zip", 0, JoinMemberLevel("inner.zip", "a.exe")}};
    // Reads the version as a 16-bit number, low byte first, at offset 70: bytes 2 and 0 there give
    // 2.
    const auto version = [](const std::vector<uint8_t>& table) {
        return uint32_t{table[70]} | uint32_t{table[71]} << 8;
    };
    EXPECT_EQ(version(CollectionNamesTable(plain)), NamesVersion);
    EXPECT_EQ(version(CollectionNamesTable(members)), NamesMemberVersion);
    // Both forms of the table must give back exactly the records they were made from, the empty
    // member included.
    for (const auto& names : {plain, members}) {
        const std::vector<uint8_t> table = CollectionNamesTable(names);
        const TNamesTable parsed = ParseNamesTable(ByteView(table.data(), table.size()), table.size() + 1000);
        ASSERT_TRUE(parsed.Names.has_value());
        EXPECT_EQ(*parsed.Names, names);
    }
}

} // namespace
} // namespace kw
