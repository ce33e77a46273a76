// Icon extraction speed. The benchmarks time one file's full extraction against reading the same file
// whole (the "vs_read" counter is the ratio of the two, measured in the same run). With
// `--extract-folder DIR` the program instead extracts every icon of every file in DIR once, at
// 32 × 32, and prints the time: bench/extract-vs-wrestool.sh uses that for its whole-run comparison.
#include "extraction/IconExtract.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Fixture(const std::string& name) {
    return std::string(KESTROW_FIXTURES) + "/extract/" + name;
}

size_t ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    size_t total = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        total += static_cast<size_t>(in.gcount());
    return total;
}

template <typename F> double SecondsPerCall(F&& f, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

void BM_ExtractAllIcons(benchmark::State& state, const char* name, int size) {
    const std::string path = Fixture(name);
    int icons = 0;
    for (auto _ : state) {
        const kw::TFileIcons result = kw::ExtractAllIcons(path, size, size);
        icons = result.Count;
        benchmark::DoNotOptimize(result.Icons.data());
    }
    const double extract =
        SecondsPerCall([&] { benchmark::DoNotOptimize(kw::ExtractAllIcons(path, size, size)); }, 200);
    const double read = SecondsPerCall([&] { benchmark::DoNotOptimize(ReadWhole(path)); }, 200);
    state.counters["icons"] = icons;
    state.counters["vs_read"] = extract / read;
}

BENCHMARK_CAPTURE(BM_ExtractAllIcons, pe64_32px, "pe/icons64.dll", 32);
BENCHMARK_CAPTURE(BM_ExtractAllIcons, pe32_48px, "pe/icons32.exe", 48);
BENCHMARK_CAPTURE(BM_ExtractAllIcons, ne_icl_32px, "ne/icons.icl", 32);
BENCHMARK_CAPTURE(BM_ExtractAllIcons, ico_png256_32px, "ico/png256.ico", 32);
BENCHMARK_CAPTURE(BM_ExtractAllIcons, bmp_strip_32px, "bmp/strip10.bmp", 32);

// One pass over a folder, as the whole-run comparison times it.
int ExtractFolder(const char* folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        paths.push_back(entry.path().string());
    const auto start = std::chrono::steady_clock::now();
    long icons = 0;
    for (const std::string& path : paths) {
        const kw::TFileIcons result = kw::ExtractAllIcons(path, kw::StandardIconSize, kw::StandardIconSize);
        for (const kw::TIcon& icon : result.Icons)
            icons += icon.Valid() ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %zu files %ld icons\n", seconds, paths.size(), icons);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--extract-folder") == 0)
        return ExtractFolder(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
