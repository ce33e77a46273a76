// Whole runs of kwscan at scale, each against a baseline measured in the same run: the bytes read
// against the bytes of the files scanned, the processor time against the wall time, eight threads
// against one, the peak memory of eight threads against one, 100,000 small files against
// `find -size +0c`, and duplicate analysis level 9 against level 0. Every run is a child process: the
// kwscan built beside this program, or for the reads a forked child that calls kwscan's entry point
// and counts them itself; each figure is the median of several runs, printed with the machine's load.
//   KESTROW_BENCH_PROGRAMS=DIR   the program tree (default: Wine's programs when installed, else the
//                                fixtures)
//   KESTROW_BENCH_KWSCAN=FILE    runs that kwscan binary instead (an older build, say); the reads are
//                                still those of this build
#include "BenchTrees.h"
#include "cli/Kwscan.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kw::bench::IconDenseTree;
using kw::bench::ProgramTree;
using kw::bench::TTempTree;
using kw::bench::Wanted;
using Clock = std::chrono::steady_clock;

struct TRunFigures {
    double Wall = 0;   // seconds
    double Cpu = 0;    // seconds, every thread
    double PeakKb = 0; // VmHWM
    double Read = 0;   // bytes read (rchar)
};

double ProcField(const char* file, const char* field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr);
    return 0;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// One run of the binary named with args, its figures from the system.
TRunFigures RunBinary(const char* binary, const std::vector<std::string>& args) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        execv(binary, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    TRunFigures f;
    f.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    f.Cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    f.PeakKb = static_cast<double>(usage.ru_maxrss);
    return f;
}

// One run of kwscan's entry point with args in a child process, its reads counted.
TRunFigures RunInProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        TRunFigures f;
        const double readBefore = ProcField("/proc/self/io", "rchar:");
        const auto start = Clock::now();
        std::ostringstream out, err;
        kw::RunKwscan(args, out, err, false);
        f.Wall = std::chrono::duration<double>(Clock::now() - start).count();
        f.Read = ProcField("/proc/self/io", "rchar:") - readBefore;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        f.Cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        f.PeakKb = ProcField("/proc/self/status", "VmHWM:");
        const ssize_t n = write(fds[1], &f, sizeof f);
        _exit(n == static_cast<ssize_t>(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    TRunFigures f;
    if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f))
        std::abort();
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return f;
}

// One run of the kwscan binary (the one built beside this program unless told).
TRunFigures RunOnce(const std::vector<std::string>& args) {
    const char* binary = std::getenv("KESTROW_BENCH_KWSCAN");
    return RunBinary(binary != nullptr ? binary : KWSCAN_BINARY, args);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs each set of arguments `runs` times, taking turns, and gives the median figures of each.
std::vector<TRunFigures> RunTurns(const std::vector<std::vector<std::string>>& configs, int runs,
                                  TRunFigures (*run)(const std::vector<std::string>&) = RunOnce) {
    std::vector<std::vector<TRunFigures>> all(configs.size());
    for (int r = 0; r < runs; ++r)
        for (size_t c = 0; c < configs.size(); ++c)
            all[c].push_back(run(configs[c]));
    std::vector<TRunFigures> medians;
    for (const auto& runsOf : all) {
        auto median = [&](double TRunFigures::*field) {
            std::vector<double> v;
            for (const TRunFigures& f : runsOf)
                v.push_back(f.*field);
            return Median(v);
        };
        medians.push_back({median(&TRunFigures::Wall), median(&TRunFigures::Cpu),
                           median(&TRunFigures::PeakKb), median(&TRunFigures::Read)});
    }
    return medians;
}

double Load() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

double WantedBytes(const std::string& root) {
    double total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && Wanted(it->path()))
            total += static_cast<double>(it->file_size(ec));
    return total;
}

// 100,000 files of 64 bytes named as programs, in 1,000 folders.
const std::string& SmallFilesTree() {
    static TTempTree tree;
    static bool made = false;
    if (!made) {
        const std::string bytes = "MZ" + std::string(62, '\0');
        for (int d = 0; d < 1000; ++d) {
            const fs::path folder = fs::path(tree.Root) / ("d" + std::to_string(d));
            fs::create_directory(folder);
            for (int f = 0; f < 100; ++f)
                std::ofstream(folder / ("f" + std::to_string(f) + ".exe"), std::ios::binary) << bytes;
        }
        made = true;
    }
    return tree.Root;
}

std::vector<std::string> Scan(const std::string& root, int jobs, int level = 9) {
    return {"--quiet", "--list", "--jobs", std::to_string(jobs), "--level", std::to_string(level), root};
}

constexpr int Runs = 5;

void BM_BytesReadOfProgramTree(benchmark::State& state) {
    const std::string root = ProgramTree();
    for (auto _ : state) {
        const auto f = RunTurns({Scan(root, 1)}, 3, RunInProcess);
        const double bytes = WantedBytes(root);
        state.counters["read_MB"] = f[0].Read / 1e6;
        state.counters["files_MB"] = bytes / 1e6;
        state.counters["read/files"] = bytes > 0 ? f[0].Read / bytes : 0;
        state.counters["load"] = Load();
    }
}
BENCHMARK(BM_BytesReadOfProgramTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CpuAgainstWallWithOneJob(benchmark::State& state) {
    const std::string root = state.range(0) == 0 ? ProgramTree() : IconDenseTree();
    for (auto _ : state) {
        const auto f = RunTurns({Scan(root, 1)}, Runs);
        state.counters["wall_ms"] = 1000 * f[0].Wall;
        state.counters["cpu/wall"] = f[0].Wall > 0 ? f[0].Cpu / f[0].Wall : 0;
        state.counters["load"] = Load();
    }
}
// 0: the program tree; 1: the icon-dense tree.
BENCHMARK(BM_CpuAgainstWallWithOneJob)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EightJobsAgainstOne(benchmark::State& state) {
    const std::string root = state.range(0) == 0 ? ProgramTree() : IconDenseTree();
    for (auto _ : state) {
        const auto f = RunTurns({Scan(root, 1), Scan(root, 8)}, Runs);
        state.counters["jobs1_ms"] = 1000 * f[0].Wall;
        state.counters["jobs8/jobs1"] = f[0].Wall > 0 ? f[1].Wall / f[0].Wall : 0;
        state.counters["peak8/peak1"] = f[0].PeakKb > 0 ? f[1].PeakKb / f[0].PeakKb : 0;
        state.counters["peak1_MB"] = f[0].PeakKb / 1024;
        state.counters["load"] = Load();
    }
}
BENCHMARK(BM_EightJobsAgainstOne)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every number of threads from 1 to the processors over the icon-dense tree, taking turns: the time of
// each against one thread ("jobsN/jobs1"), and the worst step, the time of n threads against n − 1
// ("worst_step", at most 1 when no added thread slows the scan).
void BM_EveryThreadCount(benchmark::State& state) {
    const std::string root = IconDenseTree();
    const int most = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    for (auto _ : state) {
        std::vector<std::vector<std::string>> configs;
        for (int jobs = 1; jobs <= most; ++jobs)
            configs.push_back(Scan(root, jobs));
        const auto f = RunTurns(configs, Runs);
        double worst = 0;
        for (int jobs = 1; jobs <= most; ++jobs) {
            state.counters["jobs" + std::to_string(jobs) + "/jobs1"] =
                f[static_cast<size_t>(jobs - 1)].Wall / f[0].Wall;
            if (jobs > 1)
                worst = std::max(worst, f[static_cast<size_t>(jobs - 1)].Wall /
                                            f[static_cast<size_t>(jobs - 2)].Wall);
        }
        state.counters["jobs1_ms"] = 1000 * f[0].Wall;
        state.counters["worst_step"] = worst;
        state.counters["load"] = Load();
    }
}
BENCHMARK(BM_EveryThreadCount)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SmallFilesAgainstFind(benchmark::State& state) {
    const std::string root = SmallFilesTree();
    const std::string find = "find '" + root + "' -size +0c > /dev/null";
    for (auto _ : state) {
        std::vector<double> finds;
        for (int r = 0; r < Runs; ++r) {
            const auto start = Clock::now();
            if (std::system(find.c_str()) != 0)
                state.SkipWithError("find failed");
            finds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        const auto f = RunTurns({Scan(root, 1), Scan(root, 8)}, Runs);
        const double findTime = Median(finds);
        state.counters["find_ms"] = 1000 * findTime;
        state.counters["jobs1/find"] = findTime > 0 ? f[0].Wall / findTime : 0;
        state.counters["jobs8/find"] = findTime > 0 ? f[1].Wall / findTime : 0;
        state.counters["load"] = Load();
    }
}
BENCHMARK(BM_SmallFilesAgainstFind)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Level9AgainstLevel0(benchmark::State& state) {
    const std::string root = IconDenseTree();
    for (auto _ : state) {
        const auto f = RunTurns({Scan(root, 1, 0), Scan(root, 1, 9)}, Runs);
        state.counters["level0_ms"] = 1000 * f[0].Wall;
        state.counters["level9/level0"] = f[0].Wall > 0 ? f[1].Wall / f[0].Wall : 0;
        state.counters["load"] = Load();
    }
}
BENCHMARK(BM_Level9AgainstLevel0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
