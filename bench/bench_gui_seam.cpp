// The seam between the workers and the window, from the window's side:
//  - BM_SlowSaveKeepsTheWindowAnswering: 2,000 icons saved as separate files through an output whose
//    every write sleeps 2 ms, behind the progress window; the longest gap between two turns of the event
//    loop during the save ("save_gap_ms") against the longest gap of the same loop while idle
//    ("idle_gap_ms").
//  - BM_IdleWindowWakeUps: a shown window holding 100,000 icons left alone for 20 s: how often its GUI
//    thread woke up ("wakeups", voluntary context switches, the one timer that ends the wait taken off).
#include "BenchGui.h"
#include "BenchIcons.h"
#include "app/MainForm.h"
#include "platform/Stream.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void Fill(kw::TMainForm& form, int count) {
    form.IconList.BeginUpdate();
    for (int i = 0; i < count; ++i)
        form.IconList.Add(std::make_unique<kw::TIconObject>(kw::bench::MakeIcon(static_cast<uint32_t>(i + 1)),
                                                            "icon" + std::to_string(100000 + i), "/bench"));
    form.IconList.EndUpdate();
}

// A device whose every write takes 2 ms.
class TSlowStream final : public kw::TForwardingStream {
public:
    using TForwardingStream::TForwardingStream;
    void Write(const void* buffer, size_t count) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TForwardingStream::Write(buffer, count);
    }
};

// The longest gap between two timeouts of a 1 ms timer while run() runs the event loop.
template <typename Run> double LongestGap(Run&& run) {
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    auto last = Clock::now();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    tick.start();
    last = Clock::now();
    run();
    tick.stop();
    return longest;
}

void BM_SlowSaveKeepsTheWindowAnswering(benchmark::State& state) {
    kw::bench::App();
    for (auto _ : state) {
        kw::TMainForm form;
        form.resize(800, 600);
        form.show();
        Fill(form, 2000);
        QCoreApplication::processEvents();
        form.IconList.WrapOutput = [](std::unique_ptr<kw::TStream> file) -> std::unique_ptr<kw::TStream> {
            return std::make_unique<TSlowStream>(std::move(file));
        };
        QTemporaryDir folder;
        const auto start = Clock::now();
        const double saveGap = LongestGap([&] {
            form.IconList.SaveIcons(form.IconList.AllIds(), 0, folder.path().toStdString(), false, 0x808080);
            form.ProcessDlg1->VisibleItems = kw::viProgressBar;
            form.ProcessDlg1->Execute("Saving icons to disk ...", 100);
            // The dialog closes at the end's notice; the end itself may follow.
            while (form.IconList.OperationRunning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double idleGap = LongestGap([&] {
            QEventLoop loop;
            QTimer::singleShot(static_cast<int>(std::min(seconds, 3.0) * 1000), &loop, &QEventLoop::quit);
            loop.exec();
        });
        state.counters["save_s"] = seconds;
        state.counters["save_gap_ms"] = 1000 * saveGap;
        state.counters["idle_gap_ms"] = 1000 * idleGap;
        state.counters["files"] = static_cast<double>(QDir(folder.path()).entryList(QDir::Files).size());
    }
}
BENCHMARK(BM_SlowSaveKeepsTheWindowAnswering)->Iterations(1)->Unit(benchmark::kMillisecond);

long VoluntarySwitches() {
    std::ifstream in("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

void BM_IdleWindowWakeUps(benchmark::State& state) {
    kw::bench::App();
    for (auto _ : state) {
        kw::TMainForm form;
        form.resize(800, 600);
        form.show();
        Fill(form, 100000);
        // Settled: whatever the fill and the first showing posted has run.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        const long before = VoluntarySwitches();
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["wakeups"] = static_cast<double>(VoluntarySwitches() - before - 1);
    }
}
BENCHMARK(BM_IdleWindowWakeUps)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
