// Round trips through the list that must give back what went in: a scan zoomed through sizes and back
// saves what a fresh scan at the last size saves; a collection saved, loaded and saved again is the same
// file; a collection loaded at another size is made from its records as stored; a collection without its
// names table, or with a damaged one, loads as the records alone say. The scans read copies of the
// fixtures (files made by icotool, ImageMagick, windres and ld), which a test may change or remove.
#include "files/Collection.h"
#include "iconlist/IconList.h"
#include "iconlist/LoadCollection.h"
#include "iconlist/Remake.h"
#include "imaging/Crc32.h"
#include "imaging/IconImaging.h"
#include "scanning/IconScanner.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

// Copies of the fixtures' programs, icon libraries, icon files and bitmaps, in folders of their own.
void CopyFixtures(const fs::path& root, int copies) {
    for (int i = 0; i < copies; ++i) {
        const fs::path folder = root / ("copy" + std::to_string(i));
        fs::create_directories(folder);
        for (const char* sub : {"pe", "ne", "ico", "bmp"})
            for (const auto& entry : fs::directory_iterator(test::FixturePath("extract/" + std::string(sub))))
                if (entry.is_regular_file())
                    fs::copy_file(entry.path(), folder / entry.path().filename());
    }
}

struct TList {
    TList() {
        List.SetMainThread(&Main);
        List.SetNamePrefixLength(9); // level 0: every icon kept, so that every icon is compared
    }
    void Finish() {
        Main.PumpUntil([this] { return !List.OperationRunning(); });
    }
    // The folder's icons at the list's size, as the window's scan adds them.
    void Scan(const std::string& folder) {
        TIconScanner scanner(Main);
        scanner.Directory = folder;
        scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        scanner.Attributes = {};
        scanner.Jobs = 4;
        scanner.IconWidth = List.IconWidth();
        scanner.IconHeight = List.IconHeight();
        scanner.OnIconFound = [this](TFoundIcon& icon) { List.Add(FoundIconObject(icon)); };
        bool done = false;
        scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
        List.BeginUpdate();
        scanner.BeginScan();
        Main.PumpUntil([&] { return done; });
        List.EndUpdate();
    }
    void Resize(int side) {
        List.ChangeSize(side, side);
        Finish();
    }
    void Load(const std::string& file) {
        TLoadCollection loader(Main, List, nullptr, file);
        bool ended = false;
        loader.OnTerminate = [&] { ended = true; };
        loader.Start();
        Main.PumpUntil([&] { return ended; });
        Error = loader.LoadError();
    }
    // Every icon saved as an .ico file into folder: the files by name.
    std::map<std::string, std::vector<uint8_t>> SaveFiles(const fs::path& folder) {
        fs::create_directories(folder);
        List.SaveIcons(List.AllIds(), 0, folder.string(), false, 0);
        Finish();
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = test::ReadFileBytes(entry.path().string());
        return files;
    }
    std::vector<uint8_t> SaveCollection(const std::string& file) {
        List.SaveToCollection(List.AllIds(), file, false);
        Finish();
        return test::ReadFileBytes(file);
    }
    // Caption, owner and the fingerprint of the colour plane as it is now, of every icon in list order.
    std::vector<std::string> Icons() const {
        std::vector<std::string> out;
        for (int i = 0; i < List.Count(); ++i) {
            const TIconObject& o = *List.Items(i);
            out.push_back(o.Caption() + " " + o.Owner + " " + std::to_string(o.Icon().Width()) + " " +
                          std::to_string(BitmapFingerprint(0xFFFFFFFFu, o.Icon().Color)) + " " +
                          std::to_string(BitmapFingerprint(0xFFFFFFFFu, o.Icon().Mask)));
        }
        return out;
    }

    PumpedMainThread Main;
    TIconList List;
    std::optional<TProblem> Error;
};

TEST(RoundTrip, AScanZoomedThroughSizesAndBackSavesWhatAFreshScanSaves) {
    test::TempDir dir;
    // Enough icons for the resize to share them out over its pool.
    CopyFixtures(dir.Path() / "tree", 6);
    const std::string tree = (dir.Path() / "tree").string();
    const struct {
        int Scan;
        std::vector<int> Steps;
    } cases[] = {
        {32, {48, 32}}, // zoomed in and back
        {32, {48, 24}}, // to a size the scan never had
        {32, {16, 72, 48}}, {48, {20, 32}}, {24, {256, 40}},
    };
    int run = 0;
    for (const auto& c : cases) {
        const int last = c.Steps.back();
        SCOPED_TRACE(std::to_string(c.Scan) + " then to " + std::to_string(last));
        TList zoomed;
        zoomed.List.SetIconSizeWithoutResize(c.Scan, c.Scan);
        zoomed.Scan(tree);
        ASSERT_GT(zoomed.List.Count(), 300);
        for (const int side : c.Steps)
            zoomed.Resize(side);
        TList fresh;
        fresh.List.SetIconSizeWithoutResize(last, last);
        fresh.Scan(tree);
        ASSERT_EQ(zoomed.List.Count(), fresh.List.Count());
        const auto zoomedIcons = zoomed.Icons();
        const auto freshIcons = fresh.Icons();
        // The fingerprints the list keeps are those of the icons as they came in, at the scan's size.
        for (size_t i = 0; i < zoomedIcons.size(); ++i)
            ASSERT_EQ(zoomedIcons[i], freshIcons[i]) << i;
        const std::string tag = std::to_string(run++);
        EXPECT_EQ(zoomed.SaveFiles(dir.Path() / ("zoomed" + tag)),
                  fresh.SaveFiles(dir.Path() / ("fresh" + tag)));
        EXPECT_EQ(zoomed.SaveCollection(dir / ("zoomed" + tag + ".kw")),
                  fresh.SaveCollection(dir / ("fresh" + tag + ".kw")));
    }
}

TEST(RoundTrip, AFileChangedOrGoneSinceTheScanIsMadeFromTheIconAsItCameIn) {
    test::TempDir dir;
    CopyFixtures(dir.Path() / "tree", 1);
    const fs::path copy = dir.Path() / "tree/copy0";
    TList list;
    list.Scan((dir.Path() / "tree").string());
    // The icons as they came in, by caption.
    std::map<std::string, TIcon> scanned;
    for (int i = 0; i < list.List.Count(); ++i)
        scanned[list.List.Items(i)->Caption()] = list.List.Items(i)->Icon();
    // icons64.dll is rewritten with the same bytes but another time; vista.ico goes.
    const std::string touched = (copy / "icons64.dll").string();
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, touched.c_str(), times, 0), 0);
    fs::remove(copy / "vista.ico");
    list.Resize(48);
    const TFileIcons fresh = ExtractAllIcons((copy / "icons32.exe").string(), 48, 48);
    int fromFile = 0, fromChanged = 0, fromGone = 0;
    for (int i = 0; i < list.List.Count(); ++i) {
        const TIconObject& o = *list.List.Items(i);
        SCOPED_TRACE(o.Caption());
        ASSERT_EQ(o.Icon().Width(), 48);
        if (o.Owner == touched || o.Owner.ends_with("vista.ico")) {
            const TIcon expected = ScaleIcon(scanned.at(o.Caption()), 48, 48);
            EXPECT_TRUE(o.Icon().Color == expected.Color && o.Icon().Mask == expected.Mask);
            ++(o.Owner == touched ? fromChanged : fromGone);
        } else if (o.Owner.ends_with("icons32.exe")) {
            const TIcon& expected = fresh.Icons.at(static_cast<size_t>(o.SourceIndex));
            EXPECT_TRUE(o.Icon().Color == expected.Color && o.Icon().Mask == expected.Mask);
            ++fromFile;
        }
    }
    EXPECT_GT(fromChanged, 1);
    EXPECT_EQ(fromGone, 1);
    EXPECT_GT(fromFile, 0);
    // Back at the scan's size every icon is the one that came in, whatever became of its file.
    list.Resize(32);
    for (int i = 0; i < list.List.Count(); ++i) {
        const TIconObject& o = *list.List.Items(i);
        EXPECT_TRUE(o.Icon().Color == scanned.at(o.Caption()).Color) << o.Caption();
    }
}

TEST(RoundTrip, ACollectionSavedLoadedAndSavedAgainIsTheSameFile) {
    test::TempDir dir;
    // Two copies: every caption twice, from two files, so that the order of equal captions counts.
    CopyFixtures(dir.Path() / "tree", 2);
    for (const int side : {32, 48}) {
        SCOPED_TRACE(side);
        TList scan;
        scan.List.SetIconSizeWithoutResize(side, side);
        scan.Scan((dir.Path() / "tree").string());
        const std::string first = dir / ("first" + std::to_string(side) + ".kw");
        const auto saved = scan.SaveCollection(first);
        TList loaded;
        loaded.List.SetIconSizeWithoutResize(side, side);
        loaded.Load(first);
        EXPECT_FALSE(loaded.Error);
        ASSERT_EQ(loaded.List.Count(), scan.List.Count());
        for (int i = 0; i < scan.List.Count(); ++i) {
            EXPECT_EQ(loaded.List.Items(i)->Caption(), scan.List.Items(i)->Caption()) << i;
            EXPECT_EQ(loaded.List.Items(i)->Owner, scan.List.Items(i)->Owner) << i;
        }
        EXPECT_EQ(loaded.SaveCollection(dir / ("second" + std::to_string(side) + ".kw")), saved);
    }
}

TEST(RoundTrip, ACollectionLoadedAtAnotherSizeIsMadeFromItsRecordsAsStored) {
    test::TempDir dir;
    CopyFixtures(dir.Path() / "tree", 1);
    TList scan;
    scan.List.SetIconSizeWithoutResize(48, 48);
    scan.Scan((dir.Path() / "tree").string());
    const std::string file = dir / "stored48.kw";
    const auto saved = scan.SaveCollection(file);

    TList loaded;
    loaded.List.SetIconSizeWithoutResize(20, 20);
    loaded.Load(file);
    ASSERT_EQ(loaded.List.Count(), scan.List.Count());
    EXPECT_EQ(loaded.List.IconWidth(), 20) << "the list keeps its size";
    TCollectionReader reader(file);
    std::map<std::string, TIcon> records;
    for (const TRecordName& name : reader.Names())
        records[name.Owner + "|" + name.Caption] = reader.Next();
    for (int i = 0; i < loaded.List.Count(); ++i) {
        const TIconObject& o = *loaded.List.Items(i);
        const TIcon& stored = records.at(o.Owner + "|" + o.Caption());
        EXPECT_EQ(o.Icon().Width(), 20);
        const TIcon expected = ScaleIcon(stored, 20, 20);
        EXPECT_TRUE(o.Icon().Color == expected.Color && o.Icon().Mask == expected.Mask) << o.Caption();
    }
    // Back at the stored size every icon is its record again, and the collection saved is the same.
    loaded.Resize(48);
    EXPECT_EQ(loaded.SaveCollection(dir / "again48.kw"), saved);
}

// The collection of a scan, the same without its names table, and with the table damaged in each of its
// parts: without a whole table the records load as they are, captioned by position and owned by the
// collection, and no error is told.
TEST(RoundTrip, ACollectionWithoutItsTableOrWithADamagedOneLoadsAsItsRecordsSay) {
    test::TempDir dir;
    CopyFixtures(dir.Path() / "tree", 1);
    TList scan;
    scan.Scan((dir.Path() / "tree").string());
    const std::string named = dir / "named.kw";
    const auto bytes = scan.SaveCollection(named);
    TFileStream stream(named, TFileStream::TMode::OpenRead);
    const TNamesTable table = ReadNamesTable(stream);
    ASSERT_TRUE(table.Names);
    const size_t start = static_cast<size_t>(table.RecordsEnd);
    const size_t head = start + NamesMarkSize;
    const size_t body = head + NamesHeadSize;
    const auto changed = [&](size_t at, uint8_t value) {
        auto copy = bytes;
        copy[at] = value;
        return copy;
    };
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"no table", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(start))},
        {"body changed", changed(body + 6, static_cast<uint8_t>(bytes[body + 6] ^ 0x20))},
        {"CRC changed", changed(head + 20, static_cast<uint8_t>(bytes[head + 20] ^ 1))},
        {"later version", changed(head + 8, 2)},
        {"count changed", changed(head + 12, static_cast<uint8_t>(bytes[head + 12] + 1))},
        {"tail's length changed",
         changed(bytes.size() - 8, static_cast<uint8_t>(bytes[bytes.size() - 8] + 4))},
        {"tail's signature changed", changed(bytes.size() - 1, 'x')},
        {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
    };
    TList reference;
    reference.Load(named);
    ASSERT_EQ(reference.List.Count(), scan.List.Count());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = dir / "damaged.kw";
        test::WriteFileBytes(file, c.Bytes);
        TList loaded;
        loaded.Load(file);
        EXPECT_FALSE(loaded.Error) << ProblemMessage(*loaded.Error);
        ASSERT_EQ(loaded.List.Count(), scan.List.Count());
        // Captioned by position: the list's order is the records'.
        for (int i = 0; i < loaded.List.Count(); ++i) {
            EXPECT_EQ(loaded.List.Items(i)->Caption(), ZeroPad(i + 1, 5));
            EXPECT_EQ(loaded.List.Items(i)->Owner, file);
        }
        // The same images as the named load gave, in record order.
        TCollectionReader records(file);
        for (int i = 0; i < loaded.List.Count(); ++i)
            EXPECT_TRUE(loaded.List.Items(i)->Kept->Color == records.Next().Color) << i;
    }
}

} // namespace
} // namespace kw
