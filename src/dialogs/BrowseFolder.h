// The folder chooser: a title above the tree, a root folder, a folder preselected by the initialized
// event, and the chosen folder's path. The dialog itself sits behind a seam so that tests answer it.
#pragma once

#include "platform/Errors.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace kw {

enum TBrowseInfoFlags : unsigned {
    bfFileSysDirsOnly = 1,
    bfDontGoBelowDomain = 2,
    bfStatusText = 4,
    bfFileSysAncestors = 8,
    bfBrowseForComputer = 0x1000,
    bfBrowseForPrinter = 0x2000,
};
using TBrowseInfoFlagSet = unsigned;

// The roots the chooser can start from, numbered as the shell's special folders.
enum class TSHFolders {
    foDesktop = 0,
    foPrograms = 2,
    foControls = 3,
    foPrinters = 4,
    foPersonal = 5,
    foFavorites = 6,
    foStartup = 7,
    foRecent = 8,
    foSendto = 9,
    foRecycleBin = 10,
    foStartMenu = 11,
    foDesktopDirectory = 16,
    foMyComputer = 17,
    foNetwork = 18,
    foNetworkNeighborhood = 19,
    foFonts = 20,
    foTemplates = 21,
};

class EBrowseDialogAlreadyShowing : public EKwError {
public:
    EBrowseDialogAlreadyShowing() : EKwError("The browse dialog is already showing.") {}
};

// The open dialog as its events see it: the selection can be set and a status line written.
class TBrowseDialog {
public:
    QString Title;
    QString Root;
    TBrowseInfoFlagSet Flags = 0;
    // The folder to show selected.
    QString Selection;
    // The status line (with bfStatusText).
    QString StatusText;
    // The chooser reports every change of the selection here, the first one included.
    std::function<void(const QString& path)> SelectionChanged;
};

using TBrowserInitializedEvent = std::function<void(TBrowseDialog& hwnd, int32_t callbackParam)>;
using TSelectionChangedEvent =
    std::function<void(TBrowseDialog& hwnd, int32_t callbackParam, const QString& itemIdList)>;

// Runs the dialog: returns true and sets chosen when the user picked a folder.
using TFolderChooser = std::function<bool(TBrowseDialog& dialog, QString& chosen)>;

class TBrowseFolder {
public:
    TBrowseFolder();

    QString Title;
    int32_t CallbackParam = 0;
    TBrowseInfoFlagSet Flags = 0;
    bool ShowFullPath = false;
    TSHFolders Folder = TSHFolders::foDesktop;
    TBrowserInitializedEvent OnInitialized;
    TSelectionChangedEvent OnSelectionChanged;

    bool Showing() const { return Showing_; }
    const QString& SelectedFolder() const { return SelectedFolder_; }
    const QString& DisplayName() const { return DisplayName_; }
    int32_t ImageIndex() const { return ImageIndex_; }

    // Shows the dialog modally; true when the user chose a folder. Throws EBrowseDialogAlreadyShowing
    // while this component's dialog is open.
    bool Browse();
    // Selects the folder in the open dialog.
    static bool SetSelection(TBrowseDialog& hwnd, const QString& path);

    // The folder each root stands for here.
    static QString RootPath(TSHFolders folder);
    // Replaces the dialog for everyone (tests); returns the one it replaced. None gives the Qt one.
    static TFolderChooser SetChooser(TFolderChooser chooser);

private:
    bool Showing_ = false;
    QString SelectedFolder_;
    QString DisplayName_;
    int32_t ImageIndex_ = 0;
};

// The path shortened for a line of at most maximum characters: the second part becomes the ellipsis,
// then parts after it go until it fits or three parts are left.
QString ShortenPath(const QString& path, const QString& separator, const QString& ellipsis, int maximum);

} // namespace kw
