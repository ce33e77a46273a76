/*
 * Drives the whole main window as a user would: actions are triggered, icons selected by cells,
 * and the list, the status line, the message boxes and the settings file are checked afterwards.
 * Questions, folder and file choices and the rename prompt are answered by handlers the tests put
 * in place, so nothing waits for a person. List operations run on after the call that starts them,
 * and the tests wait for their end before looking at the result. The language, the settings file
 * and the message box handlers are shared by the process, so tests that depend on them begin with
 * a fresh start, and scopes put the handlers back.
 */
#include "app/MainForm.h"

#include "GuiTestMain.h"
#include "MainFormHarness.h"
#include "core/Settings.h"
#include "gui/MessageBox.h"
#include "iconlist/DuplicateLevel.h"
#include "lang/Multilingual.h"
#include "platform/AppFolders.h"
#include "platform/Profile.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

using namespace kw;
using kw::test::PatternIcon;

namespace {

using kw::test::BoxScope;
using kw::test::Fill;
using kw::test::FreshStart;
using kw::test::WaitForList;

// What the core makes of a folder on its own: the icon scanner adding to a plain list.
// The captions of the selected icons, in list order.
QStringList SelectedCaptions(const TMainForm& form) {
    // The list is the outer loop because the view gives its ids by cells, bottom row first. This
    // way the captions come in list order, and with nothing selected the result is empty.
    QStringList captions;
    for (int i = 0; i < form.IconList.Count(); ++i)
        for (const uint64_t id : form.IconView->SelectedIds())
            if (form.IconList.IdAt(i) == id)
                captions << QString::fromStdString(form.IconList.Items(i)->Caption());
    return captions;
}

// What a list holds, in order: caption, owner and fingerprint of each icon.
std::vector<std::string> ListEntries(const TIconList& list) {
    // Plain strings of the form caption|owner|fingerprint let two lists be compared whole, so a
    // difference in order, source or picture is caught by one comparison.
    std::vector<std::string> entries;
    for (int i = 0; i < list.Count(); ++i) {
        const TIconObject& icon = *list.Items(i);
        entries.push_back(icon.Caption() + "|" + icon.Owner + "|" + std::to_string(icon.Fingerprint));
    }
    return entries;
}

// The list the core's scanner gives for the folder on one thread, as the window's defaults have it.
std::vector<std::string> ReferenceScan(const std::string& folder, int size) {
    // An independent count to hold the window against: it uses the same scanner class and default
    // file masks but none of the form's handlers.
    TIconList list;
    TIconScanner scanner(kw::test::GuiMainThread());
    scanner.Files = std::string(DefaultScannerFiles);
    scanner.Directory = folder;
    scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
    scanner.IconWidth = size;
    scanner.IconHeight = size;
    scanner.OnIconFound = [&](TFoundIcon& icon) {
        // The picture is moved out of the found record, while its caption and owner are copied.
        list.Add(std::make_unique<TIconObject>(std::move(icon.Icon), icon.Caption, icon.Owner));
    };
    bool done = false;
    scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
    // The additions form one batch, opened before the scan starts and closed when it has ended.
    list.BeginUpdate();
    scanner.BeginScan();
    // The scan reports through the main thread's queue, so the queue must be run here or the end
    // would never arrive. The callbacks refer to locals, so the function may not return before
    // done is set.
    kw::test::GuiMainThread().PumpUntil([&] { return done; });
    list.EndUpdate();
    return ListEntries(list);
}

// Picks the folder in the folder browser.
struct ChooseFolder {
    // The folder is captured by value, so the caller's string need not outlive the scope.
    // Returning true stands for the user pressing OK.
    explicit ChooseFolder(QString folder) {
        Old = TBrowseFolder::SetChooser([folder](TBrowseDialog&, QString& chosen) {
            chosen = folder;
            return true;
        });
    }
    // Puts the former chooser back, so a later test does not get this folder by accident.
    ~ChooseFolder() { TBrowseFolder::SetChooser(std::move(Old)); }
    TFolderChooser Old;
};

// The captions of the list in order.
QStringList Captions(const TMainForm& form) {
    QStringList captions;
    for (int i = 0; i < form.IconList.Count(); ++i)
        captions << QString::fromStdString(form.IconList.Items(i)->Caption());
    return captions;
}

} // namespace

// Tests reach into the form's public members and call its handlers directly where the path through
// an action is not the point.
class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. A BoxScope inside a test replaces these
    // handlers for its lifetime and then puts them back.
    void initTestCase() {
        // No question may open a real box: anything a test does not answer is answered OK.
        SetMessageBoxAnswerer([](const TMessageBoxCall&) { return IDOK; });
        SetMessageBeeper([](unsigned) {});
        FreshStart();
    }

    // Holds the object names and the order of buttons and menu items. The names are more than
    // labels: the settings file stores a button's action by its name, as in btnScan_Action =
    // actScanFile.
    void partsCarryTheirNames() {
        TMainForm form;
        for (const char* name :
             {"tbrMain", "tbrIconList", "btnScan", "btnExport", "pnlMain", "IconView", "stbMain",
              "mnuIconList", "mnuScan", "mnuExport", "aclMain", "actIconList", "ProcessDlg1"})
            QVERIFY2(form.findChild<QObject*>(name) != nullptr, name);
        auto names = [](const TToolBar& bar) {
            QStringList list;
            for (const QToolButton* b : bar.Buttons())
                list << b->objectName();
            return list;
        };
        QCOMPARE(names(*form.tbrMain),
                 QStringList({"btnExit", "btnCapture", "btnScan", "btnExport", "btnOptions", "btnAbout"}));
        QCOMPARE(names(*form.tbrIconList), QStringList({"btnLoadCollection", "btnSelectAll", "tbnProperties",
                                                        "btnRename", "btnDelete", "btnClearAll"}));
        // Separators are written as "-", so the grouping of a menu is compared along with its
        // items.
        auto items = [](const QMenu* menu) {
            QStringList list;
            for (const QAction* a : menu->actions())
                list << (a->isSeparator() ? QString("-") : a->objectName());
            return list;
        };
        QCOMPARE(items(form.mnuIconList), QStringList({"mitProperties",
                                                       "mitOpenFolder",
                                                       "mitCopyPath",
                                                       "-",
                                                       "mitSelectAll",
                                                       "mitRename",
                                                       "mitSaveIcons",
                                                       "mitPutToClipboard",
                                                       "mitDelete",
                                                       "mitClear",
                                                       "-",
                                                       "mitView",
                                                       "-",
                                                       "mitUndo",
                                                       "mitRedo",
                                                       "-",
                                                       "mitFind",
                                                       "mitZoomIn",
                                                       "mitZoomOut",
                                                       "-",
                                                       "mitOptions",
                                                       "-",
                                                       "mitExit"}));
        QCOMPARE(items(form.mnuScan), QStringList({"mitdScanAll", "mitdScanDir", "mitdScanFile"}));
        QCOMPARE(form.mnuScan->defaultAction()->objectName(), QString("mitdScanAll"));
        QCOMPARE(items(form.mnuExport), QStringList({"mitSave", "mitClipboard"}));
        // The two drop-down buttons: a click on the button runs its default action, and the arrow
        // opens the menu.
        QCOMPARE(form.btnScan->defaultAction(), form.actScanAll);
        QCOMPARE(form.btnScan->menu(), form.mnuScan);
        QCOMPARE(form.btnExport->defaultAction(), form.actSave);
        QCOMPARE(form.btnExport->menu(), form.mnuExport);
        QCOMPARE(form.IconView->contextMenuPolicy(), Qt::CustomContextMenu);
        // Ten actions for the main toolbar and six for the icon list, the sixteen that the table
        // of the next test goes through.
        QCOMPARE(form.aclMain->actions().size(), 10);
        QCOMPARE(form.actIconList->actions().size(), 6);
        QCOMPARE(form.windowTitle(), QString("Kestrow 3.0"));
        // The form has not been shown, so this is the size it is built with and not one from the
        // settings.
        QCOMPARE(form.size(), QSize(600, 350));
        QVERIFY(!form.stbMain->isSizeGripEnabled());
    }

    void actions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("shortcut");
        // Name, text with its mnemonic, hint and shortcut. An empty last field means that the
        // action must have no shortcut.
        const char* rows[][4] = {
            {"actExit", "&Exit", "Exit from Kestrow", ""},
            {"actCapture", "Ca&pture", "Capture from Screen", "Ctrl+P"},
            {"actScanAll", "Scan &All", "Scan all disk drives", ""},
            {"actScanFolder", "Scan fol&der...", "Select and scan specified directory", ""},
            {"actScanFile", "Scan &file...", "Select and scan single file", ""},
            {"actSave", "&Save icons...", "Save selected icons to disk", "Ctrl+S"},
            {"actClipboard", "Put to Cli&pboard", "Copy selected icon to Clipboard", "Ctrl+C"},
            {"actOptions", "&Options", "Adjust program settings", ""},
            {"actAbout", "&About", "About Kestrow", ""},
            {"actShowCaptions", "Show &Captions", "Show captions on toolbars", ""},
            {"actLoadCollection", "Collection", "Load collection from file", "Ctrl+O"},
            {"actSelectAll", "Select All", "Select All icons in list", "Ctrl+A"},
            {"actProperties", "Properties", "View icon properties", "Return"},
            {"actRename", "Rename...", "Rename selected icons", "F2"},
            {"actDelete", "Delete", "Delete selected icons", "Del"},
            {"actClearAll", "Clear All", "Clear icon list", ""},
        };
        // The row is named after its action, so a failure says which one it was.
        for (const auto& r : rows)
            QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]) << QString(r[2]) << QString(r[3]);
    }
    void actions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(QString, shortcut);
        TMainForm form;
        const auto* action = form.findChild<QAction*>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->toolTip(), hint);
        // The default text format of a key sequence is the portable one, so "Ctrl+S" and "Del" are
        // compared the same way on every platform.
        QCOMPARE(action->shortcut().toString(), shortcut);
        QVERIFY(!action->icon().isNull());
    }

    // Panel 0 shows the caption under the mouse or else the number of icons, panel 1 the icon size
    // and file format, panel 2 stays empty. The update handler is called by hand, as the test does
    // not wait for an idle event loop.
    void statusTexts() {
        TMainForm form;
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("No icons"));
        QCOMPARE(form.StatusPanels[1]->text(), QString("Size: 32 x 32 ICO"));
        QCOMPARE(form.StatusPanels[2]->text(), QString());
        Fill(form, 12);
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("Icons found : 12"));
        // A hovered caption takes the place of the count until the mouse leaves the grid.
        form.IconViewUpdateCaption("icon0003");
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("icon0003"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(form.IconView, &leave);
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("Icons found : 12"));
        // Format 1 is shown as BMP, while the form started with ICO.
        form.Settings.SaveFormat = 1;
        form.SetIconSize(48, 32);
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[1]->text(), QString("Size: 48 x 32 BMP"));
        // Setting the size also writes it to the settings record, from where it is saved later.
        QCOMPARE(form.Settings.CustomWidth, 48);
        // The panels' widths follow their texts.
        const QFontMetrics metrics(form.stbMain->font());
        // The width is the text's advance plus 20 pixels, and an empty text leaves just those 20,
        // as panel 2 shows.
        QCOMPARE(form.StatusPanels[1]->width(), metrics.horizontalAdvance("Size: 48 x 32 BMP") + 20);
        QCOMPARE(form.StatusPanels[2]->minimumWidth(), 20);
    }

    // The answer tells the caller whether to go on: IDYES if the list is now empty, IDNO if the
    // user wants to keep the icons.
    void clearQuestion() {
        int changes = 0; // outlives the form: the handler that counts stays on its grid
        TMainForm form;
        {
            // The box would answer No, so a result of IDYES proves that no question was put.
            BoxScope box(IDNO);
            QCOMPARE(form.ClearIconList(true), IDYES); // empty: nothing asked
            QVERIFY(box.Calls.empty());
        }
        Fill(form, 5);
        {
            BoxScope box(IDNO);
            QCOMPARE(form.ClearIconList(true), IDNO);
            QCOMPARE(form.IconList.Count(), 5);
            QCOMPARE(box.Calls.size(), size_t(1));
            QCOMPARE(box.Calls[0].Text, QString("Do you want to CLEAR Icon List?"));
            QCOMPARE(box.Calls[0].Caption, QString("Confirm"));
            // 36 is 32 + 4, the question icon with the Yes and No buttons.
            QCOMPARE(box.Calls[0].Flags, 36u);
            QCOMPARE(box.Calls[0].Owner, &form);
            QCOMPARE(box.Beeps, (std::vector<unsigned>{MB_ICONHAND, MB_ICONQUESTION}));
        }
        {
            BoxScope box(IDYES);
            // The form is the context of the connection, so the handler goes when the form does.
            QObject::connect(form.IconView, &TIconView::listChanged, &form, [&] { ++changes; });
            QCOMPARE(form.ClearIconList(true), IDYES);
            QCOMPARE(form.IconList.Count(), 0);
            QVERIFY(changes >= 1);
        }
        Fill(form, 2);
        {
            BoxScope box(IDNO);
            // Without the question the list is cleared at once, though the box in place would have
            // said No.
            QCOMPARE(form.ClearIconList(false), IDYES);
            QVERIFY(box.Calls.empty());
            QCOMPARE(form.IconList.Count(), 0);
        }
    }

    void messageBoxCaptions_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<std::vector<unsigned>>("beeps");
        // Caption and sounds are worked out from the flags. Below 16 there is no icon, so neither
        // a caption nor a sound.
        QTest::newRow("below 16") << 4u << QString() << std::vector<unsigned>{};
        QTest::newRow("16") << 16u << QString("Error") << std::vector<unsigned>{16};
        // The sounds add up as the flags rise: 16 gives one, 36 gives 16 and 32, and from 48 on
        // there are three.
        QTest::newRow("36") << 36u << QString("Confirm") << std::vector<unsigned>{16, 32};
        QTest::newRow("48") << 48u << QString("Warning") << std::vector<unsigned>{16, 32, 64};
        QTest::newRow("64") << 64u << QString("Information") << std::vector<unsigned>{16, 32, 64};
    }
    void messageBoxCaptions() {
        QFETCH(unsigned, flags);
        QFETCH(QString, caption);
        QFETCH(std::vector<unsigned>, beeps);
        BoxScope box(IDOK);
        // The answer of the box is passed through unchanged. There is no owner window here, which
        // is allowed.
        QCOMPARE(LocalizedMessageBox("text", flags, nullptr), IDOK);
        QCOMPARE(box.Calls.at(0).Caption, caption);
        QCOMPARE(box.Beeps, beeps);
    }

    void scanDirectoryCaption() {
        TMainForm form;
        form.SetScanDirectory("/srv/icons/");
        QCOMPARE(form.windowTitle(), QString("Kestrow 3.0 - [/srv/icons/]"));
        // The title is changed by hand so that a second call with the same folder can be seen to
        // leave it alone.
        form.setWindowTitle("changed");
        form.SetScanDirectory("/srv/icons/");
        QCOMPARE(form.windowTitle(), QString("changed"));
        // An empty folder is ignored: the title stays, and the settings keep the last real folder.
        form.SetScanDirectory("");
        QCOMPARE(form.windowTitle(), QString("changed"));
        QCOMPARE(form.Settings.ScanDirectory, std::string("/srv/icons/"));
    }

    // Widths for the whole toolbar, from one where every caption fits down to one where nothing
    // does.
    void toolbarCaptionsFit_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 3000;
        QTest::newRow("middling") << 420;
        QTest::newRow("narrow") << 200;
        QTest::newRow("nothing fits") << 60;
    }
    void toolbarCaptionsFit() {
        QFETCH(int, width);
        TMainForm form;
        // The toolbar is given its width directly and fitted by hand, so the window's own size
        // plays no part.
        form.tbrMain->resize(width, 60);
        form.FitToolBarCaptions(*form.tbrMain);
        const QFontMetrics metrics(form.font());
        // Six buttons share the width and 12 pixels of each are not for text: 3000 leaves 488, 420
        // leaves 58, 200 leaves 21, and 60 leaves -2.
        const int room = width / 6 - 12;
        // The mnemonic's & is not drawn, so it is taken out before a text is measured.
        auto shown = [](QString s) { return s.remove('&'); };
        for (const QToolButton* button : form.tbrMain->Buttons()) {
            const QString full = button->defaultAction()->text();
            const QString text = button->text();
            // A caption that fits must be shown whole, mnemonic included.
            if (metrics.horizontalAdvance(shown(full)) <= room) {
                QCOMPARE(text, full);
                continue;
            }
            QVERIFY(text.endsWith("..."));
            const QString kept = text.chopped(3);
            QVERIFY(full.startsWith(kept));
            // With no letter kept the dots stand alone, and they may be wider than the room, so
            // the width is not checked.
            if (kept.isEmpty())
                continue;
            // The two checks together pin down the longest start that fits: this one fits with its
            // dots, and one letter more would not.
            QVERIFY(metrics.horizontalAdvance(shown(text)) <= room);
            QVERIFY(metrics.horizontalAdvance(shown(full.left(kept.size() + 1)) + "...") > room);
        }
        // The room is negative here, so no button may keep a letter.
        if (width == 60)
            for (const QToolButton* button : form.tbrMain->Buttons())
                QCOMPARE(button->text(), QString("..."));
        if (width == 3000)
            QCOMPARE(form.btnScan->text(), QString("Scan &All"));
    }

    void showCaptionsAndToolbarPosition() {
        TMainForm form;
        QVERIFY(form.tbrMain->ShowCaptions());
        // Called directly first and through the action below, as both ways must switch both
        // toolbars and the action's check mark.
        form.actShowCaptionsExecute();
        QVERIFY(!form.tbrMain->ShowCaptions());
        QVERIFY(!form.tbrIconList->ShowCaptions());
        QCOMPARE(form.tbrMain->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(form.tbrMain->ButtonWidth(), 0);
        QVERIFY(!form.actShowCaptions->isChecked());
        form.actShowCaptions->trigger();
        QVERIFY(form.tbrMain->ShowCaptions());
        QCOMPARE(form.tbrIconList->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QVERIFY(form.actShowCaptions->isChecked());

        // The icon toolbar shares a layout with the grid. Index 0 puts it above and 1 below, and
        // its border line is drawn on the side facing the grid: the bottom edge above, the top
        // edge below.
        auto* layout = form.pnlMain->layout();
        QCOMPARE(layout->indexOf(form.tbrIconList), 0);
        QCOMPARE(form.tbrIconList->EdgeBorders(), unsigned(ebBottom));
        form.tbrIconListDblClick();
        QCOMPARE(layout->indexOf(form.tbrIconList), 1);
        QCOMPARE(form.tbrIconList->Align, TAlign::alBottom);
        QCOMPARE(form.tbrIconList->EdgeBorders(), unsigned(ebTop));
        form.tbrIconListDblClick();
        QCOMPARE(layout->indexOf(form.tbrIconList), 0);
        QCOMPARE(form.tbrIconList->Align, TAlign::alTop);
        QCOMPARE(form.tbrIconList->EdgeBorders(), unsigned(ebBottom));
    }

    // The enabled states follow the list and the selection, and they are brought up to date by the
    // update handler, which the test calls after every change.
    void enabledStates() {
        TMainForm form;
        form.resize(800, 400);
        form.show();
        QList<QAction*> selectionActions{form.actSave, form.actClipboard, form.actDelete, form.actRename,
                                         form.actProperties};
        form.aclMainUpdate();
        for (QAction* a : selectionActions)
            QVERIFY(!a->isEnabled());
        QVERIFY(!form.actSelectAll->isEnabled());
        QVERIFY(!form.actClearAll->isEnabled());
        Fill(form, 30);
        const int cols = form.IconView->ColCount();
        // The test needs an empty cell at the end of the last row, so there must be several
        // columns and 30 must not divide evenly. With 8 columns the last row would hold icons 24
        // to 29 and two empty cells.
        QVERIFY(cols > 1 && 30 % cols != 0);
        const int lastRow = form.IconView->RowCount() - 1;
        // The four numbers are left column, top row, right column and bottom row. Selected cells
        // without icons must not enable what works on icons.
        form.IconView->SelectCells({cols - 1, lastRow, cols - 1, lastRow}); // an empty cell
        form.aclMainUpdate();
        for (QAction* a : selectionActions)
            QVERIFY(!a->isEnabled());
        QVERIFY(form.actSelectAll->isEnabled());
        QVERIFY(form.actClearAll->isEnabled());
        for (QAction* a :
             {form.actExit, form.actCapture, form.actScanAll, form.actScanFolder, form.actScanFile,
              form.actOptions, form.actAbout, form.actShowCaptions, form.actLoadCollection})
            QVERIFY(a->isEnabled());
        // Goes through the action, so it also proves that the action is wired to the grid.
        form.actSelectAll->trigger();
        QCOMPARE(form.IconView->SelectedIconCount(), 30);
        form.aclMainUpdate();
        for (QAction* a : selectionActions)
            QVERIFY(a->isEnabled());
        // Menu items follow their actions.
        QVERIFY(form.mnuIconList->findChild<QAction*>("mitDelete")->isEnabled());
    }

    // A scan of real files from the action to the finished list, checked against the scanner
    // running on its own.
    void realScanOfTheFixtureFolder() {
        FreshStart();
        TMainForm form;
        form.resize(700, 420);
        // Two icons are needed for the question about clearing, since an empty list is cleared
        // without one.
        Fill(form, 2);
        BoxScope box(IDYES); // the list is cleared first
        const QString folder = QString::fromStdString(kw::test::FixturePath("extract"));
        ChooseFolder choose(folder);
        bool stopVisible = false;
        bool barVisible = true;
        // The progress window is gone when the action returns, so its state has to be noted while
        // it is shown. A scan has a Stop button and no bar.
        form.ProcessDlg1->OnShown = [&](TProgressForm& window) {
            stopVisible = window.CButton->isVisible();
            barVisible = window.ProgressBar->isVisible();
        };
        // The clear also signals a change, but with an empty list, which adds nothing. What
        // remains must be 1: a scan reaches the view as one change and not one for every icon.
        int changes = 0; // after the clear: the scan's end
        QObject::connect(form.IconView, &TIconView::listChanged, &form,
                         [&] { changes += form.IconList.Count() > 0 ? 1 : 0; });
        // Returns after the scan has ended, so the checks below need no waiting.
        form.actScanFolder->trigger();
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(box.Calls[0].Text, QString("Do you want to CLEAR Icon List?"));
        QVERIFY(stopVisible);
        QVERIFY(!barVisible);
        QVERIFY(form.ProcessDlg1->ProgressWindow() == nullptr);
        QVERIFY(!form.FilesScanner->IsScanning());
        QVERIFY(!form.IconList.Updating());
        QCOMPARE(changes, 1);
        QCOMPARE(form.FilesScanner->Files, form.Settings.FileMasks);
        QCOMPARE(form.FilesScanner->Directory, folder.toStdString());
        QCOMPARE(form.FilesScanner->ScanStrategy, TScanStrategy::ssSpecifiedDir);
        // The button takes over the action used last, so the next click repeats it.
        QCOMPARE(form.btnScan->defaultAction(), form.actScanFolder);
        const int count = form.IconList.Count();
        QVERIFY(count > 10);
        // The fixtures may grow, so the number comes from the reference scan and is not written
        // here. The check above it keeps two empty lists from passing.
        QCOMPARE(static_cast<size_t>(count), ReferenceScan(folder.toStdString(), 32).size());
        for (int i = 0; i < count; ++i)
            QVERIFY(QString::fromStdString(form.IconList.Items(i)->Owner).startsWith(folder));
        // The grid shows them all, and the status line counts them.
        QCOMPARE(form.IconView->RowCount(),
                 (count + form.IconView->ColCount() - 1) / form.IconView->ColCount());
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("Icons found : %1").arg(count));

        // The same scan again, keeping the icons: every one is a duplicate.
        BoxScope keep(IDNO);
        // The newer scope answers No, so the old icons stay and the scan runs into them. Both
        // scopes put their handlers back in reverse order at the end.
        form.actScanFolder->trigger();
        QCOMPARE(form.IconList.Count(), count);
    }

    // However many threads read the files, the window's list is the one a single thread gives.
    void folderScanGivesOneListForEveryNumberOfJobs() {
        FreshStart();
        const QString folder = QString::fromStdString(kw::test::FixturePath("extract"));
        // Made once before the loop. The entries hold the order as well, so the test fails if
        // icons are listed as the threads happen to finish.
        const std::vector<std::string> expected = ReferenceScan(folder.toStdString(), 32);
        QVERIFY(expected.size() > 10);
        for (int jobs : {1, 2, 8}) {
            TMainForm form;
            // Set before the scan starts. A new form for every number begins with an empty list,
            // so no icon of the last round can hide a missing one.
            form.FilesScanner->Jobs = jobs;
            BoxScope box(IDYES);
            ChooseFolder choose(folder);
            form.actScanFolder->trigger();
            QVERIFY(!form.FilesScanner->IsScanning());
            QCOMPARE(ListEntries(form.IconList), expected);
        }
    }

    void scanFileScansTheChosenFileItself_data() {
        // Names with characters that have a meaning in file masks. The chosen file must be taken
        // by its name and not as a pattern.
        QTest::addColumn<QString>("name");
        for (const char* name : {"setup[1].ico", "a;b.ico", "*.ico", "[.ico"})
            QTest::newRow(name) << QString(name);
    }
    void scanFileScansTheChosenFileItself() {
        QFETCH(QString, name);
        FreshStart();
        kw::test::TempDir dir;
        // The neighbours catch a name read as a mask: setup[1].ico would match setup1.ico, a;b.ico
        // would split and find b.ico, and *.ico would take them all.
        for (const char* file :
             {"setup1.ico", "setup[1].ico", "a;b.ico", "b.ico", "*.ico", "[.ico", "other.ico"})
            std::filesystem::copy_file(kw::test::FixturePath("extract/ico/depth8.ico"), dir / file);
        TMainForm form;
        form.IconList.SetNamePrefixLength(NamePrefixLengthForLevel(0)); // the copies are not duplicates
        BoxScope box(IDYES);
        const std::string chosen = dir / name.toStdString();
        // Stands in for the file dialog and returns the full path.
        form.OpenDlgExecute = [&](const QString&, const QString&) { return QString::fromStdString(chosen); };
        form.actScanFile->trigger();
        QVERIFY(!form.FilesScanner->IsScanning());
        // One icon from exactly the chosen path. A mask would give more icons or another owner.
        QCOMPARE(form.IconList.Count(), 1);
        QCOMPARE(form.IconList.Items(0)->Owner, chosen);
        QCOMPARE(form.FilesScanner->Files, name.toStdString());
    }

    // Presses Stop in the middle of a long scan and checks that it ends quickly, that icons
    // already found are kept, and that the list is not left in an update.
    void stopEndsTheScanAtOnce() {
        FreshStart();
        kw::test::TempDir dir;
        // Far more files than can be reported before the button is pressed. They are empty, as the
        // extraction is replaced below.
        constexpr int files = 2000;
        for (int i = 0; i < files; ++i)
            std::ofstream(
                (dir.Path() / QStringLiteral("f%1.ico").arg(i, 4, 10, QChar('0')).toStdString()).string());
        TMainForm form;
        // Atomic because the extraction may run on several of the scanner's threads at a time. No
        // two files get the same seed.
        std::atomic<uint32_t> seed{1};
        form.FilesScanner->ExtractAll = [&](TByteSource&, const std::string&, int w, int h) {
            TFileIcons icons;
            icons.Icons.push_back(PatternIcon(w, h, seed++));
            icons.Count = 1;
            return icons;
        };
        // Files are read ahead on the scanner's threads: the icons that count are those handed to the list.
        std::atomic<int> reported{0};
        // The form's own handler is copied into the capture before the assignment replaces it, so
        // the icons still reach the list after they are counted.
        form.FilesScanner->OnIconFound = [&, add = form.FilesScanner->OnIconFound](TFoundIcon& icon) {
            ++reported;
            add(icon);
        };
        int found = 0;
        int foundAfterStop = 0;
        bool stopped = false;
        // Counts the files and passes them on to the form's handler, which keeps the texts of the
        // progress window up to date.
        form.FilesScanner->OnFileFound = [&](const std::string& name, const std::string& path, int32_t attr,
                                             int32_t size, TDateTime time) {
            ++found;
            if (stopped)
                ++foundAfterStop;
            form.FilesScannerFileFound(name, path, attr, size, time);
        };
        QString current, action;
        // Runs while the progress window is open. It waits for five files so that the scan is
        // really under way and the labels are filled, and reads them before the window closes.
        form.ProcessDlg1->OnShown = [&](TProgressForm& window) {
            kw::test::GuiMainThread().PumpUntil([&] { return found >= 5; });
            current = window.Current->text();
            action = window.Action->text();
            // Set before the click, so that a file reported while the click is handled already
            // counts as late.
            stopped = true;
            window.CButton->click();
        };
        form.SetScanDirectory(QString::fromStdString(dir.Path().string()));
        ChooseFolder choose(QString::fromStdString(dir.Path().string()));
        form.actScanFolder->trigger();
        QVERIFY(current.startsWith('f') && current.endsWith(".ico"));
        QVERIFY(action.startsWith("Scanning for icons : "));
        // One file may already be on its way when Stop is pressed, but not more.
        QVERIFY(foundAfterStop <= 1);
        QVERIFY(found < files);
        QVERIFY(form.ProcessDlg1->ProgressWindow() == nullptr);
        QVERIFY(!form.FilesScanner->IsScanning());
        // Every icon found so far stays.
        QCOMPARE(form.IconList.Count(), reported.load());
        // Without this the comparison above would also pass with no icon at all on both sides.
        QVERIFY(reported.load() > 0);
        QVERIFY(!form.IconList.Updating());
    }

    // Sixty icons are handled without a window, the sixty-first brings it up. The two rows stand
    // on either side of that limit.
    void progressWindowOnlyPastSixtyIcons_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("shown");
        QTest::newRow("60") << 60 << false;
        QTest::newRow("61") << 61 << true;
    }
    void progressWindowOnlyPastSixtyIcons() {
        QFETCH(int, selected);
        QFETCH(bool, shown);
        FreshStart();
        TMainForm form;
        // Exact counts need a grid whose width divides them: 10 columns.
        form.IconView->resize(form.IconView->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 10 * 35 + 1,
                              300);
        Fill(form, 70);
        form.IconView->Layout(); // a hidden widget's resize reaches it only when shown
        QCOMPARE(form.IconView->ColCount(), 10);
        int shows = 0;
        bool barOnly = false;
        form.ProcessDlg1->OnShown = [&](TProgressForm& window) {
            // Counts over the whole test: one for the copy and one more for the deletion. Unlike a
            // scan, a list operation shows a bar from 0 to 100 and no Stop button.
            ++shows;
            barOnly = !window.ProgressBar->isHidden() && window.CButton->isHidden() &&
                      window.ProgressBar->maximum() == 100;
        };
        if (selected == 60) {
            // Columns 0 to 9 and rows 0 to 5, 60 cells that all hold an icon.
            form.IconView->SelectCells({0, 0, 9, 5}); // six full rows
        } else {
            // Seventy cells over a list cut to 61.
            while (form.IconList.Count() > 61)
                form.IconList.Delete(form.IconList.Count() - 1);
            // Seven rows are 70 cells, but just 61 of them hold an icon, and the empty ones must
            // not count.
            form.IconView->SelectCells({0, 0, 9, 6});
        }
        QCOMPARE(form.IconView->SelectedIconCount(), selected);
        // Starts the operation and returns; the wait that follows lets it finish before the
        // results are read.
        form.actClipboardExecute();
        WaitForList(form);
        QCOMPARE(shows, shown ? 1 : 0);
        QVERIFY(!shown || barOnly);
        QCOMPARE(form.btnExport->defaultAction(), form.actClipboard);
        QCOMPARE(form.OperationText, QString("Posting icons into Clipboard ..."));
        const QImage copied = QGuiApplication::clipboard()->image();
        // Many icons are selected, and what arrives as the image is the size of a single one.
        QCOMPARE(copied.size(), QSize(32, 32));

        // The copy has left the selection alone, so the deletion works on the same icons: 10 of 70
        // remain in the first row and none of 61 in the second.
        const int before = form.IconList.Count();
        form.actDeleteExecute();
        WaitForList(form);
        QCOMPARE(shows, shown ? 2 : 0);
        QCOMPARE(form.OperationText, QString("Deleting icons from list ..."));
        QCOMPARE(form.IconList.Count(), before - selected);
    }

    // Follows a rename through its cases: same name, new name for one icon, numbered names for
    // several, and an empty answer. In between it checks that the selection sticks to the renamed
    // icons.
    void renameNumbersAndKeepsTheRenamedIconsSelected() {
        FreshStart();
        TMainForm form;
        form.resize(800, 400);
        BoxScope box(IDOK);
        form.show();
        // One more than the sixty that are handled without a progress window.
        Fill(form, 61);
        QString proposal, answer, boxCaption, boxPrompt;
        // Stands in for the input box and notes what it was asked with. The answer is captured by
        // reference, so the test changes it before the next rename.
        form.InputBox = [&](const QString& caption, const QString& prompt, const QString& proposed) {
            boxCaption = caption;
            boxPrompt = prompt;
            proposal = proposed;
            return answer;
        };
        int shows = 0;
        form.ProcessDlg1->OnShown = [&](TProgressForm&) { ++shows; };
        const int cols = form.IconView->ColCount();
        // Column 2 of row 1 is list index cols + 2, since the cells are filled row by row.
        form.IconView->SelectCells({2, 1, 2, 1});
        const QString caption = QString::fromStdString(form.IconList.Items(cols + 2)->Caption());
        answer = caption; // the same name: nothing happens
        form.actRenameExecute();
        QCOMPARE(proposal, caption);
        QCOMPARE(boxCaption, QString("Renaming selected icons"));
        QCOMPARE(boxPrompt, QString("Enter new icon name"));
        QVERIFY(!form.IconList.OperationRunning());
        QCOMPARE(shows, 0);

        answer = "alone";
        form.actRenameExecute();
        WaitForList(form);
        QCOMPARE(shows, 1); // one selected, but 61 in the list
        QVERIFY(Captions(form).contains("alone"));
        QVERIFY(!Captions(form).contains(caption));
        // The renamed icon stays selected where its new caption put it, also after later changes of
        // the list, so that the next Delete takes it and no other.
        QCOMPARE(SelectedCaptions(form), QStringList{"alone"});
        // "aaa" sorts to the front and moves "alone" one place on. A selection kept by position
        // would now point at another icon.
        form.IconList.Add(std::make_unique<TIconObject>(PatternIcon(32, 32, 999), "aaa", "/x"));
        QCOMPARE(SelectedCaptions(form), QStringList{"alone"});
        form.actDeleteExecute();
        WaitForList(form);
        QVERIFY(!Captions(form).contains("alone"));
        QVERIFY(Captions(form).contains("aaa"));

        // Three cells: the captions are numbered, and the list keeps its caption order.
        form.IconView->SelectCells({0, 0, 2, 0});
        answer = "zz";
        form.actRenameExecute();
        // With several icons selected there is no single name to propose, so the box starts empty.
        QCOMPARE(proposal, QString());
        WaitForList(form);
        const QStringList captions = Captions(form);
        // "zz" sorts behind the remaining captions, so the renamed icons are the last three,
        // numbered from 0.
        QCOMPARE(captions.mid(captions.size() - 3), QStringList({"zz0", "zz1", "zz2"}));
        // Selected: the renamed icons where a rectangle holds them alone, else the first of them.
        const QStringList selected = SelectedCaptions(form);
        QVERIFY(selected == QStringList({"zz0", "zz1", "zz2"}) || selected == QStringList{"zz0"});
        // Columns 0 to 3 in rows 0 and 1, eight icons.
        form.IconView->SelectCells({0, 0, 3, 1});
        answer = "";
        form.actRenameExecute(); // several selected, empty answer: nothing
        QVERIFY(!form.IconList.OperationRunning());
        QVERIFY(box.Calls.empty()); // no operation failed
    }

    // Takes a picture of all texts in English, switches to German and back, and compares:
    // everything must change and then return to what it was.
    void translatedByDeutschAndBack() {
        FreshStart();
        TMainForm form;
        // Wide enough that the toolbar leaves 221 pixels for a caption. Texts cut short with dots
        // would spoil the comparison.
        form.resize(1400, 400);
        form.show(); // loads English, as the settings say
        Fill(form, 3);
        struct Shown {
            QString Text, Hint;
        };
        // Collects text and hint by object name. Objects without a name and Qt's own, whose names
        // start with qt_, are passed over.
        auto texts = [&] {
            std::map<QString, Shown> all;
            for (QAction* a : form.findChildren<QAction*>())
                if (!a->objectName().isEmpty() && !a->objectName().startsWith("qt_"))
                    all[a->objectName()] = {a->text(), a->toolTip()};
            for (QToolButton* b : form.findChildren<QToolButton*>())
                if (!b->objectName().isEmpty() && !b->objectName().startsWith("qt_"))
                    all[b->objectName()] = {b->text(), b->toolTip()};
            for (const char* bar : {"tbrMain", "tbrIconList"})
                all[bar] = {QString(), form.findChild<QWidget*>(bar)->toolTip()};
            // The third status panel is left out, as it has no text to translate.
            for (size_t i = 0; i < 2; ++i)
                all[QStringLiteral("panel%1").arg(i)] = {form.StatusPanels[i]->text(), QString()};
            return all;
        };
        // Fills the status panels before the first picture is taken. After the switch nothing
        // calls it, so loading a language has to refresh the panels by itself.
        form.aclMainUpdate();
        const auto english = texts();
        LoadLanguage("Deutsch");
        const auto german = texts();
        QCOMPARE(form.actScanAll->text(), QString("&Alles durchsuchen"));
        QCOMPARE(form.actScanAll->toolTip(), QString("Alle Laufwerke durchsuchen"));
        QCOMPARE(form.mnuIconList->findChild<QAction*>("mitDelete")->text(), QString("Löschen"));
        QCOMPARE(form.StatusPanels[0]->text(), QString("Gefundene Symbole: 3"));
        QCOMPARE(form.StatusPanels[1]->text(), QString("Größe: 32 x 32 ICO"));
        // A name missing on one side would mean that a part was made or lost by the switch.
        QCOMPARE(english.size(), german.size());
        for (const auto& [name, shown] : english) {
            const Shown& other = german.at(name);
            // Two empty texts are equal too, but there is nothing to translate in them, so they do
            // not count as the same.
            const bool sameText = shown.Text == other.Text && !shown.Text.isEmpty();
            const bool sameHint = shown.Hint == other.Hint && !shown.Hint.isEmpty();
            // Every text the window shows changes, but a name that reads the same in both languages.
            if (name != "actLoadCollection" || shown.Text != "Collection")
                QVERIFY2(!sameText && !sameHint, qPrintable(name + ": " + shown.Text + " / " + shown.Hint));
        }
        {
            TProgressForm progress; // a window made later translates itself as it is made
            QCOMPARE(progress.windowTitle(), QString("Bitte warten ..."));
            QCOMPARE(progress.CButton->text(), QString("&Stopp"));
        }
        {
            // The question is put together when it is asked, so it must already be in the new
            // language.
            BoxScope box(IDNO);
            form.ClearIconList(true);
            QCOMPARE(box.Calls.at(0).Text, QString("Möchten Sie die Symbolliste LEEREN?"));
            QCOMPARE(box.Calls.at(0).Caption, QString("Bestätigen"));
        }
        LoadLanguage("English");
        const auto back = texts();
        for (const auto& [name, shown] : english) {
            // The old texts must come back letter for letter, which shows that the switch starts
            // from the names and not from the text shown last.
            QVERIFY2(back.at(name).Text == shown.Text, qPrintable(name + ": " + back.at(name).Text));
            QCOMPARE(back.at(name).Hint, shown.Hint);
        }
    }

    // The grid's views are switches of the context menu's View submenu, kept in kw.ini across a restart.
    void theViewsAreKeptAcrossARestart() {
        // The first form changes the views and closes, the file is looked at on its own, and a
        // second form must come up with the same views.
        FreshStart();
        {
            TMainForm form;
            form.show();
            QVERIFY(form.mnuIconList->actions().contains(form.mnuView->menuAction()));
            // Through the actions, as the menu does it, so the check marks and the options change
            // together.
            for (QAction* action : {form.actShowNames, form.actCheckerboard, form.actSortColour})
                action->trigger();
            form.actDepths[0]->trigger(); // 1 bit off
            QVERIFY(form.IconView->Options().ShowNames);
            QCOMPARE(form.IconView->Options().Sort, TIconSort::isColour);
            // Closing writes the settings file, which the lines below read.
            form.close();
        }
        // Read without a form, so a fault in writing cannot be hidden by a matching one in
        // reading.
        TProfile file;
        QVERIFY(file.LoadFromFile(SettingsFilePath().string()));
        QVERIFY(file.ReadBool("Icon View", "Show Names", false));
        // The sort order is stored as a number, and -1 stands for a missing entry.
        QCOMPARE(file.ReadInteger("Icon View", "Sort", -1), 2);
        TMainForm form;
        form.show();
        const TIconViewOptions& options = form.IconView->Options();
        QVERIFY(options.ShowNames && options.Checkerboard && !options.OnlyMatching);
        QCOMPARE(options.Sort, TIconSort::isColour);
        // One bit for a depth, the lowest for 1 bit: switched off, it leaves the other four set.
        QCOMPARE(options.Depths, 0b11110u);
        QVERIFY(form.actShowNames->isChecked() && form.actSortColour->isChecked() &&
                !form.actDepths[0]->isChecked());
        // The keys go to the grid at the start.
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.IconView));
    }

    // Changes as many settings as possible to values other than the defaults, so that one which is
    // not saved or not read back is noticed.
    void settingsWrittenAtCloseAndReadAtTheNextStart() {
        FreshStart();
        BoxScope box(IDOK);
        QRect bounds;
        {
            TMainForm form;
            form.show();
            QVERIFY(box.Calls.empty()); // English loads
            // The default scan folder ends in a separator, like the one set in the next line.
            QCOMPARE(form.Settings.ScanDirectory, WithTrailingSeparator(HomeOrExecutableFolder()));
            form.SetScanDirectory("/srv/icons/");
            form.Settings.SaveFormat = 1;
            form.Settings.Language = "Deutsch";
            form.Settings.DupAnalysisLevel = 4;
            form.SetIconSize(48, 40);
            form.tbrIconListDblClick();
            form.actShowCaptionsExecute();
            // Stands for the last action used, which the drop-down buttons keep across a restart.
            form.btnScan->setDefaultAction(form.actScanFile);
            form.btnExport->setDefaultAction(form.actClipboard);
            form.setGeometry(40, 50, 720, 380);
            // Asked of the window after the call, so the comparison at the next start uses what it
            // really got.
            bounds = form.geometry();
            form.close();
        }
        TProfile file;
        QVERIFY(file.LoadFromFile(SettingsFilePath().string()));
        QCOMPARE(file.ReadInteger("Main Options", "Custom Width", 0), 48);
        QCOMPARE(file.ReadInteger("Main Options", "Custom Height", 0), 40);
        QCOMPARE(file.ReadString("Main Options", "Scan Directory", ""), std::string("/srv/icons/"));
        // Stored by the action's object name, not by its text, so it does not depend on the
        // language.
        QCOMPARE(file.ReadString("TMainForm", "btnScan_Action", ""), std::string("actScanFile"));
        QVERIFY(file.SectionExists("TMainForm"));
        {
            TMainForm form;
            form.show();
            QVERIFY(box.Calls.empty());
            QCOMPARE(form.IconView->IconWidth(), 48);
            QCOMPARE(form.IconView->IconHeight(), 40);
            QCOMPARE(form.IconList.IconWidth(), 48);
            QCOMPARE(form.Settings.SaveFormat, 1);
            // Duplicate level 4 from the first form has become a prefix length of 5 in the list:
            // the setting was not just read but applied.
            QCOMPARE(form.IconList.NamePrefixLength(), 5);
            QCOMPARE(CurrentLanguage(), std::string("Deutsch"));
            QCOMPARE(form.actScanAll->text(), QString("&Alles durchsuchen"));
            QCOMPARE(form.windowTitle(), QString("Kestrow 3.0 - [/srv/icons/]"));
            QCOMPARE(form.tbrIconList->Align, TAlign::alBottom);
            QCOMPARE(form.pnlMain->layout()->indexOf(form.tbrIconList), 1);
            QCOMPARE(form.tbrIconList->EdgeBorders(), unsigned(ebTop));
            QVERIFY(!form.tbrMain->ShowCaptions());
            QVERIFY(!form.tbrIconList->ShowCaptions());
            QCOMPARE(form.btnScan->defaultAction(), form.actScanFile);
            QCOMPARE(form.btnExport->defaultAction(), form.actClipboard);
            // The saved position and size must win over the size the form is built with.
            QCOMPARE(form.geometry(), bounds);
            form.aclMainUpdate();
            QCOMPARE(form.StatusPanels[1]->text(), QString("Größe: 48 x 40 BMP"));
        }
        // The language is shared by the process, so German is dropped here and does not reach the
        // tests that follow.
        LoadLanguage("");
    }

    // A settings file over the size limit must be left as it is: the form runs with its defaults,
    // reports it once, and does not write over it when it closes.
    void aSettingsFileTooLargeToReadIsReportedOnceAndKept() {
        FreshStart();
        const std::string path = SettingsFilePath().string();
        // After a fresh start the folder of the settings file may not exist yet.
        std::filesystem::create_directories(SettingsFilePath().parent_path());
        kw::test::WriteFileBytes(path, {'[', 'M', 'i', 'n', 'e', ']', '\n'});
        // One byte over the limit, the smallest size that must be refused.
        std::filesystem::resize_file(path, TProfile::MaxFileSize + 1); // sparse: nothing is written
        {
            BoxScope box(IDOK);
            TMainForm form;
            form.show();
            // The report may come from the event loop after show has returned, so the check is
            // repeated until it arrives.
            QTRY_COMPARE(box.Calls.size(), size_t(1));
            QVERIFY(box.Calls[0].Text.contains("could not be read whole"));
            QCOMPARE(form.Settings.CustomWidth, 32);
            form.close();
            // Closing would normally save. It must neither write nor ask again.
            QCOMPARE(box.Calls.size(), size_t(1));
        }
        QCOMPARE(std::filesystem::file_size(path), TProfile::MaxFileSize + 1);
        // Size and first seven bytes together show that the file was neither replaced nor cut.
        std::string head(7, '\0');
        std::ifstream(path, std::ios::binary).read(head.data(), 7);
        QCOMPARE(head, std::string("[Mine]\n"));
        // Takes the oversized file away, so that the next form does not stumble over it.
        std::filesystem::remove(path);
    }

    void missingLanguageIsReportedOnce() {
        FreshStart();
        kw::test::TempDir empty;
        // An empty folder, so no language can be found, not even English.
        SetLanguageFolders({empty.Path()});
        TProfile file;
        // A value other than the default of 32, to tell what was read from what was applied.
        file.WriteInteger("Main Options", "Custom Width", 48);
        file.SaveToFile(SettingsFilePath().string());
        BoxScope box(IDOK);
        TMainForm form;
        form.show();
        QTRY_COMPARE(box.Calls.size(), size_t(1));
        // Gives a second report the time to turn up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(box.Calls[0].Text, QString("Can't load language"));
        QCOMPARE(box.Calls[0].Caption, QString("Error"));
        // The rest of the settings is not applied; the record keeps what was read.
        QCOMPARE(form.IconView->IconWidth(), 32);
        QCOMPARE(form.Settings.CustomWidth, 48);
        // The text the form was built with remains when no language loads.
        QCOMPARE(form.actScanAll->text(), QString("Scan &All"));
    }

    // The window after a real scan, with a selection and the focus on the grid, as it looks once
    // it has come to rest. It also serves to take a picture of it.
    void windowAfterAScanOfTheFixtures() {
        FreshStart();
        BoxScope box(IDYES);
        TMainForm form;
        form.show();
        // After show, since showing applies the settings and would change a size set before.
        form.resize(640, 420);
        const QString folder = QString::fromStdString(kw::test::FixturePath("extract"));
        ChooseFolder choose(folder);
        form.actScanFolder->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        form.IconView->setFocus();
        // Columns 1 to 4 in rows 1 and 2, a block with unselected icons around it.
        form.IconView->SelectCells({1, 1, 4, 2});
        QTest::qWait(300);           // laid out and painted as a user would see it, idle updates included
        QCOMPARE(form.width(), 640); // the status panels do not widen the window
        QVERIFY(form.StatusPanels[1]->geometry().right() < form.stbMain->width());
        QVERIFY(form.StatusPanels[0]->text().startsWith("Icons found : "));
        // The variable names the file for the picture. If it is empty or not set, nothing is
        // written and the test ends with the checks above.
        const QByteArray path = qgetenv("KESTROW_SCREENSHOT");
        if (!path.isEmpty())
            QVERIFY(form.grab().save(QString::fromLocal8Bit(path)));
    }
};

// Makes the program's main with an application, a temporary home and the Qt main thread, which the
// scans above are run on.
KW_GUI_TEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
