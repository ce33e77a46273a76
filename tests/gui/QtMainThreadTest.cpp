#include "GuiTestMain.h"

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace kw;

namespace {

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
            main.Queue([&] { throw std::runtime_error("dropped"); });
            main.Queue([&] { order.push_back(2); });
        });
        worker.join();
        QVERIFY(order.empty());
        main.PumpUntil([&] { return order.size() == 2; });
        QCOMPARE(order, (std::vector<int>{1, 2}));
    }

    void pumpUntilSeesAFlagThatChangesWithoutAStep() {
        QtMainThread& main = kw::test::GuiMainThread();
        std::atomic<bool> flag{false};
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            flag = true;
        });
        main.PumpUntil([&] { return flag.load(); });
        worker.join();
        QVERIFY(flag.load());
    }
};

KW_GUI_TEST_MAIN(QtMainThreadTest)
#include "QtMainThreadTest.moc"
