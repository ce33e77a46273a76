// A session as a new user takes it, through the real main window and its actions: a scan of a folder
// of programs, a rename, a save as files and as a collection, a reload, a find, a tooltip, a zoom, the
// scan report, a capture, the options changed and the language switched. With KESTROW_SESSION_SHOTS
// set to a folder, pictures of the steps go there.
#include "GuiTestMain.h"
#include "app/FindBar.h"
#include "app/MainForm.h"
#include "capture/CaptureForm.h"
#include "controls/LanguageControl.h"
#include "controls/RadioGroup.h"
#include "gui/MessageBox.h"
#include "lang/Multilingual.h"
#include "platform/AppFolders.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <filesystem>

using namespace kw;
namespace fs = std::filesystem;

namespace {

void Shot(QWidget& widget, const char* name) {
    const QString folder = qEnvironmentVariable("KESTROW_SESSION_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(150);
    widget.grab().save(folder + "/" + name + ".png");
}

// The whole screen, where the platform has one to grab (Xvfb), for windows over windows.
void ScreenShot(const char* name) {
    const QString folder = qEnvironmentVariable("KESTROW_SESSION_SHOTS");
    if (folder.isEmpty() || QGuiApplication::platformName() != "xcb")
        return;
    QTest::qWait(150);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

int Files(const fs::path& folder, const char* extension) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        n += entry.path().extension() == extension ? 1 : 0;
    return n;
}

void Idle(TMainForm& form) {
    kw::test::GuiMainThread().PumpUntil(
        [&] { return !form.IconList.OperationRunning() && !form.IconList.Updating(); });
    form.aclMainUpdate();
    QTest::qWait(50);
}

} // namespace

class SessionTest : public QObject {
    Q_OBJECT

private slots:
    void aNewUsersSession() {
        SetLanguageFolders({KESTROW_LANG_DIR});
        SetMessageBeeper([](unsigned) {});
        std::vector<TMessageBoxCall> questions;
        SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
            questions.push_back(call);
            return IDYES;
        });
        kw::test::TempDir work;
        TMainForm form;
        form.resize(720, 460);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Shot(form, "01-start");

        // Scan a folder of programs.
        const QString fixtures = QString::fromStdString(kw::test::FixturePath("extract"));
        TBrowseFolder::SetChooser([fixtures](TBrowseDialog&, QString& chosen) {
            chosen = fixtures;
            return true;
        });
        // One file of them as the extraction reports a file too large to read whole, for the report.
        form.FilesScanner->ExtractAll = [](TByteSource& file, const std::string& path, int width,
                                           int height) {
            TFileIcons icons = ExtractAllIcons(file, width, height);
            if (path.ends_with("/icons32.exe"))
                icons.Error = TExtractError::OutputLimit;
            return icons;
        };
        form.actScanFolder->trigger();
        Idle(form);
        const int found = form.IconList.Count();
        // The forced limit and the two fixtures built with a damaged group and a damaged image.
        QCOMPARE(form.ScanProblems.size(), size_t(3));
        QCOMPARE(form.StatusPanels[2]->text(), QString("3 files could not be read"));
        QVERIFY(found > 10);
        QVERIFY(form.windowTitle().contains("extract"));
        form.IconView->SelectCells({0, 0, 3, 1});
        Idle(form);
        Shot(form, "02-scanned");

        // Rename the first icon.
        form.IconView->SelectCells({0, 0, 0, 0});
        form.InputBox = [](const QString&, const QString&, const QString&) { return QString("myicon"); };
        form.aclMainUpdate();
        form.actRename->trigger();
        Idle(form);
        bool renamed = false;
        for (int i = 0; i < form.IconList.Count(); ++i)
            renamed = renamed || form.IconList.Items(i)->Caption() == "myicon";
        QVERIFY(renamed);

        // Save four as separate files (and, as "Delete Saved" is on, they leave the list).
        const fs::path files = work.Path() / "Icons";
        form.IconView->SelectCells({0, 0, 3, 0});
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            dialog.edtSaveTo->setText(QString::fromStdString(files.string()));
            Shot(dialog, "03-save-dialog");
            dialog.YesButton->click();
        };
        form.aclMainUpdate();
        form.actSave->trigger();
        Idle(form);
        QCOMPARE(Files(files, ".ico"), 4);
        QCOMPARE(form.IconList.Count(), found - 4);

        // Save the rest as a collection.
        const fs::path collection = work.Path() / "mine.kw";
        form.actSelectAll->trigger();
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            dialog.rgpMethod->SetItemIndex(TSaveToForm::smIconCollection);
            dialog.edtSaveTo->setText(QString::fromStdString(collection.string()));
            dialog.YesButton->click();
        };
        form.aclMainUpdate();
        form.actSave->trigger();
        Idle(form);
        QVERIFY(fs::exists(collection));
        QCOMPARE(form.IconList.Count(), 0);
        Shot(form, "04-saved");

        // Reload it.
        form.OpenDlgExecute = [&](const QString&, const QString&) {
            return QString::fromStdString(collection.string());
        };
        form.actLoadCollection->trigger();
        Idle(form);
        QCOMPARE(form.IconList.Count(), found - 4);
        Shot(form, "05-reloaded");

        // Find icons by a part of their source's name, which the collection kept: the programs'.
        form.actFind->trigger();
        form.FindBar->edtFind->setText(".EXE");
        QVERIFY(form.FindBar->lblFindCount->text().contains(" of "));
        Idle(form);
        Shot(form, "05a-find");
        form.FindBar->Close();

        // A tooltip over an icon.
        const QPoint cell = form.IconView->CellRect(2, 0).center();
        QHelpEvent help(QEvent::ToolTip, cell, form.IconView->viewport()->mapToGlobal(cell));
        QApplication::sendEvent(form.IconView->viewport(), &help);
        QVERIFY(QToolTip::isVisible());
        ScreenShot("05b-tooltip");
        QToolTip::hideText();

        // Zoomed in twice, and back.
        form.actZoomIn->trigger();
        Idle(form);
        form.actZoomIn->trigger();
        Idle(form);
        QCOMPARE(form.IconList.IconWidth(), 64);
        Shot(form, "05c-zoomed");
        form.actZoomOut->trigger();
        Idle(form);
        form.actZoomOut->trigger();
        Idle(form);
        QCOMPARE(form.IconList.IconWidth(), 32);

        // The scan's report of the files it could not read whole.
        // (The saves have since taken status panel 2, which opened it after the scan.)
        bool reported = false;
        form.Dialogs->ScanReportDlg->OnShown = [&](TScanReportDlg& dialog) {
            reported = dialog.lvwProblems->topLevelItemCount() == 3;
            Shot(dialog, "05d-scan-report");
            dialog.btnClose->click();
        };
        form.aclMainUpdate();
        form.actScanReport->trigger();
        QVERIFY(reported);

        // Capture from the screen where it can be grabbed, else from a known picture.
        if (QGuiApplication::platformName() != "xcb")
            TCaptureForm::SetSnapshotSource([] {
                QImage screen(1024, 768, QImage::Format_RGB32);
                screen.fill(qRgb(0, 120, 200));
                return screen;
            });
        QTimer::singleShot(0, [&] {
            TCaptureForm* lens = form.ScreenCapture1.Lens();
            QVERIFY(lens != nullptr);
            QVERIFY(QTest::qWaitForWindowExposed(lens));
            // Over the icons, so that the picture shows what it magnifies: at its own place it may lie
            // over a bare (black) root window and show black.
            lens->move(form.IconView->mapToGlobal(QPoint(8, 8)));
            ScreenShot("06-lens");
            QTest::mouseDClick(lens, Qt::LeftButton, {}, QPoint(10, 10));
            lens->reject();
        });
        form.actCapture->trigger();
        TCaptureForm::SetSnapshotSource({});
        Idle(form);
        bool captured = false;
        for (int i = 0; i < form.IconList.Count(); ++i)
            captured = captured || form.IconList.Items(i)->Caption() == "Captured0";
        QVERIFY(captured);

        // Options: a larger icon size, and the language switched to Deutsch.
        form.Dialogs->ConfigForm->OnShown = [&](TConfigForm& dialog) {
            dialog.WidthEdit->setValue(48);
            dialog.HeightEdit->setValue(48);
            Shot(dialog, "07-options");
            dialog.LanguageControl->setCurrentIndex(dialog.LanguageControl->findText("Deutsch"));
            dialog.LanguageControl->Change();
            Shot(dialog, "08-options-deutsch");
            dialog.OkButton->click();
        };
        form.actOptions->trigger();
        Idle(form);
        QCOMPARE(form.IconView->IconWidth(), 48);
        QCOMPARE(form.Settings.Language, std::string("Deutsch"));
        QVERIFY(form.actOptions->text() != QString("&Options"));
        form.IconView->SelectCells({1, 0, 1, 0});
        Idle(form);
        Shot(form, "09-deutsch-48");

        // Properties and about, in the new language.
        form.Dialogs->fmProp->OnShown = [](TfmProp& dialog) {
            Shot(dialog, "10-properties");
            dialog.btnClose->click();
        };
        form.PropertiesIndex = -1;
        form.actProperties->trigger();
        form.Dialogs->AboutBox->OnShown = [](TAboutBox& box) {
            Shot(box, "11-about");
            box.OKButton->click();
        };
        form.actAbout->trigger();
        // The only questions were the clear question before the load and the folder to create.
        for (const TMessageBoxCall& call : questions)
            QVERIFY2(call.Caption != "Error", qPrintable(call.Text));
        LoadLanguage("");
    }
};

KW_GUI_TEST_MAIN(SessionTest)
#include "SessionTest.moc"
