// The scan of a generated tree against `find TREE -type f`, and the default mask list against a plain
// strcasecmp loop over the same names. Each benchmark measures its baseline in the same iteration and
// sets the ratio as a counter.
#include "scanning/IconScanner.h"
#include "scanning/Scanner.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// 5,000 folders (50 with 99 sub-folders each) of 20 files: 100,000 files, every hundredth an .exe.
class Tree {
public:
    Tree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        Root = pattern;
        int file = 0;
        for (int top = 0; top < 50; ++top) {
            const std::string topDir = Root + "/top" + std::to_string(top);
            std::filesystem::create_directory(topDir);
            for (int sub = 0; sub < 100; ++sub) {
                // The top folder itself holds the files of its first "sub-folder".
                const std::string folder = sub == 0 ? topDir : topDir + "/sub" + std::to_string(sub);
                if (sub != 0)
                    std::filesystem::create_directory(folder);
                for (int i = 0; i < 20; ++i, ++file) {
                    // The .exe test comes first, so file 300, a multiple of both 100 and 3,
                    // becomes an .exe. The number runs on across folders of 20 files, so an .exe
                    // is the first file of every fifth folder, 1,000 in all.
                    const char* ext = file % 100 == 0 ? ".exe" : (file % 3 == 0 ? ".txt" : ".dat");
                    std::ofstream(folder + "/file" + std::to_string(file) + ext);
                }
            }
        }
        Files = file;
    }
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    std::string Root;
    int Files = 0;
};

// Built on the first call and shared by every later run in the process, so the 100,000 files are
// created once; the destructor removes them at normal exit.
Tree& TheTree() {
    static Tree tree;
    return tree;
}

// Gives the wall time of one find, the start of its shell included, or 0 when the command fails. A
// failed run adds nothing to a total, so a division by that total needs a guard.
double TimeFind(const std::string& root) {
    const std::string command = "find '" + root + "' -type f > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        return 0;
    return Seconds(start);
}

// range(0): 0 = attributes [] as the main window scans (folders are reported too), 1 = [faArchive].
void BM_ScanTreeVsFind(benchmark::State& state) {
    Tree& tree = TheTree();
    TimeFind(tree.Root); // warm the caches for both
    kw::PumpedMainThread main;
    kw::TBaseScanner scanner(main);
    scanner.Directory = tree.Root;
    scanner.ScanStrategy = kw::TScanStrategy::ssSpecifiedDir;
    scanner.Files = kw::DefaultIconMasks;
    scanner.Attributes =
        state.range(0) == 0 ? kw::TFileAttributes{} : kw::TFileAttributes{kw::TFileAttribute::faArchive};
    uint32_t found = 0;
    scanner.OnFileFound = [](const std::string&, const std::string&, int32_t, int32_t, kw::TDateTime) {};
    // Each scan overwrites found, so the counter shows the last scan's count and not a sum.
    scanner.OnProcessDone = [&](uint32_t count, uint32_t) { found = count; };
    double scanTotal = 0;
    double findTotal = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        scanner.BeginScan();
        // The timed stretch runs from BeginScan until IsScanning is false, so whatever the pump
        // runs on this thread counts as scan time.
        main.PumpUntil([&] { return !scanner.IsScanning(); });
        const double scan = Seconds(start);
        // With UseManualTime this is the time reported, which keeps the find below out of it.
        state.SetIterationTime(scan);
        scanTotal += scan;
        findTotal += TimeFind(tree.Root);
    }
    state.counters["reported"] = found;
    state.counters["scan_ms"] = 1000 * scanTotal / static_cast<double>(state.iterations());
    state.counters["find_ms"] = 1000 * findTotal / static_cast<double>(state.iterations());
    // A ratio of sums, so the iteration count cancels: 400 ms of scans over 200 ms of finds gives
    // 2. It is 0 when every find failed.
    state.counters["scan/find"] = findTotal > 0 ? scanTotal / findTotal : 0;
}
BENCHMARK(BM_ScanTreeVsFind)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The fixed seed gives the same million names on every run, so figures from different builds can
// be compared.
std::vector<std::string> MakeNames() {
    std::mt19937 random(7);
    // Five of the twelve endings are wanted ones, two of them in upper or mixed case, so about
    // 5/12 of the names, some 417,000, should match.
    const char* exts[] = {".txt", ".dat", ".so",  ".h",   ".cpp", ".png",
                          ".EXE", ".dll", ".ico", ".Bmp", ".icl", ""};
    std::vector<std::string> names;
    names.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        std::string name = "file_" + std::to_string(random() % 100000);
        if (random() % 4 == 0)
            name += ".backup";
        // About one name in twelve has one of the five wanted extensions in some case.
        name += exts[random() % 12];
        names.push_back(std::move(name));
    }
    return names;
}

// Compares only the part from the last dot on: file_7.backup.ico is tested as .ico and matches,
// file_7.backup does not, and file_7 has no dot and is refused at once.
bool EndsWithWanted(const std::string& name) {
    static const char* const wanted[] = {".exe", ".dll", ".ico", ".icl", ".bmp"};
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    const char* ext = name.c_str() + dot;
    for (const char* w : wanted) {
        if (strcasecmp(ext, w) == 0)
            return true;
    }
    return false;
}

void BM_DefaultMasksVsStrcasecmp(benchmark::State& state) {
    static const std::vector<std::string> names = MakeNames();
    kw::TMaskList masks;
    kw::ParseMaskList(masks, kw::DefaultIconMasks);
    double maskTotal = 0;
    double plainTotal = 0;
    size_t maskHits = 0;
    size_t plainHits = 0;
    for (auto _ : state) {
        maskHits = 0;
        plainHits = 0;
        auto start = Clock::now();
        for (const std::string& name : names)
            maskHits += kw::MatchesAny(masks, name) ? 1 : 0;
        benchmark::DoNotOptimize(maskHits);
        const double mask = Seconds(start);
        start = Clock::now();
        for (const std::string& name : names)
            plainHits += EndsWithWanted(name) ? 1 : 0;
        benchmark::DoNotOptimize(plainHits);
        plainTotal += Seconds(start);
        maskTotal += mask;
        state.SetIterationTime(mask);
    }
    // The ratio means something only if both loops accept the same names. A change to
    // DefaultIconMasks without the same change to the list in EndsWithWanted ends here as an
    // error.
    if (maskHits != plainHits)
        state.SkipWithError("the two loops disagree");
    state.counters["matches"] = static_cast<double>(maskHits);
    state.counters["strcasecmp_ms"] = 1000 * plainTotal / static_cast<double>(state.iterations());
    state.counters["masks/strcasecmp"] = plainTotal > 0 ? maskTotal / plainTotal : 0;
}
BENCHMARK(BM_DefaultMasksVsStrcasecmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
