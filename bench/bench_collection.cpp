// Reading a collection of 20,000 records from its file, against decoding the same 20,000 images from
// memory buffers: the ratio (counter "file_over_memory") is what reading the file adds.
#include "files/Collection.h"
#include "files/IconFile.h"
#include "platform/Stream.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace kw {
namespace {

// Twelve sample icons are encoded once, and the records are repeated in turn until the temporary
// file holds them all; their image parts also stay in memory, so both readers decode the same
// images in the same order. The file path goes through TCollectionReader, the memory path hands
// each image straight to DIBToPlanes. Both rely on the shared sample, which is built on first use,
// so each benchmark calls Sample() before its loop to keep that cost out of the timing.
constexpr int RecordCount = 20000;

// Icons of the three depths the writer chooses, 32 × 32 as the list holds them.
TIcon SampleIcon(int kind) {
    TIcon icon;
    icon.Color = TBitmap(32, 32, 32);
    icon.Mask = TBitmap(32, 32, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            TColor c = 0;
            // The number of colours differs by kind: two, sixteen palette entries, or a colour of
            // its own for each pixel, since red steps by 8 per column and green by 8 per row. For
            // kind 4, pixel (6, 2) takes palette entry (3 + 2 + 4) % 16 = 9.
            if (kind % 3 == 0)
                c = ((x + y + kind) & 1) ? clWhite : clBlack;
            else if (kind % 3 == 1)
                c = VgaPalette[static_cast<size_t>((x / 2 + y + kind) % 16)];
            else
                c = RGB(static_cast<uint8_t>(x * 8 + kind), static_cast<uint8_t>(y * 8),
                        static_cast<uint8_t>(x * y));
            icon.Color.SetPixel(x, y, c);
            icon.Mask.SetBit(x, y, (x + y + kind) % 7 == 0);
        }
    return icon;
}

struct TSample {
    std::string Path;
    std::vector<std::vector<uint8_t>> Images; // the image part of each record
    TSample() {
        std::vector<std::vector<uint8_t>> records;
        for (int kind = 0; kind < 12; ++kind) {
            TMemoryStream s;
            WriteIconImage(s, SampleIcon(kind));
            records.push_back(s.Bytes());
        }
        // The process id keeps two runs at the same time from writing to one file.
        Path = (std::filesystem::temp_directory_path() / ("kw-bench-" + std::to_string(::getpid()) + ".kw"))
                   .string();
        auto file = BeginCollection(Path, RecordCount);
        for (int i = 0; i < RecordCount; ++i) {
            const auto& r = records[static_cast<size_t>(i) % records.size()];
            file->Write(r.data(), r.size());
            // DIBToPlanes takes the image alone, so the head of the record is cut off; this needs
            // each record to be at least IconImageHeadSize long.
            Images.emplace_back(r.begin() + static_cast<std::ptrdiff_t>(IconImageHeadSize), r.end());
        }
        // The file has to be complete here, because each ReadFile call opens it again by its path.
        file->Close();
    }
    ~TSample() { std::remove(Path.c_str()); }
};

const TSample& Sample() {
    static const TSample sample;
    return sample;
}

int ReadFile() {
    TCollectionReader reader(Sample().Path);
    int read = 0;
    while (!reader.AtEnd()) {
        TIcon icon = reader.Next();
        benchmark::DoNotOptimize(icon.Color.Bits().data());
        ++read;
    }
    return read;
}

int DecodeMemory() {
    int read = 0;
    for (const auto& image : Sample().Images) {
        TIcon icon = DIBToPlanes(ByteView(image.data(), image.size()));
        benchmark::DoNotOptimize(icon.Color.Bits().data());
        ++read;
    }
    return read;
}

void BM_ReadCollectionFile(benchmark::State& state) {
    Sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFile());
    state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(BM_ReadCollectionFile)->Unit(benchmark::kMillisecond);

void BM_DecodeImagesFromMemory(benchmark::State& state) {
    Sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeMemory());
    state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(BM_DecodeImagesFromMemory)->Unit(benchmark::kMillisecond);

// Both in every iteration, alternating, so that the ratio is taken under the same conditions.
void BM_FileOverMemoryRatio(benchmark::State& state) {
    Sample();
    using Clock = std::chrono::steady_clock;
    Clock::duration file{};
    Clock::duration memory{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ReadFile());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(DecodeMemory());
        const auto t2 = Clock::now();
        file += t1 - t0;
        memory += t2 - t1;
    }
    // The sums are divided, not the single ratios averaged: 60 ms of file time over 50 ms of
    // memory time gives 1.2.
    state.counters["file_over_memory"] =
        std::chrono::duration<double>(file).count() / std::chrono::duration<double>(memory).count();
}
BENCHMARK(BM_FileOverMemoryRatio)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kw
