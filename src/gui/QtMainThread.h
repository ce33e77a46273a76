// The core's main thread on Qt's event loop: workers' steps wait in a queue that one queued call at a
// time empties on the GUI thread, in slices that leave the windows their turn; a worker in Synchronize
// waits until its step has run.
#pragma once

#include "platform/Thread.h"

#include <QObject>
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

    // A burst of steps runs without going back to the event loop for up to Slice.
    static constexpr std::chrono::milliseconds Slice{8};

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
    std::condition_variable Finished_;
    std::deque<THandedStep> Items_;
    // Under Mutex_: a queued call to Drain is waiting in Qt's queue.
    bool DrainPosted_ = false;
};

} // namespace kw
