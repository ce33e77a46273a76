#include "gui/QtMainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kw {

namespace {
QtMainThread* CurrentInstance = nullptr;
} // namespace

QtMainThread::QtMainThread() : Context_(new QObject), Owner_(std::this_thread::get_id()) {
    CurrentInstance = this;
}

QtMainThread::~QtMainThread() {
    if (CurrentInstance == this)
        CurrentInstance = nullptr;
    delete Context_;
}

QtMainThread& QtMainThread::Instance() {
    if (CurrentInstance == nullptr)
        throw std::logic_error("no Qt main thread has been made");
    return *CurrentInstance;
}

bool QtMainThread::IsMainThread() const {
    return std::this_thread::get_id() == Owner_;
}

void QtMainThread::Synchronize(const std::function<void()>& step) {
    if (IsMainThread()) {
        step();
        return;
    }
    Waiter waiter;
    Hand(Item{{}, &step, &waiter});
    SpinUntil([&] { return waiter.Done.load(std::memory_order_acquire); }, Spin);
    std::unique_lock lock(Mutex_);
    Finished_.wait(lock, [&] { return waiter.Done.load(std::memory_order_acquire); });
    if (waiter.Error)
        std::rethrow_exception(waiter.Error);
}

void QtMainThread::Queue(std::function<void()> step) {
    Hand(Item{std::move(step), nullptr, nullptr});
}

void QtMainThread::Hand(Item item) {
    std::lock_guard lock(Mutex_);
    Items_.push_back(std::move(item));
    if (Lingering_)
        Handed_.notify_one();
    else
        PostDrainLocked();
}

void QtMainThread::PostDrainLocked() {
    if (DrainPosted_)
        return;
    DrainPosted_ = true;
    QMetaObject::invokeMethod(
        Context_, [this] { Drain(); }, Qt::QueuedConnection);
}

void QtMainThread::Drain() {
    // A step may open a window with a loop of its own, which drains the steps after it from there.
    const auto sliceEnd = std::chrono::steady_clock::now() + Slice;
    std::unique_lock lock(Mutex_);
    DrainPosted_ = false;
    for (;;) {
        if (Items_.empty()) {
            Lingering_ = true;
            const bool handed = Handed_.wait_for(lock, Linger, [&] { return !Items_.empty(); });
            Lingering_ = false;
            if (!handed)
                return;
        }
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            // The windows get their turn; the rest runs after it.
            PostDrainLocked();
            return;
        }
        Item item = std::move(Items_.front());
        Items_.pop_front();
        lock.unlock();
        Run(item);
        lock.lock();
    }
}

void QtMainThread::Run(Item& item) {
    std::exception_ptr error;
    try {
        if (item.SyncStep)
            (*item.SyncStep)();
        else
            item.Step();
    } catch (...) {
        // A queued step has nobody waiting for its error; the worker that queued it has moved on.
        error = std::current_exception();
    }
    if (item.Waiting) {
        std::lock_guard lock(Mutex_);
        item.Waiting->Error = error;
        item.Waiting->Done.store(true, std::memory_order_release);
        Finished_.notify_all();
    }
    CheckPumps();
}

void QtMainThread::CheckPumps() {
    for (const Pump& pump : Pumps_)
        if ((*pump.Done)())
            pump.Loop->quit();
}

void QtMainThread::PumpUntil(const std::function<bool()>& done) {
    if (done())
        return;
    QEventLoop loop;
    // A condition can change without a step (a worker's flag); the timer looks at it now and then.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    Pumps_.push_back(Pump{&done, &loop});
    poll.start();
    loop.exec();
    std::erase_if(Pumps_, [&](const Pump& p) { return p.Loop == &loop; });
}

} // namespace kw
