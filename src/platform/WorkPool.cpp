/*
 * Hands out item numbers from one counter under one mutex: Run publishes the work and wakes the
 * pool, then the caller and the pool's threads claim numbers in TakeItems and drop the lock while
 * they work on each.
 */
#include "platform/WorkPool.h"

#include <algorithm>
#include <pthread.h>

namespace kw {

int DefaultJobs() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 8u));
}

TWorkPool::TWorkPool(int jobs, const char* name) {
    for (int i = 1; i < jobs; ++i)
        Threads_.emplace_back([this, name] {
            pthread_setname_np(pthread_self(), name);
            ThreadMain();
        });
}

TWorkPool::~TWorkPool() {
    {
        std::lock_guard lock(Mutex_);
        Stopping_ = true;
    }
    Started_.notify_all();
    for (auto& thread : Threads_)
        thread.join();
}

void TWorkPool::TakeItems(std::unique_lock<std::mutex>& lock) {
    while (Next_ < Count_) {
        // Claimed and counted busy under one lock, so no unclaimed item and Busy_ at zero together
        // mean that every call has returned.
        const size_t item = Next_++;
        ++Busy_;
        const auto* work = Work_;
        lock.unlock();
        (*work)(item);
        lock.lock();
        if (--Busy_ == 0 && Next_ >= Count_)
            Finished_.notify_all();
    }
}

void TWorkPool::Run(size_t count, const std::function<void(size_t)>& work) {
    std::unique_lock lock(Mutex_);
    Work_ = &work;
    Count_ = count;
    Next_ = 0;
    ++Round_;
    Started_.notify_all();
    TakeItems(lock);
    Finished_.wait(lock, [&] { return Busy_ == 0 && Next_ >= Count_; });
    Work_ = nullptr;
    Count_ = 0;
}

void TWorkPool::ThreadMain() {
    std::unique_lock lock(Mutex_);
    uint64_t seen = 0;
    for (;;) {
        // A thread waking after Run has ended finds Work_ null and sleeps on, so it does not touch
        // the caller's function once that may be gone.
        Started_.wait(lock, [&] { return Stopping_ || (Round_ != seen && Work_ != nullptr); });
        if (Stopping_)
            return;
        seen = Round_;
        TakeItems(lock);
    }
}

} // namespace kw
