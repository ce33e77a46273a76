#include "platform/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kw {

PumpedMainThread::PumpedMainThread() : Owner_(std::this_thread::get_id()) {}

bool PumpedMainThread::IsMainThread() const {
    return std::this_thread::get_id() == Owner_;
}

void PumpedMainThread::Synchronize(const std::function<void()>& step) {
    if (IsMainThread()) {
        step();
        return;
    }
    THandedStep::TWaiter waiter;
    {
        std::lock_guard lock(Mutex_);
        Items_.push_back(THandedStep{{}, &step, &waiter});
        ++Signals_;
        Posted_.notify_all();
    }
    AwaitHandedStep(waiter, Mutex_, Finished_);
}

void PumpedMainThread::Queue(std::function<void()> step) {
    std::lock_guard lock(Mutex_);
    Items_.push_back(THandedStep{std::move(step), nullptr, nullptr});
    ++Signals_;
    Posted_.notify_all();
}

void PumpedMainThread::Wake() {
    std::lock_guard lock(Mutex_);
    ++Signals_;
    Posted_.notify_all();
}

void THandedStep::Run(std::mutex& mutex, std::condition_variable& finished) {
    std::exception_ptr error;
    try {
        if (SyncStep)
            (*SyncStep)();
        else
            Step();
    } catch (...) {
        error = std::current_exception();
    }
    if (Waiting) {
        std::lock_guard lock(mutex);
        // Handed over, not shared: the waiting thread becomes the error's only owner and frees it after
        // reading it, so this thread never frees what the other one may still read.
        Waiting->Error = std::move(error);
        Waiting->Done = true;
        finished.notify_all();
    }
    // A queued step has nobody to report to; its error is dropped as the general handler would drop
    // it after showing it.
}

void AwaitHandedStep(THandedStep::TWaiter& waiter, std::mutex& mutex, std::condition_variable& finished) {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return waiter.Done; });
    if (waiter.Error)
        std::rethrow_exception(waiter.Error);
}

size_t PumpedMainThread::ProcessPending() {
    size_t count = 0;
    for (;;) {
        THandedStep item;
        {
            std::lock_guard lock(Mutex_);
            if (Items_.empty())
                return count;
            item = std::move(Items_.front());
            Items_.pop_front();
        }
        item.Run(Mutex_, Finished_);
        ++count;
    }
}

void PumpedMainThread::PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        uint64_t seen = 0;
        {
            // Read before done() is asked, so that a step or Wake between the two is not slept through.
            std::lock_guard lock(Mutex_);
            seen = Signals_;
        }
        ProcessPending();
        if (done())
            return;
        std::unique_lock lock(Mutex_);
        // A short timeout keeps a condition that changes without a step (a worker's flag) from
        // sleeping forever.
        Posted_.wait_for(lock, std::chrono::milliseconds(20), [&] { return Signals_ != seen; });
    }
}

int NiceValue(TThreadPriority priority) {
    switch (priority) {
    case TThreadPriority::tpIdle:
        return 19;
    case TThreadPriority::tpLowest:
        return 15;
    case TThreadPriority::tpLower:
        return 10;
    case TThreadPriority::tpNormal:
        return 0;
    case TThreadPriority::tpHigher:
        return -5;
    case TThreadPriority::tpHighest:
        return -10;
    case TThreadPriority::tpTimeCritical:
        return -15;
    }
    return 0;
}

TThread::TThread(MainThread& main) : Main_(main), Shared_(std::make_shared<TShared>()) {}

TThread::~TThread() {
    Release();
    if (Thread_.joinable()) {
        Terminate();
        WaitFor();
    }
}

void TThread::Terminate() {
    Terminated_.store(true, std::memory_order_relaxed);
    {
        // Under the lock, so that a worker about to wait in Deliver sees the flag or the wake-up.
        std::lock_guard lock(Shared_->Mutex);
    }
    Shared_->Drained.notify_all();
}

void TThread::Release() {
    std::lock_guard lock(Shared_->Mutex);
    Shared_->Alive = false;
}

void TThread::Deliver(std::function<void()> step, uint64_t cost) {
    auto shared = Shared_;
    {
        std::unique_lock lock(shared->Mutex);
        // A step that alone costs more than the bound still goes, once the ones before it have run.
        shared->Drained.wait(lock, [&] {
            return shared->Queued == 0 || shared->Queued + cost <= MaxQueuedCost || Terminated() ||
                   !shared->Alive;
        });
        shared->Queued += cost;
    }
    Main_.Queue([shared, cost, step = std::move(step)] {
        // The owner releases the object on the main thread, so it cannot go while the step runs.
        bool alive = false;
        {
            std::lock_guard lock(shared->Mutex);
            alive = shared->Alive;
        }
        struct TDrain {
            TShared& Shared;
            uint64_t Cost;
            ~TDrain() {
                {
                    std::lock_guard lock(Shared.Mutex);
                    Shared.Queued -= Cost;
                }
                Shared.Drained.notify_all();
            }
        } drain{*shared, cost};
        if (alive)
            step();
    });
}

void TThread::Start() {
    if (Thread_.joinable())
        return;
    Thread_ = std::thread([this] { ThreadMain(); });
}

void TThread::WaitFor() {
    if (!Thread_.joinable())
        return;
    // A thread that has ended needs nothing more from the main thread: the wait then runs no other
    // step there, so that an owner releasing it from its end handler is not re-entered.
    if (Main_.IsMainThread() && !Finished())
        Main_.PumpUntil([this] { return Finished(); });
    Thread_.join();
}

void TThread::ThreadMain() {
    // Only this thread's nice value changes; a level the user may not raise to runs at 0.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, tid, NiceValue(Priority)) != 0)
        setpriority(PRIO_PROCESS, tid, 0);
    pthread_setname_np(pthread_self(), Name);
    try {
        Execute();
    } catch (...) {
        // Workers end their run on any error; what to report is the worker's own business.
    }
    // Finished before the end handler is queued, so the handler sees it; the object stays alive until
    // this function returns, since destroying it joins the thread.
    Finished_.store(true, std::memory_order_release);
    auto shared = Shared_;
    Main_.Queue([this, shared] {
        {
            std::lock_guard lock(shared->Mutex);
            if (!shared->Alive)
                return;
        }
        auto handler = OnTerminate;
        if (handler)
            handler();
    });
    if (auto* pumped = dynamic_cast<PumpedMainThread*>(&Main_))
        pumped->Wake();
}

} // namespace kw
