// Workers and the main thread. A worker hands its results to the main thread in batches without waiting
// (Deliver), has a terminate flag, and an end handler that runs on the main thread after its last batch.
// The desktop program gives the main thread Qt's queued calls; kwscan and the tests pump a
// PumpedMainThread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kw {

// A step handed to a main thread: a queued one held here, a synchronized one left with the worker that
// waits for it. Both kinds of main thread keep these in order and run them through Run.
struct THandedStep {
    struct TWaiter {
        bool Done = false;
        std::exception_ptr Error;
    };
    std::function<void()> Step;
    const std::function<void()>* SyncStep = nullptr;
    TWaiter* Waiting = nullptr;

    // Runs the step; a waiting worker learns its end (and its exception) under mutex through finished.
    void Run(std::mutex& mutex, std::condition_variable& finished);
};

// The worker's side of a synchronized step: sleeps until it has run; throws what the step threw.
void AwaitHandedStep(THandedStep::TWaiter& waiter, std::mutex& mutex, std::condition_variable& finished);

class MainThread {
public:
    virtual ~MainThread() = default;
    // Runs step on the main thread and waits for it; an exception the step throws is thrown again
    // here. Called on the main thread itself, the step runs at once. For the rare step that must
    // answer the worker; work that only reports hands its results over with Queue.
    virtual void Synchronize(const std::function<void()>& step) = 0;
    // Hands step to the main thread without waiting; steps run in the order they were handed over.
    virtual void Queue(std::function<void()> step) = 0;
    virtual bool IsMainThread() const = 0;
    // Main thread only: runs handed-over steps until done() holds, so that a worker waiting in
    // Synchronize can finish.
    virtual void PumpUntil(const std::function<bool()>& done) = 0;
};

// A main thread that runs handed-over steps when it is pumped.
class PumpedMainThread final : public MainThread {
public:
    PumpedMainThread();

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
    std::mutex Mutex_;
    std::condition_variable Posted_;
    std::condition_variable Finished_;
    std::deque<THandedStep> Items_;
    // Counts every step handed over and every Wake; changed under Mutex_.
    uint64_t Signals_ = 0;
};

// Priorities of workers, lowest first. They map to nice values of the worker thread.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The nice value a priority runs at.
int NiceValue(TThreadPriority priority);

// A worker thread. Made suspended; Start runs Execute on a new thread. When Execute returns (or
// throws, which is caught), OnTerminate runs on the main thread, after every step the worker handed over. The
// owner keeps the object and may release it from inside OnTerminate. Destroying a running thread sets its
// terminate flag and waits for it (running its steps); its end handler then never runs. Derived classes stop
// the thread in their own destructor (TerminateAndWait), since their members are gone by the time this one
// runs.
class TThread {
public:
    explicit TThread(MainThread& main);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    // Sets the terminate flag; Execute reads it through Terminated().
    void Terminate();
    bool Terminated() const { return Terminated_.load(std::memory_order_relaxed); }
    // Whether Execute has returned.
    bool Finished() const { return Finished_.load(std::memory_order_acquire); }
    // Waits for the thread to end; on the main thread, while it still runs, it runs the main thread's
    // steps meanwhile (the worker's handed-over ones among them).
    void WaitFor();
    // For destruction: sets the terminate flag and waits, and the end handler will not run. A derived
    // class whose Execute uses its own members calls this in its destructor, before those members go.
    void TerminateAndWait() {
        Release();
        Terminate();
        WaitFor();
    }

    TThreadPriority Priority = TThreadPriority::tpNormal;
    // The thread's name as the system's tools show it (at most 15 characters).
    const char* Name = "kw-worker";
    // Runs on the main thread once the worker has ended.
    std::function<void()> OnTerminate;

    MainThread& Main() const { return Main_; }

protected:
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& step) { Main_.Synchronize(step); }
    // Worker: hands step to the main thread without waiting for it. The step runs in its turn unless
    // the thread's object has gone by then. cost is what the step holds until it has run (bytes,
    // roughly): while more than MaxQueuedCost waits, the worker waits for the main thread to catch up,
    // unless the terminate flag is set.
    void Deliver(std::function<void()> step, uint64_t cost);
    static constexpr uint64_t MaxQueuedCost = 32ull << 20;

private:
    void ThreadMain();
    void Release();

    // Shared with the steps the worker has handed over and its end handler: they outlive this object
    // when the owner releases it early.
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Drained;
        bool Alive = true;
        uint64_t Queued = 0;
    };

    MainThread& Main_;
    std::thread Thread_;
    std::atomic<bool> Terminated_{false};
    std::atomic<bool> Finished_{false};
    std::shared_ptr<TShared> Shared_;
};

} // namespace kw
