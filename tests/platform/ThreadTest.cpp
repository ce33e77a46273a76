/*
 * Checks the worker threads and the hand-over of steps to the main thread. Synchronize passes a
 * step from the worker and waits for it, so a test has to pump the main thread with PumpUntil or
 * ProcessPending for the worker to get on. OnTerminate is set before Start and runs on the main
 * thread after the worker's run has ended.
 */
#include "platform/Thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace kw {
namespace {

class LambdaThread : public TThread {
public:
    LambdaThread(MainThread& main, std::function<void(LambdaThread&)> body)
        : TThread(main), Body_(std::move(body)) {}
    // The wait has to happen in this destructor: Body_ is destroyed before the base class is, and
    // a thread still running would call a function that is gone.
    ~LambdaThread() override { TerminateAndWait(); }
    using TThread::Synchronize;

protected:
    void Execute() override { Body_(*this); }

private:
    std::function<void(LambdaThread&)> Body_;
};

TEST(Thread, StepsRunOnTheMainThreadAndErrorsComeBack) {
    PumpedMainThread main;
    const auto mainId = std::this_thread::get_id();
    int steps = 0;
    bool rethrown = false;
    bool endedOnMain = false;
    bool ended = false;
    LambdaThread worker(main, [&](LambdaThread& self) {
        for (int i = 0; i < 3; ++i)
            self.Synchronize([&] {
                EXPECT_EQ(std::this_thread::get_id(), mainId);
                ++steps;
            });
        try {
            self.Synchronize([] { throw std::runtime_error("step failed"); });
        } catch (const std::runtime_error& e) {
            rethrown = std::string(e.what()) == "step failed";
        }
        // Leaves Execute uncaught on purpose: the thread must still end properly and run
        // OnTerminate, or PumpUntil below would never return.
        throw std::logic_error("the run's own error is caught");
    });
    worker.OnTerminate = [&] {
        endedOnMain = std::this_thread::get_id() == mainId;
        ended = true;
    };
    worker.Start();
    main.PumpUntil([&] { return ended; });
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(rethrown);
    EXPECT_TRUE(endedOnMain);
    EXPECT_TRUE(worker.Finished());
}

TEST(Thread, TerminateFlagAndReleaseFromTheEndHandler) {
    PumpedMainThread main;
    // Atomic because the worker counts while the main thread reads it in PumpUntil.
    std::atomic<int> loops{0};
    auto worker = std::make_unique<LambdaThread>(main, [&](LambdaThread& self) {
        while (!self.Terminated()) {
            self.Synchronize([] {});
            ++loops;
        }
    });
    bool released = false;
    bool otherStepRan = false;
    bool otherStepRanInsideTheRelease = false;
    worker->OnTerminate = [&] {
        // Another thread's step waits behind the end handler; letting go of the ended thread runs it not.
        main.Queue([&] { otherStepRan = true; });
        // The handler goes on using its captures after the thread object is gone, so the callable
        // must stay alive until it returns, even though the thread it was set on does not.
        worker.reset(); // the owner lets go of the thread inside its end handler
        otherStepRanInsideTheRelease = otherStepRan;
        released = true;
    };
    worker->Start();
    main.PumpUntil([&] { return loops.load() > 5; });
    worker->Terminate();
    main.PumpUntil([&] { return released; });
    EXPECT_EQ(worker, nullptr);
    EXPECT_FALSE(otherStepRanInsideTheRelease) << "the owner was re-entered while it let go of the thread";
    main.ProcessPending();
    EXPECT_TRUE(otherStepRan);
}

TEST(Thread, DestroyingARunningThreadWaitsWithoutDeadlock) {
    PumpedMainThread main;
    bool handlerRan = false;
    {
        LambdaThread worker(main, [&](LambdaThread& self) {
            while (!self.Terminated())
                self.Synchronize([] {});
        });
        worker.OnTerminate = [&] { handlerRan = true; };
        worker.Start();
        // Nobody pumps during this pause, so the worker comes to wait inside Synchronize. The
        // destructor then waits for the worker on the very thread the worker is waiting for, and
        // has to release it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Gives an end handler that might still be queued the chance to run, so that the check below
    // means something.
    main.ProcessPending();
    EXPECT_FALSE(handlerRan) << "a destroyed thread's end handler never runs";
}

TEST(Thread, SynchronizeOnTheMainThreadRunsAtOnce) {
    PumpedMainThread main;
    int ran = 0;
    // Nothing pumps here: queued and waited for, the step would block the thread that has to run
    // it.
    main.Synchronize([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_THROW(main.Synchronize([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(Thread, PrioritiesMapToNiceValues) {
    // A higher nice value means a lower priority: 19 is the lowest there is, and values below 0
    // come before normal processes.
    EXPECT_EQ(NiceValue(TThreadPriority::tpIdle), 19);
    EXPECT_EQ(NiceValue(TThreadPriority::tpNormal), 0);
    EXPECT_LT(NiceValue(TThreadPriority::tpTimeCritical), 0);
}

} // namespace
} // namespace kw
