// The list's re-make of an icon at the sizes the window zooms through, against the filter it had before
// growing repeated pixels, measured in the same run: the earlier filter weighted every source pixel a
// destination pixel covers also when growing (two taps an axis at a fraction of a whole factor).
// "vs_before" is the time of today's filter over the earlier one's, both run through the same loop;
// shrinking, and growing by a whole factor, take the same taps in both, so there it shows the noise.
// "us_per_icon" is ScaleIcon's own time (what ResizeIcon runs).
#include "BenchIcons.h"
#include "imaging/AreaFilter.h"
#include "imaging/IconImaging.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using kw::TCoverageTap;

// The earlier taps: the pixels covered, by how much, whichever way the size goes.
std::vector<std::vector<TCoverageTap>> CoveredTaps(int source, int destination) {
    std::vector<std::vector<TCoverageTap>> taps(static_cast<size_t>(destination));
    const int64_t s = source;
    const int64_t d = destination;
    for (int64_t i = 0; i < d; ++i) {
        const int64_t from = i * s;
        const int64_t to = (i + 1) * s;
        for (int64_t p = from / d; p * d < to; ++p) {
            const int64_t overlap = std::min(to, (p + 1) * d) - std::max(from, p * d);
            if (overlap > 0)
                taps[static_cast<size_t>(i)].push_back({static_cast<int>(p), static_cast<uint32_t>(overlap)});
        }
    }
    return taps;
}

// The re-make of an opaque 32-bit icon, AreaScale's loop over the taps given: the earlier filter's with
// CoveredTaps, today's with kw::CoverageTaps, compiled alike so that only the filter differs.
template <typename Taps> kw::TIcon ResizeWith(Taps&& taps, const kw::TIcon& icon, int width, int height) {
    kw::TIcon result;
    result.Mask = kw::TBitmap(width, height, 1);
    result.Color = kw::TBitmap(width, height, 32);
    const auto xs = taps(icon.Width(), width);
    const auto ys = taps(icon.Height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            kw::TAreaSums sums;
            for (const TCoverageTap& ty : ys[static_cast<size_t>(y)])
                for (const TCoverageTap& tx : xs[static_cast<size_t>(x)]) {
                    const uint64_t wgt = uint64_t{ty.Weight} * tx.Weight;
                    const bool m = icon.Mask.Bit(tx.Source, ty.Source);
                    sums.AddMask(wgt, m);
                    sums.AddColour(wgt, m, icon.Color.Pixel32(tx.Source, ty.Source), false);
                }
            sums.Put(x, y, false, 255, result);
        }
    return result;
}

constexpr int Icons = 2000;

template <typename F> double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 2,000 icons of 32 x 32 re-made at side x side: the earlier filter, today's, and ScaleIcon, taking
// turns.
void BM_ResizeAgainstBefore(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    std::vector<kw::TIcon> icons;
    for (uint32_t i = 0; i < Icons; ++i)
        icons.push_back(kw::bench::MakeIcon(i));
    double before = 0, now = 0, scale = 0;
    for (auto _ : state) {
        before += Seconds([&] {
            for (const kw::TIcon& icon : icons)
                benchmark::DoNotOptimize(ResizeWith(CoveredTaps, icon, side, side).Color.Bits().data());
        });
        now += Seconds([&] {
            for (const kw::TIcon& icon : icons)
                benchmark::DoNotOptimize(ResizeWith(kw::CoverageTaps, icon, side, side).Color.Bits().data());
        });
        scale += Seconds([&] {
            for (const kw::TIcon& icon : icons)
                benchmark::DoNotOptimize(kw::ScaleIcon(icon, side, side).Color.Bits().data());
        });
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["us_per_icon"] = 1e6 * scale / runs / Icons;
    state.counters["vs_before"] = before > 0 ? now / before : 0;
}
BENCHMARK(BM_ResizeAgainstBefore)
    ->Arg(16)
    ->Arg(24)
    ->Arg(40)
    ->Arg(48)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
