// kwscan inside archives, each figure against a baseline measured in the same run (medians of five
// runs of the kwscan built beside this program, in child processes):
//   - the Wine programs archived (zip, 7z, tar.xz, iso) against the same programs as files, with the
//     same jobs: the time, and whether the icons are the same (captions, fingerprints, sizes, depths);
//   - a nested zip bomb (16 GiB from a few KB), a sparse member of 10 GiB and a million members (tar.gz,
//     zip): the time and peak memory against a scan of one program;
//   - /usr with archives against /usr without (--no-archives).
// The archives are made by bench/make-archives.sh (zip, 7z, tar, xz, xorriso, python3; about a minute
// and 1.2 GB) in a temporary folder, or in KESTROW_BENCH_ARCHIVES, which is kept for the next run.
//   KESTROW_BENCH_WINE=DIR   Wine's folder (default /usr/lib/x86_64-linux-gnu/wine)
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string WineFolder() {
    const char* dir = std::getenv("KESTROW_BENCH_WINE");
    return dir != nullptr ? dir : "/usr/lib/x86_64-linux-gnu/wine";
}

// The folder of the archives, made once per run (or kept in KESTROW_BENCH_ARCHIVES).
const std::string& Archives() {
    static const std::string folder = [] {
        std::string dir;
        if (const char* kept = std::getenv("KESTROW_BENCH_ARCHIVES")) {
            dir = kept;
        } else {
            std::string pattern = (fs::temp_directory_path() / "kestrow-archives-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            dir = pattern;
            std::atexit([] {
                std::error_code ignored;
                fs::remove_all(Archives(), ignored);
            });
        }
        const std::string command = std::string(KESTROW_SOURCE) + "/bench/make-archives.sh '" + dir + "' '" +
                                    WineFolder() + "' >/dev/null";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return dir;
    }();
    return folder;
}

struct TRun {
    double Seconds = 0;
    double PeakMb = 0;
    std::string Out;
};

// One run of kwscan with args; its standard output when asked for.
TRun Kwscan(const std::vector<std::string>& args, bool keepOut = false) {
    const std::string out =
        (fs::temp_directory_path() / ("kestrow-archives-out-" + std::to_string(getpid()))).string();
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(KWSCAN_BINARY)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen(keepOut ? out.c_str() : "/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        execv(KWSCAN_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    TRun run;
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.PeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (keepOut) {
        std::ifstream in(out);
        std::ostringstream text;
        text << in.rdbuf();
        run.Out = text.str();
        fs::remove(out);
    }
    return run;
}

double MedianSeconds(const std::vector<std::string>& args, int runs = 5) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(Kwscan(args).Seconds);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The icons of a --list output without their owners and members, sorted.
std::vector<std::string> Icons(const std::string& out) {
    std::vector<std::string> icons;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() >= 5)
            icons.push_back(f[0] + '\t' + f[2] + '\t' + f[3] + '\t' + f[4]);
    }
    std::sort(icons.begin(), icons.end());
    return icons;
}

std::vector<std::string> ProgramFolders() {
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(WineFolder()))
        if (e.is_directory() && e.path().filename().string().ends_with("-windows"))
            folders.push_back(e.path().string());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// range(0): 0 zip, 1 7z, 2 tar.xz, 3 iso; range(1): jobs.
void BM_WineArchivedVsFiles(benchmark::State& state) {
    const char* names[] = {"wine.zip", "wine.7z", "wine.tar.xz", "wine.iso"};
    const std::string archive = Archives() + "/" + names[state.range(0)];
    const std::string jobs = std::to_string(state.range(1));
    std::vector<std::string> files = {"--quiet", "--level", "0", "--list", "--jobs", jobs};
    for (const std::string& folder : ProgramFolders())
        files.push_back(folder);
    const std::vector<std::string> archived = {"--quiet", "--level", "0", "--list", "--jobs", jobs, archive};
    const bool same = Icons(Kwscan(files, true).Out) == Icons(Kwscan(archived, true).Out);
    for (auto _ : state) {
        const double filesTime = MedianSeconds(files);
        const double archiveTime = MedianSeconds(archived);
        state.counters["files_s"] = filesTime;
        state.counters["archive_s"] = archiveTime;
        state.counters["archive_vs_files"] = archiveTime / filesTime;
    }
    state.counters["same_icons"] = same ? 1 : 0;
    state.counters["icons"] = static_cast<double>(Icons(Kwscan(archived, true).Out).size());
}
BENCHMARK(BM_WineArchivedVsFiles)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): 0 the nested zip bomb, 1 the sparse member in a tar, 2 the same compressed, 3 a million
// members in a tar.gz, 4 in a zip. Against one program scanned alone.
void BM_ArchiveBombs(benchmark::State& state) {
    const char* names[] = {"bomb.zip", "sparse.tar", "sparse.tar.gz", "million.tar.gz", "million.zip"};
    const std::string archive = Archives() + "/" + names[state.range(0)];
    const std::string program = WineFolder() + "/x86_64-windows/notepad.exe";
    for (auto _ : state) {
        std::vector<TRun> runs;
        for (int i = 0; i < 5; ++i)
            runs.push_back(Kwscan({"--quiet", "--jobs", "8", "--report", "-", archive}, i == 0));
        const TRun named = runs.front();
        std::sort(runs.begin(), runs.end(),
                  [](const TRun& a, const TRun& b) { return a.Seconds < b.Seconds; });
        const double alone = MedianSeconds({"--quiet", "--jobs", "8", program});
        state.counters["seconds"] = runs[2].Seconds;
        state.counters["peak_mb"] = runs[2].PeakMb;
        state.counters["vs_one_program"] = runs[2].Seconds / alone;
        state.counters["caps_named"] =
            static_cast<double>(std::count(named.Out.begin(), named.Out.end(), '\n'));
    }
}
BENCHMARK(BM_ArchiveBombs)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UsrWithArchivesVsWithout(benchmark::State& state) {
    for (auto _ : state) {
        const double without = MedianSeconds({"--quiet", "--jobs", "8", "--no-archives", "/usr"});
        const double with = MedianSeconds({"--quiet", "--jobs", "8", "/usr"});
        state.counters["without_s"] = without;
        state.counters["with_s"] = with;
        state.counters["with_vs_without"] = with / without;
    }
}
BENCHMARK(BM_UsrWithArchivesVsWithout)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
