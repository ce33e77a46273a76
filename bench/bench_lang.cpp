// Costs of the language file: a TranslateString lookup (which checks the file on disk every time, so it
// always sees the current file) against a lookup in a plain in-memory map, and parsing a language file
// against copying its bytes. Reported as ratios measured in the same run.
#include "lang/Multilingual.h"
#include "platform/Profile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>

namespace {

const std::filesystem::path LangDir =
    std::filesystem::path(KESTROW_FIXTURES).parent_path().parent_path() / "lang";

template <typename F> double TimeNs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_TranslateStringVersusMap(benchmark::State& state) {
    kw::SetLanguageFolders({LangDir});
    kw::LoadLanguage("Russian");
    const std::unordered_map<std::string, std::string> map = {{"sScanForIcon", "Scanning for icons : "}};
    double translate = 0, baseline = 0;
    constexpr int Rounds = 1000;
    for (auto _ : state) {
        translate += TimeNs([&] {
            for (int i = 0; i < Rounds; ++i)
                benchmark::DoNotOptimize(kw::TranslateString("sScanForIcon", "Scanning for icons : "));
        });
        baseline += TimeNs([&] {
            for (int i = 0; i < Rounds; ++i)
                benchmark::DoNotOptimize(std::string(map.at("sScanForIcon")));
        });
    }
    const double n = static_cast<double>(state.iterations()) * Rounds;
    state.counters["translate_ns"] = translate / n;
    state.counters["map_ns"] = baseline / n;
    state.counters["ratio"] = translate / baseline;
    kw::ResetLanguageState();
}
BENCHMARK(BM_TranslateStringVersusMap);

void BM_ParseLanguageFileVersusCopy(benchmark::State& state) {
    std::ifstream in(LangDir / "English.mlg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double parse = 0, baseline = 0;
    for (auto _ : state) {
        parse += TimeNs([&] { benchmark::DoNotOptimize(kw::TProfile::FromText(bytes)); });
        baseline += TimeNs([&] {
            std::string copy = bytes;
            benchmark::DoNotOptimize(copy);
        });
    }
    state.counters["parse_us"] = parse / static_cast<double>(state.iterations()) / 1000;
    state.counters["ratio"] = parse / baseline;
}
BENCHMARK(BM_ParseLanguageFileVersusCopy);

} // namespace
