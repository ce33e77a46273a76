// Threads that share out the items of one piece of work and return when all are done: a loop whose
// iterations are independent, run on the pool's threads and the caller's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kw {

// The threads a job reads or decodes with unless told otherwise: the processors, at most eight. Past
// eight the walk and the list, not the parsing, set the pace, and more threads only compete with them
// for the processors.
int DefaultJobs();

class TWorkPool {
public:
    // jobs threads in all, the caller's counted: jobs − 1 of them are made here.
    explicit TWorkPool(int jobs, const char* name = "kw-pool");
    ~TWorkPool();
    TWorkPool(const TWorkPool&) = delete;
    TWorkPool& operator=(const TWorkPool&) = delete;

    // Runs work(i) for every i below count, on the pool's threads and this one, and returns when every
    // call has returned. work must not throw. One Run at a time.
    void Run(size_t count, const std::function<void(size_t)>& work);
    int Jobs() const { return static_cast<int>(Threads_.size()) + 1; }

private:
    void ThreadMain();
    // Takes items until none is left; under the lock.
    void TakeItems(std::unique_lock<std::mutex>& lock);

    std::mutex Mutex_;
    std::condition_variable Started_;
    std::condition_variable Finished_;
    const std::function<void(size_t)>* Work_ = nullptr;
    size_t Count_ = 0;
    size_t Next_ = 0;
    size_t Busy_ = 0;
    uint64_t Round_ = 0;
    bool Stopping_ = false;
    std::vector<std::thread> Threads_;
};

} // namespace kw
