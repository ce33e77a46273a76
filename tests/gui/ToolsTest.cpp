// The main window's tools through its keys and actions: the find bar, the zoom, the grid's tooltips
// and status, the scan report, Undo and what a save says it did.
#include "GuiTestMain.h"
#include "MainFormHarness.h"
#include "app/FindBar.h"
#include "app/IconToolTip.h"
#include "app/MainForm.h"
#include "dialogs/ScanReportDlg.h"
#include "imaging/IconImaging.h"
#include "lang/Multilingual.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

using namespace kw;
namespace fs = std::filesystem;

namespace {

using kw::test::BoxScope;
using kw::test::FreshStart;
using kw::test::ShownForm;
using kw::test::WaitForList;

// The list owns the new object. The seed picks the test picture, so icons added with different
// seeds can be told apart by more than their captions.
void Add(TMainForm& form, const char* caption, const char* owner, uint32_t seed) {
    form.IconList.Add(std::make_unique<TIconObject>(kw::test::PatternIcon(32, 32, seed), caption, owner));
}

// Six icons in caption order: alpha, beta, delta, gamma, omega, zeta; two from Shell32.dll.
void FillNamed(TMainForm& form) {
    // The tests count on the list's order, not the order of these calls: gamma is added before
    // delta, yet delta ends up at index 2 and gamma at 3. Changing a name or a source here shifts
    // the indices and match counts that the tests below spell out.
    Add(form, "alpha", "/usr/lib/Shell32.dll", 1);
    Add(form, "beta", "/opt/tools.exe", 2);
    Add(form, "gamma", "/usr/lib/shell32.dll", 3);
    Add(form, "delta", "/opt/tools.exe", 4);
    Add(form, "omega", "/srv/icons/Omega.ico", 5);
    Add(form, "zeta", "/srv/icons/z.ico", 6);
    // The update is called by hand, here and in the tests, before an action is triggered or a
    // status panel or an enabled state is read, so that these follow from the list as it now
    // stands.
    form.aclMainUpdate();
}

// Gives the zero-based list index of the current icon, or -1 when there is none, as after a search
// without a match.
int CurrentIndex(TMainForm& form) {
    return form.IconView->CurrentIndex();
}

// Copies the captions in list order, so that a snapshot taken before a command can be compared
// with the list afterwards. The comparison covers order as well as content.
std::vector<std::string> Captions(TMainForm& form) {
    std::vector<std::string> captions;
    for (int i = 0; i < form.IconList.Count(); ++i)
        captions.push_back(form.IconList.Items(i)->Caption());
    return captions;
}

} // namespace

// Each test builds its own window, so list, selection and undo state do not carry over. The
// message box answerer, the folder chooser and the loaded language are set outside the window and
// would reach later tests, which is why a test that sets a chooser or a language sets it again
// before it ends.
class ToolsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. Questions are answered Yes at once, since a
    // real message box would wait for a user, and the beeps are swallowed.
    void initTestCase() {
        SetMessageBoxAnswerer([](const TMessageBoxCall&) { return IDYES; });
        SetMessageBeeper([](unsigned) {});
    }

    void findBarMatchesCaptionsAndSourcesInAnyCase_data() {
        QTest::addColumn<QString>("text");
        // The list index that is current once the whole text is typed; the count column is the
        // bar's label at that moment.
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("count");
        // The text occurs in no caption, only in the sources of alpha (index 0, "Shell32.dll") and
        // gamma (index 3, "shell32.dll"). The search therefore lands on 0 as the first of two, and
        // neither spelling has the case that was typed.
        QTest::newRow("source in another case") << "SHELL32" << 0 << "1 of 2";
        QTest::newRow("caption") << "ta" << 1 << "1 of 3"; // beta, delta, zeta
        // Omega matches by its caption and by its source "Omega.ico", but counts as one icon,
        // hence "1 of 1".
        QTest::newRow("caption and source") << "omega" << 4 << "1 of 1";
        QTest::newRow("none") << "qqq" << -1 << "No matches";
    }
    void findBarMatchesCaptionsAndSourcesInAnyCase() {
        QFETCH(QString, text);
        QFETCH(int, first);
        QFETCH(QString, count);
        ShownForm shown;
        TMainForm& form = shown.form;
        FillNamed(form);
        QVERIFY(!form.FindBar->isVisible());
        QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(form.FindBar->isVisible());
        QVERIFY(form.FindBar->edtFind->hasFocus());
        // The keys arrive one by one and the search follows the text, so the current icon may move
        // on the way. For "omega", the "o" alone also matches the "/opt/tools.exe" of beta, and
        // only the later letters narrow it down to index 4.
        QTest::keyClicks(form.FindBar->edtFind, text);
        QCOMPARE(CurrentIndex(form), first);
        QCOMPARE(form.FindBar->lblFindCount->text(), count);
        QTest::keyClick(form.FindBar->edtFind, Qt::Key_Escape);
        QVERIFY(!form.FindBar->isVisible());
        // Closing the bar has to hand the focus back to the grid, or the arrow keys would no
        // longer move among the icons.
        QVERIFY(form.IconView->hasFocus());
    }

    void findNextAndPreviousGoRoundTheList() {
        ShownForm shown;
        TMainForm& form = shown.form;
        FillNamed(form);
        form.actFind->trigger();
        QTest::keyClicks(form.FindBar->edtFind, "ta"); // beta 1, delta 2, zeta 5
        // Typing has already made beta (1) current, so the first F3 goes on to delta (2). From
        // zeta (5) the third F3 wraps to beta, and the first Shift+F3 wraps from beta back to
        // zeta. Each step starts where the one before it ended, so the rows cannot be reordered.
        const struct {
            Qt::KeyboardModifiers Modifiers;
            int Index;
            const char* Count;
        } steps[] = {{Qt::NoModifier, 2, "2 of 3"},
                     {Qt::NoModifier, 5, "3 of 3"},
                     {Qt::NoModifier, 1, "1 of 3"},
                     {Qt::ShiftModifier, 5, "3 of 3"},
                     {Qt::ShiftModifier, 2, "2 of 3"}};
        for (const auto& step : steps) {
            QTest::keyClick(&form, Qt::Key_F3, step.Modifiers);
            QCOMPARE(CurrentIndex(form), step.Index);
            QCOMPARE(form.FindBar->lblFindCount->text(), QString(step.Count));
            // A find moves the selection instead of adding to it; otherwise a command after
            // several finds would act on all the icons passed.
            QCOMPARE(form.IconView->SelectedIconCount(), 1);
        }
        // Enter in the text finds the next one too, Shift+Enter the one before.
        QTest::keyClick(form.FindBar->edtFind, Qt::Key_Return);
        // The steps ended on delta (2), so Enter leads to zeta (5) and Shift+Enter back to delta.
        QCOMPARE(CurrentIndex(form), 5);
        QTest::keyClick(form.FindBar->edtFind, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(CurrentIndex(form), 2);
    }

    void findScrollsTheMatchIntoView() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::Fill(form, 600);
        // The 600 icons before it take indices 0 to 599 and this caption sorts after them, so the
        // match is at 600, far below the first rows. The word searched for is only in its source.
        Add(form, "zzlast", "/far/away.dll", 9999);
        form.aclMainUpdate();
        // The view must start at the top, or the scroll position checked below would prove nothing
        // about the search.
        QCOMPARE(form.IconView->TopRow(), 0);
        form.actFind->trigger();
        QTest::keyClicks(form.FindBar->edtFind, "away");
        QCOMPARE(CurrentIndex(form), 600);
        // The match's cell lies whole in view.
        QVERIFY(form.IconView->verticalScrollBar()->value() > 0);
        QVERIFY(form.IconView->viewport()->rect().contains(
            form.IconView->visualRect(form.IconView->currentIndex())));
    }

    void zoomStepsTheIconSizeAsTheOptionsSetIt() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::Fill(form, 3);
        // The sizes form a ladder of 16, 24, 32, 48, 64, 96, 128 and 256, and the window starts at
        // 32. The row repeated at 256 and the one at 16 show that a step past either end changes
        // nothing. The wheel rows change direction midway: 256 down to 128, a key to 96, then up
        // to 128 again. Each row depends on the size left by the one before.
        const struct {
            const char* How;
            int Side;
        } steps[] = {{"Ctrl++", 48},    {"Ctrl++", 64},  {"Ctrl++", 96},      {"Ctrl++", 128},
                     {"Ctrl++", 256},   {"Ctrl++", 256}, {"wheel down", 128}, {"Ctrl+-", 96},
                     {"wheel up", 128}, {"Ctrl+-", 96},  {"Ctrl+-", 64},      {"Ctrl+-", 48},
                     {"Ctrl+-", 32},    {"Ctrl+-", 24},  {"Ctrl+-", 16},      {"Ctrl+-", 16}};
        for (const auto& step : steps) {
            const QString how = step.How;
            if (how.startsWith("wheel")) {
                const QPoint at = form.IconView->viewport()->rect().center();
                // The event goes to the viewport, which is what gets the wheel in a scroll area.
                // An angle of 120 is one notch of a common mouse wheel, positive away from the
                // user, and Ctrl is what makes it a zoom and not a scroll.
                QWheelEvent wheel(at, form.IconView->viewport()->mapToGlobal(at), {},
                                  {0, how.endsWith("up") ? 120 : -120}, Qt::NoButton, Qt::ControlModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(form.IconView->viewport(), &wheel);
            } else {
                // The last character tells the keys apart, as both names contain a plus: "Ctrl++"
                // ends in one, "Ctrl+-" does not.
                QTest::keyClick(&form, how.endsWith('+') ? Qt::Key_Plus : Qt::Key_Minus, Qt::ControlModifier);
            }
            // The icons may still be in work when the key returns, so the sizes are read only
            // after the list has come to rest.
            WaitForList(form);
            form.aclMainUpdate();
            QCOMPARE(form.IconList.IconWidth(), step.Side);
            QCOMPARE(form.IconList.IconHeight(), step.Side);
            // The list's size alone would not show that the icons followed, so the first icon's
            // own width is checked too, then the stored setting and the status text.
            QCOMPARE(form.IconList.Items(0)->Icon().Width(), step.Side);
            QCOMPARE(form.Settings.CustomWidth, step.Side);
            QCOMPARE(form.StatusPanels[1]->text(), QString("Size: %1 x %1 ICO").arg(step.Side));
        }
    }

    void tooltipNamesTheIcon() {
        ShownForm shown;
        TMainForm& form = shown.form;
        FillNamed(form);
        const TIconObject& gamma = *form.IconList.Items(3);
        QCOMPARE(gamma.Caption(), std::string("gamma"));
        // Cell (3, 0) is the fourth column of the first row, which is index 3 as long as the
        // window is wide enough for four columns.
        const QPoint at = form.IconView->CellRect(3, 0).center();
        // The help event is sent directly, so the test needs neither a real pointer nor the usual
        // hover delay. Its first point is in the viewport's coordinates, the second in the
        // screen's.
        QHelpEvent help(QEvent::ToolTip, at, form.IconView->viewport()->mapToGlobal(at));
        QApplication::sendEvent(form.IconView->viewport(), &help);
        QVERIFY(QToolTip::isVisible());
        const QString tip = QToolTip::text();
        // The fingerprint is expected as eight hexadecimal digits padded with zeros, so 0x1a2b
        // would read 00001a2b. Only the presence of each line is checked, not their order.
        for (const QString& line :
             {QString("Name: gamma"), QString("Source: /usr/lib/shell32.dll"), QString("Size: 32 x 32"),
              QStringLiteral("%1 bit per pixel").arg(WrittenDepth(gamma.Icon())),
              QStringLiteral("Fingerprint: %1").arg(gamma.Fingerprint, 8, 16, QChar('0'))})
            QVERIFY2(tip.contains(line), qPrintable(tip));
        // The tooltip is a window of its own shared by the application and would otherwise stay up
        // after this check.
        QToolTip::hideText();

        // An icon with alpha is written at 32 bits, and its tooltip says so.
        TIcon alpha = gamma.Icon();
        // One half transparent pixel is enough: 128 is neither clear nor opaque, so a one-bit mask
        // cannot hold it and the icon needs the depth with an alpha channel.
        alpha.Color.SetPixel(0, 0, clWhite, 128);
        const QString alphaTip = IconToolTip(TIconObject(alpha, "soft", "/opt/soft.ico"));
        QVERIFY2(alphaTip.contains("32 bit per pixel"), qPrintable(alphaTip));

        // An icon of an archive's member names the archive and then the member.
        TIconObject member(alpha, "app0", "/home/me/Downloads/tools.zip");
        member.Member = "bin/app.exe";
        const QString memberTip = IconToolTip(member);
        QVERIFY2(
            memberTip.contains(QString::fromUtf8("Source: /home/me/Downloads/tools.zip \u25b8 bin/app.exe")),
            qPrintable(memberTip));
    }

    void theStatusBarNamesTheIconTheKeysMoveTo() {
        ShownForm shown;
        TMainForm& form = shown.form;
        FillNamed(form);
        form.IconView->setFocus();
        form.IconView->SelectCells({0, 0, 0, 0});
        // Two steps right from index 0 reach index 2, which is delta in caption order.
        QTest::keyClick(form.IconView, Qt::Key_Right);
        QTest::keyClick(form.IconView, Qt::Key_Right);
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("delta"));
    }

    void theScanReportNamesTheArchiveAndItsMember() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir dir;
        // The archive is copied into an empty folder so that the scan meets nothing else, and the
        // report must then hold exactly one line.
        fs::copy_file(kw::test::FixturePath("archive/encrypted.zip"), dir.Path() / "encrypted.zip");
        // Takes the place of the folder dialog: it fills in the path, and true means that a folder
        // was chosen.
        TBrowseFolder::SetChooser([&](TBrowseDialog&, QString& chosen) {
            chosen = QString::fromStdString(dir.Path().string());
            return true;
        });
        form.actScanFolder->trigger();
        WaitForList(form);
        form.aclMainUpdate();
        // The chooser holds a reference to this test's folder object, so it is taken out before
        // that object goes away.
        TBrowseFolder::SetChooser({});
        const std::string place = (dir.Path() / "encrypted.zip").string() + " \u25b8 bin/icons32.exe";
        bool shownReport = false;
        // Runs while the report is open. It has to click Close itself, as the click on the status
        // panel below comes back only when the dialog is done.
        form.Dialogs->ScanReportDlg->OnShown = [&](TScanReportDlg& dialog) {
            shownReport = true;
            QCOMPARE(dialog.lvwProblems->topLevelItemCount(), 1);
            QCOMPARE(dialog.lvwProblems->topLevelItem(0)->text(0), QString::fromStdString(place));
            QCOMPARE(dialog.lvwProblems->topLevelItem(0)->text(1), QString("encrypted"));
            dialog.btnClose->click();
        };
        QTest::mouseClick(form.StatusPanels[2], Qt::LeftButton);
        // The checks on the report sit in the callback. Without this flag the test would pass
        // unnoticed if the dialog never opened.
        QVERIFY(shownReport);
        // The member's icons were read all the same.
        QVERIFY(form.IconList.Count() > 0);
        QCOMPARE(form.IconList.Items(0)->Member, std::string("icons/multi.ico"));
    }

    void theScanReportListsTheFilesThatCouldNotBeRead() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir dir;
        const fs::path source = kw::test::FixturePath("extract/pe/icons32.exe");
        // Both files have the same content, so any difference in the result comes from the name
        // that the replaced extraction looks at.
        fs::copy_file(source, dir.Path() / "good.exe");
        fs::copy_file(source, dir.Path() / "big.exe");
        // The extraction says the one file reached its output limit.
        form.FilesScanner->ExtractAll = [](TByteSource& file, const std::string& path, int width,
                                           int height) {
            // The real extraction still runs and only its error is overwritten, so the file
            // delivers its icons and is reported as well.
            TFileIcons icons = ExtractAllIcons(file, width, height);
            if (path.ends_with("big.exe"))
                icons.Error = TExtractError::OutputLimit;
            return icons;
        };
        TBrowseFolder::SetChooser([&](TBrowseDialog&, QString& chosen) {
            chosen = QString::fromStdString(dir.Path().string());
            return true;
        });
        form.actScanFolder->trigger();
        WaitForList(form);
        form.aclMainUpdate();
        TBrowseFolder::SetChooser({});
        const std::string big = (dir.Path() / "big.exe").string();
        const std::string reason = ExtractErrorText(TExtractError::OutputLimit);
        // The whole list is compared, which also shows that good.exe left no entry.
        QCOMPARE(form.ScanProblems, (std::vector<TScanProblem>{KindProblem(TProblemKind::OutputLimit, big)}));
        QCOMPARE(form.StatusPanels[2]->text(), QString("1 file could not be read"));

        bool shownReport = false;
        form.Dialogs->ScanReportDlg->OnShown = [&](TScanReportDlg& dialog) {
            shownReport = true;
            QCOMPARE(dialog.lvwProblems->topLevelItemCount(), 1);
            QCOMPARE(dialog.lvwProblems->topLevelItem(0)->text(0), QString::fromStdString(big));
            QCOMPARE(dialog.lvwProblems->topLevelItem(0)->text(1), QString::fromStdString(reason));
            dialog.btnCopy->click();
            // The copied text has one line per problem, with a tab between the file and the reason
            // and a newline at the end.
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     QString::fromStdString(big + "\t" + reason + "\n"));
            dialog.btnClose->click();
        };
        QTest::mouseClick(form.StatusPanels[2], Qt::LeftButton);
        QVERIFY(shownReport);

        // A new scan starts a new report.
        form.FilesScanner->ExtractAll = [](TByteSource& file, const std::string&, int width, int height) {
            return ExtractAllIcons(file, width, height);
        };
        TBrowseFolder::SetChooser([&](TBrowseDialog&, QString& chosen) {
            chosen = QString::fromStdString(dir.Path().string());
            return true;
        });
        form.actScanFolder->trigger();
        WaitForList(form);
        TBrowseFolder::SetChooser({});
        QVERIFY(form.ScanProblems.empty());
        QCOMPARE(form.StatusPanels[2]->text(), QString());
        // Cleared so that the next click is judged alone: with no problems left, the same panel
        // must not open the report.
        shownReport = false;
        QTest::mouseClick(form.StatusPanels[2], Qt::LeftButton);
        QVERIFY(!shownReport);
    }

    void undoBringsBackWhatTheLastCommandTookOrRenamed_data() {
        QTest::addColumn<QString>("command");
        // How many icons the list holds after the command, and how many Undo says it brought back.
        // Two of six are selected, so deleting leaves 4 and restores 2, while clearing leaves 0
        // and restores 6. Renaming leaves all 6 and still restores 2.
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("restored");
        QTest::newRow("delete") << "delete" << 4 << 2;
        QTest::newRow("clear all") << "clear" << 0 << 6;
        QTest::newRow("rename") << "rename" << 6 << 2;
        QTest::newRow("save deleting") << "save" << 4 << 2;
    }
    void undoBringsBackWhatTheLastCommandTookOrRenamed() {
        QFETCH(QString, command);
        QFETCH(int, left);
        QFETCH(int, restored);
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir out;
        FillNamed(form);
        const std::vector<std::string> before = Captions(form);
        // Columns 1 to 2 of row 0, that is beta and delta.
        form.IconView->SelectCells({1, 0, 2, 0});
        form.aclMainUpdate();
        QVERIFY(!form.actUndo->isEnabled());
        if (command == "delete") {
            form.actDelete->trigger();
        } else if (command == "clear") {
            form.actClearAll->trigger();
        } else if (command == "rename") {
            form.InputBox = [](const QString&, const QString&, const QString&) { return QString("renamed"); };
            form.actRename->trigger();
        } else {
            // With this setting a save also takes the saved icons off the list, which is what
            // gives Undo something to bring back here.
            form.Settings.DeleteSaved = true;
            form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
                dialog.edtSaveTo->setText(QString::fromStdString(out.Path().string()));
                dialog.YesButton->click();
            };
            form.actSave->trigger();
        }
        WaitForList(form);
        QCOMPARE(form.IconList.Count(), left);
        // A rename keeps the count at 6, so only the captions can show that the command did
        // anything.
        QVERIFY(Captions(form) != before);
        form.aclMainUpdate();
        QVERIFY(form.actUndo->isEnabled());
        // The offscreen platform leaves the save dialog the active window once it has closed, so that
        // the window's keys do not reach it there.
        if (command == "save")
            form.actUndo->trigger();
        else
            QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
        // The icons must return to their old places too, as the snapshot is compared in order.
        QCOMPARE(Captions(form), before);
        QCOMPARE(form.StatusPanels[2]->toolTip(),
                 QString("Undone: %1 icons back as they were").arg(restored));
        form.aclMainUpdate();
        // The one command has been undone, so nothing is left to undo and the undo itself does not
        // count as a new step.
        QVERIFY(!form.actUndo->isEnabled());
    }

    void aSaveSaysHowManyFilesWentWhere() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir out;
        FillNamed(form);
        // The saved icons stay in the list this time, so the message is tested apart from any
        // removal.
        form.Settings.DeleteSaved = false;
        form.IconView->SelectCells({0, 0, 2, 0});
        const QString folder = QString::fromStdString(out.Path().string());
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            dialog.edtSaveTo->setText(folder);
            dialog.YesButton->click();
        };
        form.aclMainUpdate();
        form.actSave->trigger();
        WaitForList(form);
        QCOMPARE(form.StatusPanels[2]->toolTip(), "3 icons saved to " + folder);
    }
    // The scan report's reasons are made in the window's language from what the scan found, and made
    // again when the language changes.
    void theScanReportsReasonsSpeakTheLoadedLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("English") << QString("English")
                                 << QStringList{"damaged icons 0, 4", "Permission denied",
                                                "record 3: Invalid image"};
        QTest::newRow("Deutsch") << QString("Deutsch")
                                 << QStringList{"beschädigte Symbole 0, 4", "Keine Berechtigung",
                                                "Datensatz 3: Ungültiges Bild"};
        QTest::newRow("Russian") << QString("Russian")
                                 << QStringList{"повреждённые значки 0, 4", "Отказано в доступе",
                                                "запись 3: Недопустимое изображение"};
    }
    void theScanReportsReasonsSpeakTheLoadedLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, reasons);
        ShownForm shown;
        TMainForm& form = shown.form;
        // The three problems cover the ways a reason is put together: a text with a list of icon
        // numbers, a system error code, and a kind with a record number in front. Record 3 gives
        // the "record 3: " before "Invalid image".
        TProblem record = KindProblem(TProblemKind::InvalidImage, "/c/c.kw");
        record.Record = 3;
        form.ScanProblems = {DamagedIconsProblem("/a/a.dll", {0, 4}), FileProblem("/b/b.exe", EACCES),
                             record};
        // The language is loaded after the problems are stored, so the reasons can come out right
        // only if they are worded when the report is shown.
        LoadLanguage(language.toStdString());
        QStringList shownReasons;
        QString copied;
        form.Dialogs->ScanReportDlg->OnShown = [&](TScanReportDlg& dialog) {
            for (int i = 0; i < dialog.lvwProblems->topLevelItemCount(); ++i)
                shownReasons << dialog.lvwProblems->topLevelItem(i)->text(1);
            dialog.btnCopy->click();
            // Read before the dialog closes; the copied text must carry the same translated
            // reasons as the rows.
            copied = QGuiApplication::clipboard()->text();
            dialog.btnClose->click();
        };
        form.actScanReportExecute();
        QCOMPARE(shownReasons, reasons);
        QCOMPARE(copied,
                 "/a/a.dll\t" + reasons[0] + "\n/b/b.exe\t" + reasons[1] + "\n/c/c.kw\t" + reasons[2] + "\n");
        // The English report kwscan writes stays English.
        QCOMPARE(QString::fromStdString(ScanReportText(form.ScanProblems)),
                 QString("/a/a.dll\tdamaged icons 0, 4\n/b/b.exe\tPermission denied\n/c/c.kw\trecord 3: "
                         "Invalid image\n"));
        LoadLanguage("");
    }

    void theToolsSpeakTheLoadedLanguage() {
        ShownForm shown;
        TMainForm& form = shown.form;
        FillNamed(form);
        // The window and its dialogs exist by now with their first texts, so the checks below show
        // that loading a language relabels them in place. The report's texts are read without
        // opening it.
        LoadLanguage("Deutsch");
        TScanReportDlg& report = *form.Dialogs->ScanReportDlg;
        QCOMPARE(report.windowTitle(), QString("Suchbericht"));
        QCOMPARE(report.lvwProblems->headerItem()->text(1), QString("Grund"));
        QCOMPARE(report.btnCopy->text(), QString("&Kopieren"));
        QCOMPARE(form.FindBar->btnFindNext->toolTip(), QString("Weitersuchen (F3)"));
        form.actFind->trigger();
        QTest::keyClicks(form.FindBar->edtFind, "ta");
        // This label is composed at search time from a translated pattern and the two numbers,
        // unlike the fixed labels above.
        QCOMPARE(form.FindBar->lblFindCount->text(), QString("1 von 3"));
        LoadLanguage("");
    }
};

// The macro supplies the program's main, as nothing else here does. The include after it brings in
// the meta-object code that a Q_OBJECT class declared in a .cpp file needs, and it must follow the
// class.
KW_GUI_TEST_MAIN(ToolsTest)
#include "ToolsTest.moc"
