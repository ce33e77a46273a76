/*
 * Checks what the list does in the background: rename, delete, save, collect, copy and resize, as
 * well as loading a collection and taking steps back. A test names icons by grid cells, which
 * become ids in a fixed order, starts an operation with them and pumps a main thread until it has
 * ended. The outcomes reach the list on that thread, so a callback can change the list between two
 * steps, and several tests do so. Afterwards the captions, files, notifications and undo history
 * are compared. Nothing may be read as a result before the pumping has ended.
 */
#include "files/Collection.h"
#include "iconlist/IconList.h"
#include "iconlist/LoadCollection.h"
#include "scanning/IconScanner.h"
#include "support/TestSupport.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

// Keeps the last bitmap and image it was handed and counts the bitmaps, in place of a real
// clipboard.
class RecordingClipboard : public TClipboard {
public:
    void SetBitmap(const TBitmap& bitmap) override {
        Last = bitmap;
        ++Count;
    }
    void SetIcon(const TBitmap& bitmap, const TRgbaImage& image) override {
        LastImage = image;
        // Goes through SetBitmap, so an icon handed over with its image is counted once.
        SetBitmap(bitmap);
    }
    TBitmap Last;
    TRgbaImage LastImage;
    int Count = 0;
};

// A list that no grid shows, read in a fixed column count, on a pumped main thread.
struct Harness {
    explicit Harness(int columns = 4) : Columns(columns) {
        List.SetMainThread(&Main);
        List.SetClipboard(&Clipboard);
        // Length 9 means no duplicate analysis. Tests that want duplicates refused set another
        // length.
        List.SetNamePrefixLength(9);
        Subscription = List.Subscribe([this](const TListChange&) { ++Changes; });
        List.OnOperationDone = [this](const TOperationResult& r) { Result = r; };
    }
    // The icons in the cells of a grid of the harness's columns, as the grid hands them over.
    TIconIds Cells(const TGridRect& cells) const { return GridOrderIds(List, cells, Columns); }
    // The number of cells is passed beside the icons because it decides how many digits the new
    // names get, even when some cells are empty.
    void Rename(const TGridRect& cells, const std::string& caption) {
        List.RenameIcons(Cells(cells), caption, cells.CellCount());
    }
    // Adds icons with patterns 1 to count and captions i000, i001 and so on, so list order is the
    // order of making and each icon can be known by its pixels.
    void Fill(int count, int size = 32) {
        List.BeginUpdate();
        for (int i = 0; i < count; ++i)
            List.Add(
                std::make_unique<TIconObject>(test::PatternIcon(size, size, static_cast<uint32_t>(i + 1)),
                                              "i" + ZeroPad(i, 3), "/src/file.dll"));
        List.EndUpdate();
        // Forgets the notification of the filling, so that a test counts only what it causes
        // itself.
        Changes = 0;
    }
    // Returns at once when no operation runs. Results, files and captions are settled only after
    // it.
    void Finish() {
        Main.PumpUntil([this] { return !List.OperationRunning(); });
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (int i = 0; i < List.Count(); ++i)
            out.push_back(List.Items(i)->Caption());
        return out;
    }

    int Columns;
    // Declared before the list, so that it is destroyed after the list that points to it.
    PumpedMainThread Main;
    TIconList List;
    // Declared after the list, so that the subscription goes first.
    TListSubscription Subscription;
    RecordingClipboard Clipboard;
    int Changes = 0;
    // What the last finished operation reported; the next one overwrites it.
    TOperationResult Result;
};

// The icons in the cells of a grid of four columns over the list.
TIconIds Cells(const TIconList& list, const TGridRect& cells) {
    return GridOrderIds(list, cells, 4);
}

// Gives an empty text when there was no error, so it can be used in a failure message without a
// check first.
std::string ErrorText(const TOperationResult& result) {
    return result.Error ? ProblemMessage(*result.Error) : std::string();
}

constexpr TColor Grey = RGB(0x80, 0x80, 0x80);

TEST(ZeroPadAndRounding, Basics) {
    EXPECT_EQ(ZeroPad(1, 5), "00001");
    // The width is a minimum: a longer number is not cut.
    EXPECT_EQ(ZeroPad(123456, 5), "123456");
    EXPECT_EQ(ZeroPad(7, 0), "7");
    // A half goes to the even neighbour, so 12.5 becomes 12 while 13.5 becomes 14.
    EXPECT_EQ(RoundHalfEven(12.5L), 12);
    EXPECT_EQ(RoundHalfEven(13.5L), 14);
    EXPECT_EQ(RoundHalfEven(66.6L), 67);
    EXPECT_EQ(DecimalDigits(12), 2);
    EXPECT_EQ(DecimalDigits(4), 1);
}

TEST(ListOperations, RenameNumbersFromTheBottomRowUp) {
    Harness h(4);
    h.Fill(12);
    // Three rows of four make 12 cells and so two digits. The numbering begins with i008 at the
    // left of the bottom row, which becomes Icon00, and ends with i003 as Icon11.
    h.Rename({0, 0, 3, 2}, "Icon");
    h.Finish();
    // After the sort the captions are in order; the bottom row got 00..03, the top row 08..11.
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i)
        expected.push_back("Icon" + ZeroPad(i, 2));
    EXPECT_EQ(h.Captions(), expected);
    EXPECT_EQ(h.Changes, 1) << "one notification at the end";
    // The icon that was first (top-left, i000) is now Icon08.
    EXPECT_EQ(h.List.Items(8)->Icon().Color, [] {
        TIcon icon = test::PatternIcon(32, 32, 1);
        return icon.Color;
    }());
}

TEST(ListOperations, RenameOfASingleCellWhoseNameIsTaken) {
    Harness h(4);
    h.Fill(3);
    // The icon i001 keeps its name, as it is not selected. The renamed icon i000 takes the caption
    // with the first free number behind it, which gives i0011.
    h.Rename({0, 0, 0, 0}, "i001");
    h.Finish();
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"i001", "i0011", "i002"}));

    // A 2 × 2 selection holding one icon: cell count 4, one digit, the icon gets the caption and 0.
    Harness one(4);
    one.Fill(1);
    std::vector<int> progress;
    one.List.OnChanging = [&](int percent, TIconObject*) { progress.push_back(percent); };
    one.Rename({0, 0, 1, 1}, "x");
    one.Finish();
    EXPECT_EQ(one.Captions(), std::vector<std::string>{"x0"});
    // One icon is the whole work, so the only report is 100.
    EXPECT_EQ(progress, std::vector<int>{100});
}

TEST(ListOperations, EmptySelectionCreatesNoFile) {
    test::TempDir dir;
    Harness h(4);
    h.Fill(2);
    const std::string file = dir / "empty.kw";
    // The two icons stand in the first two cells of the top row; the cells chosen here are all
    // empty, so the operation is given no icons.
    h.List.SaveToCollection(h.Cells({2, 0, 3, 1}), file, false);
    h.Finish();
    EXPECT_FALSE(fs::exists(file));
    // Even an operation without icons ends with its one notification.
    EXPECT_EQ(h.Changes, 1);
    EXPECT_FALSE(h.Result.Error);
}

TEST(ListOperations, ASaveGoesOnPastFilesItCannotMakeAndKeepsTheirIcons) {
    test::TempDir dir;
    Harness h(2);
    h.Fill(6); // rows: i000 i001 / i002 i003 / i004 i005
    // A pipe already stands where the icon's file would go. It must be neither written to nor
    // replaced.
    ASSERT_EQ(::mkfifo((dir / "i001.ico").c_str(), 0644), 0);
    h.List.Items(2)->SetCaption("i002/bad");                     // not a file name
    // 4 + 248 characters and the 4 of ".ico" make 256 bytes, one more than the 255 that common
    // file systems allow in a name.
    h.List.Items(4)->SetCaption("i004" + std::string(248, 'x')); // 256 bytes with ".ico"
    h.List.Sort();
    // The true asks for saved icons to leave the list, so the icons still there afterwards are the
    // ones whose files failed.
    h.List.SaveIcons(h.Cells({0, 0, 1, 2}), 0, dir.Path().string(), true, Grey);
    h.Finish();
    for (const char* saved : {"i000.ico", "i003.ico", "i005.ico"})
        EXPECT_TRUE(fs::is_regular_file(dir / saved)) << saved;
    EXPECT_TRUE(fs::is_fifo(dir / "i001.ico"));
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"i001", "i002/bad", "i004" + std::string(248, 'x')}))
        << "only the icons saved leave the list";
    // A file that cannot be made is noted in WriteErrors, and the operation itself counts as ended
    // without an error.
    EXPECT_TRUE(!h.Result.Error) << ErrorText(h.Result);
    ASSERT_EQ(h.Result.WriteErrors.size(), 3u);
    for (const TProblem& failure : h.Result.WriteErrors)
        EXPECT_EQ(failure.File.rfind(dir.Path().string() + "/i00", 0), 0u)
            << "names its file: " << ProblemMessage(failure);
}

TEST(ListOperations, IconsOfOneCaptionAreSavedUnderNumberedNames) {
    test::TempDir dir;
    Harness h(4);
    h.List.BeginUpdate();
    for (uint32_t seed = 1; seed <= 3; ++seed)
        h.List.Add(std::make_unique<TIconObject>(test::PatternIcon(32, 32, seed), "setup0", "/a/setup.exe"));
    h.List.EndUpdate();
    h.List.SaveIcons(h.Cells({0, 0, 3, 0}), 0, dir.Path().string(), true, Grey);
    h.Finish();
    // The first icon takes the plain caption; the next two get 1 and 2 behind it, because the
    // names before them are taken by files of the same run.
    EXPECT_EQ(test::Listing(dir.Path()),
              (std::vector<std::string>{"setup0.ico", "setup01.ico", "setup02.ico"}));
    // Different contents show that three icons were written and not one of them three times.
    EXPECT_NE(test::ReadFileBytes(dir / "setup0.ico"), test::ReadFileBytes(dir / "setup01.ico"));
    EXPECT_NE(test::ReadFileBytes(dir / "setup01.ico"), test::ReadFileBytes(dir / "setup02.ico"));
    EXPECT_EQ(h.List.Count(), 0);
}

TEST(ListOperations, ASaveKeepsToTheFolderItStartedInWhenItsPathIsSwappedForALink) {
    test::TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "elsewhere");
    Harness h(4);
    h.Fill(4);
    int steps = 0;
    h.List.OnChanging = [&](int, TIconObject*) {
        // The swap comes at the second report, in the middle of the save, so files are asked for
        // both before and after it.
        if (++steps == 2) {
            fs::rename(dir / "out", dir / "moved");
            fs::create_directory_symlink(dir / "elsewhere", dir / "out");
        }
    };
    h.List.SaveIcons(h.Cells({0, 0, 3, 0}), 0, dir / "out", false, Grey);
    h.Finish();
    // All four files are in the folder that was moved, which shows that the path is not looked up
    // again for each file.
    EXPECT_EQ(test::Listing(dir / "moved").size(), 4u);
    EXPECT_TRUE(test::Listing(dir / "elsewhere").empty());
}

TEST(ListOperations, ACollectionThatFailsLeavesTheOldFileAndDeletesNothing) {
    test::TempDir dir;
    const std::string file = dir / "c.kw";
    const std::vector<uint8_t> old(3000, 0xAB);
    test::WriteFileBytes(file, old);
    Harness h(2);
    h.Fill(6);
    {
        // Room for the header and three 32 × 32 records: the fourth, i003 in the middle row, fails.
        test::FileSizeLimit limit(132 + 3 * 4286 + 100);
        h.List.SaveToCollection(h.Cells({0, 0, 1, 2}), file, true);
        h.Finish();
    }
    EXPECT_NE(ErrorText(h.Result).find("File too large"), std::string::npos) << ErrorText(h.Result);
    EXPECT_EQ(test::ReadFileBytes(file), old);
    // Only the old file is there, so the failed attempt left no partial file beside it.
    EXPECT_EQ(test::Listing(dir.Path()), std::vector<std::string>{"c.kw"});
    EXPECT_EQ(h.List.Count(), 6) << "no icon leaves the list for a collection that was not made";

    // The same request without the limit replaces the old file, and only now do the icons leave
    // the list.
    h.List.SaveToCollection(h.Cells({0, 0, 1, 2}), file, true);
    h.Finish();
    EXPECT_TRUE(!h.Result.Error) << ErrorText(h.Result);
    EXPECT_EQ(CollectionIconCount(file), 6);
    EXPECT_EQ(h.List.Count(), 0);
}

TEST(ListOperations, ClipboardHoldsTheRightmostIconOfTheRow) {
    Harness h(4);
    h.Fill(4);
    h.List.CopyToClipboard(h.Cells({0, 0, 3, 0}), clWhite);
    h.Finish();
    EXPECT_EQ(h.Clipboard.Count, 4);
    // The icons are copied one after the other from the left, each replacing the one before, so
    // the last to stay is i003, made with pattern 4.
    EXPECT_EQ(h.Clipboard.Last, test::PatternIcon(32, 32, 4).Color);
}

TEST(ListOperations, ClipboardGetsTheIconWithItsAlphaBesideTheBitmap) {
    Harness h(1);
    TIcon icon = test::PatternIcon(32, 32, 7);
    // The value holds alpha, red, green and blue from the high byte down: alpha 0x40 and the
    // colour 10 20 30.
    icon.Color.SetPixel32(5, 0, 0x40102030u);
    h.List.BeginUpdate();
    h.List.Add(std::make_unique<TIconObject>(std::move(icon), "a", "/src/file.dll"));
    h.List.EndUpdate();
    h.List.CopyToClipboard(h.Cells({0, 0, 0, 0}), clWhite);
    h.Finish();
    const TRgbaImage& image = h.Clipboard.LastImage;
    ASSERT_EQ(image.Pixels.size(), 32u * 32u * 4u);
    // Pixel 5 of the first row begins at byte 5 × 4 = 20, and the image holds red, green, blue and
    // alpha in that order.
    EXPECT_EQ(std::vector<uint8_t>(image.Pixels.begin() + 20, image.Pixels.begin() + 24),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(h.Clipboard.Count, 1);
}

TEST(ListOperations, ChangeSizeAndASecondCommandWhileRunning) {
    Harness h(4);
    // The list has this size already, so nothing is started.
    h.List.ChangeSize(32, 32);
    EXPECT_FALSE(h.List.OperationRunning());
    h.List.ChangeSize(16, 16); // empty list: only the size changes
    EXPECT_FALSE(h.List.OperationRunning());
    EXPECT_EQ(h.List.IconWidth(), 16);
    h.Fill(5, 16);
    // The icons were made at 16, so this resize has real work and runs as an operation.
    h.List.ChangeSize(24, 24);
    ASSERT_TRUE(h.List.OperationRunning());
    h.List.DeleteIcons(h.Cells({0, 0, 3, 1})); // dropped: an operation runs
    h.Finish();
    EXPECT_EQ(h.List.Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.List.Items(i)->Icon().Width(), 24);
}

TEST(ListOperations, ChangeSizeWhileAnOperationRunsFollowsIt) {
    Harness h(4);
    h.Fill(5);
    h.List.CopyToClipboard(h.Cells({0, 0, 3, 1}), clWhite);
    ASSERT_TRUE(h.List.OperationRunning());
    // Unlike the delete in the test before, a resize asked for during an operation is not dropped
    // but waits for its end.
    h.List.ChangeSize(48, 48);
    EXPECT_EQ(h.List.IconWidth(), 32) << "the list keeps the size its icons have until the resize runs";
    h.Finish();
    // The copy went through all five icons before the resize touched them.
    EXPECT_EQ(h.Clipboard.Count, 5);
    EXPECT_EQ(h.List.IconWidth(), 48);
    EXPECT_EQ(h.List.IconHeight(), 48);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.List.Items(i)->Icon().Width(), 48) << i;
    EXPECT_EQ(h.Changes, 1) << "one notification at the end of both";

    // Asked back to the size the icons have while it waits, the resize is dropped.
    h.List.CopyToClipboard(h.Cells({0, 0, 0, 0}), clWhite);
    h.List.ChangeSize(16, 16);
    // The second wish replaces the waiting one. As it equals the size the icons have, nothing is
    // left to do after the copy.
    h.List.ChangeSize(48, 48);
    h.Finish();
    EXPECT_EQ(h.List.IconWidth(), 48);
    EXPECT_EQ(h.List.Items(0)->Icon().Width(), 48);
}

TEST(ListOperations, TheListChangingUnderARunLeavesOtherIconsAlone) {
    auto add = [](TIconList& list, const std::string& caption, uint32_t seed) {
        list.Add(std::make_unique<TIconObject>(test::PatternIcon(32, 32, seed), caption, ""));
    };
    // Clear All and a new scan: the objects the run began with are freed, others stand at their indexes.
    auto newScan = [&](TIconList& list) {
        // Clear frees the objects while the operation still has their ids. An operation that went
        // by index or by pointer would now meet the wrong icon or none.
        list.Clear();
        for (uint32_t i = 0; i < 8; ++i)
            add(list, "n" + ZeroPad(i, 3), 100 + i);
    };
    std::vector<std::string> scanned;
    for (int i = 0; i < 8; ++i)
        scanned.push_back("n" + ZeroPad(i, 3));
    struct Case {
        const char* Name;
        std::function<void(TIconList&)> Start;
        std::function<void(TIconList&)> Change;
        // Whether the change is made at every report or only at the first one.
        bool EveryStep;
        std::vector<std::string> Captions;
        // How many bitmaps the clipboard is to have received by the end.
        int Copies;
    };
    const Case cases[] = {
        {"clipboard, new scan",
         [](TIconList& l) {
             l.CopyToClipboard(Cells(l, {0, 0, 3, 1}), clWhite);
         },
         newScan, true, scanned, 0},
        {"rename, new scan",
         [](TIconList& l) {
             l.RenameIcons(Cells(l, {0, 0, 3, 1}), "x", TGridRect{0, 0, 3, 1}.CellCount());
         },
         newScan, true, scanned, 0},
        {"delete, new scan",
         [](TIconList& l) {
             l.DeleteIcons(Cells(l, {0, 0, 3, 1}));
         },
         newScan, true, scanned, 0},
        {"delete of the bottom row, an icon added in front",
         [](TIconList& l) {
             // The bottom row is i004 to i007. With "a" in front each of them stands one place
             // further on, so a delete by index would take i003 and spare i007.
             l.DeleteIcons(Cells(l, {0, 1, 3, 1}));
         },
         [&](TIconList& l) { add(l, "a", 99); },
         false,
         {"a", "i000", "i001", "i002", "i003"},
         0},
        {"rename of the bottom row, an icon added in front",
         [](TIconList& l) {
             // Four cells make one digit, so the row becomes x0 to x3 although its icons have
             // moved by one place.
             l.RenameIcons(Cells(l, {0, 1, 3, 1}), "x", TGridRect{0, 1, 3, 1}.CellCount());
         },
         [&](TIconList& l) { add(l, "a", 99); },
         false,
         {"a", "i000", "i001", "i002", "i003", "x0", "x1", "x2", "x3"},
         0},
    };
    for (const Case& c : cases) {
        PumpedMainThread main;
        TIconList list;
        RecordingClipboard clipboard;
        list.SetMainThread(&main);
        list.SetClipboard(&clipboard);
        list.SetNamePrefixLength(9);
        for (uint32_t i = 0; i < 8; ++i)
            add(list, "i" + ZeroPad(i, 3), i + 1);
        // The list changes as each icon's outcome comes back, before the outcome is applied: the
        // closest a change by the user can come to the operation's own steps.
        bool changed = false;
        // Set after the list was filled and before the operation starts, so the change falls only
        // into the run under test.
        list.OnChanging = [&](int, TIconObject*) {
            if (c.EveryStep || !changed)
                c.Change(list);
            changed = true;
        };
        c.Start(list);
        main.PumpUntil([&] { return !list.OperationRunning(); });
        std::vector<std::string> captions;
        for (int i = 0; i < list.Count(); ++i)
            captions.push_back(list.Items(i)->Caption());
        EXPECT_EQ(captions, c.Captions) << c.Name;
        // A copy whose icon left the list before its outcome was applied must not reach the
        // clipboard.
        EXPECT_EQ(clipboard.Count, c.Copies) << c.Name;
    }
}

TEST(ListOperations, RenameNumbering) {
    // The list's captions, the cells renamed (four columns), the new caption, and the list afterwards:
    // each new caption with the caption it replaced.
    struct Case {
        std::vector<std::string> Captions;
        TGridRect Cells;
        std::string Target;
        std::vector<std::string> Renamed;
    };
    // Each icon begins at its own place in the order and takes the first number free at that
    // moment. In the last case c4 comes first, finds 0 to 5 taken and becomes c6. Next, c5 starts
    // at 1 and gets the freed c4, then c0 starts at 2 and gets the freed c5, and c1 starts at 3
    // and gets c7. A number below the icon's own place is not tried, so the freed c0 stays unused.
    const Case cases[] = {
        {{"a", "b", "n0", "n2"}, {0, 0, 3, 0}, "n", {"n1<a", "n3<b", "n4<n0", "n5<n2"}},
        {{"a", "b", "b1"}, {0, 0, 0, 0}, "b", {"b<b", "b1<b1", "b2<a"}},
        {{"x0", "x1", "x2", "x3", "x4"}, {0, 0, 2, 1}, "y", {"x3<x3", "y0<x4", "y1<x0", "y2<x1", "y3<x2"}},
        {{"c0", "c1", "c2", "c3", "c4", "c5"},
         {0, 0, 3, 1},
         "c",
         {"c4<c5", "c5<c0", "c6<c4", "c7<c1", "c8<c2", "c9<c3"}},
    };
    for (const Case& c : cases) {
        Harness h(4);
        h.List.BeginUpdate();
        // The owner is set to the first caption. It does not change in a rename, so it tells
        // afterwards which icon got which name.
        for (size_t i = 0; i < c.Captions.size(); ++i)
            h.List.Add(std::make_unique<TIconObject>(test::PatternIcon(32, 32, static_cast<uint32_t>(i + 1)),
                                                     c.Captions[i], c.Captions[i]));
        h.List.EndUpdate();
        h.Rename(c.Cells, c.Target);
        h.Finish();
        std::vector<std::string> renamed;
        for (int i = 0; i < h.List.Count(); ++i)
            renamed.push_back(h.List.Items(i)->Caption() + "<" + h.List.Items(i)->Owner);
        EXPECT_EQ(renamed, c.Renamed) << c.Target;
    }
}

TEST(ListOperations, GridOrderIsRowsFromTheBottomUpEachFromTheLeft) {
    Harness h(4);
    h.Fill(10); // rows: 0 1 2 3 / 4 5 6 7 / 8 9
    struct Case {
        TGridRect Cells;
        int Columns;
        std::vector<int> Indexes;
    };
    const Case cases[] = {
        {{0, 0, 3, 2}, 4, {8, 9, 4, 5, 6, 7, 0, 1, 2, 3}},
        {{1, 1, 2, 2}, 4, {9, 5, 6}}, // the empty cell at the bottom right holds nothing
        {{2, 2, 3, 2}, 4, {}},        // only empty cells
        {{0, 0, 1, 4}, 2, {8, 9, 6, 7, 4, 5, 2, 3, 0, 1}},
        {{3, 0, 9, 0}, 4, {3}}, // cells past the grid's columns are no cells
        {{0, 5, 3, 9}, 4, {}},  // rows past the last icon
    };
    for (const Case& c : cases) {
        // The cases give indexes for easy reading, but the function returns ids, so each index is
        // turned into the id standing there now.
        std::vector<uint64_t> expected;
        for (const int index : c.Indexes)
            expected.push_back(h.List.IdAt(index));
        EXPECT_EQ(GridOrderIds(h.List, c.Cells, c.Columns), expected)
            << c.Cells.Left << "," << c.Cells.Top << " " << c.Columns;
    }
    // An operation takes the icons it is given, in that order: here a delete of the grid's bottom row
    // in two columns, which four columns would not show there.
    h.List.DeleteIcons(GridOrderIds(h.List, {0, 4, 1, 4}, 2));
    h.Finish();
    EXPECT_EQ(h.List.Count(), 8);
    EXPECT_EQ(h.List.Items(7)->Caption(), "i007");
}

TEST(LoadCollection, CaptionsOwnerProgressAndDuplicates) {
    test::TempDir dir;
    const std::string file = dir / "three.kw";
    {
        Harness save(4);
        save.List.SetNamePrefixLength(9); // level 0: the duplicate is kept for the file
        save.List.SetIconSizeWithoutResize(16, 16);
        save.List.BeginUpdate();
        // "a" and "b" have the same pixels and "c" differs, so a load that compares everything
        // drops the second record.
        save.List.Add(std::make_unique<TIconObject>(test::SolidIcon(16, 16, RGB(200, 0, 0)), "a", ""));
        save.List.Add(std::make_unique<TIconObject>(test::SolidIcon(16, 16, RGB(200, 0, 0)), "b", ""));
        save.List.Add(std::make_unique<TIconObject>(test::SolidIcon(16, 16, RGB(0, 0, 200)), "c", ""));
        save.List.EndUpdate();
        save.List.SaveToCollection(save.Cells({0, 0, 3, 0}), file, false);
        save.Finish();
        ASSERT_TRUE(!save.Result.Error) << ErrorText(save.Result);
    }
    // The same records without the names table after them.
    const std::string plain = dir / "plain.kw";
    {
        TFileStream stream(file, TFileStream::TMode::OpenRead);
        auto bytes = test::ReadFileBytes(file);
        // Cutting the file where the records end leaves the header and the icons, and takes away
        // the stored captions and owners.
        bytes.resize(ReadNamesTable(stream).RecordsEnd);
        test::WriteFileBytes(plain, bytes);
    }
    const struct {
        std::string File;
        std::vector<std::string> Captions;
        std::string Owner;
    } cases[] = {
        {plain, {"00001", "00003"}, plain}, // captioned by position, owned by the collection
        {file, {"a", "c"}, ""},             // the names the icons had
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Harness h(4);
        // Has to be set before the load starts, as each record is compared on its way into the
        // list.
        h.List.SetNamePrefixLength(0); // level 9: the second record duplicates the first
        std::vector<int> progress;
        TLoadCollection loader(
            h.Main, h.List, [&](int p, TIconObject*) { progress.push_back(p); }, c.File);
        bool ended = false;
        loader.OnTerminate = [&] { ended = true; };
        loader.Start();
        h.Main.PumpUntil([&] { return ended; });
        EXPECT_EQ(h.Captions(), c.Captions);
        EXPECT_EQ(h.List.Items(0)->Owner, c.Owner);
        // Each of the three records reports, the refused one too: 33.3 is rounded to 33 and 66.7
        // to 67.
        EXPECT_EQ(progress, (std::vector<int>{33, 67, 100}));
        // The object holds two versions: Kept has the pixels of the record, and Icon the picture
        // made from them for this list.
        EXPECT_EQ(h.List.Items(0)->Kept->Width(), 16) << "records load at their stored size";
        EXPECT_EQ(h.List.Items(0)->Icon().Width(), 32) << "and are made at the list's";
        EXPECT_EQ(h.List.IconWidth(), 32);
        EXPECT_EQ(h.Changes, 1);
        EXPECT_FALSE(loader.LoadError());
    }
}

// Colours and partial alpha that vary over the icon, clear (and masked) where alpha is 0.
TIcon SoftAlphaIcon(int size) {
    TIcon icon = test::PatternIcon(size, size, 11);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The first three columns are clear. Elsewhere the alpha wraps at 256: x = 3, y = 0
            // gives 111, and x = 7, y = 0 gives 259, which becomes 3.
            const auto alpha = static_cast<uint8_t>(x < 3 ? 0 : (x * 37 + y * 11) % 256);
            icon.Color.SetPixel(x, y, icon.Color.GetPixel(x, y), alpha);
            // The test is on the alpha itself and not on x, because the sum can also come out as 0
            // further to the right.
            icon.Mask.SetBit(x, y, alpha == 0);
        }
    return icon;
}

TEST(LoadCollection, SavedLoadedAndSavedAgainGivesTheSameFile) {
    for (int size : {48, 32}) {
        SCOPED_TRACE(size);
        test::TempDir dir;
        const std::string first = dir / "first.kw";
        const std::string second = dir / "second.kw";
        TIcon masked = test::PatternIcon(size, size, 5);
        // Sets one bit in each column. As 7 shares no factor with 48 or 32, each bit falls into a
        // row of its own.
        for (int i = 0; i < size; ++i)
            masked.Mask.SetBit(i, (i * 7) % size, true);
        const TIcon icons[] = {SoftAlphaIcon(size), masked, test::SolidIcon(size, size, RGB(200, 0, 0))};
        {
            Harness save(4);
            save.List.SetNamePrefixLength(9);
            // The list takes the size of the icons, so they are saved as they were made and no
            // scaling hides a difference.
            save.List.SetIconSizeWithoutResize(size, size);
            save.List.BeginUpdate();
            for (const TIcon& icon : icons)
                save.List.Add(
                    std::make_unique<TIconObject>(icon, "i" + std::to_string(save.List.Count()), ""));
            save.List.EndUpdate();
            save.List.SaveToCollection(save.List.AllIds(), first, false);
            save.Finish();
            ASSERT_TRUE(!save.Result.Error) << ErrorText(save.Result);
        }
        Harness h(4);
        h.List.SetIconSizeWithoutResize(size, size);
        TLoadCollection loader(h.Main, h.List, nullptr, first);
        bool ended = false;
        loader.OnTerminate = [&] { ended = true; };
        loader.Start();
        h.Main.PumpUntil([&] { return ended; });
        ASSERT_EQ(h.List.Count(), 3);
        EXPECT_EQ(h.List.IconWidth(), size);
        // The alpha came back as it was.
        const TIconObject* alpha = nullptr;
        // The icon is looked for by its colour plane, alpha included, and not by its place.
        for (int i = 0; i < h.List.Count(); ++i)
            if (h.List.Items(i)->Icon().Color == icons[0].Color)
                alpha = h.List.Items(i);
        EXPECT_NE(alpha, nullptr);
        h.List.SaveToCollection(h.List.AllIds(), second, false);
        h.Finish();
        ASSERT_TRUE(!h.Result.Error) << ErrorText(h.Result);
        // Equality byte for byte covers the pixels, masks, names and order at once: anything lost
        // or changed by the load would show in the second file.
        EXPECT_EQ(test::ReadFileBytes(second), test::ReadFileBytes(first));
    }
}

TEST(LoadCollection, DamagedFirstRecordAndNoCollection) {
    test::TempDir dir;
    auto header = CollectionHeader(2);
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // The header promises two records, but only these 30 bytes follow.
    bytes.resize(bytes.size() + 30, 0xEE); // a record head pointing nowhere
    const std::string damaged = dir / "damaged.kw";
    test::WriteFileBytes(damaged, bytes);
    const std::string notOne = dir / "plain.kw";
    test::WriteFileBytes(notOne, std::vector<uint8_t>(200, 'x'));

    for (const std::string& file : {damaged, notOne}) {
        Harness h(4);
        h.List.SetIconSizeWithoutResize(48, 48);
        TLoadCollection loader(h.Main, h.List, nullptr, file);
        bool ended = false;
        loader.OnTerminate = [&] { ended = true; };
        loader.Start();
        h.Main.PumpUntil([&] { return ended; });
        EXPECT_EQ(h.List.Count(), 0) << file;
        EXPECT_EQ(h.List.IconWidth(), 48) << "the size stays as it was";
        // Damage is reported with the number of the record, counted from 1. A file that is no
        // collection at all gives no error, only an empty list. The empty TProblem lets the check
        // fail plainly when no error was set.
        if (file == damaged)
            EXPECT_EQ(loader.LoadError().value_or(TProblem{}).Record, 1);
        else
            EXPECT_FALSE(loader.LoadError());
    }
}

TEST(LoadCollection, StopKeepsWhatWasRead) {
    test::TempDir dir;
    const std::string file = dir / "many.kw";
    {
        Harness save(10);
        save.Fill(40);
        // Ten columns and rows 0 to 3 cover all 40 icons.
        save.List.SaveToCollection(save.Cells({0, 0, 9, 3}), file, false);
        save.Finish();
    }
    Harness h(4);
    h.List.SetNamePrefixLength(0);
    // The callback is built before the loader exists, so it goes through this pointer, which is
    // set before Start and so before the first report.
    TLoadCollection* running = nullptr;
    TLoadCollection loader(
        h.Main, h.List,
        [&](int, TIconObject*) {
            if (h.List.Count() == 5)
                running->Terminate();
        },
        file);
    running = &loader;
    bool ended = false;
    loader.OnTerminate = [&] { ended = true; };
    loader.Start();
    h.Main.PumpUntil([&] { return ended; });
    // Records read ahead but not yet handed over when the stop came must not enter the list.
    EXPECT_EQ(h.List.Count(), 5);
    EXPECT_EQ(h.Changes, 1) << "one notification at the end";
}

// Each step that takes icons out of the list or renames them comes back whole with Undo: the same
// icons, captions and order, and the step is gone once taken back.
TEST(ListUndo, EveryStepThatTakesIconsOutOrRenamesThemComesBack) {
    test::TempDir dir;
    const std::string folder = dir.Path().string();
    struct Case {
        const char* Name;
        // The kind of step the history is to name. A save or a collect that removes its icons
        // counts as a delete.
        TUndoStep Step;
        std::function<void(TIconList&)> Run;
        int Left; // icons in the list after the step
    };
    const Case cases[] = {
        {"delete", TUndoStep::Delete,
         [](TIconList& l) {
             l.DeleteIcons(Cells(l, {1, 0, 2, 1}));
         },
         8},
        {"save deleting", TUndoStep::Delete,
         [&](TIconList& l) {
             l.SaveIcons(Cells(l, {0, 2, 3, 2}), 0, folder, true, Grey);
         },
         8},
        {"collect deleting", TUndoStep::Delete,
         [&](TIconList& l) {
             l.SaveToCollection(Cells(l, {0, 0, 3, 0}), folder + "/c.kw", true);
         },
         8},
        {"clear", TUndoStep::Clear, [](TIconList& l) { l.ClearKeepingUndo(); }, 0},
        {"rename", TUndoStep::Rename,
         [](TIconList& l) {
             l.RenameIcons(Cells(l, {0, 0, 3, 1}), "z", TGridRect{0, 0, 3, 1}.CellCount());
         },
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Harness h(4);
        h.Fill(12);
        const std::vector<std::string> before = h.Captions();
        // A copy of the pixels, as the object itself leaves the list in some of the cases.
        const TBitmap first = h.List.Items(0)->Icon().Color;
        c.Run(h.List);
        h.Finish();
        ASSERT_EQ(h.List.Count(), c.Left);
        EXPECT_EQ(h.List.UndoStep(), c.Step);
        h.Changes = 0;
        // Undo returns how many icons it put right: the 8 renamed ones, or as many as had left the
        // list.
        EXPECT_EQ(h.List.Undo(), c.Step == TUndoStep::Rename ? 8 : 12 - c.Left);
        EXPECT_EQ(h.Captions(), before);
        EXPECT_EQ(h.List.Items(0)->Icon().Color, first);
        EXPECT_EQ(h.Changes, 1);
        EXPECT_EQ(h.List.UndoStep(), TUndoStep::None);
        // With the history empty, another Undo does nothing and returns 0.
        EXPECT_EQ(h.List.Undo(), 0);
    }
}

TEST(ListUndo, KeepsItsStepsAtTheListsSize) {
    Harness h(4);
    h.Fill(6);
    h.List.DeleteIcons(h.Cells({0, 0, 0, 0})); // i000
    h.Finish();
    h.List.DeleteIcons(h.Cells({0, 0, 0, 0})); // i001: the newest step, taken back first
    h.Finish();
    // The resize comes while two deleted icons are held only by the history.
    h.List.ChangeSize(48, 48);
    h.Finish();
    EXPECT_EQ(h.List.UndoStep(), TUndoStep::Delete) << "a resize is no step of its own";
    EXPECT_EQ(h.List.Undo(), 1);
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"i001", "i002", "i003", "i004", "i005"}));
    // The icon was taken out at 32 and comes back at 48, the size the list has by now.
    EXPECT_EQ(h.List.Items(0)->Icon().Width(), 48);

    h.List.ClearKeepingUndo();
    // Forgets the clear just recorded and the older delete as well.
    h.List.Clear(); // a plain clear starts afresh
    EXPECT_EQ(h.List.UndoStep(), TUndoStep::None);
    EXPECT_EQ(h.List.Undo(), 0);
}

// Twenty-two steps of every kind one after the other, then all of them taken back and done again: after
// each Undo the list is as it was before that step, after each Redo as it was after it; a new step
// forgets what could be done again.
TEST(ListUndo, TakesBackAndDoesAgainTwentyStepsInOrder) {
    test::TempDir dir;
    const std::string folder = dir.Path().string();
    struct Step {
        const char* Name;
        std::function<void(Harness&)> Run;
        // Holds the kind of step, the operations that made it and the number of icons. A save that
        // deletes carries both opSave and opDelete.
        TUndoSummary Summary; // as the history names it
    };
    const std::vector<Step> steps = {
        {"delete one",
         [](Harness& h) {
             h.List.DeleteIcons(h.Cells({0, 0, 0, 0}));
         },
         {TUndoStep::Delete, opDelete, 1}},
        {"rename two",
         [](Harness& h) {
             h.Rename({0, 0, 1, 0}, "r");
         },
         {TUndoStep::Rename, opRename, 2}},
        {"delete a row",
         [](Harness& h) {
             h.List.DeleteIcons(h.Cells({0, 1, 3, 1}));
         },
         {TUndoStep::Delete, opDelete, 4}},
        {"save deleting",
         [&](Harness& h) {
             h.List.SaveIcons(h.Cells({1, 0, 2, 0}), 0, folder, true, Grey);
         },
         {TUndoStep::Delete, opSave | opDelete, 2}},
        {"clear", [](Harness& h) { h.List.ClearKeepingUndo(); }, {TUndoStep::Clear, 0, 0}},
    };
    Harness h(4);
    h.Fill(40);
    // The captions before the first step and after each one, so states[i] is the list once i steps
    // are done.
    std::vector<std::vector<std::string>> states{h.Captions()};
    std::vector<TUndoSummary> names;
    // Ends with 23 states, the filled list and 22 steps. The number of turns is higher, because a
    // step taken back to make room is also taken off states and names.
    for (size_t i = 0; states.size() <= 22; ++i) {
        const Step& step = steps[i % steps.size()];
        SCOPED_TRACE(std::string("step ") + std::to_string(i) + ": " + step.Name);
        if (h.List.Count() < 8) {
            // Room for the next steps: the clear is taken back and the list is refilled alike.
            h.List.Undo();
            states.pop_back();
            names.pop_back();
        }
        step.Run(h);
        h.Finish();
        // A step that left the captions alone would make the comparisons on the way back prove
        // nothing.
        ASSERT_NE(h.Captions(), states.back());
        const auto summary = h.List.NextUndo();
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->Step, step.Summary.Step);
        EXPECT_EQ(summary->Operations, step.Summary.Operations);
        // A clear takes whatever the list holds at that turn, so its count is not fixed
        // beforehand.
        if (step.Summary.Step != TUndoStep::Clear)
            EXPECT_EQ(summary->Count, step.Summary.Count);
        EXPECT_EQ(h.List.NextRedo(), std::nullopt) << "a new step forgets what could be done again";
        states.push_back(h.Captions());
        names.push_back(*summary);
    }
    const size_t taken = states.size() - 1;
    ASSERT_GE(taken, 20u);
    EXPECT_EQ(h.List.UndoHistory().UndoCount(), taken);
    // Taking back step i leads to the state before it, states[i - 1], and the same step is then
    // the next one to be done again.
    for (size_t i = taken; i > 0; --i) {
        SCOPED_TRACE("undo " + std::to_string(i));
        EXPECT_EQ(h.List.NextUndo(), names[i - 1]);
        EXPECT_GT(h.List.Undo(), 0);
        EXPECT_EQ(h.Captions(), states[i - 1]);
        EXPECT_EQ(h.List.NextRedo(), names[i - 1]);
    }
    EXPECT_EQ(h.List.UndoStep(), TUndoStep::None);
    EXPECT_EQ(h.List.Undo(), 0);
    // Goes forward over the same states and so checks that Undo kept everything Redo needs.
    for (size_t i = 1; i <= taken; ++i) {
        SCOPED_TRACE("redo " + std::to_string(i));
        EXPECT_EQ(h.List.NextRedo()->Step, names[i - 1].Step);
        EXPECT_GT(h.List.Redo(), 0);
        EXPECT_EQ(h.Captions(), states[i]);
    }
    EXPECT_EQ(h.List.RedoStep(), TUndoStep::None);
    EXPECT_EQ(h.List.Redo(), 0);
    // Taken back once more and a new step made: the redo side is gone.
    h.List.Undo();
    // Running a new operation after an Undo drops the steps that could still be done again.
    h.List.DeleteIcons(h.Cells({0, 0, 0, 0}));
    h.Finish();
    EXPECT_EQ(h.List.RedoStep(), TUndoStep::None);
}

// The history's bounds: at most MaxSteps steps, and no more images than MaxBytes but for the newest step.
TEST(ListUndo, ForgetsTheOldestStepsPastItsBounds) {
    Harness h(4);
    // Ten icons more than the history has steps, so the list does not run empty during the
    // deletes.
    h.Fill(TUndoHistory::MaxSteps + 10);
    for (size_t i = 0; i < TUndoHistory::MaxSteps + 5; ++i) {
        h.List.DeleteIcons(h.Cells({0, 0, 0, 0}));
        h.Finish();
    }
    EXPECT_EQ(h.List.UndoHistory().UndoCount(), TUndoHistory::MaxSteps);
    EXPECT_LE(h.List.UndoHistory().Bytes(), h.List.UndoHistory().MaxBytes());
    // The oldest gone: the first five deleted icons do not come back.
    while (h.List.Undo() > 0) {
    }
    // Five icons were never deleted besides those of the MaxSteps steps still known. The steps for
    // i000 to i004 were dropped, so i005 is the first caption now.
    EXPECT_EQ(h.List.Count(), static_cast<int>(TUndoHistory::MaxSteps + 5));
    EXPECT_EQ(h.List.Items(0)->Caption(), "i005");

    // A bound of 1 MiB and steps of 40 icons of 128 × 128 (64 KiB of colour each): two steps fit at
    // most, and a step larger than the bound stays alone as the newest.
    TUndoHistory history(1u << 20);
    uint64_t id = 0;
    // Builds a step directly in the history: opened with its kind, given its objects with ids of
    // their own, then closed.
    const auto step = [&history, &id](int icons) {
        history.Open(TUndoStep::Delete, opDelete);
        for (int i = 0; i < icons; ++i)
            history.KeepObject(std::make_unique<TIconObject>(test::PatternIcon(128, 128, 7), "big", ""),
                               ++id);
        history.Close();
    };
    for (int i = 0; i < 5; ++i)
        step(6);
    // Six icons take 384 KiB of colour. Two such steps make 768 KiB and fit into 1 MiB, while
    // three would need 1152 KiB, so older steps have to go.
    EXPECT_LE(history.Bytes(), history.MaxBytes());
    EXPECT_GE(history.UndoCount(), 2u);
    EXPECT_LT(history.UndoCount(), 5u);
    step(40);
    // 40 icons take 2560 KiB of colour, more than the whole bound, so every older step is dropped
    // and this one stays.
    EXPECT_EQ(history.UndoCount(), 1u);
    EXPECT_GT(history.Bytes(), history.MaxBytes()) << "the newest step stays whatever it holds";
    EXPECT_EQ(history.NextUndo()->Count, 40);
}

// A stream that notes on which thread each write comes.
class TWatchedStream final : public TForwardingStream {
public:
    TWatchedStream(std::unique_ptr<TStream> inner, std::function<void()> onWrite)
        : TForwardingStream(std::move(inner)), OnWrite_(std::move(onWrite)) {}
    void Write(const void* buffer, size_t count) override {
        // The hook runs first and on the writing thread, so it sees the thread the write really
        // comes from.
        OnWrite_();
        TForwardingStream::Write(buffer, count);
    }

private:
    std::function<void()> OnWrite_;
};

// Files are written on the operation's thread, never on the main thread, which stays free for the
// window; only the list's changes reach the main thread.
TEST(ListOperations, FilesAreWrittenOffTheMainThread) {
    test::TempDir dir;
    Harness h(4);
    h.Fill(20);
    // Atomic, because the hook counts on the operation's thread while the test reads on its own.
    std::atomic<int> writes{0};
    std::atomic<int> onMain{0};
    h.List.WrapOutput = [&](std::unique_ptr<TStream> file) -> std::unique_ptr<TStream> {
        return std::make_unique<TWatchedStream>(std::move(file), [&] {
            ++writes;
            if (h.Main.IsMainThread())
                ++onMain;
        });
    };
    for (const uint8_t format : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        h.List.SaveIcons(h.List.AllIds(), format, dir.Path().string(), false, Grey);
        h.Finish();
        ASSERT_FALSE(h.Result.Error) << ErrorText(h.Result);
        EXPECT_EQ(h.Result.Saved, 20);
    }
    h.List.SaveToCollection(h.List.AllIds(), dir / "all.kw", true);
    h.Finish();
    EXPECT_EQ(CollectionIconCount(dir / "all.kw"), 20);
    EXPECT_EQ(h.List.Count(), 0);
    // Three formats of 20 icons are 60 files with at least one write each, and the collection adds
    // more. Without this check a hook that was never called would pass the next line.
    EXPECT_GT(writes.load(), 60);
    EXPECT_EQ(onMain.load(), 0);
}

TEST(ListOperations, TheEndNamesWhatWasSavedWhere) {
    test::TempDir dir;
    Harness h(4);
    h.Fill(6);
    h.List.SaveIcons(h.Cells({0, 0, 2, 0}), 0, dir.Path().string(), false, Grey);
    h.Finish();
    EXPECT_EQ(h.Result.Saved, 3);
    EXPECT_EQ(h.Result.Target, dir.Path().string());
    // No opDelete here, as the save was asked to keep the icons.
    EXPECT_EQ(h.Result.Operations, unsigned{opSave});
    const std::string file = (dir.Path() / "all.kw").string();
    h.List.SaveToCollection(h.List.AllIds(), file, false);
    h.Finish();
    EXPECT_EQ(h.Result.Saved, 6);
    // For a collection the target is the file itself; for single icons it was the folder.
    EXPECT_EQ(h.Result.Target, file);
}

// The main thread clears the list, fills it again and changes its size while a scan on eight threads, a
// collection load and a save hand it their batches: each batch finds the list as it is then, and the list
// ends whole, in caption order and at its size. Run under the sanitizers too.
TEST(ListOperations, TheListClearedRefilledAndResizedBetweenBatches) {
    test::TempDir dir;
    for (int i = 0; i < 40; ++i)
        fs::copy_file(test::FixturePath("extract/pe/icons32.exe"), dir / ("p" + std::to_string(i) + ".exe"));
    Harness h(4);
    // All copies hold the same icons, so the duplicate analysis is off; otherwise only the first
    // copy's icons would enter the list.
    h.List.SetNamePrefixLength(9);
    uint32_t seed = 1000;
    int turns = 0;
    // Changes the list on every third call. The size alternates: call 3 asks for 24 and call 6 for
    // 48, so there is a real resize to start or to queue.
    auto shake = [&] {
        // Every few reports: a clear, a new icon or two, and another size.
        if (++turns % 3 != 0)
            return;
        h.List.Clear();
        h.List.Add(
            std::make_unique<TIconObject>(test::PatternIcon(32, 32, ++seed), "s" + std::to_string(seed), ""));
        h.List.ChangeSize(turns % 2 == 0 ? 48 : 24, turns % 2 == 0 ? 48 : 24);
    };
    // Every icon must have the list's present width, and no icon may sort after its right
    // neighbour. It is called only when nothing runs, since a resize under way would still leave
    // other widths.
    auto checkWhole = [&](const char* what) {
        for (int i = 0; i < h.List.Count(); ++i) {
            EXPECT_EQ(h.List.Items(i)->Icon().Width(), h.List.IconWidth()) << what;
            if (i > 0)
                EXPECT_LE(h.List.Compare(*h.List.Items(i - 1), *h.List.Items(i)), 0) << what;
        }
    };

    TIconScanner scanner(h.Main);
    scanner.Directory = dir.Path().string();
    scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
    scanner.Jobs = 8;
    scanner.OnFileFound = [&](const std::string&, const std::string&, int32_t, int32_t, TDateTime) {
        shake();
    };
    scanner.OnIconFound = [&](TFoundIcon& icon) {
        auto object = std::make_unique<TIconObject>(std::move(icon.Icon), icon.Caption, icon.Owner);
        // The scan brings the fingerprint with it, so it is handed to the object along with the
        // pixels.
        object->SetFingerprint(icon.Fingerprint);
        h.List.Add(std::move(object));
    };
    bool scanned = false;
    scanner.OnProcessDone = [&](uint32_t, uint32_t) { scanned = true; };
    scanner.BeginScan();
    // The end of the scan is not enough: a resize started by the last change may still be running.
    h.Main.PumpUntil([&] { return scanned && !h.List.OperationRunning(); });
    checkWhole("scan");

    h.List.Clear();
    h.Fill(600);
    const std::string file = dir / "all.kw";
    // Set only after the filling, so the 600 icons are complete when the save takes their ids. It
    // stays set during the load further down.
    h.List.OnChanging = [&](int, TIconObject*) { shake(); };
    h.List.SaveToCollection(h.List.AllIds(), file, false);
    h.Finish();
    ASSERT_FALSE(h.Result.Error) << ErrorText(h.Result);
    EXPECT_EQ(CollectionIconCount(file), 600) << "what was asked for is written, whatever the list did since";
    checkWhole("save");

    TLoadCollection loader(
        h.Main, h.List, [&](int, TIconObject*) { shake(); }, file);
    bool loaded = false;
    loader.OnTerminate = [&] { loaded = true; };
    loader.Start();
    h.Main.PumpUntil([&] { return loaded && !h.List.OperationRunning(); });
    // Clear ends an update that is open, and the load meets such clears in between; no update may
    // be left open, or the list would stay silent.
    EXPECT_FALSE(h.List.Updating());
    checkWhole("load");
}

} // namespace
} // namespace kw
