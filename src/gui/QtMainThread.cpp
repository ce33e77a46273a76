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

// A newer instance stays current when an older one goes. Deleting Context_ also discards a Drain
// still queued for it, which would otherwise run on a dead object.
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
    THandedStep::TWaiter waiter;
    Hand(THandedStep{{}, &step, &waiter});
    AwaitHandedStep(waiter, Mutex_, Finished_);
}

void QtMainThread::Queue(std::function<void()> step) {
    Hand(THandedStep{std::move(step), nullptr, nullptr});
}

void QtMainThread::Hand(THandedStep item) {
    std::lock_guard lock(Mutex_);
    Items_.push_back(std::move(item));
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
    while (!Items_.empty()) {
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            // The windows get their turn; the rest runs after it.
            PostDrainLocked();
            return;
        }
        THandedStep item = std::move(Items_.front());
        Items_.pop_front();
        lock.unlock();
        item.Run(Mutex_, Finished_);
        CheckPumps();
        lock.lock();
    }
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
    // Both pointers in the entry lead to this call's locals, so it must go before the return.
    std::erase_if(Pumps_, [&](const Pump& p) { return p.Loop == &loop; });
}

} // namespace kw
