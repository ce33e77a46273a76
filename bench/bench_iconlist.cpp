// Adding 200,000 distinct 32 × 32 icons to an empty list against computing their fingerprints alone,
// at duplicate-analysis level 9 (NamePrefixLength 0) and level 7 (2). The figure is the counter
// "ratio_vs_fingerprints". The icons arrive file by file, as a scan brings them: a file's base name
// followed by the icon's index.
#include "BenchIcons.h"
#include "iconlist/IconList.h"
#include "imaging/Crc32.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int IconCount = 200000;

using kw::bench::MakeIcon;

std::vector<std::string> MakeCaptions() {
    std::mt19937 random(7);
    std::vector<std::string> captions;
    captions.reserve(IconCount);
    while (captions.size() < IconCount) {
        std::string stem;
        const int length = 3 + static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i)
            stem += static_cast<char>('a' + random() % 26);
        const int icons = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < icons && captions.size() < IconCount; ++i)
            captions.push_back(stem + std::to_string(i));
    }
    return captions;
}

void BM_AddDistinctIcons(benchmark::State& state) {
    const auto captions = MakeCaptions();
    double addSeconds = 0, fingerprintSeconds = 0;
    size_t iconBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<kw::TIconObject>> objects;
        objects.reserve(IconCount);
        for (int i = 0; i < IconCount; ++i)
            objects.push_back(std::make_unique<kw::TIconObject>(
                MakeIcon(static_cast<uint32_t>(i)), captions[static_cast<size_t>(i)], "/c/file.dll"));
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        uint32_t sum = 0;
        for (const auto& o : objects)
            sum += kw::BitmapFingerprint(0xFFFFFFFFu, o->Icon().Color);
        benchmark::DoNotOptimize(sum);
        fingerprintSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        kw::TIconList list;
        list.SetNamePrefixLength(static_cast<int>(state.range(0)));
        start = std::chrono::steady_clock::now();
        for (auto& o : objects)
            list.Add(std::move(o));
        addSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // At level 9 a few distinct icons share a 32-bit fingerprint among 200,000 and are refused.
        state.counters["accepted"] = list.Count();
        iconBytes = list.Items(0)->Icon().MemoryBytes();
        state.PauseTiming();
        list.Clear();
        state.ResumeTiming();
    }
    state.counters["ratio_vs_fingerprints"] = addSeconds / fingerprintSeconds;
    state.counters["add_s"] = addSeconds / static_cast<double>(state.iterations());
    state.counters["fingerprints_s"] = fingerprintSeconds / static_cast<double>(state.iterations());
    // Budget: 4·W·H + mask + 128 bytes for a 32 × 32 icon.
    state.counters["icon_bytes"] = static_cast<double>(iconBytes);
    state.counters["icon_budget"] = 4 * 32 * 32 + 4 * 32 + 128;
}
BENCHMARK(BM_AddDistinctIcons)
    ->ArgName("NamePrefixLength")
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
