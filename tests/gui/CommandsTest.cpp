// The main window's commands through the dialogs, the loader, the lens and the shortcuts, as the
// program runs them: each test makes the real window and answers every modal window it opens.
#include "GuiTestMain.h"
#include "MainFormHarness.h"
#include "app/MainForm.h"
#include "capture/CaptureForm.h"
#include "controls/RadioGroup.h"
#include "core/Settings.h"
#include "core/VersionInfo.h"
#include "extraction/IconExtract.h"
#include "files/Collection.h"
#include "gui/MessageBox.h"
#include "lang/Multilingual.h"
#include "platform/AppFolders.h"
#include "shell/ShortCut.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

using namespace kw;
using kw::test::PatternIcon;
namespace fs = std::filesystem;

namespace {

using kw::test::BoxScope;
using kw::test::Fill;
using kw::test::FreshStart;
using kw::test::ShownForm;
using kw::test::WaitForList;

// Counts the entries directly inside the folder, not those in folders below it. The extension is
// compared with its dot and by case, so ".bmp" does not count "A.BMP". A missing folder makes the
// iterator throw, which fails the test.
int FilesWithExtension(const fs::path& folder, const char* extension) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.path().extension() == extension ? 1 : 0;
    return files;
}

// Runs a command as the user does: the actions' update has run since the last change.
void Trigger(TMainForm& form, QAction* action) {
    // A disabled action ignores trigger(), so the enabled states have to be brought up to date
    // with the list and the selection first; otherwise the command would do nothing and the test
    // would wait for a result that does not come.
    form.aclMainUpdate();
    action->trigger();
}

// A collection of count icons of the given side, written by the core's collection writer.
void WriteCollection(const std::string& file, int count, int side) {
    // The count is given when the collection is begun, so the loop has to append just that many
    // records. Closing the stream here completes the file before a test loads or cuts it.
    auto stream = BeginCollection(file, count);
    for (int i = 0; i < count; ++i)
        AppendCollectionRecord(*stream, PatternIcon(side, side, static_cast<uint32_t>(100 + i)));
    stream->Close();
}

// A screen with a red 32-pixel square at (334, 226) whose middle 16 pixels are green: the square the
// lens samples first for a 32-pixel capture at three times.
QImage KnownScreen() {
    QImage screen(1024, 768, QImage::Format_RGB32);
    screen.fill(qRgb(10, 20, 30));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // From 8 up to but not including 24, which is 16 pixels each way: (8, 8) and (23, 23)
            // are green, (7, 8) and (24, 23) are red. captureOfAKnownSquare() repeats this
            // condition for what it expects, so both have to change together.
            const bool centre = x >= 8 && x < 24 && y >= 8 && y < 24;
            screen.setPixel(334 + x, 226 + y, centre ? qRgb(0, 200, 0) : qRgb(220, 0, 0));
        }
    return screen;
}

// Where the options dialog's shortcut component puts its link in a place.
fs::path LinkOf(TPlace place) {
    // Asks a component of its own for the name, so title and path have to match those the program
    // uses. Asking makes no link: firstStartPlacesBothDefaultLinks() calls this and then checks
    // that none exists. RemoveLinks() allows for an empty answer.
    TShortCut sct;
    LayOutMainShortCut(sct);
    const std::string exe = QCoreApplication::applicationFilePath().toStdString();
    sct.Configure(ProductTitle(), exe, exe);
    return sct.LinkName(place);
}

// Every file below a folder.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
    // Errors go to ec, so a missing folder gives an empty list, and a folder that cannot be read
    // ends the walk with what was found so far. Folders themselves are left out, and the order of
    // the result is not defined.
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            files.push_back(it->path());
    return files;
}

void RemoveLinks() {
    std::error_code ignored;
    for (const TPlace place : AllPlaces)
        if (const fs::path link = LinkOf(place); !link.empty())
            fs::remove(link, ignored);
}

// A window shown at a size where the grid has columns.

} // namespace

// A right click on the grid as the desktop brings it: the press and release, then the context menu's
// request, whose menu is closed again.
void RightClick(TMainForm& form, QPoint at) {
    // A click simulated by QTest brings no context menu request, so the request is sent by hand.
    // sendEvent() returns once the event is handled, and what the request set, such as
    // PropertiesIndex and the enabled state of mitProperties, remains after the menu is closed.
    QTest::mouseClick(form.IconView->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, form.IconView->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.IconView->viewport(), &menu);
    form.mnuIconList->close();
}

// The handlers that answer the dialogs are set before the command is triggered, because a modal
// dialog keeps trigger() from returning until its handler has closed it. Work that goes on after
// the dialog is awaited with WaitForList() before the list is looked at.
class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Stands for the whole run: a box opened outside a BoxScope is answered with OK at once,
        // since a real modal box would hold up the test without end.
        SetMessageBoxAnswerer([](const TMessageBoxCall&) { return IDOK; });
        SetMessageBeeper([](unsigned) {});
        FreshStart();
    }

    void saveAsSeparateFilesThroughTheSaveDialog() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir out;
        const fs::path target = out.Path() / "made" / "here";
        Fill(form, 3);
        form.Settings.DeleteSaved = true;
        form.actSelectAllExecute();
        BoxScope box(IDYES); // "Directory ... does not exist. Create?"
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            // Index 1 is the format whose files end in .bmp, as the count below shows. The fields
            // are filled before the click, which ends the dialog with the values it then holds.
            dialog.rgpFormat->SetItemIndex(1);
            dialog.edtSaveTo->setText(QString::fromStdString(target.string()));
            dialog.YesButton->click();
        };
        Trigger(form, form.actSave);
        WaitForList(form);
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(FilesWithExtension(target, ".bmp"), 3);
        QCOMPARE(form.Settings.SaveFormat, 1);
        QCOMPARE(form.Settings.OutputDirectory, target.string());
        QCOMPARE(form.IconList.Count(), 0); // deleted once saved
        QCOMPARE(form.btnExport->defaultAction(), form.actSave);
    }

    void saveCancelledSavesNothing() {
        ShownForm shown;
        TMainForm& form = shown.form;
        Fill(form, 2);
        form.actSelectAllExecute();
        const TConfigRec before = form.Settings;
        form.Dialogs->SaveToForm->OnShown = [](TSaveToForm& dialog) { dialog.CancelButton->click(); };
        Trigger(form, form.actSave);
        // Asked straight after the command with no wait: a cancelled dialog must not even start an
        // operation.
        QVERIFY(!form.IconList.OperationRunning());
        QCOMPARE(form.IconList.Count(), 2);
        QCOMPARE(form.Settings.OutputDirectory, before.OutputDirectory);
    }

    void saveAsACollectionThroughTheSaveDialogAndAFailureShownAfterwards() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir out;
        Fill(form, 4);
        form.Settings.DeleteSaved = false;
        // The rectangle is left, top, right, bottom with both ends included: columns 0 to 2 of row
        // 0, so three of the four icons.
        form.IconView->SelectCells({0, 0, 2, 0});
        const std::string file = (out.Path() / "three.kw").string();
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            dialog.rgpMethod->SetItemIndex(TSaveToForm::smIconCollection);
            dialog.edtSaveTo->setText(QString::fromStdString(file));
            dialog.YesButton->click();
        };
        BoxScope box(IDYES);
        Trigger(form, form.actSave);
        WaitForList(form);
        QCOMPARE(form.IconList.Count(), 4); // kept: "Delete Saved" is off
        const auto bytes = kw::test::ReadFileBytes(file);
        QVERIFY(bytes.size() > 132);
        QCOMPARE(std::string(bytes.begin(), bytes.begin() + 13), std::string("KW Collection"));
        // A box about a failure may come up only after the operation has ended, so the event loop
        // gets 20 milliseconds before the test concludes that none came.
        QTest::qWait(20);
        QVERIFY(box.Calls.empty());

        // A file that cannot be written is told once the operation has ended, in an error box.
        fs::create_directory(out.Path() / "icon0001.ico");
        // The folder just made holds the name the first icon would be saved under, so no file can
        // be created there, whatever rights the test runs with.
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            dialog.rgpMethod->SetItemIndex(TSaveToForm::smSeparateFiles);
            dialog.edtSaveTo->setText(QString::fromStdString(out.Path().string()));
            dialog.YesButton->click();
        };
        form.IconView->SelectCells({0, 0, 0, 0});
        Trigger(form, form.actSave);
        WaitForList(form);
        QTRY_COMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(box.Calls[0].Caption, QString("Error"));
        QVERIFY(box.Calls[0].Text.contains("icon0001"));
    }

    void aSaveThatDeletesWhatItSavedKeepsTheIconsItCouldNotSaveAndNamesThemOnce() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir out;
        Fill(form, 3);
        form.Settings.DeleteSaved = true;
        fs::create_directory(out.Path() / "icon0001.ico");
        fs::create_directory(out.Path() / "icon0003.ico");
        // Names one and three are taken by folders and two is free, so the save fails, succeeds
        // and fails again: it has to go on after a failure.
        form.actSelectAllExecute();
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            dialog.rgpMethod->SetItemIndex(TSaveToForm::smSeparateFiles);
            dialog.rgpFormat->SetItemIndex(0);
            dialog.edtSaveTo->setText(QString::fromStdString(out.Path().string()));
            dialog.YesButton->click();
        };
        BoxScope box(IDOK);
        Trigger(form, form.actSave);
        WaitForList(form);
        QTRY_COMPARE(box.Calls.size(), size_t(1));
        QVERIFY(box.Calls[0].Text.contains("icon0001.ico"));
        QVERIFY(box.Calls[0].Text.contains("icon0003.ico"));
        QVERIFY(fs::is_regular_file(out.Path() / "icon0002.ico"));
        // Only what reached the disk is deleted: of three icons the second goes, and the other two
        // close up to indexes 0 and 1 in their old order.
        QCOMPARE(form.IconList.Count(), 2);
        QCOMPARE(form.IconList.Items(0)->Caption(), std::string("icon0001"));
        QCOMPARE(form.IconList.Items(1)->Caption(), std::string("icon0003"));
        QTest::qWait(20);
        QCOMPARE(box.Calls.size(), size_t(1));
    }

    void optionsAppliedToTheWindow() {
        ShownForm shown;
        TMainForm& form = shown.form;
        Fill(form, 5);
        // Width and height differ from each other, so a swap of the two on the way to the view,
        // the list or the settings would show.
        form.Dialogs->ConfigForm->OnShown = [](TConfigForm& dialog) {
            dialog.WidthEdit->setValue(48);
            dialog.HeightEdit->setValue(40);
            dialog.DupLevelTrack->setValue(3);
            dialog.PriorityTrack->setValue(2);
            dialog.CDROMCheck->setChecked(false);
            dialog.EXECheck->setChecked(true);
            dialog.DLLCheck->setChecked(false);
            dialog.OkButton->click();
        };
        Trigger(form, form.actOptions);
        WaitForList(form);
        QCOMPARE(form.IconView->IconWidth(), 48);
        QCOMPARE(form.IconView->IconHeight(), 40);
        QCOMPARE(form.IconList.IconWidth(), 48);
        // The icons are re-made at the new size.
        const TIconSize size = IconDimensions(form.IconList.Items(0)->Icon());
        QCOMPARE(size.Width, 48);
        QCOMPARE(size.Height, 40);
        QCOMPARE(form.Settings.CustomWidth, 48);
        // Level 3 on the slider reaches the list as a prefix length of 6, while the settings keep
        // the 3 itself.
        QCOMPARE(form.IconList.NamePrefixLength(), 6);
        QCOMPARE(form.Settings.DupAnalysisLevel, 3);
        QVERIFY(!form.FilesScanner->ScanDrives.Contains(TScanDrive::sdCDROM));
        QCOMPARE(form.FilesScanner->Priority, TThreadPriority::tpLower);
        QVERIFY(form.FilesScanner->Files.find("*.exe") != std::string::npos);
        QVERIFY(form.FilesScanner->Files.find("*.dll") == std::string::npos);

        // Cancel changes nothing.
        form.Dialogs->ConfigForm->OnShown = [](TConfigForm& dialog) {
            dialog.WidthEdit->setValue(20);
            dialog.CancelButton->click();
        };
        Trigger(form, form.actOptions);
        QCOMPARE(form.IconView->IconWidth(), 48);
        QCOMPARE(form.Settings.CustomWidth, 48);
    }

    void propertiesOfAnIconFromAFixtureProgram() {
        ShownForm shown;
        TMainForm& form = shown.form;
        const std::string path = kw::test::FixturePath("extract/pe/icons32.exe");
        // The captions end in the icon's index in the program, so they read icons320 and icons321,
        // and the names say which of the two a dialog was opened for.
        for (int i = 0; i < 2; ++i)
            form.IconList.Add(std::make_unique<TIconObject>(ExtractIconA(path, i).Icon,
                                                            "icons32" + std::to_string(i), path));
        QStringList names;
        QString total;
        form.Dialogs->fmProp->OnShown = [&](TfmProp& dialog) {
            // Adds to the list at each showing, so the size of names is also the count of dialogs
            // opened; the later checks use it to tell whether none or one more came up.
            names << dialog.lblIconNameView->text();
            total = dialog.lblTotIconsView->text();
            dialog.btnClose->click();
        };
        // The toolbar button: the top-left selected icon.
        form.IconView->SelectCells({1, 0, 1, 0});
        // The button is clicked by mouse instead of through Trigger(), so the update is called
        // here; a disabled button would swallow the click.
        form.aclMainUpdate();
        QTest::mouseClick(form.tbnProperties, Qt::LeftButton);
        QCOMPARE(names, QStringList{"icons321"});
        QCOMPARE(total, QString("6"));
        // A right click names the icon of the popup's item, whatever the selection.
        const QPoint first = form.IconView->CellRect(0, 0).center();
        // Cell 1 is still selected while cell 0 is clicked, so icons320 can only come from the
        // click.
        RightClick(form, first);
        QVERIFY(form.mitProperties->isEnabled());
        form.mitProperties->trigger();
        QCOMPARE(names, (QStringList{"icons321", "icons320"}));
        // A right click on an empty cell disables the item; a double click there opens nothing. The
        // grid is as wide as its icons, so a second row with empty cells needs more of them.
        for (int i = 0; i < form.IconView->ColCount() + 24; ++i)
            form.IconList.Add(std::make_unique<TIconObject>(PatternIcon(32, 32, static_cast<uint32_t>(i + 1)),
                                                            "zz" + std::to_string(100 + i), "/owner"));
        WaitForList(form);
        // The corner cell used next is empty only if the last row is not full. With ten columns
        // throughout, 34 icons join the 2, and 36 fill six cells of the last row. A column count
        // that divides the total evenly stops the test here.
        QVERIFY(form.IconList.Count() % form.IconView->ColCount() != 0);
        const QPoint empty =
            form.IconView->CellRect(form.IconView->ColCount() - 1, form.IconView->RowCount() - 1).center();
        RightClick(form, empty);
        QVERIFY(!form.mitProperties->isEnabled());
        QTest::mouseDClick(form.IconView->viewport(), Qt::LeftButton, {}, empty);
        QCOMPARE(names.size(), 2);
        QTest::mouseDClick(form.IconView->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(names.size(), 3);

        // The popup opened after the list has shrunk: the list's index error, and no dialog.
        BoxScope box(IDOK);
        RightClick(form, first);
        // The right click has to come first: it enables the item and stores index 0, which is then
        // replaced by one past the end of the list.
        form.PropertiesIndex = 500;
        form.mitProperties->trigger();
        QCOMPARE(names.size(), 3);
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(box.Calls[0].Text, QString("List index out of bounds (500)"));
    }

    void iconSizeAskedWhileAnOperationRunsFollowsIt() {
        ShownForm shown;
        TMainForm& form = shown.form;
        Fill(form, 5);
        form.actSelectAllExecute();
        Trigger(form, form.actClipboard); // five icons: no progress window, the window stays usable
        // Without this check the test could pass with an operation already finished and show
        // nothing about waiting.
        QVERIFY(form.IconList.OperationRunning());
        form.SetIconSize(48, 48);
        // The request is held back whole: neither the view nor the settings take 48 while the list
        // still works at 32.
        QCOMPARE(form.IconView->IconWidth(), 32);
        QCOMPARE(form.Settings.CustomWidth, 32);
        WaitForList(form);
        QCOMPARE(IconDimensions(form.IconList.Items(0)->Icon()).Width, 48);
        // A column is the icon's width and 2 pixels more: 48 + 2.
        QCOMPARE(form.IconView->DefaultColWidth(), 50);
        QCOMPARE(form.Settings.CustomWidth, 48);
        QCOMPARE(form.Settings.CustomHeight, 48);
    }

    void popupCommandsActOnTheClickedIcon() {
        ShownForm shown;
        TMainForm& form = shown.form;
        Fill(form, 6);
        form.IconView->SelectCells({0, 0, 0, 0});
        RightClick(form, form.IconView->CellRect(3, 0).center());
        form.mnuIconList->close();
        QCOMPARE(form.PropertiesIndex, 3);
        Trigger(form, form.actDelete);
        WaitForList(form);
        QCOMPARE(form.IconList.Count(), 5);
        QCOMPARE(form.IconList.Items(0)->Caption(), std::string("icon0001"));
        // Index 3 held icon0004; now icon0005 stands there and icon0001 is still first, so the
        // clicked icon went and the selected one stayed.
        QCOMPARE(form.IconList.Items(3)->Caption(), std::string("icon0005"));
    }

    void loadCollectionNoKeepsTheListYesLoadsIt() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir dir;
        const std::string file = (dir.Path() / "Sammlung.kw").string();
        WriteCollection(file, 5, 24);
        Fill(form, 3);
        QString startFolder;
        form.OpenDlgExecute = [&](const QString& folder, const QString& filter) {
            startFolder = folder;
            Q_UNUSED(filter);
            return QString::fromStdString(file);
        };
        int shows = 0;
        bool barAndStop = false;
        QString current;
        form.ProcessDlg1->OnShown = [&](TProgressForm& window) {
            ++shows;
            barAndStop = !window.ProgressBar->isHidden() && !window.CButton->isHidden();
        };
        const std::string outputBefore = form.Settings.OutputDirectory;
        {
            BoxScope no(IDNO);
            Trigger(form, form.actLoadCollection);
            QCOMPARE(no.Calls.size(), size_t(1));
            QCOMPARE(no.Calls[0].Text, QString("Do you want to CLEAR Icon List?"));
        }
        QCOMPARE(startFolder, QString::fromStdString(outputBefore));
        QCOMPARE(form.IconList.Count(), 3);
        QCOMPARE(shows, 0);
        QCOMPARE(form.Settings.OutputDirectory, outputBefore);

        BoxScope yes(IDYES);
        // Moves the list's size away from the 24 stored in the file and from the 32 it starts
        // with, so the checks below can tell the three apart.
        form.SetIconSize(48, 48);
        WaitForList(form);
        Trigger(form, form.actLoadCollection);
        // The progress window's loop has ended with the load.
        QCOMPARE(shows, 1);
        QVERIFY(barAndStop);
        QCOMPARE(form.IconList.Count(), 5);
        QCOMPARE(QString::fromStdString(form.IconList.Items(0)->Caption()), QString("00001"));
        QCOMPARE(form.Settings.OutputDirectory, WithTrailingSeparator(dir.Path()));
        // The records are read at their stored size and made at the list's, which stays the user's.
        QCOMPARE(form.IconView->IconWidth(), 48);
        QCOMPARE(form.IconList.Items(0)->Icon().Width(), 48);
        QCOMPARE(form.IconList.Items(0)->Kept->Width(), 24);
        QCOMPARE(form.Settings.CustomWidth, 48);
        QCOMPARE(form.Settings.CustomHeight, 48);
        QVERIFY(form.CollectionLoader == nullptr);
        QTest::qWait(20);
        QCOMPARE(yes.Calls.size(), size_t(1)); // the clear question only
    }

    void loadCollectionStoppedAndADamagedOneReported() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir dir;
        const std::string file = (dir.Path() / "cut.kw").string();
        WriteCollection(file, 4, 32);
        // Cut into the last record: the loader ends early and says why.
        fs::resize_file(file, fs::file_size(file) - 100);
        form.OpenDlgExecute = [&](const QString&, const QString&) { return QString::fromStdString(file); };
        BoxScope box(IDYES);
        Trigger(form, form.actLoadCollection);
        // The three whole records before the cut are kept. The list was empty, so no question
        // about clearing came first, and the one box is the error.
        QCOMPARE(form.IconList.Count(), 3);
        QTRY_COMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(box.Calls[0].Caption, QString("Error"));
        QVERIFY(box.Calls[0].Text.contains("cut.kw"));

        // Stop in the progress window ends the load.
        const std::string big = (dir.Path() / "big.kw").string();
        WriteCollection(big, 3000, 32);
        form.OpenDlgExecute = [&](const QString&, const QString&) { return QString::fromStdString(big); };
        // The list holds three icons by now, so the clear question comes first, and the box scope
        // above answers it with yes.
        form.ProcessDlg1->OnShown = [](TProgressForm& window) { window.CButton->click(); };
        Trigger(form, form.actLoadCollection);
        QVERIFY(form.IconList.Count() < 3000);
        QVERIFY(form.CollectionLoader == nullptr);
    }

    void captureOfAKnownSquare() {
        ShownForm shown;
        TMainForm& form = shown.form;
        // The lens takes its picture from this source instead of the real screen. The setting is
        // static and outlasts the window, so it is taken back after the captures.
        TCaptureForm::SetSnapshotSource([] { return KnownScreen(); });
        const auto captureOnce = [&] {
            // Queued before the command is triggered: the command does not return while the lens
            // is open, so these steps run inside the lens's own event loop.
            QTimer::singleShot(0, [&] {
                TCaptureForm* lens = form.ScreenCapture1.Lens();
                QVERIFY(lens != nullptr);
                QVERIFY(QTest::qWaitForWindowExposed(lens));
                // Over the known square, wherever the pointer opened the lens.
                lens->move(318, 210);
                QTRY_COMPARE(lens->pos(), QPoint(318, 210));
                QTest::mouseDClick(lens, Qt::LeftButton, {}, QPoint(10, 10));
                lens->reject();
            });
            Trigger(form, form.actCapture);
        };
        form.Settings.DetectTransparentColor = false;
        captureOnce();
        form.Settings.DetectTransparentColor = true;
        captureOnce();
        TCaptureForm::SetSnapshotSource({});
        WaitForList(form);
        QCOMPARE(form.CaptureCount, 2u);
        TIconList& list = form.IconList;
        QCOMPARE(list.Count(), 2);
        const TIconObject& opaque = *list.Items(0);
        const TIconObject& masked = *list.Items(1);
        QCOMPARE(opaque.Caption(), std::string("Captured0"));
        QCOMPARE(masked.Caption(), std::string("Captured1"));
        QCOMPARE(masked.Owner, std::string("Screen")); // the shipped English file's word for it
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool centre = x >= 8 && x < 24 && y >= 8 && y < 24;
                // In a mask a set bit means transparent. The first icon has none set; in the
                // second the red ring is transparent and the green centre is not, so (0, 0) is set
                // and (8, 8) is clear.
                QVERIFY(!opaque.Icon().Mask.Bit(x, y));
                QCOMPARE(opaque.Icon().Color.GetPixel(x, y), centre ? RGB(0, 200, 0) : RGB(220, 0, 0));
                QCOMPARE(masked.Icon().Mask.Bit(x, y), !centre);
            }
    }

    void firstStartPlacesBothDefaultLinks() {
        RemoveLinks();
        FreshStart();
        const fs::path quorvel = LinkOf(TPlace::plExactFolder);
        const fs::path start = LinkOf(TPlace::plStartMenu);
        QVERIFY(!quorvel.empty() && !start.empty());
        QCOMPARE(quorvel.filename().string(), ProductTitle() + ".desktop");
        QCOMPARE(quorvel.parent_path().filename().string(), std::string("Quorvel"));
        QVERIFY(!fs::exists(quorvel) && !fs::exists(start));
        BoxScope box(IDOK);
        {
            TMainForm form;
            form.show(); // the first showing counts as an activation where no window manager activates
            QVERIFY(fs::exists(quorvel));
            QVERIFY(fs::exists(start));
            QVERIFY(!fs::exists(LinkOf(TPlace::plDesktop)));
            QVERIFY(!fs::exists(LinkOf(TPlace::plProgramsMenu)));
        }
        QVERIFY(box.Calls.empty()); // nothing asked
        // The places are kept in the settings file, under the options dialog's section.
        TProfile file;
        file.LoadFromFile(SettingsFilePath().string());
        QCOMPARE(file.ReadString("TConfigForm", "sctMain_Place", ""),
                 std::string("[plExactFolder,plStartMenu]"));
    }

    void uninstallLeavesNothingBehind() {
        RemoveLinks();
        FreshStart();
        {
            TMainForm form;
            form.show();
            form.close(); // a run that wrote kw.ini
        }
        // The first run must have left both a settings file and a link, or the uninstall would
        // have nothing to remove and the rest would prove nothing.
        QVERIFY(fs::exists(SettingsFilePath()));
        QVERIFY(fs::exists(LinkOf(TPlace::plExactFolder)));
        {
            ShownForm shown;
            TMainForm& form = shown.form;
            form.Dialogs->ConfigForm->OnShown = [](TConfigForm& dialog) {
                dialog.cbxDesktop->click(); // a desktop link at once, before Apply
                QVERIFY(fs::exists(LinkOf(TPlace::plDesktop)));
                dialog.btnUninstall->click();
                dialog.CancelButton->click();
            };
            Trigger(form, form.actOptions);
            QVERIFY(!fs::exists(SettingsFilePath()));
            // An activation is what places the default links on a first start, so one is brought
            // about here to see that it no longer does.
            form.activateWindow();
            QTest::qWait(20);
            form.close();
        }
        // Nothing was written at the end of that run: no settings, no link, no empty Quorvel folder.
        QVERIFY(!fs::exists(SettingsFilePath()));
        for (const TPlace place : AllPlaces)
            QVERIFY2(!fs::exists(LinkOf(place)), LinkOf(place).c_str());
        QVERIFY(!fs::exists(LinkOf(TPlace::plExactFolder).parent_path()));
        // Every file left under the temporary home is none of ours.
        for (const fs::path& file : FilesBelow(qEnvironmentVariable("HOME").toStdString()))
            QVERIFY2(file.extension() != ".desktop" && file.filename() != "kw.ini" &&
                         file.filename() != "kestrow.svg",
                     file.c_str());
    }

    void everyDialogOpensFromTheProgram() {
        ShownForm shown;
        TMainForm& form = shown.form;
        Fill(form, 1);
        form.actSelectAllExecute();
        QStringList opened;
        form.Dialogs->AboutBox->OnShown = [&](TAboutBox& d) {
            opened << d.objectName();
            d.OKButton->click();
        };
        form.Dialogs->ConfigForm->OnShown = [&](TConfigForm& d) {
            opened << d.objectName();
            d.CancelButton->click();
        };
        form.Dialogs->fmProp->OnShown = [&](TfmProp& d) {
            opened << d.objectName();
            d.btnClose->click();
        };
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& d) {
            opened << d.objectName();
            d.CancelButton->click();
        };
        Trigger(form, form.actAbout);
        Trigger(form, form.actOptions);
        form.IconView->SelectCells({0, 0, 0, 0});
        // Minus one is no index in the list, so no icon from a popup is in play and the command
        // goes by the selection.
        form.PropertiesIndex = -1;
        Trigger(form, form.actProperties);
        Trigger(form, form.actSave);
        QCOMPARE(opened, (QStringList{"AboutBox", "ConfigForm", "fmProp", "SaveToForm"}));
        // All four are the window's own, made once.
        for (QWidget* dialog :
             std::initializer_list<QWidget*>{form.Dialogs->AboutBox.get(), form.Dialogs->ConfigForm.get(),
                                             form.Dialogs->fmProp.get(), form.Dialogs->SaveToForm.get()})
            QCOMPARE(dialog->parentWidget(), &form);
    }

    void everyDialogFollowsALanguageLoad() {
        ShownForm shown;
        TMainForm& form = shown.form;
        // No dialog is shown in this test: the load itself puts the new texts into windows that
        // are made but hidden.
        LoadLanguage("Deutsch");
        QCOMPARE(form.Dialogs->ConfigForm->windowTitle(), QString("Optionen"));
        QCOMPARE(form.Dialogs->fmProp->windowTitle(), QString("Eigenschaften"));
        QCOMPARE(form.Dialogs->AboutBox->windowTitle(), QString("Über"));
        QCOMPARE(form.Dialogs->SaveToForm->windowTitle(), QString("Ausgewählte Symbole speichern"));
        QVERIFY(form.actOptions->text() != QString("&Options"));
        LoadLanguage("English");
        QCOMPARE(form.Dialogs->ConfigForm->windowTitle(), QString("Options"));
        LoadLanguage("");
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it, or the meta-object code would be missing at link time.
KW_GUI_TEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
