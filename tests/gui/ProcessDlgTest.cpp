/*
 * Checks the progress window that TProcessDlg shows, through a real modal showing in each test
 * that needs one. Execute blocks until the showing ends, so a test puts its checks and clicks in
 * OnShown, which runs while the window is up, and has it end the showing with Finish or by closing
 * the form. What must be judged afterwards is copied into locals of the test, since
 * ProgressWindow() is null once Execute has returned. One test drives the dialog from a worker
 * thread instead, whose steps reach it through Synchronize while the modal loop runs.
 */
#include "dialogs/ProcessDlg.h"

#include "GuiTestMain.h"
#include "lang/Multilingual.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

using namespace kw;

namespace {

// A worker that reports ten steps into the dialog and then closes it, all through Synchronize.
class TReportingWorker final : public TThread {
public:
    TReportingWorker(MainThread& main, TProcessDlg& dialog) : TThread(main), Dialog(dialog) {}
    TProcessDlg& Dialog;
    // Both results are written inside Synchronize closures and read by the test only after
    // WaitFor.
    QString ActionAtFinish;
    int StepsRun = 0;

protected:
    // The closures capture the loop variable and the worker by reference, which relies on
    // Synchronize not returning before the closure has run. Progress goes 0, 10, ... 90, so the
    // last text set is "action 9".
    void Execute() override {
        for (int i = 0; i < 10; ++i)
            Synchronize([&] {
                Dialog.UpdateProgress(QStringLiteral("action %1").arg(i), QStringLiteral("file%1").arg(i),
                                      i * 10);
                ++StepsRun;
            });
        // The label has to be read before Finish, because the window it belongs to goes away with
        // the showing.
        Synchronize([&] {
            ActionAtFinish = Dialog.ProgressWindow()->Action->text();
            Dialog.Finish();
        });
    }
};

} // namespace

class ProcessDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test matches a value's type against its column, so a single flag is cast to unsigned to
    // fit the "items" column.
    void visibleItems_data() {
        QTest::addColumn<unsigned>("items");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<bool>("stop");
        QTest::newRow("scan: Stop only") << unsigned(viCancelBtn) << false << true;
        QTest::newRow("list operation: bar only") << unsigned(viProgressBar) << true << false;
        QTest::newRow("collection: both") << (viProgressBar | viCancelBtn) << true << true;
    }
    void visibleItems() {
        QFETCH(unsigned, items);
        QFETCH(bool, bar);
        QFETCH(bool, stop);
        TProcessDlg dialog;
        dialog.VisibleItems = items;
        // Proves that OnShown ran at all; without it the test would pass with none of the checks
        // inside the callback made.
        bool shown = false;
        dialog.OnShown = [&](TProgressForm& form) {
            shown = true;
            QCOMPARE(form.windowTitle(), QString("Working ..."));
            QCOMPARE(form.Action->text(), QString("Scanning for icons : "));
            QCOMPARE(form.Current->text(), QString());
            QCOMPARE(form.ProgressBar->isVisible(), bar);
            QCOMPARE(form.CButton->isVisible(), stop);
            QCOMPARE(form.CButton->text(), QString("&Stop"));
            QCOMPARE(form.Label1->text(), QString("Minimize"));
            QVERIFY(form.MButton->isVisible());
            QVERIFY(form.isModal());
            QCOMPARE(form.size(), QSize(323, 106));
            dialog.Finish(); // before any UpdateProgress
        };
        dialog.Execute("Scanning for icons : ", 0);
        QVERIFY(shown);
        QVERIFY(dialog.ProgressWindow() == nullptr);
    }

    void workerStepsRunInsideTheModalLoop() {
        TProcessDlg dialog;
        TReportingWorker worker(kw::test::GuiMainThread(), dialog);
        // Starting the worker from OnShown ensures that the window exists before the first step
        // asks for it.
        dialog.OnShown = [&](TProgressForm&) { worker.Start(); };
        dialog.Execute("Working", 100);
        // Execute returns as soon as the showing ends, when the worker may still be on its way out
        // of its last Synchronize, so the thread is joined before its fields are read.
        worker.WaitFor();
        QCOMPARE(worker.StepsRun, 10);
        QCOMPARE(worker.ActionAtFinish, QString("action 9"));
        // Ten frames: 0..5, then 0..3; the next showing goes on from 4.
        QCOMPARE(dialog.FrameIndex(), 4);
        QVERIFY(dialog.ProgressWindow() == nullptr);
    }

    // FrameIndex belongs to the dialog and not to one showing. Seven updates draw frames 0 to 5
    // and then 0 again, so the first update of the second showing draws frame 1.
    void framesWrapAndGoOnAcrossShowings() {
        TProcessDlg dialog;
        std::vector<int> frames;
        dialog.OnShown = [&](TProgressForm& form) {
            for (int i = 0; i < 7; ++i) {
                dialog.UpdateProgress("a", "c", i);
                frames.push_back(form.ShownFrame());
            }
            QCOMPARE(form.Current->text(), QString("c"));
            QCOMPARE(form.ProgressBar->value(), 6);
            dialog.Finish();
        };
        dialog.Execute("x", 10);
        QCOMPARE(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
        int first = -1;
        dialog.OnShown = [&](TProgressForm& form) {
            dialog.UpdateProgress("a", "c", 0);
            first = form.ShownFrame();
            dialog.Finish();
        };
        dialog.Execute("x", 10);
        QCOMPARE(first, 1);
    }

    void stopCallsOnCancelAndLeavesTheWindowOpen() {
        TProcessDlg dialog;
        int cancels = 0;
        dialog.OnCancel = [&] { ++cancels; };
        dialog.OnShown = [&](TProgressForm& form) {
            // Stop only reports through OnCancel; ending the showing is left to the owner of the
            // dialog, here by the Finish below.
            form.CButton->click();
            QCOMPARE(cancels, 1);
            QVERIFY(form.isVisible());
            // A second Execute while shown does nothing.
            dialog.Execute("again", 0);
            QCOMPARE(dialog.ProgressWindow(), &form);
            dialog.Finish();
        };
        dialog.Execute("x", 0);
        QCOMPARE(cancels, 1);
    }

    void closeBoxEndsTheShowingWithoutCancel() {
        TProcessDlg dialog;
        int cancels = 0;
        dialog.OnCancel = [&] { ++cancels; };
        // No Finish is called here: closing the form must by itself make Execute return, and it
        // must not count as a press of Stop.
        dialog.OnShown = [&](TProgressForm& form) { form.close(); };
        dialog.Execute("x", 0);
        QCOMPARE(cancels, 0);
        QVERIFY(dialog.ProgressWindow() == nullptr);
    }

    // Showings back to back (the paths of the command line, one scan after the other) leave the window
    // they were over active, so that its keys work again.
    void theWindowItWasOverIsActiveAgain() {
        QWidget owner;
        owner.show();
        owner.activateWindow();
        // The owner has to be really active before the first showing, or there would be no active
        // window to go back to.
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        TProcessDlg dialog(&owner);
        dialog.OnShown = [&](TProgressForm&) { dialog.Finish(); };
        dialog.Execute("first", 0);
        dialog.Execute("second", 0);
        // Activation arrives through the event loop, so the check is retried and not made once.
        QTRY_COMPARE(QApplication::activeWindow(), &owner);
    }

    void withoutAWindowUpdateAndFinishDoNothing() {
        TProcessDlg dialog;
        dialog.UpdateProgress("a", "b", 1);
        dialog.Finish();
        // An update without a window must not use up a frame either, so the next showing would
        // still begin at 0.
        QCOMPARE(dialog.FrameIndex(), 0);
    }

    void aLanguageLoadedWhileShownTranslatesTheWindow() {
        SetLanguageFolders({KESTROW_LANG_DIR});
        TProcessDlg dialog;
        QStringList texts;
        dialog.OnShown = [&](TProgressForm& window) {
            LoadLanguage("Deutsch");
            // The texts are copied here because the window is gone by the time they are compared.
            texts << window.windowTitle() << window.CButton->text() << window.Label1->text();
            dialog.Finish();
        };
        dialog.Execute("Scanning", 0);
        // The language is global state. It is reset before the comparison because a failing
        // QCOMPARE returns at once and would leave German loaded for the tests that follow.
        ResetLanguageState();
        QCOMPARE(texts, (QStringList{"Bitte warten ...", "&Stopp", "Minimieren"}));
    }

    void sixFramesOfTheirOwn() {
        const auto& frames = TProgressForm::Frames();
        for (size_t i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].size(), QSize(32, 32));
            // Each frame is compared with the one drawn after it, the last with the first, so
            // every step of the animation changes the picture.
            QVERIFY(frames[i].toImage() != frames[(i + 1) % frames.size()].toImage());
        }
    }
};

// The Q_OBJECT class is declared in a .cpp file, so the .moc include below is needed to bring in
// its meta-object code.
KW_GUI_TEST_MAIN(ProcessDlgTest)
#include "ProcessDlgTest.moc"
