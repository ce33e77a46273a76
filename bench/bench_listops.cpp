// The list operations and the collection loader, end to end on a pumped main thread:
//  - BM_SaveToCollection: SaveToCollection of 20,000 icons;
//  - BM_LoadCollection: TLoadCollection of that file into an empty list, against ReadIconImage over
//    the same records from memory (counter "load_over_memory_read");
//  - BM_SynchronizeRoundTrip: the cost of one Synchronize hand-off of the pumped loop;
//  - BM_RenameIcons: RenameIcons of every icon of a list of 2,000 and of 8,000, against
//    CopyToClipboard over the same cells, one step per icon as well (counter "rename_over_copy"),
//    which stays about the same at both sizes while numbering grows with the icons, not their square;
//  - BM_ListAtScale: 200,000 icons added in shuffled caption order, then all renamed, then all deleted,
//    the rename and the delete each against the adding (counters "rename/add", "delete/add").
#include "BenchIcons.h"
#include "files/IconFile.h"
#include "iconlist/IconList.h"
#include "iconlist/LoadCollection.h"
#include "platform/Stream.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <unistd.h>

namespace kw {
namespace {

// A list operation is started on the benchmark's own thread, which then pumps the main-thread loop
// until the operation reports its end; the measured time covers both steps. Cells are named by
// rectangles over a grid 100 columns wide, so N icons fill rows 0 to (N - 1) / 100. Each iteration
// that changes a list builds a new one, and the checks on counts and captions turn a run that did
// less work into an error instead of a good figure.
constexpr int IconCount = 20000;

using kw::bench::MakeIcon;

struct Setup {
    explicit Setup() {
        List.SetMainThread(&Main);
        List.SetNamePrefixLength(9);
    }
    // The icons of the cells of a grid of 100 columns, as the grid hands them to an operation.
    TIconIds Cells(const TGridRect& cells) const { return GridOrderIds(List, cells, 100); }
    void Fill() {
        List.BeginUpdate();
        for (int i = 0; i < IconCount; ++i)
            List.Add(std::make_unique<TIconObject>(MakeIcon(static_cast<uint32_t>(i)), "icon" + ZeroPad(i, 5),
                                                   ""));
        List.EndUpdate();
    }
    PumpedMainThread Main;
    TIconList List;
};

std::string CollectionPath() {
    return (std::filesystem::temp_directory_path() / ("kw-bench-ops-" + std::to_string(::getpid()) + ".kw"))
        .string();
}

void BM_SaveToCollection(benchmark::State& state) {
    Setup s;
    s.Fill();
    const std::string path = CollectionPath();
    for (auto _ : state) {
        s.List.SaveToCollection(s.Cells({0, 0, 99, IconCount / 100 - 1}), path, false);
        s.Main.PumpUntil([&] { return !s.List.OperationRunning(); });
    }
    state.counters["icons_per_s"] =
        benchmark::Counter(static_cast<double>(IconCount) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveToCollection)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadCollection(benchmark::State& state) {
    const std::string path = CollectionPath();
    {
        Setup s;
        s.Fill();
        s.List.SaveToCollection(s.Cells({0, 0, 99, IconCount / 100 - 1}), path, false);
        s.Main.PumpUntil([&] { return !s.List.OperationRunning(); });
    }
    // The same records from memory: the file's bytes after its header.
    TFileStream whole(path, TFileStream::TMode::OpenRead);
    std::vector<uint8_t> bytes(whole.Size());
    whole.ReadBuffer(bytes.data(), bytes.size());
    std::vector<uint8_t> records(bytes.begin() + 132, bytes.end());

    // The least time of each over the runs: both are short, and the machine's other work only adds.
    double loadSeconds = 1e9, memorySeconds = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            TMemoryStream memory(records);
            int read = 0;
            while (!memory.AtEnd()) {
                TIcon icon = ReadIconImage(memory);
                benchmark::DoNotOptimize(icon.Color.Bits().data());
                ++read;
            }
            memorySeconds =
                std::min(memorySeconds,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (read != IconCount)
                state.SkipWithError("records were lost");
        }

        Setup s;
        const auto start = std::chrono::steady_clock::now();
        TLoadCollection loader(
            s.Main, s.List, [](int, TIconObject*) {}, path);
        bool ended = false;
        loader.OnTerminate = [&] { ended = true; };
        loader.Start();
        s.Main.PumpUntil([&] { return ended; });
        loadSeconds = std::min(
            loadSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (s.List.Count() != IconCount)
            state.SkipWithError("records were lost");
    }
    state.counters["load_over_memory_read"] = loadSeconds / memorySeconds;
    state.counters["load_s"] = loadSeconds;
    state.counters["memory_read_s"] = memorySeconds;
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond)->Iterations(5);

// One hand-off from a worker to the pumped main thread and back.
class Pinger : public TThread {
public:
    Pinger(MainThread& main, int steps) : TThread(main), Steps_(steps) {}
    // The wait belongs in this destructor: Execute is overridden here and reads Steps_, so the
    // thread must have stopped before this part of the object is gone.
    ~Pinger() override { TerminateAndWait(); }

protected:
    // The handed-over function is empty, so what remains is the cost of the hand-off itself.
    void Execute() override {
        for (int i = 0; i < Steps_; ++i)
            Synchronize([] {});
    }

private:
    int Steps_;
};

void BM_SynchronizeRoundTrip(benchmark::State& state) {
    constexpr int Steps = 100000;
    PumpedMainThread main;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Pinger pinger(main, Steps);
        bool ended = false;
        pinger.OnTerminate = [&] { ended = true; };
        pinger.Start();
        main.PumpUntil([&] { return ended; });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Starting and ending the thread are in the sum too, spread over 100,000 steps. For example,
    // 0.9 s over 3 iterations gives 3 µs per step.
    state.counters["us_per_step"] = seconds * 1e6 / (Steps * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SynchronizeRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenameIcons(benchmark::State& state) {
    const int icons = static_cast<int>(state.range(0));
    double renameSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        Setup s;
        s.List.BeginUpdate();
        for (int i = 0; i < icons; ++i)
            s.List.Add(std::make_unique<TIconObject>(MakeIcon(static_cast<uint32_t>(i)),
                                                     "icon" + ZeroPad(i, 5), ""));
        s.List.EndUpdate();
        auto start = std::chrono::steady_clock::now();
        s.List.RenameIcons(s.Cells({0, 0, 99, (icons - 1) / 100}), "Icon",
                           TGridRect{0, 0, 99, (icons - 1) / 100}.CellCount());
        s.Main.PumpUntil([&] { return !s.List.OperationRunning(); });
        renameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s.List.Items(0)->Caption() != "Icon" + ZeroPad(0, DecimalDigits(((icons - 1) / 100 + 1) * 100)))
            state.SkipWithError("the numbering changed");

        start = std::chrono::steady_clock::now();
        s.List.CopyToClipboard(s.Cells({0, 0, 99, (icons - 1) / 100}), clBlack);
        s.Main.PumpUntil([&] { return !s.List.OperationRunning(); });
        copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rename_over_copy"] = renameSeconds / copySeconds;
    state.counters["rename_ms"] = renameSeconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenameIcons)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListAtScale(benchmark::State& state) {
    const int icons = static_cast<int>(state.range(0));
    const int rows = (icons + 99) / 100;
    double add = 0, rename = 0, remove = 0;
    for (auto _ : state) {
        std::vector<int> order(static_cast<size_t>(icons));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::vector<std::unique_ptr<TIconObject>> objects;
        objects.reserve(order.size());
        for (int i : order)
            objects.push_back(std::make_unique<TIconObject>(MakeIcon(static_cast<uint32_t>(i)),
                                                            "icon" + ZeroPad(i, 6), ""));
        Setup s;
        auto start = std::chrono::steady_clock::now();
        s.List.BeginUpdate();
        for (auto& object : objects)
            s.List.Add(std::move(object));
        s.List.EndUpdate();
        add += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s.List.Count() != icons)
            state.SkipWithError("icons were refused");

        start = std::chrono::steady_clock::now();
        s.List.RenameIcons(s.Cells({0, 0, 99, rows - 1}), "Icon", TGridRect{0, 0, 99, rows - 1}.CellCount());
        s.Main.PumpUntil([&] { return !s.List.OperationRunning(); });
        rename += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        s.List.DeleteIcons(s.Cells({0, 0, 99, rows - 1}));
        s.Main.PumpUntil([&] { return !s.List.OperationRunning(); });
        remove += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s.List.Count() != 0)
            state.SkipWithError("icons were left");
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["add_ms"] = add * 1e3 / runs;
    state.counters["rename/add"] = rename / add;
    state.counters["delete/add"] = remove / add;
}
BENCHMARK(BM_ListAtScale)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace kw
