// Paint time of one screenful of the icon grid over a 20,000-icon list, against painting the same
// cells empty (the list updating, as during a scan). Counters: ratio = icons / empty.
#include "app/IconView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_gui_iconview";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

kw::TIcon NoiseIcon(uint32_t seed) {
    kw::TIcon icon;
    icon.Color = kw::TBitmap(32, 32, 32);
    icon.Mask = kw::TBitmap(32, 32, 1);
    uint32_t state = seed * 2654435761u + 1u;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            state = state * 1664525u + 1013904223u;
            icon.Color.SetPixel32(x, y, state | 0xFF000000u);
            icon.Mask.SetBit(x, y, (state >> 28) == 0); // some transparent pixels
        }
    return icon;
}

struct Grid {
    kw::TIconList List;
    kw::TIconView View;
    QImage Target{800, 600, QImage::Format_ARGB32_Premultiplied};
    Grid() {
        View.SetList(&List);
        View.resize(800, 600);
        List.BeginUpdate();
        for (int i = 0; i < 20000; ++i)
            List.Add(std::make_unique<kw::TIconObject>(NoiseIcon(static_cast<uint32_t>(i + 1)),
                                                       "icon" + std::to_string(100000 + i), "/bench"));
        List.EndUpdate();
        // The benchmark switches the list's updating state to paint empty cells; the icons stay as they
        // are, and so do their kept pixmaps.
    }
    // Paints one screenful at a top row; returns the seconds it took.
    double Paint(int topRow) {
        View.SetTopRow(topRow);
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&Target);
        View.PaintCells(painter, QRect(0, 0, 800, 600));
        painter.end();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

Grid& TheGrid() {
    App();
    static Grid grid;
    return grid;
}

// One screenful again and again (the pixmaps kept), or scrolling a screen at a time through the list
// (each screen's pixmaps made the first time), each against the same screens painted empty.
void Screenful(benchmark::State& state, bool scroll) {
    Grid& grid = TheGrid();
    const int rows = grid.View.RowCount();
    const int step = grid.View.VisibleRowCount();
    double icons = 0;
    double empty = 0;
    int top = 0;
    for (auto _ : state) {
        grid.List.BeginUpdate();
        empty += grid.Paint(top);
        grid.List.EndUpdate();
        if (!scroll)
            grid.Paint(top); // warm
        icons += grid.Paint(top);
        if (scroll)
            top = (top + step) % rows;
    }
    state.counters["icons_ms"] = benchmark::Counter(icons * 1000 / static_cast<double>(state.iterations()));
    state.counters["empty_ms"] = benchmark::Counter(empty * 1000 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = icons / empty;
    state.counters["cells"] = grid.View.ColCount() * (step + 1);
}

void BM_ScreenfulKeptPixmaps(benchmark::State& state) {
    Screenful(state, false);
}
void BM_ScreenfulScrolling(benchmark::State& state) {
    Screenful(state, true);
}

} // namespace

BENCHMARK(BM_ScreenfulKeptPixmaps)->Iterations(200);
BENCHMARK(BM_ScreenfulScrolling)->Iterations(200);
