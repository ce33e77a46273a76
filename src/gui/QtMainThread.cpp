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
    struct Waiter {
        std::mutex Mutex;
        std::condition_variable Finished;
        bool Done = false;
        std::exception_ptr Error;
    };
    auto waiter = std::make_shared<Waiter>();
    QMetaObject::invokeMethod(
        Context_,
        [this, waiter, &step] {
            std::exception_ptr error;
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(waiter->Mutex);
                waiter->Error = error;
                waiter->Done = true;
            }
            waiter->Finished.notify_all();
            CheckPumps();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(waiter->Mutex);
    waiter->Finished.wait(lock, [&] { return waiter->Done; });
    if (waiter->Error)
        std::rethrow_exception(waiter->Error);
}

void QtMainThread::Queue(std::function<void()> step) {
    QMetaObject::invokeMethod(
        Context_,
        [this, step = std::move(step)] {
            try {
                step();
            } catch (...) {
                // A queued step has nobody waiting for its error; the worker that queued it has moved on.
            }
            CheckPumps();
        },
        Qt::QueuedConnection);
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
