#include "cli/Shards.h"

#include "cli/Kwscan.h"
#include "cli/KwscanRun.h"
#include "files/IconFile.h"
#include "files/ShardFile.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using Result = test::TKwscanRun;
using test::Kwscan;

// Takes the first list by value and extends that copy, so calls can be nested without changing the
// caller's lists. The order is kept: options first, then paths.
Args Join(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// NUL-ended entries.
std::vector<std::string> Entries(const std::string& text) {
    std::vector<std::string> entries;
    // Text after the last NUL is dropped: "a\0b\0c" gives a and b. Newlines and tabs stay inside
    // an entry, as only a NUL ends one.
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        entries.push_back(text.substr(start, end - start));
    return entries;
}

// Every file under a folder with its bytes, for comparing two saves.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Contents(const fs::path& folder) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> contents;
    for (const auto& name : test::Listing(folder))
        if (fs::is_regular_file(folder / name))
            contents.emplace_back(name, test::ReadFileBytes((folder / name).string()));
    return contents;
}

// A tree of small icon files: pixels repeat every `distinct` files, so that some are duplicates of
// others under another caption or in another folder, and base names repeat across folders.
void MakeIconTree(const fs::path& root, int files, int distinct) {
    for (int i = 0; i < files; ++i) {
        const fs::path folder =
            i % 10 == 0 ? root : root / ("d" + std::to_string(i % 7)) / ("s" + std::to_string(i % 3));
        fs::create_directories(folder);
        TFileStream file(
            (folder / ("icon" + std::to_string(i % 40) + "_" + std::to_string(i) + ".ico")).string(),
            TFileStream::TMode::Create);
        WriteIconImage(
            file, test::PatternIcon(16 + i % 3 * 8, 16 + i % 3 * 8, static_cast<uint32_t>(i % distinct)));
        file.Close();
    }
    test::WriteFileBytes((root / "d0/not-an-icon.exe").string(), {'M', 'Z', 0, 0});
    fs::create_symlink("s0", root / "d1/link-to-folder");
    fs::create_symlink("../d2/s1/icon1_43.ico", root / "d1/link.ico");
    // Names a path routine could take apart wrongly, each with an icon of its own.
    uint32_t seed = 1000;
    for (const std::string& name : test::HostileNames()) {
        fs::create_directories((root / "hostile" / name).parent_path());
        TFileStream file((root / "hostile" / name).string(), TFileStream::TMode::Create);
        WriteIconImage(file, test::PatternIcon(16, 16, seed++));
        file.Close();
    }
}

struct MergeCase {
    std::string Name;
    Args WalkOptions; // masks and recursion: for the walk and the one scan
    Args Size;        // for the shards, the merge and the one scan
    Args Options;     // for the merge and the one scan
    // At least 1, as entries are dealt out by the remainder of a division by it, and no more than
    // the walk finds files.
    int Parts;
};

// The walk of the paths dealt out in turn over the parts (so that every shard holds files from all over
// the walk), each part scanned into its shard, the shards merged in reverse order: the output, the
// summary, the collection and the saved files are those of one kwscan over the paths.
// The one scan may fail only where failing says so (a caption too long for a file name of the save).
void ExpectMergeIsOneScan(const MergeCase& c, const Args& paths, bool mayFail = false) {
    SCOPED_TRACE(c.Name);
    test::TempDir dir;
    const Result walk = Kwscan(Join(Join({"--walk-only", "--null"}, c.WalkOptions), paths));
    ASSERT_EQ(walk.Code, 0) << walk.Err;
    const auto entries = Entries(walk.Out);
    ASSERT_GE(entries.size(), static_cast<size_t>(c.Parts));
    // The walk names itself, and every part says it is a part of it.
    const std::string id = WalkId(walk.Out);
    EXPECT_EQ(walk.Err, "kwscan: a walk of " + std::to_string(entries.size()) + " files, id " + id +
                            ": give each part's --shard-out run --walk " + id + ":" +
                            std::to_string(entries.size()) + "\n");
    const std::string walkOption = id + ":" + std::to_string(entries.size());
    std::vector<std::string> lists(static_cast<size_t>(c.Parts));
    for (size_t i = 0; i < entries.size(); ++i)
        lists[i % lists.size()] += entries[i] + '\0';
    Args shards;
    for (size_t k = 0; k < lists.size(); ++k) {
        const std::string list = dir / ("part" + std::to_string(k));
        test::WriteFileBytes(list, std::vector<uint8_t>(lists[k].begin(), lists[k].end()));
        const std::string shard = dir / ("shard" + std::to_string(k));
        // A list that is the whole walk needs no --walk: its own id is the walk's.
        const Args walkArgs = c.Parts > 1 ? Args{"--walk", walkOption} : Args{};
        const Result r = Kwscan(Join(Join({"--quiet", "--null", "--files-from", list, "--shard-out", shard,
                                           "--jobs", k % 2 == 0 ? "1" : "3"},
                                          walkArgs),
                                     c.Size));
        ASSERT_EQ(r.Code, 0) << r.Err;
        shards.insert(shards.begin(), shard);
    }
    const auto outputs = [&](const std::string& name) {
        return Args{"--collection", dir / (name + ".kw"), "--save", dir / name};
    };
    const Result merged =
        Kwscan(Join(Join(Join(Join({"--merge"}, c.Size), c.Options), outputs("merged")), shards));
    const Result one =
        Kwscan(Join(Join(Join(Join(c.WalkOptions, c.Size), c.Options), outputs("one")), paths));
    if (!mayFail)
        ASSERT_EQ(one.Code, 0) << one.Err;
    EXPECT_EQ(merged.Code, one.Code) << merged.Err;
    EXPECT_EQ(merged.Out, one.Out);
    // The messages of the saves name their own folders.
    std::string mergedErr = merged.Err;
    for (size_t at; (at = mergedErr.find(dir / "merged/")) != std::string::npos;)
        mergedErr.replace(at, (dir / "merged/").size(), dir / "one/");
    EXPECT_EQ(mergedErr, one.Err);
    EXPECT_GT(one.Out.size(), 0u);
    EXPECT_EQ(test::ReadFileBytes(dir / "merged.kw"), test::ReadFileBytes(dir / "one.kw"));
    EXPECT_EQ(Contents(dir / "merged"), Contents(dir / "one"));
}

const std::vector<MergeCase> MergeCases = {
    {"every icon compared", {}, {}, {"--list"}, 3},
    {"duplicates kept, at 48x48, as JSON", {}, {"--size", "48x48"}, {"--level", "0", "--json"}, 4},
    {"captions compared by three characters", {}, {}, {"--level", "3", "--list", "--format", "bmp"}, 2},
    {"icon files only, no sub-folders",
     {"--masks", "*.ico;*.icl", "--no-recursive"},
     {},
     {"--level", "5", "--list"},
     2},
    {"one shard", {}, {"--size", "24x16"}, {"--level", "0", "--list", "--format", "png"}, 1},
};

TEST(Shards, MergingTheFixturesIsOneScan) {
    for (const auto& c : MergeCases)
        ExpectMergeIsOneScan(c, {test::FixturePath("extract"), test::FixturePath("icotool") + "/depth8.ico",
                                 test::FixturePath("formats")});
}

TEST(Shards, MergingAGeneratedTreeIsOneScan) {
    test::TempDir tree;
    MakeIconTree(tree.Path(), 600, 170);
    for (const auto& c : MergeCases)
        ExpectMergeIsOneScan(c, {tree.Path().string()}, true);
}

TEST(Shards, UsageErrors) {
    // Among the rows are modes that exclude each other, options that lack the one they depend on
    // (--shard-out or --null without --files-from), a value given to a flag, and a missing value.
    const std::vector<Args> usage = {
        {"--merge"},
        {"--merge", "--load", "a.kw"},
        {"--merge", "--files-from", "list", "d"},
        {"--walk-only", "--list", "x"},
        {"--walk-only", "--shard-out", "d", "x"},
        {"--shard-out", "d", "x"},
        {"--shard-out", "d"},
        {"--shard-out", "d", "--files-from", "list", "--collection", "c.kw"},
        {"--files-from", "list", "--load", "a.kw"},
        {"--null", "x"},
        {"--merge=yes", "d"},
        {"--files-from"},
    };
    for (const auto& args : usage) {
        const Result r = Kwscan(args);
        EXPECT_EQ(r.Code, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(r.Err.rfind("kwscan: ", 0), 0u) << r.Err;
        EXPECT_TRUE(r.Out.empty());
    }
}

TEST(Shards, AListGivesOrdinalsOrTakesThemFromItsPlace) {
    test::TempDir dir;
    const std::string text = "7\ta.ico\n\nb.ico\n12\tc\td.ico\nx1\te.ico\n";
    test::WriteFileBytes(dir / "list", std::vector<uint8_t>(text.begin(), text.end()));
    const auto files = ReadFileList(dir / "list", false).Files;
    const std::vector<std::pair<uint64_t, std::string>> expected = {
        {7, "a.ico"}, {2, "b.ico"}, {12, "c\td.ico"}, {4, "x1\te.ico"}};
    ASSERT_EQ(files.size(), expected.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].Ordinal, expected[i].first);
        EXPECT_EQ(files[i].Path, expected[i].second);
    }
    EXPECT_THROW(ReadFileList(dir / "none", false), EFileError);

    // A plain scan takes the listed files as paths named.
    const std::string icon = test::FixturePath("icotool") + "/depth8.ico";
    const std::string one = "1\t" + icon + "\n";
    test::WriteFileBytes(dir / "one", std::vector<uint8_t>(one.begin(), one.end()));
    EXPECT_EQ(Kwscan({"--list", "--files-from", dir / "one"}).Out, Kwscan({"--list", icon}).Out);
    const Result missing = Kwscan({"--list", "--files-from", dir / "none"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_EQ(missing.Err, "kwscan: cannot read " + (dir / "none") + ": No such file or directory\n");
}

// An entry whose ordinal is a number but no ordinal is refused by its line, not taken for a path; a
// shard run refuses ordinals outside the walk and one ordinal given twice, before anything is written.
TEST(Shards, OrdinalsThatAreNoneAreRefusedByTheirLine) {
    test::TempDir dir;
    const std::string icon = test::FixturePath("icotool") + "/depth8.ico";
    const struct {
        std::string List;
        Args Options;
        std::string Message;
    } cases[] = {
        {"1\ta.ico\n-5\t" + icon + "\n",
         {},
         "list: line 2: the ordinal -5 is not a whole number from 1 to "
         "999999999999999999\n"},
        {"\n\n+5\t" + icon + "\n", {}, "list: line 3: the ordinal +5 is not"},
        {"0\t" + icon + "\n", {}, "list: line 1: the ordinal 0 is not"},
        {"12345678901234567890\t" + icon + "\n", {}, "list: line 1: the ordinal 12345678901234567890 is not"},
        {"1000000000000000000\t" + icon + "\n", {}, "list: line 1: the ordinal 1000000000000000000 is not"},
        {"1\t" + icon + "\n3\t" + icon + "\n",
         {"--shard-out", "s"},
         "list: line 2: the ordinal 3 is past the 2 files of the walk the list makes; give a part of a walk "
         "--walk ID:FILES\n"},
        {"4\t" + icon + "\n",
         {"--shard-out", "s", "--walk", "w:3"},
         "list: line 1: the ordinal 4 is past the 3 "
         "files of the walk\n"},
        {"2\t" + icon + "\n\n2\t" + icon + "\n",
         {"--shard-out", "s", "--walk", "w:3"},
         "list: lines 1 and 3 both give the ordinal 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.List);
        test::WriteFileBytes(dir / "list", std::vector<uint8_t>(c.List.begin(), c.List.end()));
        Args args = c.Options;
        if (!args.empty())
            args[1] = dir / args[1];
        else
            args = {"--list"};
        const Result r = Kwscan(Join(Join(args, {"--files-from"}), {dir / "list"}));
        EXPECT_EQ(r.Code, 1);
        EXPECT_EQ(r.Err.rfind("kwscan: " + (dir / c.Message), 0), 0u) << r.Err;
        EXPECT_TRUE(r.Out.empty());
        EXPECT_FALSE(fs::exists(dir / "s"));
    }
    // A NUL-ended list counts entries.
    const std::string nul = std::string("7\t") + icon + '\0' + "-1\tx" + '\0';
    test::WriteFileBytes(dir / "list", std::vector<uint8_t>(nul.begin(), nul.end()));
    EXPECT_EQ(Kwscan({"--null", "--files-from", dir / "list"})
                  .Err.rfind("kwscan: " + (dir / "list") + ": entry 2: ", 0),
              0u);
    for (const Args& walk : std::vector<Args>{
             {"--walk", "w"}, {"--walk", ":3"}, {"--walk", "w:x"}, {"--walk", "w/v:3"}, {"--walk", "w:3"}}) {
        const Args args = walk[1] == "w:3" ? walk : Join(walk, {"--shard-out", "s"});
        EXPECT_EQ(Kwscan(Join(args, {"--files-from", "list"})).Code, 2) << walk[1];
    }
}

// Mended: a listed path that is missing vanished through a shard, and the merge said "0 files could not
// be read" with exit 0. It is named by the shard run and by the merge, counted, and fails both, as it
// fails one scan of the list; the shard is still written whole.
TEST(Shards, APathMissingFromAShardsListFailsAsItFailsOneScan) {
    test::TempDir dir;
    const std::string icon = test::FixturePath("icotool") + "/depth8.ico";
    const std::string list =
        "1\t" + (dir / "gone.ico") + "\n2\t" + icon + "\n3\t" + (dir / "gone/x.exe") + "\n";
    test::WriteFileBytes(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
    const Result one = Kwscan({"--list", "--files-from", dir / "list"});
    const Result shard = Kwscan({"--files-from", dir / "list", "--shard-out", dir / "s"});
    const std::string named = "kwscan: cannot read " + (dir / "gone.ico") +
                              ": No such file or directory\nkwscan: cannot read " + (dir / "gone/x.exe") +
                              ": No such file or directory\n";
    EXPECT_EQ(shard.Code, 1);
    EXPECT_EQ(shard.Err, named +
                             "kwscan: 3 files scanned, 1 icons found, 2 files could not be read, shard "
                             "written to " +
                             (dir / "s") + "\n");
    const Result merged = Kwscan({"--list", "--merge", dir / "s"});
    EXPECT_EQ(one.Code, 1);
    EXPECT_EQ(merged.Code, 1);
    EXPECT_EQ(merged.Out, one.Out);
    EXPECT_EQ(merged.Err, one.Err);
    EXPECT_EQ(one.Err,
              named + "kwscan: 1 files scanned, 1 icons found, 1 icons kept, 2 files could not be read\n");
}

// Mended: a shard run wrote through links planted in its folder, over the files they lead to. A link
// under a shard file's name is refused, as a save refuses one; the file it leads to stays as it was.
TEST(Shards, LinksPlantedInAShardFolderAreRefused) {
    const std::string icon = test::FixturePath("icotool") + "/depth8.ico";
    for (const char* planted : {"icons.kwr", "index.jsonl"}) {
        SCOPED_TRACE(planted);
        test::TempDir dir;
        test::WriteFileBytes(dir / "victim", {'v'});
        fs::create_directories(dir / "s");
        fs::create_symlink(dir / "victim", dir / ("s/" + std::string(planted)));
        const std::string list = icon + "\n";
        test::WriteFileBytes(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
        const Result r = Kwscan({"--files-from", dir / "list", "--shard-out", dir / "s"});
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Err.find(dir / ("s/" + std::string(planted))), std::string::npos) << r.Err;
        EXPECT_EQ(test::ReadFileBytes(dir / "victim"), (std::vector<uint8_t>{'v'}));
        EXPECT_TRUE(fs::is_symlink(dir / ("s/" + std::string(planted))));
    }
}

// A shard of two files of a walk, the second read in part, written record by record.
void WriteShardOf(const std::string& folder, uint64_t firstOrdinal, int width = 32,
                  const TShardWalk& walk = {"w", 2}) {
    fs::create_directories(folder);
    TShardWriter writer(
        std::make_unique<TFileStream>(folder + "/" + ShardRecordsName, TFileStream::TMode::Create), width,
        width, walk);
    writer.AddFile({firstOrdinal, "/x/a.ico", "", 1});
    writer.AddIcon(0, "a0", test::PatternIcon(width, width, 1));
    writer.AddFile({firstOrdinal + 1, "/x/b.exe", "out of memory", 2});
    writer.AddIcon(0, "b0", test::PatternIcon(width, width, 2));
    writer.AddIcon(3, "b3", test::PatternIcon(width, width, 1));
    writer.Finish();
}

TEST(Shards, AFileReadInPartIsNamedAsTheScanNamesIt) {
    test::TempDir dir;
    WriteShardOf(dir / "s", 1);
    const Result r = Kwscan({"--merge", "--level", "0", "--list", dir / "s"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The file read in part counts twice in the summary, among the scanned and among those that
    // could not be read, and its two icons are kept. It does not fail the run.
    EXPECT_EQ(r.Err, "kwscan: cannot read /x/b.exe: out of memory\n"
                     "kwscan: 2 files scanned, 3 icons found, 3 icons kept, 1 files could not be read\n");
    // Twelve characters are the caption of two, a tab, the path of eight and another tab.
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')).substr(0, 12), "a0\t/x/a.ico\t");
}

struct BrokenShard {
    std::string Name;
    // Fills the case's empty folder before the merge runs; it may leave it empty, as for the
    // missing shard.
    std::function<void(const test::TempDir&)> Make;
    // In the order they go on the command line, which need not be the order of the file numbers.
    Args Folders;
    std::string Message;
};

TEST(Shards, ShardsThatCannotBeMergedStopTheMergeBeforeAnyOutput) {
    const auto damage = [](size_t keep, long flip = -1) {
        return [keep, flip](const test::TempDir& dir) {
            WriteShardOf(dir / "a", 1);
            auto bytes = test::ReadFileBytes(dir / "a/icons.kwr");
            if (flip >= 0)
                bytes[static_cast<size_t>(flip)] ^= 1;
            bytes.resize(std::min(bytes.size(), keep));
            test::WriteFileBytes(dir / "a/icons.kwr", bytes);
        };
    };
    const std::vector<BrokenShard> cases = {
        {"no shard in the folder",
         [](const test::TempDir&) {},
         {"a"},
         "a/icons.kwr: No such file or directory"},
        {"not a shard", damage(10), {"a"}, "a/icons.kwr: not a shard"},
        {"cut short", damage(4000), {"a"}, "a/icons.kwr: the shard ends in the record at offset"},
        {"a pixel changed",
         damage(1u << 20, 200),
         {"a"},
         "a/icons.kwr: a fingerprint that is not its colour plane's"},
        {"made at another size",
         [](const test::TempDir& dir) { WriteShardOf(dir / "a", 1, 48); },
         {"a"},
         "a/icons.kwr: icons extracted at 48x48, not at the size asked for (32x32)"},
        {"a file in two shards",
         [](const test::TempDir& dir) { WriteShardOf(dir / "a", 1); },
         {"a", "a"},
         "the file numbered 1 is in two shards"},
        {"files missing between shards",
         [](const test::TempDir& dir) {
             WriteShardOf(dir / "a", 1, 32, {"w", 6});
             WriteShardOf(dir / "b", 5, 32, {"w", 6});
         },
         {"b", "a"},
         "kwscan: the shards are not the whole of the walk w of 6 files: no shard holds the files numbered 3 "
         "to "
         "4\n"},
        {"the last shard missing",
         [](const test::TempDir& dir) {
             WriteShardOf(dir / "a", 1, 32, {"w", 7});
             WriteShardOf(dir / "b", 3, 32, {"w", 7});
         },
         {"a", "b"},
         "no shard holds the files numbered 5 to 7\n"},
        {"runs missing here and there",
         [](const test::TempDir& dir) {
             WriteShardOf(dir / "a", 2, 32, {"w", 9});
             WriteShardOf(dir / "b", 5, 32, {"w", 9});
         },
         {"a", "b"},
         "no shard holds the files numbered 1, 4, 7 to 9\n"},
        {"shards of two walks",
         [](const test::TempDir& dir) {
             WriteShardOf(dir / "a", 1, 32, {"w", 4});
             WriteShardOf(dir / "b", 3, 32, {"v", 4});
         },
         {"a", "b"},
         "b/icons.kwr: a part of the walk v of 4 files, not of the walk w of 4 files that "},
        {"shards of walks of other lengths",
         [](const test::TempDir& dir) {
             WriteShardOf(dir / "a", 1, 32, {"w", 4});
             WriteShardOf(dir / "b", 3, 32, {"w", 5});
         },
         {"a", "b"},
         "b/icons.kwr: a part of the walk w of 5 files, not of the walk w of 4 files"},
        // Mended: a file numbered 0 was reported as files "numbered 1 to 18446744073709551615" missing.
        {"a file numbered 0",
         [](const test::TempDir& dir) {
             fs::create_directories(dir / "a");
             fs::copy_file(test::FixturePath("../crashers/shard/ordinal-0"), dir / "a/icons.kwr");
         },
         {"a"},
         "a/icons.kwr: the file numbered 0 of a walk of 9 files in the record at offset 37\n"},
        {"a shard of an earlier kwscan",
         [](const test::TempDir& dir) {
             fs::create_directories(dir / "a");
             std::string bytes(FirstShardSignature);
             bytes += std::string("\x20\0\0\0\x20\0\0\0E", 9) + std::string(16, '\0');
             test::WriteFileBytes(dir / "a/icons.kwr", std::vector<uint8_t>(bytes.begin(), bytes.end()));
         },
         {"a"},
         "a/icons.kwr: a shard of an earlier kwscan, which does not name its walk: make it again"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        c.Make(dir);
        Args args = {"--merge", "--list", "--collection", dir / "out.kw"};
        for (const auto& folder : c.Folders)
            args.push_back(dir / folder);
        const Result r = Kwscan(args);
        EXPECT_EQ(r.Code, 1) << c.Name;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_TRUE(r.Out.empty()) << c.Name;
        EXPECT_FALSE(fs::exists(dir / "out.kw")) << c.Name;
    }
}

// The real binary, its list read from standard input: what the walk gives, scanned in one shard and
// merged, is what one scan prints.
TEST(Shards, TheRealBinaryWalksScansAndMergesThroughAPipe) {
    test::TempDir dir;
    const std::string kwscan = KWSCAN_BINARY;
    const std::string fixtures = test::FixturePath("extract");
    const std::string shard = dir / "shard";
    const std::string command = kwscan + " --quiet --walk-only --null " + fixtures + " | " + kwscan +
                                " --quiet --null --files-from - --shard-out " + shard + " && " + kwscan +
                                " --quiet --level 0 --list --merge " + shard;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, Kwscan({"--quiet", "--level", "0", "--list", fixtures}).Out);
    EXPECT_TRUE(fs::exists(shard + "/index.jsonl"));
}

} // namespace
} // namespace kw
