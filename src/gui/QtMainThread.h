// The core's main thread on Qt's event loop: workers' steps wait in a queue that one queued call at a
// time empties on the GUI thread, and a worker in Synchronize waits until its step has run.
#pragma once

#include "platform/Thread.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class QEventLoop;

namespace kw {

class QtMainThread final : public MainThread {
public:
    // Made on the GUI thread, after the application object.
    QtMainThread();
    ~QtMainThread() override;
    QtMainThread(const QtMainThread&) = delete;
    QtMainThread& operator=(const QtMainThread&) = delete;

    void Synchronize(const std::function<void()>& step) override;
    void Queue(std::function<void()> step) override;
    bool IsMainThread() const override;
    // Runs the event loop (and with it the handed-over steps) until done() holds.
    void PumpUntil(const std::function<bool()>& done) override;

    // The one made last and still alive; the windows hand it to their workers.
    static QtMainThread& Instance();

    // A burst of steps runs without going back to the event loop for up to Slice; after the last one the
    // GUI thread waits up to Linger for the next before it does (looking for up to Spin first while
    // steps come back to back). A worker in Synchronize looks for its answer for up to Spin before it
    // sleeps.
    static constexpr std::chrono::milliseconds Slice{8};
    static constexpr std::chrono::microseconds Linger{200};
    static constexpr std::chrono::microseconds Spin{100};

private:
    struct Pump {
        const std::function<bool()>* Done;
        QEventLoop* Loop;
    };
    void Hand(THandedStep item);
    // The GUI thread's side: runs the waiting steps in order.
    void Drain();
    void PostDrainLocked();
    // Lets every waiting PumpUntil look at its condition again after a step ran.
    void CheckPumps();

    QObject* Context_;
    std::thread::id Owner_;
    std::vector<Pump> Pumps_;
    std::mutex Mutex_;
    std::condition_variable Handed_;
    std::condition_variable Finished_;
    std::deque<THandedStep> Items_;
    // Under Mutex_: a queued call to Drain is waiting in Qt's queue; Drain is waiting for a step.
    bool DrainPosted_ = false;
    bool Lingering_ = false;
    // Counts the steps handed over (changed under Mutex_, looked at without it).
    std::atomic<uint64_t> HandedCount_{0};
    // GUI thread only: the last step came within a look of the one before.
    bool BackToBack_ = false;
};

} // namespace kw
