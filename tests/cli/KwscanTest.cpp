#include "cli/Kwscan.h"

#include "files/Collection.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kw {
namespace {

namespace fs = std::filesystem;

struct Result {
    int Code;
    std::string Out;
    std::string Err;
};

Result Kwscan(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunKwscan(args, out, err, false);
    return {code, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        fields.push_back(f);
    return fields;
}

const std::string Fixtures = test::FixturePath("extract");

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST(Kwscan, HelpVersionAndUsageErrors) {
    const Result help = Kwscan({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("Usage: kwscan"), std::string::npos);
    const Result version = Kwscan({"--version"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_NE(version.Out.find("Kestrow"), std::string::npos);

    const std::vector<std::vector<std::string>> usage = {
        {},
        {"--bogus", "x"},
        {"--level", "10", "x"},
        {"--size", "5x5", "x"},
        {"--size", "32", "x"},
        {"--format", "gif", "x"},
        {"--background", "red", "x"},
        {"--jobs", "0", "x"},
        {"--list", "--json", "x"},
        {"--load", "a.kw", "x"},
        {"--quiet=yes", "x"},
        {"--masks"},
    };
    for (const auto& args : usage) {
        const Result r = Kwscan(args);
        EXPECT_EQ(r.Code, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.Err.find("kwscan: "), std::string::npos);
        EXPECT_TRUE(r.Out.empty());
    }
    const Result mask = Kwscan({"--masks", "*.exe;[a", "x"});
    EXPECT_EQ(mask.Code, 2);
    EXPECT_EQ(mask.Err, "kwscan: '[a' is an invalid mask at (3)\n");
}

TEST(Kwscan, ListsEveryIconOfTheFixtures) {
    const Result r = Kwscan({"--level", "0", "--quiet", "--list", Fixtures + "/pe/icons32.exe"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(r.Err.empty()) << "--quiet prints nothing";
    const auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 5u) << "six icons, of which the monochrome one is refused";
    for (const auto& line : lines) {
        const auto f = Fields(line);
        ASSERT_EQ(f.size(), 5u) << line;
        EXPECT_EQ(f[0].rfind("icons32", 0), 0u);
        EXPECT_EQ(f[1], Fixtures + "/pe/icons32.exe");
        EXPECT_EQ(f[2].size(), 8u);
        EXPECT_EQ(f[3], "32x32");
        EXPECT_TRUE(f[4] == "1" || f[4] == "4" || f[4] == "24") << f[4];
    }
    EXPECT_EQ(Fields(lines[0])[0], "icons320");

    const Result sized = Kwscan({"--level", "0", "--quiet", "--size", "48x16", "--json", Fixtures + "/pe/icons32.exe"});
    ASSERT_EQ(sized.Code, 0);
    const auto json = Lines(sized.Out);
    ASSERT_EQ(json.size(), 5u);
    EXPECT_EQ(json[0].rfind("{\"caption\":\"icons320\",\"owner\":\"", 0), 0u) << json[0];
    EXPECT_NE(json[0].find("\"size\":\"48x16\""), std::string::npos) << json[0];
}

TEST(Kwscan, TheSameListForEveryNumberOfJobs) {
    for (const char* level : {"0", "9"}) {
        const Result one = Kwscan({"--jobs", "1", "--level", level, "--list", Fixtures});
        const Result eight = Kwscan({"--jobs", "8", "--level", level, "--list", Fixtures});
        ASSERT_EQ(one.Code, 0);
        EXPECT_EQ(one.Out, eight.Out) << "level " << level;
        EXPECT_EQ(one.Err, eight.Err) << "the summaries agree";
        EXPECT_GT(Lines(one.Out).size(), 5u);
    }
}

TEST(Kwscan, SaveFilesAndCollectionRoundTrip) {
    test::TempDir dir;
    const std::string out = dir / "out/icons";
    const std::string kw = dir / "all.kw";
    const Result saved = Kwscan({"--level", "0", "--quiet", "--save", out, "--collection", kw, "--list", Fixtures + "/pe"});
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
    ASSERT_EQ(back.size(), lines.size());
    EXPECT_EQ(Fields(back[0])[0], "00001");
    EXPECT_EQ(Fields(back[0])[1], kw);

    const Result bmp = Kwscan({"--level", "0", "--quiet", "--save", dir / "bmp", "--format", "bmp", Fixtures + "/pe/icons32.exe"});
    ASSERT_EQ(bmp.Code, 0);
    EXPECT_TRUE(fs::exists(dir / "bmp/icons320.bmp"));
}

TEST(Kwscan, ACollectionLoadedInPartIsNotWrittenOverItself) {
    test::TempDir dir;
    const std::string kw = dir / "c.kw";
    ASSERT_EQ(Kwscan({"--level", "0", "--quiet", "--collection", kw, Fixtures + "/pe"}).Code, 0);
    // Record 3's bitmap header gets a size no header has; the records after it are whole.
    auto bytes = test::ReadFileBytes(kw);
    const auto u32 = [&](size_t p) {
        return size_t{bytes[p]} | size_t{bytes[p + 1]} << 8 | size_t{bytes[p + 2]} << 16 |
               size_t{bytes[p + 3]} << 24;
    };
    size_t at = 132;
    for (int record = 1; record < 3; ++record) {
        ASSERT_LT(at + 22, bytes.size());
        at += u32(at + 18) + u32(at + 14); // the image's offset and size in the record's entry
    }
    ASSERT_LT(at + 22, bytes.size());
    bytes[at + 22] = 7;
    test::WriteFileBytes(kw, bytes);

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

TEST(Kwscan, OutputsThatCannotBeWrittenAndInputsThatCannotBeRead) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "file", {1, 2, 3});
    const Result saveUnder = Kwscan({"--quiet", "--save", dir / "file/sub", Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(saveUnder.Code, 1);
    EXPECT_NE(saveUnder.Err.find(dir / "file/sub"), std::string::npos) << saveUnder.Err;

    const Result collect = Kwscan({"--quiet", "--collection", dir / "missing/x.kw", Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(collect.Code, 1);
    EXPECT_NE(collect.Err.find(dir / "missing/x.kw"), std::string::npos) << collect.Err;

    const Result missing = Kwscan({Fixtures + "/pe/icons32.exe", dir / "nothing.exe"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_NE(missing.Err.find("cannot read " + (dir / "nothing.exe") + ": No such file or directory"), std::string::npos);
    EXPECT_NE(missing.Err.find("1 files scanned, 6 icons found"), std::string::npos) << missing.Err;
    EXPECT_NE(missing.Err.find("1 files could not be read"), std::string::npos) << missing.Err;

    const Result notCollection = Kwscan({"--quiet", "--load", Fixtures + "/pe/icons32.exe"});
    EXPECT_EQ(notCollection.Code, 0) << "a file that is no collection loads nothing";
    const Result unreadable = Kwscan({"--quiet", "--load", dir / "none.kw"});
    EXPECT_EQ(unreadable.Code, 1);
}

TEST(Kwscan, TheReportNamesEveryFileThatCouldNotBeReadWithItsReason) {
    test::TempDir dir;
    const std::string report = dir / "report.tsv";
    const Result run =
        Kwscan({"--quiet", "--report", report, Fixtures + "/pe/icons32.exe", dir / "nothing.exe"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(FileText(report), (dir / "nothing.exe") + "\tNo such file or directory\n");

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
    fs::create_symlink("real.ico", dir / "link.ico");
    fs::create_directory(dir / "sub.ico");
    const Result alone = Kwscan({"--level", "0", "--list", dir / "link.ico"});
    ASSERT_EQ(alone.Code, 0) << alone.Err;
    EXPECT_NE(alone.Err.find("1 files scanned, 1 icons found"), std::string::npos) << alone.Err;
    ASSERT_EQ(Lines(alone.Out).size(), 1u);
    EXPECT_EQ(Fields(Lines(alone.Out)[0])[1], dir / "link.ico");

    const Result folder = Kwscan({"--level", "0", "--list", dir.Path().string()});
    ASSERT_EQ(folder.Code, 0) << folder.Err;
    EXPECT_NE(folder.Err.find("2 files scanned, 2 icons found"), std::string::npos) << folder.Err;
}

// A file named on the command line is scanned itself, whatever its name would mean as a mask.
TEST(Kwscan, AFileIsScannedByItsNameNotAsAMask) {
    test::TempDir dir;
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

TEST(Kwscan, TheRealBinaryPrintsWhatTheLibraryPrints) {
    const std::string command = std::string(KWSCAN_BINARY) + " --level 0 --list " + Fixtures + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The binary sorts by the environment's collation, which the tests run as C.UTF-8.
    EXPECT_EQ(output, Kwscan({"--level", "0", "--list", Fixtures}).Out);
}

} // namespace
} // namespace kw
