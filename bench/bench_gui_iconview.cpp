// The icon grid over a list of 200,000 icons of 32 × 32, in a window of 800 × 600:
//  - BM_Relayout: the grid laid out again, as a change of width or of the list makes it ("ms");
//  - BM_Screenful: one screenful painted with its pixmaps kept ("ms");
//  - BM_ScrollingRepaint: a screen scrolled and painted, its pixmaps made the first time ("ms");
//  - BM_SelectAll: every icon selected and the selection handed to an operation ("ms");
//  - BM_MemoryPerIcon: what the grid adds to the list's memory per icon ("window/list", from the
//    process's resident memory before the list, after it, and after the grid).
#include "BenchGui.h"
#include "BenchIcons.h"
#include "app/IconView.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int Icons = 200000;

double ResidentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6));
    return 0;
}

struct Grid {
    kw::TIconList List;
    std::unique_ptr<kw::TIconView> View;
    QImage Target{800, 600, QImage::Format_ARGB32_Premultiplied};
    double ListKiB = 0;
    double ViewKiB = 0;
    Grid() {
        List.SetNamePrefixLength(9);
        const double start = ResidentKiB();
        List.BeginUpdate();
        for (int i = 0; i < Icons; ++i)
            List.Add(std::make_unique<kw::TIconObject>(kw::bench::MakeIcon(static_cast<uint32_t>(i + 1)),
                                                       "icon" + std::to_string(1000000 + i), "/bench"));
        List.EndUpdate();
        const double filled = ResidentKiB();
        View = std::make_unique<kw::TIconView>();
        View->SetList(&List);
        View->resize(800, 600);
        View->show();
        Paint(0);
        ListKiB = filled - start;
        ViewKiB = ResidentKiB() - filled;
    }
    // Paints the screenful at a top row; returns the seconds it took.
    double Paint(int topRow) {
        View->SetTopRow(topRow);
        const auto start = std::chrono::steady_clock::now();
        View->viewport()->render(&Target);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

Grid& TheGrid() {
    kw::bench::App();
    static Grid grid;
    return grid;
}

template <typename Step> void Timed(benchmark::State& state, Step&& step) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms"] = seconds * 1000 / static_cast<double>(state.iterations());
}

void BM_Relayout(benchmark::State& state) {
    Grid& grid = TheGrid();
    Timed(state, [&] { grid.View->doItemsLayout(); });
}

void BM_Screenful(benchmark::State& state) {
    Grid& grid = TheGrid();
    grid.Paint(100);
    double seconds = 0;
    for (auto _ : state)
        seconds += grid.Paint(100);
    state.counters["ms"] = seconds * 1000 / static_cast<double>(state.iterations());
    state.counters["cells"] = grid.View->ColCount() * (grid.View->VisibleRowCount() + 1);
}

void BM_ScrollingRepaint(benchmark::State& state) {
    Grid& grid = TheGrid();
    const int step = grid.View->VisibleRowCount();
    int top = 1000;
    double seconds = 0;
    for (auto _ : state) {
        seconds += grid.Paint(top);
        top = (top + step) % grid.View->RowCount();
    }
    state.counters["ms"] = seconds * 1000 / static_cast<double>(state.iterations());
}

void BM_SelectAll(benchmark::State& state) {
    Grid& grid = TheGrid();
    size_t selected = 0;
    Timed(state, [&] {
        grid.View->SelectAllIcons();
        selected = grid.View->SelectedIds().size();
        grid.View->SelectNone();
    });
    if (selected != Icons)
        state.SkipWithError("not every icon was selected");
}

void BM_MemoryPerIcon(benchmark::State& state) {
    Grid& grid = TheGrid();
    for (auto _ : state) {
    }
    state.counters["list_B"] = grid.ListKiB * 1024 / Icons;
    state.counters["window_B"] = grid.ViewKiB * 1024 / Icons;
    state.counters["window/list"] = (grid.ListKiB + grid.ViewKiB) / grid.ListKiB;
}

} // namespace

BENCHMARK(BM_Relayout)->Iterations(20);
BENCHMARK(BM_Screenful)->Iterations(50);
BENCHMARK(BM_ScrollingRepaint)->Iterations(50);
BENCHMARK(BM_SelectAll)->Iterations(10);
BENCHMARK(BM_MemoryPerIcon)->Iterations(1);
