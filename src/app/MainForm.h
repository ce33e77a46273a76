// The main window: two toolbars, the icon grid, the status bar, the menus and the sixteen actions,
// with the scan commands on the icon scanner, the commands on the icon list's operations, the settings
// store over kw.ini, and the translation of its texts by the loaded language.
#pragma once

#include "app/IconView.h"
#include "app/ToolBar.h"
#include "capture/ScreenCapture.h"
#include "core/Settings.h"
#include "dialogs/BrowseFolder.h"
#include "dialogs/Dialogs.h"
#include "dialogs/ProcessDlg.h"
#include "gui/Clipboard.h"
#include "gui/LangWalker.h"
#include "iconlist/LoadCollection.h"
#include "lang/Multilingual.h"
#include "platform/Profile.h"
#include "scanning/IconScanner.h"
#include "scanning/ScanProblem.h"

#include <QMainWindow>
#include <QStringList>
#include <QStyle>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QVariantAnimation;
class QStatusBar;
class QTemporaryDir;
class QTimer;
class QToolButton;

namespace kw {

class TFindBar;

class TMainForm final : public QMainWindow, public TLanguageWindow {
    Q_OBJECT

public:
    // Made after the application object and the Qt main thread, whose workers it starts.
    explicit TMainForm(QWidget* parent = nullptr);
    // The same, then the paths opened as OpenPaths does once the window is first shown, with the
    // settings it has read.
    explicit TMainForm(QStringList startPaths, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The parts of the window, named as the language files address them.
    QActionGroup* aclMain;
    QActionGroup* actIconList;
    QAction* actExit;
    QAction* actCapture;
    QAction* actScanAll;
    QAction* actScanFolder;
    QAction* actScanFile;
    QAction* actSave;
    QAction* actClipboard;
    QAction* actOptions;
    QAction* actAbout;
    QAction* actShowCaptions;
    QAction* actLoadCollection;
    QAction* actSelectAll;
    QAction* actProperties;
    QAction* actRename;
    QAction* actDelete;
    QAction* actClearAll;
    TToolBar* tbrMain;
    QToolButton* btnScan;
    QToolButton* btnExport;
    QWidget* pnlMain;
    TToolBar* tbrIconList;
    // The icon list the window's commands work on, shown by IconView. It goes after the scanner, the
    // collection loader and the dialogs, which reach it, and is detached from the grid before it goes.
    TIconList IconList;
    TIconView* IconView;
    QStatusBar* stbMain;
    std::array<QLabel*, 3> StatusPanels;
    QMenu* mnuIconList;
    QMenu* mnuScan;
    QMenu* mnuExport;
    QAction* mitProperties;
    QToolButton* tbnProperties;
    TProcessDlg* ProcessDlg1;
    TBrowseFolder BrowseFolder1;
    TScreenCapture ScreenCapture1{this};

    TConfigRec Settings = DefaultConfig();
    // Finding, zooming, undoing and the scan report (MainFormTools.cpp): their actions and the find bar
    // at the window's foot. Status panel 2 tells what the last scan could not read (a click opens the
    // report), what a save wrote and what Undo brought back.
    QActionGroup* aclTools;
    QAction* actFind;
    QAction* actFindNext;
    QAction* actFindPrevious;
    QAction* actZoomIn;
    QAction* actZoomOut;
    QAction* actUndo;
    QAction* actScanReport;
    // How the grid shows the list (TIconViewOptions, kw.ini's "Icon View"): switches of the context
    // menu's View submenu.
    QActionGroup* aclView;
    QMenu* mnuView;
    QAction* actShowNames;
    QAction* actCheckerboard;
    QAction* actOnlyMatching;
    QAction* actSortCaption;
    QAction* actSortSource;
    QAction* actSortColour;
    std::vector<QAction*> actDepths;      // one per IconViewDepths
    std::vector<QAction*> actSizeClasses; // one per IconViewSizeClasses
    TFindBar* FindBar;
    // The files the last scan could not read whole.
    std::vector<TScanProblem> ScanProblems;

    void actFindExecute();
    void actFindNextExecute();
    void actFindPreviousExecute();
    void actZoomInExecute();
    void actZoomOutExecute();
    // The list's icon size steps larger (positive) or smaller through the zoom sizes, as the
    // options' custom size would set it.
    void ZoomIconSize(int steps);
    void actUndoExecute();
    void actScanReportExecute();
    void FilesScannerFileProblem(const TProblem& AProblem);
    // A new scan forgets the last one's report; the end of a scan shows its count.
    void ResetScanReport();
    void ShowScanReportCount();
    // The tools' enabled states and texts, with the action update.
    void UpdateTools();
    // Panel 2 says what an operation did: how many icons a save wrote, and where, and that Undo brings
    // back what it took off the list; what a delete, a rename or a copy did.
    void ShowSavedFeedback(const TOperationResult& result);
    void ShowClearedFeedback(int count);
    // Panel 2's text, shortened in the middle where it is long, whole as its tooltip; a click on it
    // opens the scan report while it names the files the scan could not read.
    void ShowStatusMessage(const QString& text, bool opensScanReport = false);
    bool StatusOpensScanReport = false;
    // A message of an action fades after StatusMessageSeconds; the scan report's count stays until the
    // next message.
    static constexpr int StatusMessageSeconds = 8;
    QTimer* StatusTimer = nullptr;
    QVariantAnimation* StatusFade = nullptr;

    // The menu bar (File, Edit, View, Help) with every command, shown or hidden by actShowMenu (Ctrl+M),
    // Redo, the commands on the files the icons came from, the last folders and collections on the
    // scan button's menu, and the first window fitted to its toolbars (MainFormMenus.cpp).
    QMenuBar* mnuMain = nullptr;
    QActionGroup* aclMenus;
    QAction* actRedo;
    QAction* actShowMenu;
    QAction* actOpenFolder;
    QAction* actCopyPath;
    void actRedoExecute();
    void actShowMenuExecute();
    void actOpenFolderExecute();
    void actCopyPathExecute();
    // Undo and Redo named after their steps ("Undo Delete 6 icons"), with their enabled states.
    void UpdateUndoNames();
    // A step as the menu and the status bar name it, in the loaded language: "Delete 6 icons".
    static QString UndoStepName(const TUndoSummary& step);
    // The folders, files and collections opened last, newest first, at most MaxRecentPlaces.
    static constexpr int MaxRecentPlaces = 8;
    QStringList RecentPlaces;
    void AddRecentPlace(const QString& path);
    void UpdateRecentPlacesMenu();
    // Opens a folder in the desktop's file manager; a seam for tests. False when nothing opened it.
    std::function<bool(const QString& folder)> OpenFolderExecute;
    // The files the selected icons came from (a right press selects the icon it hits), each once, in
    // the selection's order.
    QStringList SelectedSourceFiles() const;
    // The width the toolbars need to show every caption whole in the loaded language; the window grows
    // to it (never past the screen).
    int ToolBarCaptionsWidth();
    void FitToToolBarCaptions();
    // The menu bar's visibility and the recent places, to and from the stored state.
    void SaveMenuState(TMainFormState& state) const;
    void ApplyMenuState(const TMainFormState& state);

    // The icon scanner; its events are bound to the FilesScanner handlers below. It goes before the
    // window's parts, waiting for a scan still running.
    std::unique_ptr<TIconScanner> FilesScanner;
    uint32_t CaptureCount = 0;
    int PropertiesIndex = 0;
    QString OperationText;
    QString HoverCaption;
    // The action text of the scan's progress, looked up once a scan (and again when the language changes).
    QString ScanningText_;
    // The running collection loader, from the load's start until the next IconViewChanged.
    TLoadCollection* CollectionLoader = nullptr;

    // The about box, the options, properties and save dialogs, made hidden after the window's parts.
    std::unique_ptr<TDialogs> Dialogs;

    // The application's title: the product name and the short version.
    static QString ProductTitle();

    void SetScanDirectory(const QString& folder);
    void UpdateStatusBar();
    void FormResize();
    void FitToolBarCaptions(TToolBar& toolbar);
    // With keepForUndo the icons go into the list's undo slot instead of being destroyed.
    int ClearIconList(bool ask, bool keepForUndo = false);
    void aclMainUpdate();
    void SetIconSize(int width, int height);

    // Commands.
    void actExitExecute();
    void actShowCaptionsExecute();
    void actShowCaptionsUpdate();
    void tbrIconListDblClick();
    void actScanAllExecute();
    void actScanFolderExecute();
    void actScanFileExecute();
    // askToClear: whether a list with icons is offered to be cleared first, as the commands do.
    void StartScan(QAction* action, bool askToClear = true);
    // Folders and files are scanned as Scan folder and Scan file scan them, collections (.kw) loaded as
    // Collection loads them, one after the other; a path that does not exist is told in an error box.
    // Only the first opened asks to clear the list; the others join it.
    void OpenPaths(const QStringList& paths);
    void StopButtonClick();
    void actSaveExecute();
    void actClipboardExecute();
    void actSelectAllExecute();
    void actRenameExecute();
    void actDeleteExecute();
    void actClearAllExecute();
    void actOptionsExecute();
    void actAboutExecute();
    void actPropertiesExecute();
    void tbnPropertiesMouseDown();
    // The grid's context menu at a point of its viewport.
    void IconViewContextMenu(QPoint position);
    // The icon Properties shows for the selection: the current icon when it is selected, else the first
    // selected one; -1 for none.
    int SelectedIconIndex() const;
    void IconViewDblClick();
    void mitPropertiesClick();
    void actLoadCollectionExecute();
    void actCaptureExecute();
    void ScreenCapture1Captured(TScreenCapture& sender, const TBitmap& bitmap);
    // The steps that apply confirmed options to the scanner, the grid and the list, in their order.
    TOptionsApply OptionsApply();
    void BrowseFolder1Initialized(TBrowseDialog& hwnd, int32_t callbackParam);

    // The scanner's events on the main thread: a file about to be examined, an icon found in it, and the
    // scan's end.
    void FilesScannerFileFound(const std::string& AName, const std::string& APath, int32_t AAttr,
                               int32_t ASize, TDateTime ADateTime);
    void FilesScannerIconFound(TFoundIcon& AIcon);
    void FilesScannerProcessDone(uint32_t ACount, uint32_t ASize);

    // The grid's events.
    void IconViewChanging(int percentDone, TIconObject* current);
    void IconViewChanged();
    void IconViewUpdateCaption(const std::string& caption);

    // The end of a list operation: what stopped it and the files left incomplete go to the user.
    void IconListOperationDone(const TOperationResult& result);

    // Answers the rename prompt: caption, prompt and proposed name; Cancel returns the proposal.
    std::function<QString(const QString& caption, const QString& prompt, const QString& proposed)> InputBox;
    // Answers the scan-file and collection open dialogs: the starting folder and the filter; empty when
    // cancelled.
    std::function<QString(const QString& folder, const QString& filter)> OpenDlgExecute;

    // The placement store over section "TMainForm" of kw.ini: at the first showing it restores the
    // position, size, show state and the six stored properties, then fmsMainRestorePlacement; at
    // closing it saves them, then fmsMainSavePlacement, unless it has saved since the restore.
    void RestorePlacement();
    void SavePlacement();
    void fmsMainRestorePlacement(const TProfile& file);
    void fmsMainSavePlacement(TProfile& file);
    void LoadSettings(const TProfile& file);
    void SaveSettings(TProfile& file);
    // The window's placement and stored properties as they are now, and their restore.
    TMainFormState PlacementState() const;
    void ApplyPlacementState(const TMainFormState& state);
    // The translator (MLGProcessor): applies the loaded language to every part of the window.
    void Translate();
    // A language has loaded: translate, then refit the captions and refresh the status texts.
    void LanguageChanged() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The steps of the constructor, in their order.
    void PlaceWindow();
    void CreateActions();
    void BindActions();
    void CreateDropDownMenus();
    void CreateMainToolBar();
    void CreateIconPanel();
    void CreateIconListMenu();
    void ConnectIconView();
    void CreateStatusBar();
    void CreateProgressDialog();
    void ConnectScanner();
    void ConnectList();
    void ConnectBrowseFolder();
    void ConnectCapture();
    // The action update runs whenever what it shows changes: the list, the selection, the pointer's
    // icon, the language, the window's size, an operation's end; nothing polls.
    void ConnectUpdates();
    void CreateDialogs();
    void CreateTools();
    void CreateMenus();
    void CreateViewActions();
    // The view actions' checks from the grid's options, and the options from the checks.
    void ShowViewOptions();
    void ViewActionToggled();
    // The settings record applied to the grid, the list and the scanner, once the language has loaded.
    void ApplySettings();
    // Drops on the grid opened as paths, the selected icons dragged out of it, and what a key does
    // beyond its action (app/DesktopInput.cpp).
    void ConnectDragAndDrop();
    void ConnectKeys();
    void StartIconDrag();
    // The commands' work once they know the folder or file; false when nothing was opened.
    void ScanFolder(const QString& folder, bool askToClear);
    void ScanFile(const QString& file, bool askToClear);
    bool LoadCollection(const QString& file, bool askToClear);
    bool OpenPath(const QString& path, bool askToClear);

    QAction* MakeAction(QActionGroup* list, const char* name, const char* caption, const char* hint,
                        const char* themeIcon, QStyle::StandardPixmap fallbackIcon,
                        const QKeySequence& shortcut = {});
    QAction* AddItem(QMenu* menu, const char* name, QAction* action);
    void ShowOperationProgress(const char* key, const char* builtIn, QAction* sender);
    void FormActivate();
    // The icon at a list index for the properties dialog; an index naming none is the list's error.
    const TIconObject& PropertiesIcon(int index) const;
    // Connects a command so that an error it raises reaches the application's error handler.
    void Bind(QAction* action, void (TMainForm::*handler)());

    void ShowError(const QString& text);

    // The loader's end on the main thread: the list's change, then what stopped the load, then the
    // thread goes.
    void CollectionLoaderTerminate();

    // Owns the running collection loader; it goes once its end handler has run.
    std::unique_ptr<TLoadCollection> Loader_;
    TQtClipboard Clipboard_;
    TFormTranslator MLGProcessor;
    TLanguageWindowRegistration LanguageRegistration_;
    // The icons a rename was asked for: the selection once it has ended.
    TIconIds RenamedIds_;
    bool Restored_ = false;
    // False once Uninstall has stopped the placement store writing kw.ini.
    bool StoreActive_ = true;
    bool SavedSinceRestore_ = false;
    // The settings file was there but could not be read whole: the store leaves it alone.
    bool SettingsUnread_ = false;
    // The paths given at start, opened after the first showing.
    QStringList StartPaths_;
    // Where the icons dragged out are written, a folder per drag; it goes with the window.
    std::unique_ptr<QTemporaryDir> DragFolder_;
    int DragCount_ = 0;
};

} // namespace kw
