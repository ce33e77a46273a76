// The main window: two toolbars, the icon grid, the status bar, the menus and the sixteen actions,
// with the commands that stand on the icon list and the grid. The scanner, the settings store, the
// translator and the list operations plug into the hook members marked below.
#pragma once

#include "app/IconView.h"
#include "app/ToolBar.h"
#include "dialogs/BrowseFolder.h"
#include "dialogs/ProcessDlg.h"

#include <QMainWindow>
#include <QStyle>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolButton;

namespace kw {

// The fields of the settings record that this window reads; the settings unit's record takes their
// place, field for field.
struct TFormSettings {
    int CustomWidth = 32;
    int CustomHeight = 32;
    int SaveFormat = 0;
    bool DeleteSaved = true;
    bool RecursiveScan = true;
    TColor BackgroundColor = 0x808080;
    std::string FileMasks = "*.exe;*.dll;*.ico;*.icl;*.bmp";
    std::string ScanDirectory;
    std::string OutputDirectory;
};

enum class TScanStrategy { ssGlobal, ssSpecifiedDir };

// What a scan command hands the icon scanner.
struct TScanRequest {
    std::string Files;
    std::string Directory;
    TScanStrategy ScanStrategy = TScanStrategy::ssGlobal;
    bool Recursive = true;
};

class TMainForm final : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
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
    TIconView* IconView;
    QStatusBar* stbMain;
    std::array<QLabel*, 3> StatusPanels;
    QMenu* mnuIconList;
    QMenu* mnuScan;
    QMenu* mnuExport;
    TProcessDlg* ProcessDlg1;
    TBrowseFolder BrowseFolder1;

    TFormSettings Settings;
    // The icon scanner's published properties as the scan commands set them.
    TScanRequest FilesScanner;
    int CaptureCount = 0;
    int PropertiesIndex = 0;
    QString OperationText;
    QString HoverCaption;

    // The application's title: the product name and the short version.
    static QString ProductTitle();

    void SetScanDirectory(const QString& folder);
    void UpdateStatusBar();
    void FormResize();
    void FitToolBarCaptions(TToolBar& toolbar);
    int ClearIconList(bool ask);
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
    void StartScan(QAction* action);
    void StopButtonClick();
    void actSaveExecute();
    void actClipboardExecute();
    void actSelectAllExecute();
    void actRenameExecute();
    void actDeleteExecute();
    void actClearAllExecute();
    void BrowseFolder1Initialized(TBrowseDialog& hwnd, int32_t callbackParam);

    // The scanner's events: a file about to be examined and the scan's end on the main thread, and an
    // icon found on the scanning thread.
    void FilesScannerFileFound(const QString& name);
    void FilesScannerIconFound(TIcon icon, const std::string& caption, const std::string& owner);
    void FilesScannerProcessDone();

    // The grid's events.
    void IconViewChanging(int percentDone, TIconObject* current);
    void IconViewChanged();
    void IconViewUpdateCaption(const std::string& caption);

    // --- Hook points -------------------------------------------------------------------------------
    // The icon scanner: BeginScan sets its Files, Directory, ScanStrategy and Recursive from the request
    // and starts the scanning thread (nothing while one runs), binding its three events to the
    // FilesScanner handlers above; StopScan asks a running thread to end. Unbound, no scan starts.
    std::function<void(const TScanRequest& request)> BeginScan;
    std::function<void()> StopScan;
    // The list operations of the icon list, each started on the list-operations thread over the
    // selection; the end of each ends the list's update, which reaches IconViewChanged. Unbound, the
    // command does nothing beyond its own checks.
    std::function<void(const TGridRect& selection)> DeleteIcons;
    std::function<void(const TGridRect& selection, const std::string& name)> RenameIcons;
    std::function<void(const TGridRect& selection, TColor background)> CopyToClipboard;
    std::function<void(const TGridRect& selection)> SaveIcons;
    std::function<void(int width, int height)> ChangeSize;
    // Answers the rename prompt: caption, prompt and proposed name; Cancel returns the proposal.
    std::function<QString(const QString& caption, const QString& prompt, const QString& proposed)> InputBox;
    // Answers the scan-file dialog: the starting folder and the filter; empty when cancelled.
    std::function<QString(const QString& folder, const QString& filter)> OpenDlgExecute;

    // The settings store: restores the placement and the six stored properties from section
    // "TMainForm", then LoadSettings; saves them, then SaveSettings.
    void fmsMainRestorePlacement();
    void fmsMainSavePlacement();
    void LoadSettings();
    void SaveSettings();
    // The translator: walks this window's widgets, actions and menus in the order they were made and
    // applies the loaded language; runs when a language loads.
    void Translate();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* MakeAction(QActionGroup* list, const char* name, const char* caption, const char* hint,
                        const char* themeIcon, QStyle::StandardPixmap fallbackIcon,
                        const QKeySequence& shortcut = {});
    QAction* AddItem(QMenu* menu, const char* name, QAction* action);
    void ShowOperationProgress(const char* key, const char* builtIn, QAction* sender);
    void FormActivate();

    QTimer* IdleTimer_;
    bool Restored_ = false;
};

} // namespace kw
