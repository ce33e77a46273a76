// What the main window takes from the desktop: the paths of the command line and of drops on the grid,
// the selected icons dragged out of it, and the keys of its commands.
#include "app/IconDrag.h"
#include "app/MainForm.h"
#include "files/Collection.h"
#include "gui/ErrorHandler.h"
#include "gui/IconImage.h"
#include "gui/Texts.h"

#include <QDir>
#include <QDrag>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>
#include <algorithm>

namespace kw {

namespace {

// Runs a step when its object is about to act on a key, before the key's action runs.
class TShortcutWatcher final : public QObject {
public:
    TShortcutWatcher(QObject* watched, std::function<void()> step)
        : QObject(watched), Step_(std::move(step)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Shortcut)
            Step_();
        return false;
    }

private:
    std::function<void()> Step_;
};

} // namespace

void TMainForm::ConnectKeys() {
    // Enter shows the selection's icon, as the toolbar's button does, not the one last right-clicked.
    new TShortcutWatcher(actProperties, [this] { PropertiesIndex = -1; });
}

void TMainForm::ConnectDragAndDrop() {
    // The drop's source waits until the drop has returned: the paths are opened afterwards.
    connect(IconView, &TIconView::filesDropped, this, [this](const QStringList& paths) {
        QMetaObject::invokeMethod(
            this, [this, paths] { Guarded(this, [this, &paths] { OpenPaths(paths); }); },
            Qt::QueuedConnection);
    });
    connect(IconView, &TIconView::dragRequested, this,
            [this] { Guarded(this, [this] { StartIconDrag(); }); });
}

void TMainForm::OpenPaths(const QStringList& paths) {
    bool askToClear = true;
    // Each scan and load runs in the progress window's loop, so the next starts once it has ended.
    for (const QString& path : paths)
        if (OpenPath(path, askToClear))
            askToClear = false;
}

bool TMainForm::OpenPath(const QString& path, bool askToClear) {
    const QFileInfo info(path);
    if (!info.exists()) {
        ShowError(TranslatedText("sPathNotFound", "\"%s\" does not exist.", path));
        return false;
    }
    // A FIFO or a device is never read (kwscan names it too): the window says so, not "No icons".
    if (!info.isDir() && !info.isFile()) {
        ShowError(TranslatedText(
            "sNotRegularFile",
            "\"%s\" is not a regular file: only folders, files and collections are opened.", path));
        return false;
    }
    const QString absolute = info.absoluteFilePath();
    if (info.isDir()) {
        ScanFolder(absolute, askToClear);
        return true;
    }
    // As kwscan decides: by the collection's signature, or by its name for one too damaged to show it.
    if (IsCollectionPath(QFile::encodeName(absolute).toStdString()))
        return LoadCollection(absolute, askToClear);
    ScanFile(absolute, askToClear);
    return true;
}

void TMainForm::StartIconDrag() {
    // The list's icons are only read while no operation changes them.
    if (IconList.OperationRunning() || IconList.Updating())
        return;
    // In the list's order.
    std::vector<int> indexes;
    for (const uint64_t id : IconView->SelectedIds())
        indexes.push_back(IconList.IndexOfId(id, -1));
    std::sort(indexes.begin(), indexes.end());
    std::vector<const TIconObject*> icons;
    for (const int index : indexes)
        if (const TIconObject* icon = IconList.Items(index))
            icons.push_back(icon);
    if (icons.empty())
        return;
    if (!DragFolder_ || !DragFolder_->isValid())
        DragFolder_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath("kestrow-drag-XXXXXX"));
    // A folder per drag, so that a drop still copying the files of the last one keeps them.
    const QString folder = QDir(DragFolder_->path()).filePath(QString::number(++DragCount_));
    auto* drag = new QDrag(IconView);
    drag->setMimeData(IconsMimeData(icons, folder).release());
    const TIconObject& first = *icons.front();
    QImage picture = IconImage(first.Icon(), IconList.IconWidth(), IconList.IconHeight());
    drag->setPixmap(QPixmap::fromImage(picture));
    drag->exec(Qt::CopyAction);
}

} // namespace kw
