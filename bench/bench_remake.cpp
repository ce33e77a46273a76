// The list's re-make of every icon from where it came from, against a fresh scan of the same tree in the
// same run, and the memory the list holds per icon:
//  - BM_ResizeAgainstScan: a tree of about 53,000 icons (copies of the fixtures' programs, icon files,
//    icon libraries and bitmaps) scanned into a list at 32 x 32 with the scanner's default threads and
//    duplicate analysis off; then the list re-made at 48 (every icon read again from its file), back at
//    32 (the icons as they came in) and at 24 (read again), each against a fresh scan into a list at
//    that size: "to48_over_scan48", "back32_over_scan32", "to24_over_scan24"; and what a scan at 48
//    costs over one at 32 ("scan48_over_scan32": the images at 48 are mostly made from larger ones).
//  - BM_ListMemoryPerIcon: Wine's programs (or KESTROW_BENCH_PROGRAMS; the fixtures without Wine)
//    scanned into a list at 32 x 32, duplicate analysis off; the bytes allocated for the list over
//    its icons ("kib_per_icon") against the bytes of the icons' two planes alone ("planes_kib_per_icon"),
//    and the same after a zoom to 48 and back ("kib_per_icon_after_zoom"), and at 48
//    ("kib_per_icon_at48", which holds the icons as they came in beside their 48 x 48 copies).
#include "BenchTrees.h"
#include "iconlist/IconList.h"
#include "iconlist/Remake.h"
#include "scanning/IconScanner.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// 1,000 copies of the fixtures' icon sources (53 icons each), 50 to a folder.
const std::string& ManyIconsTree() {
    static kw::bench::TTempTree tree;
    static bool made = false;
    if (!made) {
        kw::bench::CopyFixtures(tree.Root, {"pe", "ne", "ico", "bmp"}, 1000);
        made = true;
    }
    return tree.Root;
}

struct TList {
    TList() {
        List.SetMainThread(&Main);
        List.SetNamePrefixLength(9);
    }
    void Scan(const std::string& root) {
        kw::TIconScanner scanner(Main);
        scanner.Directory = root;
        scanner.ScanStrategy = kw::TScanStrategy::ssSpecifiedDir;
        scanner.Attributes = {};
        scanner.Jobs = kw::DefaultScanJobs();
        scanner.IconWidth = List.IconWidth();
        scanner.IconHeight = List.IconHeight();
        scanner.OnIconFound = [this](kw::TFoundIcon& icon) { List.Add(kw::FoundIconObject(icon)); };
        bool done = false;
        scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
        List.BeginUpdate();
        scanner.BeginScan();
        Main.PumpUntil([&] { return done; });
        List.EndUpdate();
    }
    void Resize(int side) {
        List.ChangeSize(side, side);
        Main.PumpUntil([this] { return !List.OperationRunning(); });
    }
    kw::PumpedMainThread Main;
    kw::TIconList List;
};

void BM_ResizeAgainstScan(benchmark::State& state) {
    const std::string& root = ManyIconsTree();
    double scan32 = 0, scan48 = 0, scan24 = 0, to48 = 0, back32 = 0, to24 = 0;
    int icons = 0;
    const auto fresh = [&](int side) {
        TList list;
        list.List.SetIconSizeWithoutResize(side, side);
        const auto start = Clock::now();
        list.Scan(root);
        return Seconds(start);
    };
    for (auto _ : state) {
        TList list;
        auto start = Clock::now();
        list.Scan(root);
        scan32 += Seconds(start);
        icons = list.List.Count();
        start = Clock::now();
        list.Resize(48);
        to48 += Seconds(start);
        scan48 += fresh(48);
        start = Clock::now();
        list.Resize(32);
        back32 += Seconds(start);
        start = Clock::now();
        list.Resize(24);
        to24 += Seconds(start);
        scan24 += fresh(24);
    }
    state.counters["icons"] = icons;
    state.counters["to48_over_scan48"] = to48 / scan48;
    state.counters["back32_over_scan32"] = back32 / scan32;
    state.counters["to24_over_scan24"] = to24 / scan24;
    state.counters["scan48_over_scan32"] = scan48 / scan32;
}
BENCHMARK(BM_ResizeAgainstScan)->Iterations(3)->Unit(benchmark::kMillisecond);

// The bytes the program has allocated and not freed: jemalloc's count when the program allocates with
// it (as kw and kwscan do), else glibc's.
double HeapBytes() {
    using TMallctl = int (*)(const char*, void*, size_t*, void*, size_t);
    if (const auto mallctl = reinterpret_cast<TMallctl>(dlsym(RTLD_DEFAULT, "mallctl"))) {
        // What this thread's cache holds was freed, not allocated.
        mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
        uint64_t epoch = 1;
        size_t size = sizeof epoch;
        mallctl("epoch", &epoch, &size, &epoch, size);
        size_t allocated = 0;
        size = sizeof allocated;
        if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0)
            return static_cast<double>(allocated);
    }
    malloc_trim(0);
    return static_cast<double>(mallinfo2().uordblks);
}

void BM_ListMemoryPerIcon(benchmark::State& state) {
    const std::string root = kw::bench::ProgramTree();
    double perIcon = 0, afterZoom = 0, at48 = 0, pixels = 0;
    int icons = 0;
    for (auto _ : state) {
        auto list = std::make_unique<TList>();
        const double before = HeapBytes();
        list->Scan(root);
        icons = list->List.Count();
        const double scanned = HeapBytes();
        double planes = 0;
        for (int i = 0; i < icons; ++i)
            planes += static_cast<double>(list->List.Items(i)->Icon().Color.MemoryBytes() +
                                          list->List.Items(i)->Icon().Mask.MemoryBytes());
        pixels = planes / icons / 1024;
        list->Resize(48);
        const double zoomed = HeapBytes();
        list->Resize(32);
        const double back = HeapBytes();
        perIcon = (scanned - before) / icons / 1024;
        at48 = (zoomed - before) / icons / 1024;
        afterZoom = (back - before) / icons / 1024;
    }
    state.counters["icons"] = icons;
    state.counters["kib_per_icon"] = perIcon;
    state.counters["planes_kib_per_icon"] = pixels;
    state.counters["kib_per_icon_at48"] = at48;
    state.counters["kib_per_icon_after_zoom"] = afterZoom;
}
BENCHMARK(BM_ListMemoryPerIcon)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
