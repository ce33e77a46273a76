// The CRC-32 of plane bytes against zlib's crc32 over the same buffer. The figure is the counter
// "ratio_vs_zlib" of BM_UpdateCrc32 (its time over zlib's, same run).
#include "imaging/Crc32.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>
#include <zlib.h>

namespace {

// Both benchmarks checksum repeatable pseudo-random bytes, the same in each run for a given size.
// The first times many rounds of each implementation one after the other within an iteration and
// divides the summed times; the second reports the throughput of UpdateCrc32Table alone.
std::vector<uint8_t> Buffer(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t s = 1;
    for (auto& b : bytes) {
        s = s * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates.
        b = static_cast<uint8_t>(s >> 24);
    }
    return bytes;
}

template <class F> double SecondsFor(F&& f, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UpdateCrc32(benchmark::State& state) {
    const auto bytes = Buffer(static_cast<size_t>(state.range(0)));
    // Each size handles 64 MiB per iteration: 16384 rounds of 4096 bytes, or 256 rounds of 262144.
    const int rounds = static_cast<int>((64u << 20) / bytes.size());
    double ours = 0, zlib = 0;
    for (auto _ : state) {
        uint32_t r = 0;
        ours += SecondsFor(
            [&] { benchmark::DoNotOptimize(r = kw::UpdateCrc32(0xFFFFFFFFu, bytes.data(), bytes.size())); },
            rounds);
        zlib += SecondsFor(
            [&] {
                // zlib inverts the register itself, so its start value is 0. The two checksums are
                // not compared, only their times.
                benchmark::DoNotOptimize(
                    r = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
            },
            rounds);
    }
    state.counters["ratio_vs_zlib"] = ours / zlib;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rounds * state.range(0));
}
// 32 × 32 and 256 × 256 colour planes.
BENCHMARK(BM_UpdateCrc32)->Arg(4096)->Arg(262144)->Iterations(5);

void BM_TableCrc32(benchmark::State& state) {
    const auto bytes = Buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kw::UpdateCrc32Table(0xFFFFFFFFu, bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TableCrc32)->Arg(4096);

} // namespace
