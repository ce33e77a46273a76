// The thumbnail of a large library (PNG included) against reading the library's bytes once, both from
// the page cache. The figures are the counters "ratio_vs_read" (its time over the read's, same run)
// and "thumbnail_ms". The library is the largest of Wine's that holds an icon, or KESTROW_BENCH_FILE.
#include "files/PngFile.h"
#include "thumbnailer/Thumbnail.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

std::string LargestLibraryWithAnIcon() {
    // A file named here is taken as it is, without the icon trial the Wine libraries go through.
    if (const char* file = std::getenv("KESTROW_BENCH_FILE"))
        return file;
    std::vector<std::filesystem::directory_entry> files;
    std::error_code ec;
    // With ec given, a missing folder yields no entries and no exception; the result is then the
    // empty string, which makes the benchmark skip.
    for (const auto& e :
         std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", ec))
        if (e.is_regular_file())
            files.push_back(e);
    // Largest first, so the loop below can stop at the first library that gives a thumbnail.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.file_size() > b.file_size(); });
    for (const auto& e : files)
        if (kw::MakeThumbnail(e.path().string(), 256))
            return e.path().string();
    return {};
}

// Returns the bytes read, 0 when the file does not open. One read may give less than asked, so the
// loop goes on from got until the buffer is full, the file ends or read fails.
size_t ReadWhole(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Allocated and zero-filled on every call, so that cost is part of the measured read time.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
    size_t got = 0;
    for (ssize_t n; got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0;)
        got += static_cast<size_t>(n);
    close(fd);
    return got;
}

template <class F> double SecondsFor(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ThumbnailOfLargeLibrary(benchmark::State& state) {
    const std::string path = LargestLibraryWithAnIcon();
    if (path.empty()) {
        state.SkipWithError("no library with an icon (install wine64, or set KESTROW_BENCH_FILE)");
        return;
    }
    ReadWhole(path); // into the page cache
    double thumbnail = 0, read = 0;
    // Both are timed in each iteration, so a change in the machine's load tends to fall on both.
    // The benchmark's own time covers their sum; only the counters tell them apart.
    for (auto _ : state) {
        thumbnail += SecondsFor([&] {
            auto t = kw::MakeThumbnail(path, static_cast<int>(state.range(0)));
            benchmark::DoNotOptimize(kw::EncodePng(*t, kw::TPngEncoding::Fast));
        });
        read += SecondsFor([&] { benchmark::DoNotOptimize(ReadWhole(path)); });
    }
    const auto n = static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so n cancels: 600 ms of thumbnails against 200 ms of
    // reads gives 3.
    state.counters["ratio_vs_read"] = thumbnail / read;
    state.counters["thumbnail_ms"] = 1000 * thumbnail / n;
    state.counters["read_ms"] = 1000 * read / n;
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    state.SetLabel(std::filesystem::path(path).filename().string());
}
BENCHMARK(BM_ThumbnailOfLargeLibrary)->Arg(128)->Arg(256)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
