#include "app/MainForm.h"

#include "capture/CaptureCommand.h"
#include "core/VersionInfo.h"
#include "files/OutputFile.h"
#include "gui/ErrorHandler.h"
#include "gui/Icons.h"
#include "gui/MessageBox.h"
#include "gui/QtMainThread.h"
#include "gui/ScreenFit.h"
#include "gui/Texts.h"
#include "iconlist/Remake.h"
#include "platform/Errors.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kw {

namespace {

// An operation opens the progress window when it has more icons than this: 60 icons run without
// it, 61 bring it up.
constexpr int ProgressThreshold = 60;

// The file kind the status bar names after the icon size; a group is saved as .ico.
const char* FormatSuffix(uint8_t format) {
    switch (format) {
    case sfIcon:
    case sfGroup:
        return " ICO";
    case sfPng:
        return " PNG";
    // Whatever is neither icon, group nor PNG is named BMP, so a format added to the enumeration
    // needs a case of its own here.
    default:
        return " BMP";
    }
}

QString FromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// The caption as a button shows it: mnemonic marks gone, doubled ones as one "&".
QString DisplayedText(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "Ca&pture" gives "Capture" and "A && B" gives "A & B". A single mark at the very end has
        // nothing after it and simply disappears, which matters because FitToolBarCaptions cuts
        // captions at any place, even between a doubled mark.
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                shown += '&';
                ++i;
            }
            continue;
        }
        shown += caption[i];
    }
    return shown;
}

QString WithTrailingSeparator(QString folder) {
    // "/home/a" becomes "/home/a/", while "/" and "/home/a/" stay as they are. An empty folder
    // stays empty, since a separator added to it would name the root directory.
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    return folder;
}

// The scanning thread's priority for a "CPU Usage" level; a hand-edited level past the top runs at it.
TThreadPriority PriorityOfLevel(int level) {
    // The level is clamped while it is still an int, so the cast gets nothing outside 0 to
    // tpTimeCritical; a level of -3 runs as 0.
    return static_cast<TThreadPriority>(
        std::clamp(level, 0, static_cast<int>(TThreadPriority::tpTimeCritical)));
}

} // namespace

QString TMainForm::ProductTitle() {
    return QString::fromStdString(kw::ProductTitle());
}

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), FilesScanner(std::make_unique<TIconScanner>(QtMainThread::Instance())),
      MLGProcessor(*this), LanguageRegistration_(*this) {
    // The parts are made in this order, which is the order the translation walker presents them in.
    PlaceWindow();
    CreateActions();
    BindActions();
    CreateDropDownMenus();
    CreateMainToolBar();
    CreateIconPanel();
    CreateIconListMenu();
    ConnectIconView();
    CreateStatusBar();
    CreateProgressDialog();
    ConnectScanner();
    ConnectList();
    ConnectBrowseFolder();
    ConnectCapture();
    ConnectUpdates();
    CreateDialogs();
    ConnectDragAndDrop();
    ConnectKeys();
    CreateTools();
    CreateMenus();
}

TMainForm::TMainForm(QStringList startPaths, QWidget* parent) : TMainForm(parent) {
    // The paths are just kept here. The first showEvent opens them, after the settings that govern
    // a scan have been restored.
    StartPaths_ = std::move(startPaths);
}

void TMainForm::PlaceWindow() {
    setObjectName("MainForm");
    setWindowTitle(ProductTitle());
    // Qt delivers the resize event of a hidden window when it is shown, so FormResize does not run
    // here, before the status panels exist.
    resize(600, 350);
    // The window's middle is laid on the middle of the usable screen area: with 1920 x 1040 at the
    // origin the centres are (959, 519) and (299, 174), so the window goes to (660, 345). Without
    // a primary screen the position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::CreateActions() {
    aclMain = new QActionGroup(this);
    aclMain->setObjectName("aclMain");
    // A new action group is exclusive, and in such a group a click cannot uncheck the checked
    // action. actShowCaptions has to be switched off as well as on, so the group serves purely as
    // a list.
    aclMain->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    actIconList = new QActionGroup(this);
    actIconList->setObjectName("actIconList");
    actIconList->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);

    actExit = MakeAction(aclMain, "actExit", "&Exit", "Exit from Kestrow", "application-exit",
                         QStyle::SP_DialogCloseButton);
    actCapture = MakeAction(aclMain, "actCapture", "Ca&pture", "Capture from Screen", "camera-photo",
                            QStyle::SP_ComputerIcon, QKeySequence(Qt::CTRL | Qt::Key_P));
    actScanAll = MakeAction(aclMain, "actScanAll", "Scan &All", "Scan all disk drives", "drive-harddisk",
                            QStyle::SP_DriveHDIcon);
    actScanFolder = MakeAction(aclMain, "actScanFolder", "Scan fol&der...",
                               "Select and scan specified directory", "folder-open", QStyle::SP_DirOpenIcon);
    actScanFile = MakeAction(aclMain, "actScanFile", "Scan &file...", "Select and scan single file",
                             "document-open", QStyle::SP_FileIcon);
    actSave = MakeAction(aclMain, "actSave", "&Save icons...", "Save selected icons to disk", "document-save",
                         QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_S));
    actClipboard = MakeAction(aclMain, "actClipboard", "Put to Cli&pboard", "Copy selected icon to Clipboard",
                              "edit-copy", QStyle::SP_FileLinkIcon, QKeySequence(Qt::CTRL | Qt::Key_C));
    actOptions = MakeAction(aclMain, "actOptions", "&Options", "Adjust program settings",
                            "preferences-system", QStyle::SP_FileDialogDetailedView);
    actAbout = MakeAction(aclMain, "actAbout", "&About", "About Kestrow", "help-about",
                          QStyle::SP_MessageBoxInformation);
    actShowCaptions = MakeAction(aclMain, "actShowCaptions", "Show &Captions", "Show captions on toolbars",
                                 "", QStyle::SP_TitleBarNormalButton);
    actShowCaptions->setCheckable(true);
    actShowCaptions->setChecked(true);
    actLoadCollection =
        MakeAction(actIconList, "actLoadCollection", "Collection", "Load collection from file",
                   "document-open", QStyle::SP_DialogOpenButton, QKeySequence(Qt::CTRL | Qt::Key_O));
    actSelectAll =
        MakeAction(actIconList, "actSelectAll", "Select All", "Select All icons in list", "edit-select-all",
                   QStyle::SP_FileDialogListView, QKeySequence(Qt::CTRL | Qt::Key_A));
    actProperties = MakeAction(actIconList, "actProperties", "Properties", "View icon properties",
                               "document-properties", QStyle::SP_FileDialogInfoView);
    // The keypad's Enter as well as Return.
    actProperties->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    actRename = MakeAction(actIconList, "actRename", "Rename...", "Rename selected icons", "edit-rename",
                           QStyle::SP_FileDialogContentsView, QKeySequence(Qt::Key_F2));
    actDelete = MakeAction(actIconList, "actDelete", "Delete", "Delete selected icons", "edit-delete",
                           QStyle::SP_TrashIcon, QKeySequence(Qt::Key_Delete));
    actClearAll = MakeAction(actIconList, "actClearAll", "Clear All", "Clear icon list", "edit-clear",
                             QStyle::SP_DialogResetButton);
}

void TMainForm::BindActions() {
    Bind(actExit, &TMainForm::actExitExecute);
    Bind(actScanAll, &TMainForm::actScanAllExecute);
    Bind(actScanFolder, &TMainForm::actScanFolderExecute);
    Bind(actScanFile, &TMainForm::actScanFileExecute);
    Bind(actSave, &TMainForm::actSaveExecute);
    Bind(actClipboard, &TMainForm::actClipboardExecute);
    Bind(actOptions, &TMainForm::actOptionsExecute);
    Bind(actAbout, &TMainForm::actAboutExecute);
    Bind(actCapture, &TMainForm::actCaptureExecute);
    Bind(actLoadCollection, &TMainForm::actLoadCollectionExecute);
    Bind(actShowCaptions, &TMainForm::actShowCaptionsExecute);
    Bind(actSelectAll, &TMainForm::actSelectAllExecute);
    Bind(actProperties, &TMainForm::actPropertiesExecute);
    Bind(actRename, &TMainForm::actRenameExecute);
    Bind(actDelete, &TMainForm::actDeleteExecute);
    Bind(actClearAll, &TMainForm::actClearAllExecute);
}

void TMainForm::CreateDropDownMenus() {
    mnuScan = new QMenu(this);
    mnuScan->setObjectName("mnuScan");
    // This default belongs to the menu and stays. The default action of the scan button is
    // separate: StartScan changes it to the last scan used, and ApplyPlacementState brings it back
    // in the next run.
    mnuScan->setDefaultAction(AddItem(mnuScan, "mitdScanAll", actScanAll));
    AddItem(mnuScan, "mitdScanDir", actScanFolder);
    AddItem(mnuScan, "mitdScanFile", actScanFile);

    mnuExport = new QMenu(this);
    mnuExport->setObjectName("mnuExport");
    AddItem(mnuExport, "mitSave", actSave);
    AddItem(mnuExport, "mitClipboard", actClipboard);
}

void TMainForm::CreateMainToolBar() {
    tbrMain = new TToolBar("tbrMain", Qt::ToolButtonTextUnderIcon, this);
    tbrMain->setIconSize(QSize(24, 24));
    tbrMain->setToolTip("Dbl-click on this toolbar to hide/show button captions");
    tbrMain->OnDblClick = [this] { actShowCaptionsExecute(); };
    tbrMain->SetButtonSize(77, 44);
    tbrMain->AddButton("btnExit", actExit);
    tbrMain->AddButton("btnCapture", actCapture);
    btnScan = tbrMain->AddButton("btnScan", actScanAll);
    btnScan->setMenu(mnuScan);
    // In this mode a click on the button runs its default action and the arrow beside it opens the
    // menu, so the button can repeat the last kind of scan while the others remain in reach.
    btnScan->setPopupMode(QToolButton::MenuButtonPopup);
    btnExport = tbrMain->AddButton("btnExport", actSave);
    btnExport->setMenu(mnuExport);
    btnExport->setPopupMode(QToolButton::MenuButtonPopup);
    tbrMain->AddButton("btnOptions", actOptions);
    tbrMain->AddButton("btnAbout", actAbout);
    addToolBar(Qt::TopToolBarArea, tbrMain);
}

void TMainForm::CreateIconPanel() {
    pnlMain = new QWidget(this);
    pnlMain->setObjectName("pnlMain");
    auto* layout = new QVBoxLayout(pnlMain);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tbrIconList = new TToolBar("tbrIconList", Qt::ToolButtonTextBesideIcon, pnlMain);
    tbrIconList->setIconSize(QSize(16, 16));
    tbrIconList->setToolTip("Dbl-click on this toolbar to change it's position");
    tbrIconList->OnDblClick = [this] { tbrIconListDblClick(); };
    tbrIconList->SetButtonSize(78, 0);
    tbrIconList->SetEdgeBorders(ebBottom);
    tbrIconList->AddButton("btnLoadCollection", actLoadCollection);
    tbrIconList->AddButton("btnSelectAll", actSelectAll);
    tbnProperties = tbrIconList->AddButton("tbnProperties", actProperties);
    // Pressed comes before the action, which runs at the release.
    connect(tbnProperties, &QToolButton::pressed, this, [this] { tbnPropertiesMouseDown(); });
    tbrIconList->AddButton("btnRename", actRename);
    tbrIconList->AddButton("btnDelete", actDelete);
    tbrIconList->AddButton("btnClearAll", actClearAll);
    layout->addWidget(tbrIconList);

    IconView = new TIconView(pnlMain);
    IconView->setObjectName("IconView");
    IconView->setAccessibleName(TranslatedText("sIconGrid", "Icons"));
    IconView->SetList(&IconList);
    IconView->SetColor(0x808080);
    layout->addWidget(IconView, 1);
    setCentralWidget(pnlMain);
}

void TMainForm::CreateIconListMenu() {
    mnuIconList = new QMenu(this);
    mnuIconList->setObjectName("mnuIconList");
    mitProperties = AddItem(mnuIconList, "mitProperties", actProperties);
    // The popup item shows the icon that was right-clicked, whatever the selection: it runs the command
    // itself, enabled by the click rather than by the selection.
    disconnect(mitProperties, &QAction::triggered, nullptr, nullptr);
    // A disabled action ignores trigger(), so going through actProperties would do nothing when no
    // icon is selected. Just the item's triggered link was cut: the caption, icon and keys still
    // follow the action through the connection AddItem made.
    connect(mitProperties, &QAction::triggered, this,
            [this] { Guarded(this, [this] { actPropertiesExecute(); }); });
    mnuIconList->addSeparator();
    AddItem(mnuIconList, "mitSelectAll", actSelectAll);
    AddItem(mnuIconList, "mitRename", actRename);
    AddItem(mnuIconList, "mitSaveIcons", actSave);
    AddItem(mnuIconList, "mitPutToClipboard", actClipboard);
    AddItem(mnuIconList, "mitDelete", actDelete);
    AddItem(mnuIconList, "mitClear", actClearAll);
    mnuIconList->addSeparator();
    AddItem(mnuIconList, "mitOptions", actOptions);
    mnuIconList->addSeparator();
    AddItem(mnuIconList, "mitExit", actExit);
}

void TMainForm::ConnectIconView() {
    connect(IconView, &TIconView::listChanged, this, [this] { IconViewChanged(); });
    connect(IconView, &TIconView::hoverCaption, this,
            [this](const QString& caption) { IconViewUpdateCaption(caption.toStdString()); });
    connect(IconView, &QWidget::customContextMenuRequested, this,
            [this](QPoint position) { Guarded(this, [&] { IconViewContextMenu(position); }); });
    connect(IconView, &QAbstractItemView::pressed, this, [this] {
        // The popup's Properties shows the icon right-clicked; a left press forgets it.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            mitProperties->setEnabled(false);
    });
    connect(IconView, &TIconView::iconDoubleClicked, this,
            [this] { Guarded(this, [this] { IconViewDblClick(); }); });
}

void TMainForm::CreateStatusBar() {
    stbMain = new QStatusBar(this);
    stbMain->setObjectName("stbMain");
    stbMain->setSizeGripEnabled(false);
    // The panels sit side by side in one strip; the last one reaches to the end, as status bars do.
    auto* strip = new QWidget(stbMain);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(2);
    const int widths[3] = {150, 110, 250};
    for (size_t i = 0; i < StatusPanels.size(); ++i) {
        auto* panel = new QLabel(strip);
        panel->setObjectName(QStringLiteral("stbMainPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        // Widths are set as upper bounds (the first) and sizes, never as minimums the window must keep.
        // The layout keeps room for the sizes FormResize sets on the other two, which an ignored
        // policy would let the panels beside them cover.
        panel->setSizePolicy(i == 0 ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
        panel->setMinimumWidth(0);
        if (i < 2)
            panel->setMaximumWidth(widths[i]);
        // The first panel takes spare width at 100 parts to the last one's 1 until it meets its
        // maximum; what is left then goes to the last panel. The middle one has no stretch and
        // keeps the width FormResize fixes.
        stripLayout->addWidget(panel, i == 0 ? 100 : (i == 2 ? 1 : 0));
        StatusPanels[i] = panel;
    }
    stbMain->addWidget(strip, 1);
    setStatusBar(stbMain);
}

void TMainForm::CreateProgressDialog() {
    ProcessDlg1 = new TProcessDlg(this);
    ProcessDlg1->setObjectName("ProcessDlg1");
    ProcessDlg1->OnCancel = [this] { StopButtonClick(); };
}

void TMainForm::ConnectScanner() {
    SetUpFilesScanner(*FilesScanner);
    // The window reads files on as many threads as kwscan does; the events and their order are the same.
    FilesScanner->Jobs = DefaultScanJobs();
    FilesScanner->OnFileFound = [this](const std::string& name, const std::string& path, int32_t attr,
                                       int32_t size, TDateTime time) {
        FilesScannerFileFound(name, path, attr, size, time);
    };
    FilesScanner->OnIconFound = [this](TFoundIcon& icon) { FilesScannerIconFound(icon); };
    FilesScanner->OnProcessDone = [this](uint32_t count, uint32_t size) {
        FilesScannerProcessDone(count, size);
    };
}

void TMainForm::ConnectList() {
    IconList.OnChanging = [this](int percent, TIconObject* current) { IconViewChanging(percent, current); };
    IconList.SetMainThread(&QtMainThread::Instance());
    // The list is given the address of a member, so that member must live as long as an operation
    // can use it. The destructor waits for a running operation before the members go.
    IconList.SetClipboard(&Clipboard_);
    IconList.OnOperationDone = [this](const TOperationResult& result) { IconListOperationDone(result); };
}

void TMainForm::ConnectBrowseFolder() {
    BrowseFolder1.Folder = TSHFolders::foMyComputer;
    BrowseFolder1.OnInitialized = [this](TBrowseDialog& hwnd, int32_t param) {
        BrowseFolder1Initialized(hwnd, param);
    };
}

void TMainForm::ConnectCapture() {
    ScreenCapture1.Zoom = TZoomOptions::zm1x3;
    // These are starting values. actCaptureExecute sets both again before each capture, because
    // the list's icon size can change in between.
    ScreenCapture1.Width = IconList.IconWidth();
    ScreenCapture1.Height = IconList.IconHeight();
    ScreenCapture1.OnCaptured = [this](TScreenCapture& sender, const TBitmap& bitmap) {
        Guarded(this, [&] { ScreenCapture1Captured(sender, bitmap); });
    };
}

void TMainForm::ConnectUpdates() {
    connect(IconView, &TIconView::selectedIconsChanged, this, [this] {
        if (Restored_)
            aclMainUpdate();
    });
}

void TMainForm::CreateDialogs() {
    // After the window: the about box, the options, properties and save dialogs, in this order.
    Dialogs = std::make_unique<TDialogs>(this);
    // With StoreActive_ off, SavePlacement returns early, so neither closing the window nor
    // destroying it writes the settings file again after an uninstall.
    Dialogs->ConfigForm->OnUninstall = [this] { StoreActive_ = false; };
}

void TMainForm::Bind(QAction* action, void (TMainForm::*handler)()) {
    // The signal's checked flag is dropped, as handlers take no arguments. Handlers may throw, as
    // actPropertiesExecute does for an index outside the list, so each bound command runs inside
    // Guarded instead of letting an exception pass into Qt's event delivery.
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
}

TMainForm::~TMainForm() {
    // The store saves once more unless it has saved since its restore.
    if (Restored_ && !SavedSinceRestore_)
        SavePlacement();
    // The window goes: a running scan is stopped and waited for (its remaining reports are dropped), a
    // running list operation is waited for, and the list is emptied with its icons.
    StopButtonClick();
    FilesScanner.reset();
    // A running collection load is stopped and waited for; its end handler then does not run.
    CollectionLoader = nullptr;
    Loader_.reset();
    IconList.OnOperationDone = nullptr;
    IconList.StopOperation();
    ClearIconList(false);
    // The grid, one of the window's widgets, outlives the list member: from here on it shows none.
    IconView->SetList(nullptr);
}

QAction* TMainForm::MakeAction(QActionGroup* list, const char* name, const char* caption, const char* hint,
                               const char* themeIcon, QStyle::StandardPixmap fallbackIcon,
                               const QKeySequence& shortcut) {
    auto* action = new QAction(this);
    // The object name is more than a label. PlacementState stores it for the scan and export
    // buttons, ApplyPlacementState looks the action up by it, and the translator addresses
    // components by it, so renaming an action loses its stored choice and its translation.
    action->setObjectName(name);
    action->setText(caption);
    action->setToolTip(hint);
    action->setShortcut(shortcut);
    // The desktop's icon theme first, then our own drawing of the name, then the style's picture.
    const QIcon fallback = style()->standardIcon(fallbackIcon);
    // An empty theme name, as actShowCaptions has, goes straight to the style's picture without
    // asking the theme.
    action->setIcon(*themeIcon ? ThemeIcon(themeIcon, fallback) : fallback);
    list->addAction(action);
    addAction(action); // its shortcut works anywhere in the window
    return action;
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, QAction* action) {
    // A menu item of its own name that follows its action, as the language files address items apart.
    // Like an action link, it passes on only what changed on the action, so that a caption the language
    // file gives the item itself stays until the action's caption changes.
    auto* item = new QAction(menu);
    item->setObjectName(name);
    // The item shows its action's keys; they work through the action, in the whole window.
    item->setShortcutContext(Qt::WidgetShortcut);
    auto follow = [item, action, text = QString(), hint = QString()]() mutable {
        if (action->text() != text)
            item->setText(text = action->text());
        if (action->toolTip() != hint)
            item->setToolTip(hint = action->toolTip());
        // A switch shows its check box, which a picture would take the place of.
        item->setIcon(action->isCheckable() ? QIcon() : action->icon());
        item->setShortcuts(action->shortcuts());
        item->setEnabled(action->isEnabled());
        item->setCheckable(action->isCheckable());
        item->setChecked(action->isChecked());
    };
    follow();
    connect(action, &QAction::changed, item, follow);
    connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    menu->addAction(item);
    return item;
}

void TMainForm::SetScanDirectory(const QString& folder) {
    const QString current = FromStd(Settings.ScanDirectory);
    // An empty folder never replaces a known one. For an unchanged folder the title is left as it
    // is, since the title is set here together with the folder.
    if (folder.isEmpty() || folder == current)
        return;
    Settings.ScanDirectory = folder.toStdString();
    setWindowTitle(ProductTitle() + " - [" + folder + "]");
}

void TMainForm::UpdateStatusBar() {
    StatusPanels[1]->setText(TranslatedText("sSize", "Size:") + " " + QString::number(IconList.IconWidth()) +
                             " x " + QString::number(IconList.IconHeight()) +
                             FormatSuffix(SavedFileFormat(Settings.SaveFormat)));
    const int count = IconList.Count();
    if (!HoverCaption.isEmpty())
        StatusPanels[0]->setText(HoverCaption);
    else if (count == 0)
        StatusPanels[0]->setText(TranslatedText("sNoIcons", "No icons"));
    else {
        QString text = TranslatedText("sIconsFound", "Icons found :") + " " + QString::number(count);
        if (const int selected = IconView->SelectedIconCount(); selected > 0)
            text += ", " + TranslatedText("sSelected", "%s selected", QString::number(selected));
        StatusPanels[0]->setText(text);
    }
    FormResize();
}

void TMainForm::FormResize() {
    const QFontMetrics metrics(stbMain->font());
    const int w1 = metrics.horizontalAdvance(StatusPanels[1]->text());
    const int w2 = metrics.horizontalAdvance(StatusPanels[2]->text());
    // The 40 covers the 20 of padding that each of the other two panels gets. With a bar 600 wide,
    // w1 of 90 and w2 of 0, the first panel may take 470, the second is fixed at 110 and the last
    // gets at least 20. The lower bound of 0 matters in a narrow window, as a maximum width must
    // not be negative.
    StatusPanels[0]->setMaximumWidth(std::max(0, stbMain->width() - w1 - w2 - 40));
    StatusPanels[1]->setFixedWidth(w1 + 20);
    StatusPanels[2]->setMinimumWidth(w2 + 20);
}

void TMainForm::FitToolBarCaptions(TToolBar& toolbar) {
    const auto& buttons = toolbar.Buttons();
    const int count = static_cast<int>(buttons.size());
    if (count == 0)
        return;
    // Six buttons in one row of a toolbar 480 wide leave 480 / 6 - 12 = 68 pixels for each
    // caption; in two rows it is 480 / 3 - 12 = 148. The minimum of 1 keeps the next division from
    // dividing by zero when there are more rows than buttons.
    const int perRow = std::max(1, count / toolbar.RowCount());
    const int room = toolbar.width() / perRow - 2 * count;
    const QFontMetrics metrics(font());
    for (QToolButton* button : buttons) {
        // Fitted from the action's own caption each time, so a wider window shows it whole again.
        QString caption = button->defaultAction() ? button->defaultAction()->text() : button->text();
        if (metrics.horizontalAdvance(DisplayedText(caption)) > room) {
            // The raw caption is shortened by one character at a time, while the width is measured
            // on the text as shown, so mnemonic marks take no room. If not even one character
            // fits, the loop ends on an empty caption and the button shows just "...".
            while (!caption.isEmpty() && metrics.horizontalAdvance(DisplayedText(caption) + "...") > room)
                caption.chop(1);
            caption += "...";
        }
        // This runs with each tick of the idle timer, so a caption that already fits is not set
        // again; setting it would make the toolbar lay out and paint for nothing.
        if (button->text() != caption)
            button->setText(caption);
    }
}

int TMainForm::ClearIconList(bool ask, bool keepForUndo) {
    // An empty list counts as a yes without a question, so callers need not check the count first.
    if (IconList.Count() == 0)
        return IDYES;
    const int answer =
        ask ? LocalizedMessageBox(TranslatedText("sClearList", "Do you want to CLEAR Icon List?"), 36, this)
            : IDYES;
    if (answer == IDYES) {
        // The list stays in its updating state while it is emptied, so the grid does not repaint
        // it half cleared. Both branches must reach EndUpdate. Clear All keeps the icons for undo;
        // the clearing before a scan or a load does not.
        IconList.BeginUpdate();
        if (keepForUndo)
            IconList.ClearKeepingUndo();
        else
            IconList.Clear();
        IconList.EndUpdate();
    }
    return answer;
}

void TMainForm::aclMainUpdate() {
    // The enabled states go first: a change of an action gives its buttons the action's own caption
    // back, which the fitting then shortens again.
    const bool selected = IconView->SelectedIconCount() > 0;
    // A disabled action gives up its shortcut too, so Delete, F2, Return and the copy and save
    // keys do nothing while no icon is selected.
    for (QAction* action : {actSave, actClipboard, actDelete, actRename, actProperties})
        action->setEnabled(selected);
    const bool any = IconList.Count() > 0;
    actSelectAll->setEnabled(any);
    actClearAll->setEnabled(any);
    actShowCaptionsUpdate();
    UpdateTools();
    FitToolBarCaptions(*tbrMain);
    FitToolBarCaptions(*tbrIconList);
    UpdateStatusBar();
}

void TMainForm::actExitExecute() {
    // Leaving goes through closeEvent, so the placement and settings are saved in the same way as
    // when the user closes the window.
    close();
}

void TMainForm::actShowCaptionsExecute() {
    // Each toolbar flips its own state. The two are stored separately, so if one was restored with
    // captions and the other without, they swap instead of becoming equal.
    for (TToolBar* toolbar : {tbrMain, tbrIconList}) {
        if (toolbar->ShowCaptions()) {
            toolbar->SetShowCaptions(false);
            toolbar->SetButtonSize(0, 0);
        } else {
            toolbar->SetShowCaptions(true);
        }
    }
    // A click on the action has already toggled its check mark, while a double-click on the
    // toolbar has not. Taking the mark from the main toolbar makes it right on both paths.
    actShowCaptionsUpdate();
}

void TMainForm::actShowCaptionsUpdate() {
    actShowCaptions->setChecked(tbrMain->ShowCaptions());
}

void TMainForm::tbrIconListDblClick() {
    auto* layout = static_cast<QVBoxLayout*>(pnlMain->layout());
    // Removing a widget from a layout neither deletes it nor changes its parent, so the toolbar
    // can be put back at the other end. Its border is drawn on the side that faces the grid: the
    // top edge when it stands below, the bottom edge when it stands above.
    layout->removeWidget(tbrIconList);
    if (tbrIconList->Align == TAlign::alTop) {
        tbrIconList->Align = TAlign::alBottom;
        layout->addWidget(tbrIconList);
        tbrIconList->SetEdgeBorders(ebTop);
    } else {
        tbrIconList->Align = TAlign::alTop;
        layout->insertWidget(0, tbrIconList);
        tbrIconList->SetEdgeBorders(ebBottom);
    }
}

void TMainForm::actScanAllExecute() {
    FilesScanner->Files = Settings.FileMasks;
    FilesScanner->MemberFiles.clear();
    FilesScanner->ScanStrategy = TScanStrategy::ssGlobal;
    FilesScanner->Recursive = true;
    StartScan(actScanAll);
}

void TMainForm::actScanFolderExecute() {
    BrowseFolder1.Title = TranslatedText("sSelectDir", "Select directory for scanning...");
    // A cancelled dialog returns before anything is touched: the list, the directory and the
    // scanner stay as they were.
    if (!BrowseFolder1.Browse())
        return;
    ScanFolder(BrowseFolder1.SelectedFolder(), true);
}

void TMainForm::ScanFolder(const QString& folder, bool askToClear) {
    AddRecentPlace(folder);
    SetScanDirectory(folder);
    FilesScanner->Files = Settings.FileMasks;
    FilesScanner->MemberFiles.clear();
    FilesScanner->ScanStrategy = TScanStrategy::ssSpecifiedDir;
    FilesScanner->Directory = Settings.ScanDirectory;
    FilesScanner->Recursive = Settings.RecursiveScan;
    StartScan(actScanFolder, askToClear);
}

void TMainForm::actScanFileExecute() {
    // An archive is a file to scan too: its members are.
    const QString masks = FromStd(Settings.FileMasks) +
                          (Settings.LookInsideArchives ? ";" + FromStd(Settings.ArchiveMasks) : QString());
    // Qt's filter lists its patterns apart by blanks inside the brackets.
    QString patterns = masks;
    patterns.replace(';', ' ');
    const QString filter = TranslatedText("sIconFiles", "Icon Files") + " (" + patterns + ");;" +
                           TranslatedText("sAllFiles", "All Files") + " (*)";
    const QString folder = FromStd(Settings.ScanDirectory);
    const QString chosen = OpenDlgExecute ? OpenDlgExecute(folder, filter)
                                          : QFileDialog::getOpenFileName(this, QString(), folder, filter);
    if (!chosen.isEmpty())
        ScanFile(chosen, true);
}

void TMainForm::ScanFile(const QString& chosen, bool askToClear) {
    AddRecentPlace(chosen);
    const QFileInfo file(chosen);
    const QString directory = WithTrailingSeparator(file.absolutePath());
    SetScanDirectory(directory);
    FilesScanner->Files = file.fileName().toStdString();
    // An archive chosen is looked inside for the files the masks take.
    FilesScanner->MemberFiles = Settings.FileMasks;
    FilesScanner->Directory = directory.toStdString();
    // The chosen file itself, whatever its name would mean as a mask.
    FilesScanner->ScanStrategy = TScanStrategy::ssSpecifiedFile;
    FilesScanner->Recursive = false;
    StartScan(actScanFile, askToClear);
}

void TMainForm::StartScan(QAction* action, bool askToClear) {
    // The answer does not matter: after No the scan's icons join those in the list.
    if (askToClear) {
        // Without askToClear neither the list nor the scan report is reset, so scans that follow
        // one another add up to one result.
        ClearIconList(true);
        ResetScanReport();
    }
    // The matching EndUpdate is in FilesScannerProcessDone. Until the scan reports its end the
    // list stays in its updating state, so a path that began here without reaching that handler
    // would leave the grid without its new icons.
    IconList.BeginUpdate();
    // Icons are extracted at the list's size, so that adding them makes no second copy.
    FilesScanner->IconWidth = IconList.IconWidth();
    FilesScanner->IconHeight = IconList.IconHeight();
    // The text is fetched once for the scan, because FilesScannerFileFound needs it for each file.
    // LanguageChanged renews it if the language changes meanwhile.
    ScanningText_ = TranslatedText("sScanForIcon", "Scanning for icons : ");
    FilesScanner->BeginScan();
    // The button takes over the command just used, so its next click repeats this kind of scan.
    // The scan is started before the progress window opens, and FilesScannerProcessDone closes
    // that window.
    btnScan->setDefaultAction(action);
    ProcessDlg1->VisibleItems = viCancelBtn;
    ProcessDlg1->Execute(ScanningText_, 0);
}

void TMainForm::StopButtonClick() {
    // The cancel button and the destructor both come here, and whichever of the two jobs exists is
    // told to stop. List operations are not stopped here; their progress window is shown without a
    // cancel button.
    if (FilesScanner)
        FilesScanner->StopScan();
    if (CollectionLoader)
        CollectionLoader->Terminate();
}

void TMainForm::BrowseFolder1Initialized(TBrowseDialog& hwnd, int32_t) {
    TBrowseFolder::SetSelection(hwnd, FromStd(Settings.ScanDirectory));
}

void TMainForm::FilesScannerFileFound(const std::string& AName, const std::string&, int32_t, int32_t,
                                      TDateTime) {
    // The heading grows with the list, for example "Scanning for icons : 12", and the line under
    // it names the file being read.
    ProcessDlg1->UpdateProgress(ScanningText_ + QString::number(IconList.Count()), FromStd(AName), 0);
    StatusPanels[0]->setText(ScanningText_);
}

void TMainForm::FilesScannerIconFound(TFoundIcon& AIcon) {
    // The list stays updating for the whole scan, so nothing repaints.
    IconList.Add(FoundIconObject(AIcon));
}

void TMainForm::FilesScannerProcessDone(uint32_t, uint32_t) {
    ProcessDlg1->Finish();
    IconList.EndUpdate();
    ShowScanReportCount();
    aclMainUpdate();
}

void TMainForm::ShowOperationProgress(const char* key, const char* builtIn, QAction* sender) {
    // The text is set even when no window opens, since IconViewChanging also writes it to the
    // status bar while the operation runs.
    OperationText = TranslatedText(key, builtIn);
    ProcessDlg1->VisibleItems = viProgressBar;
    // The export button keeps the command just used, save or copy, as its default action;
    // PlacementState stores that choice.
    if (sender)
        btnExport->setDefaultAction(sender);
    if (IconView->SelectedIconCount() > ProgressThreshold)
        ProcessDlg1->Execute(OperationText, 100);
}

void TMainForm::actSaveExecute() {
    TSaveToForm& dialog = *Dialogs->SaveToForm;
    dialog.SetListSize(IconList.IconWidth(), IconList.IconHeight());
    if (dialog.ExecuteSaveDialog(&BrowseFolder1, Settings, Settings.OutputDirectory) != mrYes)
        return;
    if (dialog.Method() == TSaveToForm::smIconCollection)
        IconList.SaveToCollection(IconView->SelectedIds(), dialog.Target(), Settings.DeleteSaved,
                                  dialog.SaveSide());
    else
        IconList.SaveIcons(IconView->SelectedIds(), SavedFileFormat(Settings.SaveFormat),
                           Settings.OutputDirectory, Settings.DeleteSaved, IconView->Color(),
                           dialog.SaveSide());
    ShowOperationProgress("sSaving", "Saving icons to disk ...", actSave);
}

void TMainForm::actClipboardExecute() {
    IconList.CopyToClipboard(IconView->SelectedIds(), Settings.BackgroundColor);
    ShowOperationProgress("sClipboard", "Posting icons into Clipboard ...", actClipboard);
}

void TMainForm::actSelectAllExecute() {
    IconView->SelectAllIcons();
}

void TMainForm::actRenameExecute() {
    const TIconIds ids = IconView->SelectedIds();
    QString proposed;
    if (ids.size() == 1) {
        if (const TIconObject* item = IconList.ItemWithId(ids.front()))
            proposed = FromStd(item->Caption());
    }
    const QString caption = TranslatedText("sRename", "Renaming selected icons");
    const QString prompt = TranslatedText("sEnterName", "Enter new icon name");
    QString answer;
    if (InputBox) {
        answer = InputBox(caption, prompt, proposed);
    } else {
        answer = AskText(this, caption, prompt, proposed);
    }
    if (answer == proposed)
        return;
    if (!IconList.OperationRunning())
        RenamedIds_ = ids;
    IconList.RenameIcons(ids, answer.toStdString());
    OperationText = TranslatedText("sRenaming", "Renaming icons ...");
    ProcessDlg1->VisibleItems = viProgressBar;
    if (IconList.Count() > ProgressThreshold)
        ProcessDlg1->Execute(OperationText, 100);
}

void TMainForm::actDeleteExecute() {
    IconList.DeleteIcons(IconView->SelectedIds());
    OperationText = TranslatedText("sDeleting", "Deleting icons from list ...");
    ProcessDlg1->VisibleItems = viProgressBar;
    if (IconView->SelectedIconCount() > ProgressThreshold)
        ProcessDlg1->Execute(OperationText, 100);
}

void TMainForm::actClearAllExecute() {
    const int count = IconList.Count();
    if (ClearIconList(true, true) == IDYES && count > 0)
        ShowClearedFeedback(count);
}

void TMainForm::actLoadCollectionExecute() {
    // CollectionLoader is set for as long as a load runs. Testing it here spares the user a file
    // dialog whose choice LoadCollection would refuse.
    if (CollectionLoader)
        return; // one load at a time
    const QString filter = TranslatedText("sKWfiles", "Kestrow Collections") + " (*.kw);;" +
                           TranslatedText("sAllFiles", "All Files") + " (*)";
    const QString folder = FromStd(Settings.OutputDirectory);
    const QString chosen = OpenDlgExecute ? OpenDlgExecute(folder, filter)
                                          : QFileDialog::getOpenFileName(this, QString(), folder, filter);
    if (!chosen.isEmpty())
        LoadCollection(chosen, true);
}

bool TMainForm::LoadCollection(const QString& chosen, bool askToClear) {
    if (CollectionLoader)
        return false; // one load at a time
    if (askToClear) {
        ClearIconList(true);
        if (IconList.Count() > 0)
            return false; // the user kept the list
    }
    const QFileInfo file(chosen);
    AddRecentPlace(chosen);
    Settings.OutputDirectory = WithTrailingSeparator(file.absolutePath()).toStdString();
    Loader_ = std::make_unique<TLoadCollection>(
        QtMainThread::Instance(), IconList,
        [this](int percent, TIconObject* current) { IconViewChanging(percent, current); },
        file.absoluteFilePath().toStdString());
    CollectionLoader = Loader_.get();
    CollectionLoader->OnTerminate = [this] { CollectionLoaderTerminate(); };
    CollectionLoader->Priority = TThreadPriority::tpTimeCritical;
    CollectionLoader->Start();
    ProcessDlg1->VisibleItems = viProgressBar | viCancelBtn;
    OperationText = TranslatedText("sScanForIcon", "Scanning for icons : ");
    ProcessDlg1->Execute(OperationText, 100);
    return true;
}

void TMainForm::CollectionLoaderTerminate() {
    const std::optional<TProblem> error = Loader_ ? Loader_->LoadError() : std::nullopt;
    IconViewChanged();
    // The thread has ended, but this runs inside its end handler: it goes afterwards.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!CollectionLoader)
                Loader_.reset();
        },
        Qt::QueuedConnection);
    if (error) {
        const QString text = ProblemMessageText(*error);
        QMetaObject::invokeMethod(
            this, [this, text] { ShowError(text); }, Qt::QueuedConnection);
    }
}

void TMainForm::actCaptureExecute() {
    // The lens has to frame an area of the size the list holds now, which may have changed since
    // the window was built.
    ScreenCapture1.Height = IconList.IconHeight();
    ScreenCapture1.Width = IconList.IconWidth();
    ScreenCapture1.ShowLens();
}

void TMainForm::ScreenCapture1Captured(TScreenCapture&, const TBitmap& bitmap) {
    // The counter rises only when an icon was made of the capture.
    if (auto object = CapturedIconObject(bitmap, Settings.DetectTransparentColor, CaptureCount,
                                         TranslatedText("sCaptured", "Captured").toStdString(),
                                         TranslatedText("sWindowsScreen", "Windows Screen").toStdString()))
        IconList.Add(std::move(object));
}

TOptionsApply TMainForm::OptionsApply() {
    TOptionsApply apply;
    apply.SetScannerFiles = [this](const std::string& masks) { FilesScanner->Files = masks; };
    apply.SetScannerArchives = [this](const std::string& masks) { FilesScanner->ArchiveFiles = masks; };
    apply.SetScannerPriority = [this](int level) { FilesScanner->Priority = PriorityOfLevel(level); };
    apply.SetScanCDROM = [this](bool on) {
        if (on)
            FilesScanner->ScanDrives.Include(TScanDrive::sdCDROM);
        else
            FilesScanner->ScanDrives.Exclude(TScanDrive::sdCDROM);
    };
    apply.SetViewColor = [this](TColor color) { IconView->SetColor(color); };
    apply.SetNamePrefixLength = [this](int length) { IconList.SetNamePrefixLength(length); };
    apply.SetIconSize = [this](int width, int height) { SetIconSize(width, height); };
    return apply;
}

void TMainForm::actOptionsExecute() {
    // The qualifier is needed: without it the name would find this member, which takes no
    // arguments, before the function of the same name in the namespace.
    kw::actOptionsExecute(*Dialogs->ConfigForm, Settings, OptionsApply());
}

void TMainForm::actAboutExecute() {
    ShowAboutBox(*Dialogs->AboutBox);
}

const TIconObject& TMainForm::PropertiesIcon(int index) const {
    const TIconObject* icon = IconList.Items(index);
    // A null from the list becomes an exception, so callers can use the reference without a check.
    // Index 7 without an icon gives "List index out of bounds (7)".
    if (icon == nullptr)
        throw EKwError("List index out of bounds (" + std::to_string(index) + ")");
    return *icon;
}

void TMainForm::tbnPropertiesMouseDown() {
    // The value -1 makes actPropertiesExecute take the icon from the selection, in place of an
    // index that an earlier right click or double-click left behind.
    PropertiesIndex = -1;
}

void TMainForm::IconViewContextMenu(QPoint position) {
    // A right press on an icon outside the selection has made it the selection: the popup's commands
    // act on the selection and its Properties on the icon clicked, so that both are the same icon.
    PropertiesIndex = IconView->IndexAt(position);
    mitProperties->setEnabled(PropertiesIndex >= 0);
    mnuIconList->popup(IconView->viewport()->mapToGlobal(position));
}

int TMainForm::SelectedIconIndex() const {
    // The current icon when it is selected, else the first selected one in reading order.
    const int current = IconView->CurrentIndex();
    const TIconIds ids = IconView->SelectedIds();
    for (const uint64_t id : ids)
        if (IconList.IndexOfId(id, current) == current)
            return current;
    int first = -1;
    for (const uint64_t id : ids) {
        const int index = IconList.IndexOfId(id, -1);
        if (first < 0 || (index >= 0 && index < first))
            first = index;
    }
    return first;
}

void TMainForm::actPropertiesExecute() {
    if (PropertiesIndex == -1)
        PropertiesIndex = SelectedIconIndex();
    ShowProperties(*Dialogs->fmProp, PropertiesIcon(PropertiesIndex));
}

void TMainForm::IconViewDblClick() {
    PropertiesIndex = IconView->CurrentIndex();
    if (PropertiesIndex >= 0 && PropertiesIndex < IconList.Count())
        mitPropertiesClick();
}

void TMainForm::mitPropertiesClick() {
    ShowProperties(*Dialogs->fmProp, PropertiesIcon(PropertiesIndex));
}

void TMainForm::IconListOperationDone(const TOperationResult& result) {
    // The renamed icons stay selected wherever their new captions put them.
    if (result.Operations & opRename)
        IconView->SelectIds(std::exchange(RenamedIds_, {}));
    ShowSavedFeedback(result);
    aclMainUpdate();
    QString text = result.Error ? ProblemMessageText(*result.Error) : QString();
    if (!result.WriteErrors.empty()) {
        if (!text.isEmpty())
            text += "\n\n";
        text += TranslatedText("sNotSaved", "These icons could not be saved:");
        for (const TProblem& problem : result.WriteErrors)
            text += "\n" + ProblemMessageText(problem);
    }
    if (text.isEmpty())
        return;
    // After the operation's end has closed the progress window, not inside its loop.
    QMetaObject::invokeMethod(
        this, [this, text] { ShowError(text); }, Qt::QueuedConnection);
}

void TMainForm::ShowError(const QString& text) {
    LocalizedMessageBox(text, MB_OK | MB_ICONHAND, this);
}

void TMainForm::SetIconSize(int width, int height) {
    // While an operation runs the list changes size when it ends; the size its icons have still goes
    // to the list then, dropping a resize that waits.
    if (IconList.IconWidth() == width && IconList.IconHeight() == height && !IconList.OperationRunning())
        return;
    OperationText = TranslatedText("sSetSize", "Changing icons Size ...");
    // The grid draws at the list's size.
    IconList.ChangeSize(width, height);
    if (IconList.Count() == 0) {
        // No operation runs, so no change notice lays the cells out at the new size.
        IconView->Layout();
    }
    ProcessDlg1->VisibleItems = viProgressBar;
    if (IconList.Count() > ProgressThreshold)
        ProcessDlg1->Execute(OperationText, 100);
    Settings.CustomWidth = IconList.IconWidth();
    Settings.CustomHeight = IconList.IconHeight();
}

void TMainForm::IconViewChanging(int percentDone, TIconObject* current) {
    if (CollectionLoader) {
        // The list's count and the collection's name without its folder, in capitals.
        ProcessDlg1->UpdateProgress(OperationText + " " + QString::number(IconList.Count()),
                                    QFileInfo(FromStd(CollectionLoader->FileName())).fileName().toUpper(),
                                    percentDone);
    } else {
        // Progress can come without an icon; the line for the name is then left empty.
        ProcessDlg1->UpdateProgress(OperationText, current ? FromStd(current->Caption()) : QString(),
                                    percentDone);
    }
    StatusPanels[0]->setText(OperationText);
}

void TMainForm::IconViewChanged() {
    ProcessDlg1->Finish();
    // The loader's thread stays owned until its end handler has run.
    CollectionLoader = nullptr;
    Settings.CustomWidth = IconList.IconWidth();
    Settings.CustomHeight = IconList.IconHeight();
    if (Restored_)
        aclMainUpdate();
}

void TMainForm::IconViewUpdateCaption(const std::string& caption) {
    const QString hover = FromStd(caption);
    if (hover == HoverCaption)
        return;
    HoverCaption = hover;
    if (Restored_)
        UpdateStatusBar();
}

TMainFormState TMainForm::PlacementState() const {
    TMainFormState state;
    // Logical pixels, the unit ApplyPlacementState restores in.
    const QRect bounds = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    state.Placement.HasBounds = bounds.width() > 0 && bounds.height() > 0;
    state.Placement.Left = bounds.left();
    state.Placement.Top = bounds.top();
    state.Placement.Width = bounds.width();
    state.Placement.Height = bounds.height();
    state.Placement.Show = isMaximized()   ? TWindowShow::wsMaximized
                           : isMinimized() ? TWindowShow::wsMinimized
                                           : TWindowShow::wsNormal;
    state.BtnExportAction = btnExport->defaultAction()->objectName().toStdString();
    state.BtnScanAction = btnScan->defaultAction()->objectName().toStdString();
    state.TbrIconListAlign = tbrIconList->Align;
    state.TbrIconListEdgeBorders = tbrIconList->EdgeBorders();
    state.TbrIconListShowCaptions = tbrIconList->ShowCaptions();
    state.TbrMainShowCaptions = tbrMain->ShowCaptions();
    SaveMenuState(state);
    return state;
}

void TMainForm::ApplyPlacementState(const TMainFormState& state) {
    // Stored in logical pixels (see PlacementState), and fitted to the screen in that unit.
    const QRect stored(state.Placement.Left, state.Placement.Top, state.Placement.Width,
                       state.Placement.Height);
    if (state.Placement.HasBounds)
        setGeometry(FitOnScreen(stored, ExpectedFrameMargins(*this)));
    // The frame the window system puts round it is known only once it shows.
    KeepFrameOnScreen(*this, state.Placement.HasBounds ? stored : QRect());
    if (state.Placement.Show == TWindowShow::wsMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    else if (state.Placement.Show == TWindowShow::wsMinimized)
        setWindowState(windowState() | Qt::WindowMinimized);
    if (auto* action = findChild<QAction*>(QString::fromStdString(state.BtnExportAction)))
        btnExport->setDefaultAction(action);
    if (auto* action = findChild<QAction*>(QString::fromStdString(state.BtnScanAction)))
        btnScan->setDefaultAction(action);
    // The toolbar stands at the top or the bottom of the panel; other alignments keep it where it is.
    const bool wantBottom = state.TbrIconListAlign == TAlign::alBottom;
    if ((wantBottom || state.TbrIconListAlign == TAlign::alTop) &&
        wantBottom != (tbrIconList->Align == TAlign::alBottom))
        tbrIconListDblClick();
    tbrIconList->SetEdgeBorders(state.TbrIconListEdgeBorders);
    tbrIconList->SetShowCaptions(state.TbrIconListShowCaptions);
    tbrMain->SetShowCaptions(state.TbrMainShowCaptions);
    actShowCaptionsUpdate();
    ApplyMenuState(state);
}

void TMainForm::RestorePlacement() {
    TProfile file;
    const auto path = SettingsFilePath();
    if (!path.empty())
        file.LoadFromFile(path.string());
    // A settings file that could not be read whole is said once, and never written over in this run.
    if (file.ReadFailed()) {
        SettingsUnread_ = true;
        const QString text = FromStd(path.string() + ": the settings file could not be read whole; the "
                                                     "defaults are used and the file is left as it is");
        QMetaObject::invokeMethod(
            this, [this, text] { ShowError(text); }, Qt::QueuedConnection);
    }
    TMainFormState state = PlacementState();
    LoadMainFormState(file, state, ScreenScalePercent(this));
    ApplyPlacementState(state);
    Restored_ = true;
    SavedSinceRestore_ = false;
    fmsMainRestorePlacement(file);
    // The first window is as wide as its toolbars' captions in the language just loaded.
    TWindowPlacement stored;
    LoadPlacement(file, MainFormSection, stored, ScreenScalePercent(this));
    if (!stored.HasBounds)
        FitToToolBarCaptions();
}

void TMainForm::SavePlacement() {
    // The store saves only after it has restored in the same run, and never after Uninstall.
    if (!Restored_ || !StoreActive_ || SettingsUnread_)
        return;
    const auto path = SettingsFilePath();
    if (path.empty())
        return;
    TProfile file;
    file.LoadFromFile(path.string()); // the other sections stay as they are
    SaveMainFormState(file, PlacementState(), ScreenScalePercent(this));
    fmsMainSavePlacement(file);
    SavedSinceRestore_ = true;
    try {
        file.SaveToFile(path.string());
    } catch (const EKwError& error) {
        ShowError(QString::fromStdString(error.what()));
    }
}

void TMainForm::fmsMainRestorePlacement(const TProfile& file) {
    LoadSettings(file);
}

void TMainForm::fmsMainSavePlacement(TProfile& file) {
    SaveSettings(file);
}

void TMainForm::LoadSettings(const TProfile& file) {
    kw::LoadSettings(file, Settings, FilesScanner->Files,
                     [this](const std::string& folder) { SetScanDirectory(FromStd(folder)); });
    TIconViewOptions view = IconView->Options();
    LoadIconViewOptions(file, view);
    IconView->SetOptions(view);
    try {
        LoadLanguage(Settings.Language);
    } catch (const ELanguageError& error) {
        // Shown as the application's error handler would, once the window is up; the window keeps the
        // size, colour, masks, priority, drives and duplicate analysis it was built with.
        const QString text = QString::fromStdString(error.what());
        QMetaObject::invokeMethod(
            this, [this, text] { ShowError(text); }, Qt::QueuedConnection);
        return;
    }
    ApplySettings();
}

void TMainForm::ApplySettings() {
    SetIconSize(Settings.CustomWidth, Settings.CustomHeight);
    IconView->SetColor(Settings.BackgroundColor);
    FilesScanner->Files = Settings.FileMasks;
    FilesScanner->ArchiveFiles = ScannerArchiveFiles(Settings);
    FilesScanner->Priority = PriorityOfLevel(Settings.CPUUsage);
    if (Settings.ScanCDDrives)
        FilesScanner->ScanDrives.Include(TScanDrive::sdCDROM);
    else
        FilesScanner->ScanDrives.Exclude(TScanDrive::sdCDROM);
    IconList.SetNamePrefixLength(NamePrefixLengthForLevel(Settings.DupAnalysisLevel));
}

void TMainForm::SaveSettings(TProfile& file) {
    kw::SaveSettings(file, Settings);
    SaveIconViewOptions(file, IconView->Options());
}

void TMainForm::Translate() {
    MLGProcessor.Translate();
}

void TMainForm::LanguageChanged() {
    ScanningText_ = TranslatedText("sScanForIcon", "Scanning for icons : ");
    IconView->setAccessibleName(TranslatedText("sIconGrid", "Icons"));
    Translate();
    aclMainUpdate();
}

void TMainForm::FormActivate() {
    // First the options dialog's placement and places, then its shortcuts brought in line.
    Dialogs->ConfigForm->MainWindowActivated();
    tbrMain->SetButtonSize(0, 0);
    tbrIconList->SetButtonSize(0, 0);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!Restored_) {
        RestorePlacement();
        // A window shown where nothing activates it (no window manager) still sizes its buttons.
        FormActivate();
        // The keys go to the icons first.
        IconView->setFocus(Qt::OtherFocusReason);
        aclMainUpdate();
        if (!StartPaths_.isEmpty())
            QMetaObject::invokeMethod(
                this, [this] { Guarded(this, [this] { OpenPaths(std::exchange(StartPaths_, {})); }); },
                Qt::QueuedConnection);
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Saving here records the placement while the window is still on screen; the destructor then
    // finds SavedSinceRestore_ set and does not save a second time.
    SavePlacement();
    QMainWindow::closeEvent(event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
    // The toolbars' captions are fitted to the new width.
    if (Restored_)
        aclMainUpdate();
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The event comes when the window loses activation as well as when it gains it, so the second
    // test lets the gain alone through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

} // namespace kw
