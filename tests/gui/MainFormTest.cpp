#include "app/MainForm.h"

#include "GuiTestMain.h"
#include "app/MessageBox.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>

using namespace kw;
using kw::test::PatternIcon;

namespace {

// Answers every message box and records the question and the sounds.
class BoxScope {
public:
    explicit BoxScope(int answer) {
        OldBox_ = SetMessageBoxAnswerer([this, answer](const TMessageBoxCall& call) {
            Calls.push_back(call);
            return answer;
        });
        OldBeep_ = SetMessageBeeper([this](unsigned sound) { Beeps.push_back(sound); });
    }
    ~BoxScope() {
        SetMessageBoxAnswerer(std::move(OldBox_));
        SetMessageBeeper(std::move(OldBeep_));
    }
    std::vector<TMessageBoxCall> Calls;
    std::vector<unsigned> Beeps;

private:
    TMessageBoxAnswerer OldBox_;
    TMessageBeeper OldBeep_;
};

void Fill(TMainForm& form, int count, int firstSeed = 1) {
    for (int i = 0; i < count; ++i)
        form.IconView->List().Add(std::make_unique<TIconObject>(
            PatternIcon(32, 32, static_cast<uint32_t>(firstSeed + i)),
            QStringLiteral("icon%1").arg(firstSeed + i, 4, 10, QChar('0')).toStdString(), "/owner"));
}

// A small worker standing in for the scanner: per file it hands the file-found step to the main
// thread, adds the file's icons from its own thread, and reports its end on the main thread.
class TFakeScan final : public TThread {
public:
    TFakeScan(MainThread& main, TMainForm& form, int files, bool waitForStop)
        : TThread(main), Form(form), Files(files), WaitForStop(waitForStop) {}
    TMainForm& Form;
    int Files;
    bool WaitForStop;
    std::atomic<int> Added{0};

protected:
    void Execute() override {
        for (int i = 0; i < Files && !Terminated(); ++i) {
            Synchronize([&] { Form.FilesScannerFileFound(QStringLiteral("file%1.dll").arg(i)); });
            Form.FilesScannerIconFound(PatternIcon(32, 32, static_cast<uint32_t>(100 + i)),
                                       "file" + std::to_string(i) + " 0",
                                       "/scan/file" + std::to_string(i) + ".dll");
            ++Added;
        }
        while (WaitForStop && !Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Synchronize([&] { Form.FilesScannerProcessDone(); });
    }
};

// Draws a few recognisable icons for the screenshot.
TIcon DrawnIcon(int seed) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromHsv((seed * 47) % 360, 200, 230);
    p.setBrush(colour);
    p.setPen(QPen(colour.darker(160), 2));
    switch (seed % 4) {
    case 0:
        p.drawEllipse(QRectF(3, 3, 26, 26));
        break;
    case 1:
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 5, 5);
        break;
    case 2:
        p.drawPolygon(QPolygonF({QPointF(16, 2), QPointF(30, 29), QPointF(2, 29)}));
        break;
    default:
        p.drawRect(QRectF(6, 2, 20, 28));
        p.drawLine(QPointF(10, 10), QPointF(22, 10));
        p.drawLine(QPointF(10, 16), QPointF(22, 16));
        break;
    }
    p.end();
    TIcon icon;
    icon.Color = TBitmap(32, 32, 32);
    icon.Mask = TBitmap(32, 32, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb px = image.pixel(x, y);
            icon.Color.SetPixel32(x, y, static_cast<TPixel32>(px));
            icon.Mask.SetBit(x, y, qAlpha(px) == 0);
        }
    return icon;
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private slots:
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
        auto items = [](const QMenu* menu) {
            QStringList list;
            for (const QAction* a : menu->actions())
                list << (a->isSeparator() ? QString("-") : a->objectName());
            return list;
        };
        QCOMPARE(items(form.mnuIconList), QStringList({"mitProperties", "-", "mitSelectAll", "mitRename",
                                                       "mitSaveIcons", "mitPutToClipboard", "mitDelete",
                                                       "mitClear", "-", "mitOptions", "-", "mitExit"}));
        QCOMPARE(items(form.mnuScan), QStringList({"mitdScanAll", "mitdScanDir", "mitdScanFile"}));
        QCOMPARE(form.mnuScan->defaultAction()->objectName(), QString("mitdScanAll"));
        QCOMPARE(items(form.mnuExport), QStringList({"mitSave", "mitClipboard"}));
        QCOMPARE(form.btnScan->defaultAction(), form.actScanAll);
        QCOMPARE(form.btnScan->menu(), form.mnuScan);
        QCOMPARE(form.btnExport->defaultAction(), form.actSave);
        QCOMPARE(form.btnExport->menu(), form.mnuExport);
        QCOMPARE(form.IconView->PopupMenu, form.mnuIconList);
        QCOMPARE(form.aclMain->actions().size(), 10);
        QCOMPARE(form.actIconList->actions().size(), 6);
        QCOMPARE(form.windowTitle(), QString("Kestrow 3.0"));
        QCOMPARE(form.size(), QSize(600, 350));
        QVERIFY(!form.stbMain->isSizeGripEnabled());
    }

    void actions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("shortcut");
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
            {"actLoadCollection", "Collection", "Load collection from file", ""},
            {"actSelectAll", "Select All", "Select All icons in list", ""},
            {"actProperties", "Properties", "View icon properties", ""},
            {"actRename", "Rename...", "Rename selected icons", ""},
            {"actDelete", "Delete", "Delete selected icons", ""},
            {"actClearAll", "Clear All", "Clear icon list", ""},
        };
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
        QCOMPARE(action->shortcut().toString(), shortcut);
        QVERIFY(!action->icon().isNull());
    }

    void statusTexts() {
        TMainForm form;
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("No icons"));
        QCOMPARE(form.StatusPanels[1]->text(), QString("Size: 32 x 32 ICO"));
        QCOMPARE(form.StatusPanels[2]->text(), QString());
        Fill(form, 12);
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("Icons found : 12"));
        form.IconViewUpdateCaption("icon0003");
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("icon0003"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(form.IconView, &leave);
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("Icons found : 12"));
        form.Settings.SaveFormat = 1;
        form.SetIconSize(48, 32);
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[1]->text(), QString("Size: 48 x 32 BMP"));
        QCOMPARE(form.Settings.CustomWidth, 48);
        // The panels' widths follow their texts.
        const QFontMetrics metrics(form.stbMain->font());
        QCOMPARE(form.StatusPanels[1]->width(), metrics.horizontalAdvance("Size: 48 x 32 BMP") + 20);
        QCOMPARE(form.StatusPanels[2]->minimumWidth(), 20);
    }

    void clearQuestion() {
        TMainForm form;
        {
            BoxScope box(IDNO);
            QCOMPARE(form.ClearIconList(true), IDYES); // empty: nothing asked
            QVERIFY(box.Calls.empty());
        }
        Fill(form, 5);
        {
            BoxScope box(IDNO);
            QCOMPARE(form.ClearIconList(true), IDNO);
            QCOMPARE(form.IconView->List().Count(), 5);
            QCOMPARE(box.Calls.size(), size_t(1));
            QCOMPARE(box.Calls[0].Text, QString("Do you want to CLEAR Icon List?"));
            QCOMPARE(box.Calls[0].Caption, QString("Confirm"));
            QCOMPARE(box.Calls[0].Flags, 36u);
            QCOMPARE(box.Calls[0].Owner, &form);
            QCOMPARE(box.Beeps, (std::vector<unsigned>{MB_ICONHAND, MB_ICONQUESTION}));
        }
        {
            BoxScope box(IDYES);
            int changes = 0;
            form.IconView->OnChanged = [&](TIconView&) { ++changes; };
            QCOMPARE(form.ClearIconList(true), IDYES);
            QCOMPARE(form.IconView->List().Count(), 0);
            QVERIFY(changes >= 1);
        }
        Fill(form, 2);
        {
            BoxScope box(IDNO);
            QCOMPARE(form.ClearIconList(false), IDYES);
            QVERIFY(box.Calls.empty());
            QCOMPARE(form.IconView->List().Count(), 0);
        }
    }

    void messageBoxCaptions_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<std::vector<unsigned>>("beeps");
        QTest::newRow("below 16") << 4u << QString() << std::vector<unsigned>{};
        QTest::newRow("16") << 16u << QString("Error") << std::vector<unsigned>{16};
        QTest::newRow("36") << 36u << QString("Confirm") << std::vector<unsigned>{16, 32};
        QTest::newRow("48") << 48u << QString("Warning") << std::vector<unsigned>{16, 32, 64};
        QTest::newRow("64") << 64u << QString("Information") << std::vector<unsigned>{16, 32, 64};
    }
    void messageBoxCaptions() {
        QFETCH(unsigned, flags);
        QFETCH(QString, caption);
        QFETCH(std::vector<unsigned>, beeps);
        BoxScope box(IDOK);
        QCOMPARE(LocalizedMessageBox("text", flags, nullptr), IDOK);
        QCOMPARE(box.Calls.at(0).Caption, caption);
        QCOMPARE(box.Beeps, beeps);
    }

    void scanDirectoryCaption() {
        TMainForm form;
        form.SetScanDirectory("/srv/icons/");
        QCOMPARE(form.windowTitle(), QString("Kestrow 3.0 - [/srv/icons/]"));
        form.setWindowTitle("changed");
        form.SetScanDirectory("/srv/icons/");
        QCOMPARE(form.windowTitle(), QString("changed"));
        form.SetScanDirectory("");
        QCOMPARE(form.windowTitle(), QString("changed"));
        QCOMPARE(form.Settings.ScanDirectory, std::string("/srv/icons/"));
    }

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
        form.tbrMain->resize(width, 60);
        form.FitToolBarCaptions(*form.tbrMain);
        const QFontMetrics metrics(form.font());
        const int room = width / 6 - 12;
        auto shown = [](QString s) { return s.remove('&'); };
        for (const QToolButton* button : form.tbrMain->Buttons()) {
            const QString full = button->defaultAction()->text();
            const QString text = button->text();
            if (metrics.horizontalAdvance(shown(full)) <= room) {
                QCOMPARE(text, full);
                continue;
            }
            QVERIFY(text.endsWith("..."));
            const QString kept = text.chopped(3);
            QVERIFY(full.startsWith(kept));
            if (kept.isEmpty())
                continue;
            QVERIFY(metrics.horizontalAdvance(shown(text)) <= room);
            QVERIFY(metrics.horizontalAdvance(shown(full.left(kept.size() + 1)) + "...") > room);
        }
        if (width == 60)
            for (const QToolButton* button : form.tbrMain->Buttons())
                QCOMPARE(button->text(), QString("..."));
        if (width == 3000)
            QCOMPARE(form.btnScan->text(), QString("Scan &All"));
    }

    void showCaptionsAndToolbarPosition() {
        TMainForm form;
        QVERIFY(form.tbrMain->ShowCaptions());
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
        QVERIFY(cols > 1 && 30 % cols != 0);
        const int lastRow = form.IconView->RowCount() - 1;
        form.IconView->SetSelection({cols - 1, lastRow, cols - 1, lastRow}); // an empty cell
        form.aclMainUpdate();
        for (QAction* a : selectionActions)
            QVERIFY(!a->isEnabled());
        QVERIFY(form.actSelectAll->isEnabled());
        QVERIFY(form.actClearAll->isEnabled());
        for (QAction* a :
             {form.actExit, form.actCapture, form.actScanAll, form.actScanFolder, form.actScanFile,
              form.actOptions, form.actAbout, form.actShowCaptions, form.actLoadCollection})
            QVERIFY(a->isEnabled());
        form.actSelectAll->trigger();
        QCOMPARE(form.IconView->Selection(), (TGridRect{0, 0, cols - 1, lastRow}));
        QCOMPARE(form.IconView->SelectedIconCount(), 30);
        form.aclMainUpdate();
        for (QAction* a : selectionActions)
            QVERIFY(a->isEnabled());
        // Menu items follow their actions.
        QVERIFY(form.mnuIconList->findChild<QAction*>("mitDelete")->isEnabled());
    }

    void scanRunsInsideTheProgressWindow() {
        TMainForm form;
        Fill(form, 2);
        BoxScope box(IDNO); // keep the two icons
        std::unique_ptr<TFakeScan> scan;
        TScanRequest seen;
        form.BeginScan = [&](const TScanRequest& request) {
            seen = request;
            scan = std::make_unique<TFakeScan>(kw::test::GuiMainThread(), form, 3, false);
            scan->Start();
        };
        bool stopVisible = false;
        bool barVisible = true;
        form.ProcessDlg1->OnShown = [&](TProgressForm& window) {
            stopVisible = window.CButton->isVisible();
            barVisible = window.ProgressBar->isVisible();
        };
        int changes = 0;
        form.IconView->OnChanged = [&](TIconView&) { ++changes; };
        form.Settings.FileMasks = "*.dll";
        form.actScanAll->trigger();
        scan->WaitFor();
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(seen.Files, std::string("*.dll"));
        QCOMPARE(seen.ScanStrategy, TScanStrategy::ssGlobal);
        QVERIFY(seen.Recursive);
        QVERIFY(stopVisible);
        QVERIFY(!barVisible);
        QCOMPARE(form.IconView->List().Count(), 5);
        QVERIFY(!form.IconView->List().Updating());
        QCOMPARE(changes, 1);
        QCOMPARE(form.FilesScanner.Files, std::string("*.dll"));
        QCOMPARE(form.btnScan->defaultAction(), form.actScanAll);
    }

    void stopKeepsTheIconsFoundSoFar() {
        TMainForm form;
        std::unique_ptr<TFakeScan> scan;
        form.BeginScan = [&](const TScanRequest&) {
            scan = std::make_unique<TFakeScan>(kw::test::GuiMainThread(), form, 4, true);
            scan->Start();
        };
        form.StopScan = [&] {
            if (scan)
                scan->Terminate();
        };
        form.ProcessDlg1->OnShown = [&](TProgressForm& window) {
            kw::test::GuiMainThread().PumpUntil([&] { return scan->Added.load() == 4; });
            QCOMPARE(window.Current->text(), QString("file3.dll"));
            QCOMPARE(window.Action->text(), QString("Scanning for icons : 3"));
            window.CButton->click();
        };
        form.OpenDlgExecute = [](const QString&, const QString&) { return QString("/some/where/one.ico"); };
        form.actScanFile->trigger();
        scan->WaitFor();
        QCOMPARE(form.IconView->List().Count(), 4);
        QVERIFY(form.ProcessDlg1->ProgressWindow() == nullptr);
        QCOMPARE(form.btnScan->defaultAction(), form.actScanFile);
        QCOMPARE(form.FilesScanner.Files, std::string("one.ico"));
        QCOMPARE(form.FilesScanner.Directory, std::string("/some/where/"));
        QVERIFY(!form.FilesScanner.Recursive);
        QCOMPARE(form.windowTitle(), QString("Kestrow 3.0 - [/some/where/]"));
    }

    void scanFolderAndItsCancel() {
        TMainForm form;
        Fill(form, 1);
        BoxScope box(IDYES);
        int begun = 0;
        form.BeginScan = [&](const TScanRequest&) { ++begun; };
        form.SetScanDirectory("/last/");
        QString title, preselected;
        bool pick = false;
        auto old = TBrowseFolder::SetChooser([&](TBrowseDialog& dialog, QString& chosen) {
            title = dialog.Title;
            preselected = dialog.Selection;
            chosen = "/chosen";
            return pick;
        });
        form.actScanFolder->trigger();
        QCOMPARE(title, QString("Select directory for scanning..."));
        QCOMPARE(preselected, QString("/last/"));
        QCOMPARE(begun, 0);
        QVERIFY(box.Calls.empty());
        pick = true;
        form.Settings.RecursiveScan = false;
        form.ProcessDlg1->OnShown = [&](TProgressForm&) { form.FilesScannerProcessDone(); };
        form.actScanFolder->trigger();
        TBrowseFolder::SetChooser(std::move(old));
        QCOMPARE(begun, 1);
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(form.FilesScanner.Directory, std::string("/chosen"));
        QCOMPARE(form.FilesScanner.ScanStrategy, TScanStrategy::ssSpecifiedDir);
        QVERIFY(!form.FilesScanner.Recursive);
        QCOMPARE(form.btnScan->defaultAction(), form.actScanFolder);
    }

    void progressWindowOnlyPastSixtyIcons_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("shown");
        QTest::newRow("60") << 60 << false;
        QTest::newRow("61") << 61 << true;
    }
    void progressWindowOnlyPastSixtyIcons() {
        QFETCH(int, selected);
        QFETCH(bool, shown);
        TMainForm form;
        form.resize(800, 400);
        Fill(form, 70);
        int requests = 0;
        // The operation runs over the list's update; its end (queued, as from the worker) notifies.
        auto operation = [&] {
            ++requests;
            form.IconView->List().BeginUpdate();
            kw::test::GuiMainThread().Queue([&] { form.IconView->List().EndUpdate(); });
        };
        form.DeleteIcons = [&](const TGridRect&) { operation(); };
        form.CopyToClipboard = [&](const TGridRect&, TColor) { operation(); };
        int shows = 0;
        form.ProcessDlg1->OnShown = [&](TProgressForm& window) {
            ++shows;
            // The operation may have ended already: what counts is what the showing was set to show.
            QVERIFY(!window.ProgressBar->isHidden());
            QVERIFY(window.CButton->isHidden());
            QCOMPARE(window.ProgressBar->maximum(), 100);
        };
        // Exact counts need a grid whose width divides them: 10 columns.
        form.IconView->resize(form.IconView->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 10 * 35 + 1,
                              300);
        form.IconView->Layout(); // a hidden widget's resize reaches it only when shown
        QCOMPARE(form.IconView->ColCount(), 10);
        // Rows 0..5 hold 60 icons; one row more over the first cell adds the 61st.
        form.IconView->SetSelection({0, 0, selected == 60 ? 9 : 0, selected == 60 ? 5 : 6});
        if (selected == 61)
            form.IconView->SetSelection({0, 0, 9, 5});
        QCOMPARE(form.IconView->SelectedIconCount(), 60);
        if (selected == 61) {
            // Column 0 of the seventh row joins: a rectangle of 70 cells over the 61 icons of a list
            // cut to 61.
            while (form.IconView->List().Count() > 61)
                form.IconView->List().Delete(form.IconView->List().Count() - 1);
            form.IconView->SetSelection({0, 0, 9, 6});
        }
        QCOMPARE(form.IconView->SelectedIconCount(), selected);
        form.actDeleteExecute();
        QCOMPARE(shows, shown ? 1 : 0);
        QCOMPARE(form.OperationText, QString("Deleting icons from list ..."));
        form.actClipboardExecute();
        QCOMPARE(shows, shown ? 2 : 0);
        QCOMPARE(form.btnExport->defaultAction(), form.actClipboard);
        kw::test::GuiMainThread().PumpUntil([&] { return !form.IconView->List().Updating(); });
        QCOMPARE(requests, 2);
    }

    void renameProposalsAndSelectionAfter() {
        TMainForm form;
        form.resize(800, 400);
        form.show();
        Fill(form, 61);
        std::vector<std::string> renamed;
        form.RenameIcons = [&](const TGridRect&, const std::string& name) {
            renamed.push_back(name);
            form.IconView->List().BeginUpdate();
            kw::test::GuiMainThread().Queue([&] { form.IconView->List().EndUpdate(); });
        };
        QString proposal;
        QString answer;
        QString boxCaption, boxPrompt;
        form.InputBox = [&](const QString& caption, const QString& prompt, const QString& proposed) {
            boxCaption = caption;
            boxPrompt = prompt;
            proposal = proposed;
            return answer;
        };
        int shows = 0;
        form.ProcessDlg1->OnShown = [&](TProgressForm&) { ++shows; };
        form.IconView->SetSelection({2, 1, 2, 1});
        const int index = form.IconView->ColCount() + 2;
        const QString caption = QString::fromStdString(form.IconView->List().Items(index)->Caption());
        answer = caption; // the same name: nothing happens
        form.actRenameExecute();
        QCOMPARE(proposal, caption);
        QCOMPARE(boxCaption, QString("Renaming selected icons"));
        QCOMPARE(boxPrompt, QString("Enter new icon name"));
        QVERIFY(renamed.empty());
        answer = "fresh";
        form.actRenameExecute();
        QCOMPARE(renamed, std::vector<std::string>{"fresh"});
        QCOMPARE(shows, 1); // one selected, but 61 in the list
        kw::test::GuiMainThread().PumpUntil([&] { return !form.IconView->List().Updating(); });
        QCOMPARE(form.IconView->Selection(), (TGridRect{0, 0, 0, 0}));
        form.IconView->SetSelection({0, 0, 3, 1});
        answer = "";
        form.actRenameExecute();
        QCOMPARE(proposal, QString());
        QCOMPARE(renamed.size(), size_t(1));
    }

    void windowWithIcons() {
        TMainForm form;
        form.resize(640, 420);
        for (int i = 0; i < 46; ++i)
            form.IconView->List().Add(std::make_unique<TIconObject>(
                DrawnIcon(i), QStringLiteral("shell32 %1").arg(i, 2, 10, QChar('0')).toStdString(),
                "/icons/shell32.dll"));
        form.SetScanDirectory("/usr/share/icons/");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        form.IconView->setFocus();
        form.IconView->SetSelection({1, 1, 4, 2});
        form.IconViewUpdateCaption("shell32 12");
        form.aclMainUpdate();
        QCOMPARE(form.StatusPanels[0]->text(), QString("shell32 12"));
        QTest::qWait(300);           // laid out and painted as a user would see it, idle updates included
        QCOMPARE(form.width(), 640); // the status panels do not widen the window
        QVERIFY(form.StatusPanels[1]->geometry().right() < form.stbMain->width());
        const int w1 = QFontMetrics(form.stbMain->font()).horizontalAdvance(form.StatusPanels[1]->text());
        QCOMPARE(form.StatusPanels[0]->maximumWidth(), form.stbMain->width() - w1 - 40);
        const QByteArray path = qgetenv("KESTROW_SCREENSHOT");
        if (!path.isEmpty())
            QVERIFY(form.grab().save(QString::fromLocal8Bit(path)));
    }
};

KW_GUI_TEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
