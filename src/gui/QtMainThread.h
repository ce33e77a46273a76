// The core's main thread on Qt's event loop: a worker's step is posted to the GUI thread as a queued
// call, and the worker waits until it has run.
#pragma once

#include "platform/Thread.h"

#include <QObject>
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

private:
    struct Pump {
        const std::function<bool()>* Done;
        QEventLoop* Loop;
    };
    // Lets every waiting PumpUntil look at its condition again after a step ran.
    void CheckPumps();

    QObject* Context_;
    std::thread::id Owner_;
    std::vector<Pump> Pumps_;
};

} // namespace kw
