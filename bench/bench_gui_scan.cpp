// The window's folder scan against kwscan's over the same tree with the same number of threads, both in
// this process and taking turns: the window as a user starts it (a folder named at start, scanned behind
// the progress window), kwscan through its entry point with its list printed to memory. Each figure is
// the median of several runs; the counter window/kwscan is the ratio, checked to have found as many icons.
//   KESTROW_BENCH_PROGRAMS=DIR   the program tree (default: Wine's programs when installed, else the
//                                fixtures)
#include "BenchGui.h"
#include "BenchTrees.h"
#include "app/MainForm.h"
#include "cli/Kwscan.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/QtMainThread.h"
#include "lang/Multilingual.h"
#include "scanning/IconScanner.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TScanRun {
    double Seconds = 0;
    int Icons = 0;
};

// The window scanning root as `kw root` does, from the queued start to the end of the scan.
TScanRun WindowScan(const std::string& root, int jobs) {
    kw::TMainForm form(QStringList{QString::fromStdString(root)});
    form.FilesScanner->Jobs = jobs;
    form.show();
    const auto start = Clock::now();
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
    TScanRun run;
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.Icons = form.IconList.Count();
    return run;
}

// kwscan over root with the window's defaults (level 9, 32 × 32, its masks, recursive).
TScanRun KwscanScan(const std::string& root, int jobs) {
    std::ostringstream out, err;
    const auto start = Clock::now();
    kw::RunKwscan({"--quiet", "--list", "--jobs", std::to_string(jobs), root}, out, err, false);
    TScanRun run;
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string text = out.str();
    run.Icons = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Load() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

constexpr int Runs = 9;

// Args: the tree (0: the program tree, 1: the icon-dense tree) and the thread count (0: the default
// both use).
void BM_WindowScanAgainstKwscan(benchmark::State& state) {
    kw::bench::App();
    const std::string root = state.range(0) == 0 ? kw::bench::ProgramTree() : kw::bench::IconDenseTree();
    const int jobs = state.range(1) == 0 ? kw::DefaultScanJobs() : static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::vector<double> window, kwscan;
        int windowIcons = 0, kwscanIcons = 0;
        WindowScan(root, jobs); // the tree's pages read once before either is timed
        for (int r = 0; r < Runs; ++r) {
            const TScanRun w = WindowScan(root, jobs);
            const TScanRun k = KwscanScan(root, jobs);
            window.push_back(w.Seconds);
            kwscan.push_back(k.Seconds);
            windowIcons = w.Icons;
            kwscanIcons = k.Icons;
        }
        if (windowIcons != kwscanIcons)
            state.SkipWithError("the window and kwscan found different numbers of icons");
        const double k = Median(kwscan);
        state.counters["jobs"] = jobs;
        state.counters["icons"] = windowIcons;
        state.counters["kwscan_ms"] = 1000 * k;
        state.counters["window_ms"] = 1000 * Median(window);
        state.counters["window/kwscan"] = k > 0 ? Median(window) / k : 0;
        state.counters["load"] = Load();
    }
}
BENCHMARK(BM_WindowScanAgainstKwscan)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
