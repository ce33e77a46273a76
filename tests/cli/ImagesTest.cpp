// kwscan --images against icotool -l, wrestool -l and objdump on real Wine programs and on icon files
// (tests/fixtures/wine/make.sh made the listings).
#include "cli/Kwscan.h"
#include "cli/KwscanRun.h"
#include "files/Collection.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

using Result = test::TKwscanRun;
using test::FileText;
using test::Kwscan;
using test::Lines;

// The rows of each group, by the group's number in the file, as the listing gives them:
// IMAGE TAB WxH TAB DEPTH TAB png|bmp TAB BYTES TAB OFFSET.
using TGroups = std::map<int, std::vector<std::string>>;

TGroups ExpectedGroups(const std::string& listing) {
    TGroups groups;
    for (const std::string& line : Lines(FileText(listing))) {
        const size_t tab = line.find('\t');
        groups[std::stoi(line.substr(0, tab))].push_back(line.substr(tab + 1));
    }
    return groups;
}

// kwscan's rows, "caption TAB owner TAB the rest", as groups: the caption is the file's base name and
// the group's number.
TGroups KwscanGroups(const std::string& text, const std::string& path, std::string& problem) {
    const std::string stem = fs::path(path).stem().string();
    TGroups groups;
    for (const std::string& line : Lines(text)) {
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        const std::string caption = line.substr(0, first);
        if (caption.rfind(stem, 0) != 0 || line.substr(first + 1, second - first - 1) != path) {
            problem = "a row of another icon: " + line;
            return {};
        }
        groups[std::stoi(caption.substr(stem.size()))].push_back(line.substr(second + 1));
    }
    return groups;
}

TEST(KwscanImages, EveryStoredImageAsIcotoolListsIt) {
    const std::string wine = test::FixturePath("wine");
    const std::string ico = test::FixturePath("extract/ico");
    const std::vector<std::pair<std::string, std::string>> files = {
        {wine + "/hh.exe", "hh.exe"},        {wine + "/iexplore.exe", "iexplore.exe"},
        {ico + "/vista.ico", "vista.ico"},   {ico + "/multi.ico", "multi.ico"},
        {ico + "/png256.ico", "png256.ico"}, {ico + "/depth32.ico", "depth32.ico"},
    };
    for (const auto& [path, name] : files) {
        const Result r = Kwscan({"--level", "0", "--quiet", "--images", path});
        ASSERT_EQ(r.Code, 0) << name << ": " << r.Err;
        std::string problem;
        const TGroups got = KwscanGroups(r.Out, path, problem);
        EXPECT_EQ(problem, "") << name;
        const TGroups expected = ExpectedGroups(wine + "/expected/" + name + ".images");
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(got, expected) << name << ":\n" << r.Out;
    }
}

TEST(KwscanImages, JsonLinesHoldTheSameFields) {
    const std::string vista = test::FixturePath("extract/ico/vista.ico");
    const Result r = Kwscan({"--quiet", "--images", "--json", vista});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string icon = "{\"caption\":\"vista0\",\"owner\":\"" + vista + "\",";
    EXPECT_EQ(
        Lines(r.Out),
        (std::vector<std::string>{
            icon + R"("image":1,"size":"16x16","depth":4,"format":"bmp","bytes":296,"offset":54})",
            icon + R"("image":2,"size":"32x32","depth":32,"format":"bmp","bytes":4264,"offset":350})",
            icon + R"("image":3,"size":"256x256","depth":32,"format":"png","bytes":1106,"offset":4614})"}));
    // --list with --images is the same text as --images alone.
    EXPECT_EQ(Kwscan({"--quiet", "--images", "--list", vista}).Out,
              Kwscan({"--quiet", "--images", vista}).Out);
}

// A bitmap cut into icons and a collection's records have no stored group: their icons give no row.
TEST(KwscanImages, IconsWithoutAStoredGroupGiveNoRow) {
    test::TempDir dir;
    const std::string kw = dir / "c.kw";
    const std::string vista = test::FixturePath("extract/ico/vista.ico");
    ASSERT_EQ(Kwscan({"--quiet", "--collection", kw, vista}).Code, 0);
    const Result r = Kwscan({"--quiet", "--images", test::FixturePath("extract/bmp/pal8.bmp"), kw});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    // Both icons are in the list.
    EXPECT_EQ(Lines(Kwscan({"--quiet", "--list", test::FixturePath("extract/bmp/pal8.bmp"), kw}).Out).size(),
              2u);
}

} // namespace
} // namespace kw
