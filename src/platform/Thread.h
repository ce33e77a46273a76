// Workers and the main thread. A worker hands steps to the main thread and waits for them
// (Synchronize), has a terminate flag, and an end handler that runs on the main thread. The desktop
// program gives the main thread Qt's queued calls; kwscan and the tests pump a PumpedMainThread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kw {

// A main thread answers a hand-off within microseconds; looking for the answer a little while before
// sleeping saves the two wake-ups a sleep costs on each side of every hand-off. The look is a busy wait
// bounded by spin, never a yield: under load a yielding thread burns a core. Gives pred's last answer.
template <typename Pred> bool SpinUntil(Pred pred, std::chrono::microseconds spin) {
    if (spin.count() <= 0)
        return pred();
    const auto until = std::chrono::steady_clock::now() + spin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (pred())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return pred();
    }
}

// A step handed to a main thread: a queued one held here, a synchronized one left with the worker that
// waits for it. Both kinds of main thread keep these in order and run them through Run.
struct THandedStep {
    struct TWaiter {
        std::atomic<bool> Done{false};
        std::exception_ptr Error;
    };
    std::function<void()> Step;
    const std::function<void()>* SyncStep = nullptr;
    TWaiter* Waiting = nullptr;

    // Runs the step; a waiting worker learns its end (and its exception) under mutex through finished.
    void Run(std::mutex& mutex, std::condition_variable& finished);
};

// The worker's side of a synchronized step: looks for its end for up to spin, then sleeps until it;
// throws what the step threw.
void AwaitHandedStep(THandedStep::TWaiter& waiter, std::mutex& mutex, std::condition_variable& finished,
                     std::chrono::microseconds spin);

class MainThread {
public:
    virtual ~MainThread() = default;
    // Runs step on the main thread and waits for it; an exception the step throws is thrown again
    // here. Called on the main thread itself, the step runs at once.
    virtual void Synchronize(const std::function<void()>& step) = 0;
    // Hands step to the main thread without waiting.
    virtual void Queue(std::function<void()> step) = 0;
    virtual bool IsMainThread() const = 0;
    // Main thread only: runs handed-over steps until done() holds, so that a worker waiting in
    // Synchronize can finish.
    virtual void PumpUntil(const std::function<bool()>& done) = 0;
};

// A main thread that runs handed-over steps when it is pumped.
class PumpedMainThread final : public MainThread {
public:
    // spin: how long a worker in Synchronize looks for the answer before it sleeps on a condition
    // variable; 0: it sleeps at once. The main thread looks as long for the next step while steps come back
    // to back, and otherwise sleeps until one comes.
    explicit PumpedMainThread(std::chrono::microseconds spin = std::chrono::microseconds(100));

    void Synchronize(const std::function<void()>& step) override;
    void Queue(std::function<void()> step) override;
    bool IsMainThread() const override;

    // Runs every step that is waiting; returns how many ran. Main thread only.
    size_t ProcessPending();
    // Runs steps as they come until done() holds (checked after every step and every wake-up).
    void PumpUntil(const std::function<bool()>& done) override;
    // Wakes a PumpUntil so that it checks its condition again; any thread.
    void Wake();

private:
    std::thread::id Owner_;
    std::chrono::microseconds Spin_;
    std::mutex Mutex_;
    std::condition_variable Posted_;
    std::condition_variable Finished_;
    std::deque<THandedStep> Items_;
    // Counts every step handed over and every Wake; changed under Mutex_.
    std::atomic<uint64_t> Signals_{0};
};

// Priorities of workers, lowest first. They map to nice values of the worker thread.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The nice value a priority runs at.
int NiceValue(TThreadPriority priority);

// A worker thread. Made suspended; Start runs Execute on a new thread. When Execute returns (or
// throws, which is caught), OnTerminate runs on the main thread. The owner keeps the object and may
// release it from inside OnTerminate. Destroying a running thread sets its terminate flag and waits
// for it (running its steps); its end handler then never runs. Derived classes stop the thread in their
// own destructor (TerminateAndWait), since their members are gone by the time this one runs.
class TThread {
public:
    explicit TThread(MainThread& main);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    // Sets the terminate flag; Execute reads it through Terminated().
    void Terminate() { Terminated_.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return Terminated_.load(std::memory_order_relaxed); }
    // Whether Execute has returned.
    bool Finished() const { return Finished_.load(std::memory_order_acquire); }
    // Waits for the thread to end; on the main thread it runs the worker's handed-over steps meanwhile.
    void WaitFor();
    // For destruction: sets the terminate flag and waits, and the end handler will not run. A derived
    // class whose Execute uses its own members calls this in its destructor, before those members go.
    void TerminateAndWait() {
        Alive_->store(false);
        Terminate();
        WaitFor();
    }

    TThreadPriority Priority = TThreadPriority::tpNormal;
    // Runs on the main thread once the worker has ended.
    std::function<void()> OnTerminate;

    MainThread& Main() const { return Main_; }

protected:
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& step) { Main_.Synchronize(step); }

private:
    void ThreadMain();

    MainThread& Main_;
    std::thread Thread_;
    std::atomic<bool> Terminated_{false};
    std::atomic<bool> Finished_{false};
    // Lives while the end handler is queued: it outlives this object if the owner releases it early.
    std::shared_ptr<std::atomic<bool>> Alive_;
};

} // namespace kw
