/*
 * Runs a modal folder choice and keeps its result in the component. Browse fills a TBrowseDialog,
 * lets the initialized event adjust it, and passes it to the chooser, which is either the one
 * installed by SetChooser or the Qt dialog. The chooser reports selections back through the
 * dialog's SelectionChanged, which calls the component's event and may update the status text. The
 * installed chooser is shared by all components, while the showing flag and the results belong to
 * each one.
 */
#include "dialogs/BrowseFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>

namespace kw {

namespace {

// The events and settings of one open dialog. Each dialog keeps its own, so a dialog opened from an
// event of another leaves the outer one's intact.
struct TCallbackContext {
    TBrowserInitializedEvent Initialized;
    TSelectionChangedEvent SelectionChanged;
    bool ShowFullPath = false;
};
// Empty means QtChooser is used.
TFolderChooser Chooser;

bool QtChooser(TBrowseDialog& dialog, QString& chosen) {
    QFileDialog box(QApplication::activeWindow(), dialog.Title);
    box.setFileMode(QFileDialog::Directory);
    box.setOption(QFileDialog::ShowDirsOnly);
    // Our own dialog, so that its selection changes reach the events.
    box.setOption(QFileDialog::DontUseNativeDialog);
    // A folder set by the initialized event wins over the root; Browse runs that event before the
    // chooser, so it is known by now.
    box.setDirectory(dialog.Selection.isEmpty() ? dialog.Root : dialog.Selection);
    QObject::connect(&box, &QFileDialog::currentChanged, &box, [&](const QString& path) {
        // The report goes first because it may rewrite StatusText, which is read just below.
        if (dialog.SelectionChanged)
            dialog.SelectionChanged(path);
        if ((dialog.Flags & bfStatusText) && !dialog.StatusText.isEmpty())
            box.setLabelText(QFileDialog::LookIn, dialog.StatusText);
    });
    QObject::connect(&box, &QFileDialog::directoryEntered, &box, [&](const QString& path) {
        if (dialog.SelectionChanged)
            dialog.SelectionChanged(path);
        if ((dialog.Flags & bfStatusText) && !dialog.StatusText.isEmpty())
            box.setLabelText(QFileDialog::LookIn, dialog.StatusText);
    });
    // The connections report later changes only, so the starting folder is reported by hand.
    if (dialog.SelectionChanged)
        dialog.SelectionChanged(box.directory().absolutePath());
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    chosen = box.selectedFiles().front();
    return true;
}

} // namespace

TBrowseFolder::TBrowseFolder() {
    DisplayName_.reserve(260);
}

TFolderChooser TBrowseFolder::SetChooser(TFolderChooser chooser) {
    // The old chooser is handed back so that a caller can put it in place again.
    TFolderChooser old = std::move(Chooser);
    Chooser = std::move(chooser);
    return old;
}

QString TBrowseFolder::RootPath(TSHFolders folder) {
    // Falls back to the home folder when the platform names no such location.
    auto location = [](QStandardPaths::StandardLocation l) {
        const QString path = QStandardPaths::writableLocation(l);
        return path.isEmpty() ? QDir::homePath() : path;
    };
    switch (folder) {
    case TSHFolders::foMyComputer:
    case TSHFolders::foNetwork:
    case TSHFolders::foNetworkNeighborhood:
    case TSHFolders::foControls:
    case TSHFolders::foPrinters:
        return QDir::rootPath();
    case TSHFolders::foDesktop:
    case TSHFolders::foDesktopDirectory:
        return location(QStandardPaths::DesktopLocation);
    case TSHFolders::foPersonal:
        return location(QStandardPaths::DocumentsLocation);
    case TSHFolders::foFonts:
        return location(QStandardPaths::FontsLocation);
    case TSHFolders::foPrograms:
    case TSHFolders::foStartMenu:
        return location(QStandardPaths::ApplicationsLocation);
    default:
        return QDir::homePath();
    }
}

bool TBrowseFolder::Browse() {
    if (Showing_)
        throw EBrowseDialogAlreadyShowing();
    TBrowseDialog dialog;
    dialog.Title = Title;
    dialog.Root = RootPath(Folder);
    dialog.Flags = Flags;
    // Copies, so changing the component's events or ShowFullPath while the dialog is open does not
    // affect this run.
    const TCallbackContext mine{OnInitialized, OnSelectionChanged, ShowFullPath};
    const int32_t param = CallbackParam;
    Showing_ = true;
    dialog.SelectionChanged = [&dialog, mine, param](const QString& path) {
        // The event goes before the status text, so with ShowFullPath the shortened path replaces
        // any text the event wrote.
        if (mine.SelectionChanged)
            mine.SelectionChanged(dialog, param, path);
        // The status line shows only with bfStatusText; the text is kept either way.
        if (mine.ShowFullPath)
            dialog.StatusText = ShortenPath(path, "/", "...", 35);
    };
    bool result = false;
    try {
        if (mine.Initialized)
            mine.Initialized(dialog, param);
        QString chosen;
        const bool picked = Chooser ? Chooser(dialog, chosen) : QtChooser(dialog, chosen);
        // On a cancelled dialog the results of the last successful choice stay as they were.
        if (picked) {
            SelectedFolder_ = chosen;
            DisplayName_ = QDir(chosen).dirName();
            ImageIndex_ = 0;
            result = true;
        }
    } catch (...) {
        // The flag has to be cleared before the exception goes on, or each later Browse would
        // throw EBrowseDialogAlreadyShowing.
        Showing_ = false;
        throw;
    }
    Showing_ = false;
    return result;
}

bool TBrowseFolder::SetSelection(TBrowseDialog& hwnd, const QString& path) {
    hwnd.Selection = path;
    return true;
}

QString ShortenPath(const QString& path, const QString& separator, const QString& ellipsis, int maximum) {
    if (path.size() <= maximum)
        return path;
    QStringList parts = path.split(separator, Qt::KeepEmptyParts);
    // "/name" splits into an empty part and "name", which leaves no middle to drop.
    if (parts.size() < 3)
        return path;
    parts[1] = ellipsis;
    QString result = parts.join(separator);
    // With a maximum of 20, "/usr/share/icons/hicolor/48x48/apps" first becomes
    // "/.../share/icons/hicolor/48x48/apps" (35), then loses "share" (29), "icons" (23) and
    // "hicolor", ending as "/.../48x48/apps" (15). A long last part can still leave the result
    // over the maximum.
    while (result.size() > maximum && parts.size() > 3) {
        parts.removeAt(2);
        result = parts.join(separator);
    }
    return result;
}

} // namespace kw
