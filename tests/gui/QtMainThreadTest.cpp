/*
 * Checks how closures handed over by worker threads reach the GUI thread through the shared
 * QtMainThread. Synchronize makes its caller wait and carries an exception back to it, while Queue
 * returns at once and leaves the step for a later pump. A test body itself occupies the GUI
 * thread, so a worker's steps run only while it pumps, through WaitFor or PumpUntil. A worker that
 * synchronizes must therefore be joined after the pumping, or both threads would wait for each
 * other.
 */
#include "GuiTestMain.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace kw;

namespace {

// The fields need no lock: they are written on the worker or in steps it waits for, and the test
// reads them only after WaitFor.
class TStepper final : public TThread {
public:
    using TThread::TThread;
    std::thread::id StepThread;
    std::string Error;
    int Steps = 0;

protected:
    void Execute() override {
        for (int i = 0; i < 5; ++i)
            Synchronize([&] {
                StepThread = std::this_thread::get_id();
                ++Steps;
            });
        try {
            // The exception is thrown on the GUI thread and comes out of Synchronize on the
            // worker, where the catch can copy its text.
            Synchronize([] { throw std::runtime_error("from the step"); });
        } catch (const std::runtime_error& e) {
            Error = e.what();
        }
    }
};

} // namespace

class QtMainThreadTest : public QObject {
    Q_OBJECT

private slots:
    void stepsRunOnTheGuiThreadAndErrorsComeBack() {
        QtMainThread& main = kw::test::GuiMainThread();
        TStepper worker(main);
        bool ended = false;
        worker.OnTerminate = [&] { ended = true; };
        worker.Start();
        worker.WaitFor(); // pumps the worker's steps meanwhile
        QCOMPARE(worker.Steps, 5);
        QCOMPARE(worker.StepThread, std::this_thread::get_id());
        QCOMPARE(worker.Error, std::string("from the step"));
        // The test does not count on OnTerminate having run when WaitFor returns, so it goes on
        // processing events until the flag is set or the macro times out.
        QTRY_VERIFY(ended);
    }

    void onTheGuiThreadAStepRunsAtOnce() {
        QtMainThread& main = kw::test::GuiMainThread();
        QVERIFY(main.IsMainThread());
        bool ran = false;
        main.Synchronize([&] { ran = true; });
        QVERIFY(ran);
    }

    void queuedStepsRunLaterInOrder() {
        QtMainThread& main = kw::test::GuiMainThread();
        std::vector<int> order;
        std::thread worker([&] {
            QVERIFY(!main.IsMainThread());
            main.Queue([&] { order.push_back(1); });
            // A queued step has no waiting caller to receive its exception, so the error is
            // dropped, and the step behind it must still run.
            main.Queue([&] { throw std::runtime_error("dropped"); });
            main.Queue([&] { order.push_back(2); });
        });
        worker.join();
        // Joining before pumping works here because Queue does not wait. The GUI thread was
        // blocked in join, so none of the steps can have run yet.
        QVERIFY(order.empty());
        main.PumpUntil([&] { return order.size() == 2; });
        QCOMPARE(order, (std::vector<int>{1, 2}));
    }

    void queuedAndSynchronizedStepsKeepTheirOrder() {
        QtMainThread& main = kw::test::GuiMainThread();
        std::vector<int> order;
        std::thread worker([&] {
            for (int i = 0; i < 200; i += 2) {
                // Each round queues an even number and synchronizes the next odd one, so i = 4
                // gives 4 and 5. The list is 0 to 199 in order only if a synchronized step never
                // overtakes a queued one.
                main.Queue([&order, i] { order.push_back(i); });
                main.Synchronize([&order, i] { order.push_back(i + 1); });
            }
        });
        main.PumpUntil([&] { return order.size() == 200; });
        worker.join();
        for (int i = 0; i < 200; ++i)
            QCOMPARE(order[static_cast<size_t>(i)], i);
    }

    // A step that opens a loop of its own (a message box) lets the steps after it run from there.
    void aStepWithALoopOfItsOwnRunsTheNextSteps() {
        QtMainThread& main = kw::test::GuiMainThread();
        std::atomic<bool> firstRunning{false};
        bool secondRan = false;
        bool secondRanInsideFirst = false;
        std::thread first([&] {
            main.Synchronize([&] {
                firstRunning = true;
                // This pump runs inside a step, and secondRan can only become true if the nested
                // loop takes the second thread's step.
                main.PumpUntil([&] { return secondRan; });
                secondRanInsideFirst = secondRan;
            });
        });
        std::thread second([&] {
            // Waiting for the flag makes sure the second step is sent while the first one already
            // holds the GUI thread.
            while (!firstRunning)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            main.Synchronize([&] { secondRan = true; });
        });
        main.PumpUntil([&] { return secondRanInsideFirst; });
        first.join();
        second.join();
        QVERIFY(secondRanInsideFirst);
    }

    // Steps that come without a pause still leave the windows their turn.
    void aBurstOfStepsLeavesTheEventLoopItsTurn() {
        QtMainThread& main = kw::test::GuiMainThread();
        std::atomic<bool> fired{false};
        std::atomic<bool> done{false};
        std::atomic<int> ran{0};
        int queued = 0;
        std::thread worker([&] {
            // Set from inside the burst: it fires only when the steps give the loop back.
            main.Synchronize([&] { QTimer::singleShot(0, [&] { fired = true; }); });
            // A hundred thousand steps always waiting, so that the queue never runs dry.
            while (!fired && queued < 20000000) {
                // Holds the backlog at 100000 steps not yet run. If the timer never fires, the
                // bound on queued ends the loop, so that the final check can fail.
                if (queued - ran < 100000) {
                    main.Queue([&] { ++ran; });
                    ++queued;
                } else {
                    std::this_thread::yield();
                }
            }
            done = true;
        });
        main.PumpUntil([&] { return done.load(); });
        worker.join();
        // The steps still waiting refer to the local counter ran, so they must all run before this
        // function returns.
        main.PumpUntil([&] { return ran == queued; });
        QVERIFY(fired.load());
    }

    void pumpUntilSeesAFlagThatChangesWithoutAStep() {
        QtMainThread& main = kw::test::GuiMainThread();
        std::atomic<bool> flag{false};
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            flag = true;
        });
        // No step is sent here, so PumpUntil has to test its condition again without being woken
        // by one.
        main.PumpUntil([&] { return flag.load(); });
        worker.join();
        QVERIFY(flag.load());
    }
};

KW_GUI_TEST_MAIN(QtMainThreadTest)
#include "QtMainThreadTest.moc"
