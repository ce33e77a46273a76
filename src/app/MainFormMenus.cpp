// The main window's menus beside its toolbars: the menu bar with every command and its key, Redo,
// Undo and Redo named after their steps, the commands on the files the icons came from, the places
// opened last on the scan button's menu, and the first window as wide as its toolbars' captions.
#include "app/MainForm.h"
#include "gui/ErrorHandler.h"
#include "gui/ScreenFit.h"
#include "gui/Texts.h"
#include "lang/Multilingual.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QUrl>

namespace kw {

namespace {

// A caption as a button shows it: mnemonic marks gone, a doubled one as one "&".
QString ShownCaption(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            // The second mark of a pair is appended and stepped over by the ++i, so "A && &B"
            // comes out as "A & B". A mark standing alone is dropped, also when it is the last
            // character.
            if (i + 1 < caption.size() && caption[i + 1] == '&')
                shown += caption[++i];
            continue;
        }
        shown += caption[i];
    }
    return shown;
}

// The caption of the window's action as the language file (or the program) gives it, before a step
// name was put in.
QString ActionCaption(const char* name, const char* builtIn) {
    // The caption is looked up afresh instead of being read from the action, whose text may by now
    // hold a step name such as "&Undo Delete 2 icons". The built-in caption serves when the
    // language file has no entry.
    return QString::fromStdString(LanguageValue("MainForm", name).value_or(builtIn));
}

// A path worth keeping among the recent places: one line, as the settings file can hold it.
bool StorablePlace(const QString& path) {
    // Blanks at either end, a leading quotation mark and line breaks are refused, and the longest
    // path kept has 1999 characters. AddRecentPlace and ApplyMenuState both ask this, so the list
    // holds no place that fails it.
    return !path.isEmpty() && !path.contains('\n') && !path.contains('\r') && path.trimmed() == path &&
           !path.startsWith('"') && path.size() < 2000;
}

} // namespace

// CreateTools has to run before this: the menus take its actions for finding, zooming, Undo and
// the view, and a null action would end up in them otherwise. The context menu and the scan
// button's menu must exist too.
void TMainForm::CreateMenus() {
    aclMenus = new QActionGroup(this);
    aclMenus->setObjectName("aclMenus");
    // A group is exclusive unless told otherwise, and the checked action of an exclusive group
    // cannot be unchecked by the user. As actShowMenu is the one checkable action here, the menu
    // bar could then not be switched off.
    aclMenus->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    actRedo = MakeAction(aclMenus, "actRedo", "&Redo", "Do again what Undo took back", "edit-redo",
                         QStyle::SP_ArrowForward);
    // The first key of the list is the action's primary one, which a menu shows beside the
    // caption; the second works just the same.
    actRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    actShowMenu = MakeAction(aclMenus, "actShowMenu", "&Menu Bar", "Show or hide the menu bar", "",
                             QStyle::SP_TitleBarMenuButton, QKeySequence(Qt::CTRL | Qt::Key_M));
    actShowMenu->setCheckable(true);
    // The mark starts out matching the bar, which is shown at first; ApplyMenuState later sets
    // mark and bar together.
    actShowMenu->setChecked(true);
    actOpenFolder =
        MakeAction(aclMenus, "actOpenFolder", "Open Containing &Folder",
                   "Open the folder of the file the icon came from", "folder-open", QStyle::SP_DirOpenIcon);
    actCopyPath = MakeAction(aclMenus, "actCopyPath", "Copy &Path",
                             "Copy the paths of the files the selected icons came from", "edit-copy",
                             QStyle::SP_FileLinkIcon, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    Bind(actRedo, &TMainForm::actRedoExecute);
    Bind(actShowMenu, &TMainForm::actShowMenuExecute);
    Bind(actOpenFolder, &TMainForm::actOpenFolderExecute);
    Bind(actCopyPath, &TMainForm::actCopyPathExecute);

    mnuMain = new QMenuBar(this);
    mnuMain->setObjectName("mnuMain");
    // The name goes on the menu's own action, not on the menu, because that action is what stands
    // in the bar and carries the title. The menu bar is the parent and so deletes the menus.
    const auto addMenu = [this](const char* name, const char* title) {
        auto* menu = new QMenu(title, mnuMain);
        menu->menuAction()->setObjectName(name);
        mnuMain->addMenu(menu);
        return menu;
    };
    QMenu* file = addMenu("mitFile", "&File");
    AddItem(file, "mitFileScanAll", actScanAll);
    AddItem(file, "mitFileScanFolder", actScanFolder);
    AddItem(file, "mitFileScanFile", actScanFile);
    AddItem(file, "mitFileCollection", actLoadCollection);
    file->addSeparator();
    AddItem(file, "mitFileSave", actSave);
    AddItem(file, "mitFileCapture", actCapture);
    file->addSeparator();
    AddItem(file, "mitFileOptions", actOptions);
    file->addSeparator();
    AddItem(file, "mitFileExit", actExit);

    QMenu* edit = addMenu("mitEdit", "&Edit");
    AddItem(edit, "mitEditUndo", actUndo);
    AddItem(edit, "mitEditRedo", actRedo);
    edit->addSeparator();
    AddItem(edit, "mitEditClipboard", actClipboard);
    AddItem(edit, "mitEditCopyPath", actCopyPath);
    edit->addSeparator();
    AddItem(edit, "mitEditSelectAll", actSelectAll);
    AddItem(edit, "mitEditFind", actFind);
    AddItem(edit, "mitEditFindNext", actFindNext);
    AddItem(edit, "mitEditFindPrevious", actFindPrevious);
    edit->addSeparator();
    AddItem(edit, "mitEditRename", actRename);
    AddItem(edit, "mitEditDelete", actDelete);
    AddItem(edit, "mitEditClearAll", actClearAll);
    edit->addSeparator();
    AddItem(edit, "mitEditProperties", actProperties);
    AddItem(edit, "mitEditOpenFolder", actOpenFolder);

    QMenu* view = addMenu("mitView", "&View");
    AddItem(view, "mitViewCaptions", actShowCaptions);
    AddItem(view, "mitViewMenuBar", actShowMenu);
    view->addSeparator();
    AddItem(view, "mitViewZoomIn", actZoomIn);
    AddItem(view, "mitViewZoomOut", actZoomOut);
    view->addSeparator();
    AddItem(view, "mitViewShowNames", actShowNames);
    AddItem(view, "mitViewCheckerboard", actCheckerboard);
    AddItem(view, "mitViewOnlyMatching", actOnlyMatching);
    view->addSeparator();
    AddItem(view, "mitViewSortCaption", actSortCaption);
    AddItem(view, "mitViewSortSource", actSortSource);
    AddItem(view, "mitViewSortColour", actSortColour);
    view->addSeparator();
    AddItem(view, "mitViewScanReport", actScanReport);

    QMenu* help = addMenu("mitHelp", "&Help");
    AddItem(help, "mitHelpAbout", actAbout);
    setMenuBar(mnuMain);

    // The context menu offers what a newcomer looks for there: the files behind the icons, Undo and
    // Redo, finding and zooming.
    QAction* first = mnuIconList->actions().value(1); // the separator after Properties
    // The new item is taken out of the place AddItem gave it and put in before the given one.
    // removeAction does not delete an action, so the same item can go back in. With a null
    // "before", insertAction appends at the end.
    const auto insertItem = [this](QAction* before, const char* name, QAction* action) {
        QAction* item = AddItem(mnuIconList, name, action);
        mnuIconList->removeAction(item);
        mnuIconList->insertAction(before, item);
    };
    // Each item goes directly before the same separator, so they end up in the order of these
    // calls: the folder first, then the path.
    insertItem(first, "mitOpenFolder", actOpenFolder);
    insertItem(first, "mitCopyPath", actCopyPath);
    // The options entry is found by its object name, which does not change with the language.
    // Should none be found, the pointer stays null and the separators below are appended at the
    // end of the menu.
    QAction* options = nullptr;
    for (QAction* item : mnuIconList->actions())
        if (item->objectName() == "mitOptions")
            options = item;
    // Both separators go before the options and the items before their separator, which gives
    // Undo, Redo, a line, Find, Zoom In, Zoom Out, a line, then the options. The View submenu that
    // CreateViewActions put before the options stays above all these.
    QAction* undoSeparator = mnuIconList->insertSeparator(options);
    insertItem(undoSeparator, "mitUndo", actUndo);
    insertItem(undoSeparator, "mitRedo", actRedo);
    QAction* findSeparator = mnuIconList->insertSeparator(options);
    insertItem(findSeparator, "mitFind", actFind);
    insertItem(findSeparator, "mitZoomIn", actZoomIn);
    insertItem(findSeparator, "mitZoomOut", actZoomOut);

    // The last places opened follow the scan commands on the scan button's menu.
    connect(mnuScan, &QMenu::aboutToShow, this, [this] { UpdateRecentPlacesMenu(); });
}

void TMainForm::actShowMenuExecute() {
    // The action's check mark has just flipped.
    mnuMain->setVisible(actShowMenu->isChecked());
}

void TMainForm::actRedoExecute() {
    if (IconList.OperationRunning())
        return;
    // The step is fetched before Redo runs, since afterwards NextRedo would speak of the step that
    // follows it, and the message would name the wrong one.
    const auto step = IconList.NextRedo();
    if (!step)
        return;
    IconList.Redo();
    ShowStatusMessage(WithArguments(TranslatedText("sRedone", "Done again: %s"), {UndoStepName(*step)}));
    aclMainUpdate();
}

QString TMainForm::UndoStepName(const TUndoSummary& step) {
    switch (step.Step) {
    case TUndoStep::Clear:
        return CountedText("sStepClear", step.Count, "Clear All (%s icon)", "Clear All (%s icons)");
    case TUndoStep::Rename:
        return CountedText("sStepRename", step.Count, "Rename %s icon", "Rename %s icons");
    // A Delete step may come from a save or a collection that took its icons off the list, so its
    // name is chosen below from the operations it carries.
    case TUndoStep::Delete:
    case TUndoStep::None:
        break;
    }
    // The flags are tested from the most telling to the least: a step with both opSave and
    // opDelete and a count of 3 reads "Save 3 icons", and one with opCollect is named after the
    // collection whatever else is set. Delete is what remains when neither is there.
    if (step.Operations & opCollect)
        return CountedText("sStepCollect", step.Count, "Save %s icon into a collection",
                           "Save %s icons into a collection");
    if (step.Operations & opSave)
        return CountedText("sStepSave", step.Count, "Save %s icon", "Save %s icons");
    return CountedText("sStepDelete", step.Count, "Delete %s icon", "Delete %s icons");
}

void TMainForm::UpdateUndoNames() {
    // The names are kept up to date even while an operation runs; just the enabling of Undo and
    // Redo waits for its end.
    const bool idle = !IconList.OperationRunning();
    const auto undo = IconList.NextUndo();
    const auto redo = IconList.NextRedo();
    // The step's name fills the %s, so deleting two icons gives "&Undo Delete 2 icons". Without a
    // step the plain caption has to be set again, or the name of the last step would stay on the
    // button.
    const QString undoText =
        undo ? WithArguments(TranslatedText("sUndoStep", "&Undo %s"), {UndoStepName(*undo)})
             : ActionCaption("actUndo", "&Undo");
    const QString redoText =
        redo ? WithArguments(TranslatedText("sRedoStep", "&Redo %s"), {UndoStepName(*redo)})
             : ActionCaption("actRedo", "&Redo");
    if (actUndo->text() != undoText)
        actUndo->setText(undoText);
    if (actRedo->text() != redoText)
        actRedo->setText(redoText);
    actUndo->setEnabled(undo.has_value() && idle);
    actRedo->setEnabled(redo.has_value() && idle);
    // This asks the disk about the owners of the selected icons each time the names are updated.
    // The list is empty while an operation runs, so both file commands are off then as well.
    const bool files = !SelectedSourceFiles().isEmpty();
    actOpenFolder->setEnabled(files);
    actCopyPath->setEnabled(files);
}

// Returns each existing file once, in the order of the selected ids, however many icons came from
// it. While the list is being worked on or updated the answer is empty, and the callers treat that
// as nothing to do.
QStringList TMainForm::SelectedSourceFiles() const {
    QStringList files;
    if (IconList.OperationRunning() || IconList.Updating())
        return files;
    // A null icon is passed over, so an id without an item does no harm. The test for a file
    // already listed comes before the one that asks the disk, which spares a query for each
    // further icon of the same file.
    const auto add = [&files](const TIconObject* icon) {
        if (icon == nullptr)
            return;
        const QString owner = QString::fromStdString(icon->Owner);
        // A capture's owner names no file.
        if (!QDir::isAbsolutePath(owner) || files.contains(owner) || !QFileInfo(owner).isFile())
            return;
        files << owner;
    };
    for (const uint64_t id : IconView->SelectedIds())
        add(IconList.ItemWithId(id));
    return files;
}

void TMainForm::actOpenFolderExecute() {
    const QStringList files = SelectedSourceFiles();
    if (files.isEmpty())
        return;
    // With icons from several files selected, the folder of the first one is opened and the rest
    // are left aside.
    const QString folder = QFileInfo(files.front()).absolutePath();
    // OpenFolderExecute, when set, takes the place of the desktop's own way of opening a folder.
    // Its result counts the same: false leads to the error message.
    const bool opened = OpenFolderExecute ? OpenFolderExecute(folder)
                                          : QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    if (!opened)
        ShowError(TranslatedText("sNoFileManager", "No program could open \"%s\".", folder));
}

void TMainForm::actCopyPathExecute() {
    const QStringList files = SelectedSourceFiles();
    if (files.isEmpty())
        return;
    // One path stands on each line, with no line break after the last.
    QGuiApplication::clipboard()->setText(files.join('\n'));
    ShowStatusMessage(CountedText("sPathsCopied", files.size(), "%s path copied to the clipboard",
                                  "%s paths copied to the clipboard"));
}

void TMainForm::AddRecentPlace(const QString& path) {
    // The path is made absolute first, so that a place keeps its meaning when the working
    // directory changes and a relative and an absolute form of it compare equal below.
    const QString place = QFileInfo(path).absoluteFilePath();
    if (!StorablePlace(place))
        return;
    // Taking the place out before putting it in front keeps it from standing twice and makes the
    // newest come first: with A, B, C in the list, opening C gives C, A, B. The oldest drop off
    // the end beyond MaxRecentPlaces.
    RecentPlaces.removeAll(place);
    RecentPlaces.prepend(place);
    while (RecentPlaces.size() > MaxRecentPlaces)
        RecentPlaces.removeLast();
}

void TMainForm::UpdateRecentPlacesMenu() {
    // The scan commands stay; what follows them is made anew.
    const QList<QAction*> items = mnuScan->actions();
    // The first three items are the ones that stay, so this start index has to change if a fixed
    // command is added to the menu. The loop walks a copy of the list, and removing items does not
    // shift its indexes.
    for (qsizetype i = 3; i < items.size(); ++i) {
        mnuScan->removeAction(items[i]);
        // Removing an item leaves it alive with its owner, so without this each opening of the
        // menu would pile up old ones. Deletion waits for the event loop, in case a signal of the
        // item is still being handled.
        items[i]->deleteLater();
    }
    if (RecentPlaces.isEmpty())
        return;
    mnuScan->addSection(TranslatedText("sRecentPlaces", "Opened lately"));
    for (const QString& place : RecentPlaces) {
        const QFileInfo info(place);
        const QString shown = QDir::toNativeSeparators(place);
        // A path wider than 420 pixels loses its middle, which keeps its beginning and the file
        // name readable; the click opens the whole path. The item gets no object name, and
        // ToolBarCaptionsWidth leaves it out of its measuring for that reason.
        QAction* item = mnuScan->addAction(mnuScan->fontMetrics().elidedText(shown, Qt::ElideMiddle, 420));
        item->setToolTip(shown);
        item->setIcon(style()->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        // A place that has gone stays on the menu but greyed. It carries the file icon even if it
        // was a folder, since isDir answers false for what does not exist.
        item->setEnabled(info.exists());
        // The place is copied into the handler and again into the queued call, because the list
        // may have changed and this item may be deleted by the time the call runs. With the window
        // as its context, the call is dropped if the window goes first.
        connect(item, &QAction::triggered, this, [this, place] {
            // After the menu has closed: a scan runs in the progress window's loop.
            QMetaObject::invokeMethod(
                this, [this, place] { Guarded(this, [this, &place] { OpenPaths({place}); }); },
                Qt::QueuedConnection);
        });
    }
}

void TMainForm::SaveMenuState(TMainFormState& state) const {
    // The check mark is asked and not the bar, since isVisible answers false for a bar whose
    // window is hidden, and the setting would be lost then.
    state.MenuBarVisible = actShowMenu->isChecked();
    state.RecentPlaces.clear();
    for (const QString& place : RecentPlaces)
        state.RecentPlaces.push_back(place.toStdString());
}

void TMainForm::ApplyMenuState(const TMainFormState& state) {
    // setChecked does not emit triggered, so the bar is shown or hidden here as well to keep it in
    // step with the mark.
    actShowMenu->setChecked(state.MenuBarVisible);
    mnuMain->setVisible(state.MenuBarVisible);
    // Places from the state are held to the same limits as those from AddRecentPlace: storable,
    // none twice and no more than MaxRecentPlaces. Their order is kept, so the newest stays in
    // front.
    RecentPlaces.clear();
    for (const std::string& place : state.RecentPlaces)
        if (const QString path = QString::fromStdString(place);
            StorablePlace(path) && !RecentPlaces.contains(path) && RecentPlaces.size() < MaxRecentPlaces)
            RecentPlaces << path;
}

// Returns the window width at which the captions fit, or 0 when neither toolbar shows captions or
// has buttons. Measuring is not without effect: it puts the whole captions back on the buttons.
int TMainForm::ToolBarCaptionsWidth() {
    int needed = 0;
    const QFontMetrics metrics(font());
    for (TToolBar* toolbar : {tbrMain, tbrIconList}) {
        if (!toolbar->ShowCaptions() || toolbar->Buttons().empty())
            continue;
        const int count = static_cast<int>(toolbar->Buttons().size());
        // Twelve buttons on two rows make six to a row. The lower bound of 1 is for a toolbar with
        // more rows than buttons, where the division gives 0 and the width would come to nearly
        // nothing.
        const int perRow = std::max(1, count / toolbar->RowCount());
        int widest = 0;
        for (QToolButton* button : toolbar->Buttons()) {
            // The action's caption is preferred to the button's own text, which may be a shortened
            // one and would make the toolbar seem to need less room than it does.
            const QString caption =
                button->defaultAction() ? button->defaultAction()->text() : button->text();
            widest = std::max(widest, metrics.horizontalAdvance(ShownCaption(caption)));
            // A drop-down button shows whichever of its menu's commands ran last.
            if (const QMenu* menu = button->menu())
                for (const QAction* item : menu->actions())
                    if (!item->isSeparator() && !item->objectName().isEmpty())
                        widest = std::max(widest, metrics.horizontalAdvance(ShownCaption(item->text())));
            // Measured with the whole caption; the fitting sets the shown one again.
            if (button->text() != caption)
                button->setText(caption);
        }
        // The room FitToolBarCaptions gives every caption, and the room the buttons take side by side,
        // with what lies between the toolbar and the window's sides.
        const int outside =
            toolbar->width() > 0 && toolbar->width() <= width() ? width() - toolbar->width() : 12;
        // With a widest caption of 60 pixels, 10 buttons on one row and 12 pixels outside, this is
        // (60 + 20) * 10 + 10 + 12 = 822. The widest caption counts for every button, and the
        // larger need of the two toolbars wins.
        needed = std::max(needed, (widest + 2 * count) * perRow + perRow + outside);
        // The hint has to be asked after the whole captions are set and the layout is told of the
        // change, or it could still answer for the shortened ones.
        toolbar->updateGeometry();
        needed = std::max(needed, toolbar->sizeHint().width() + outside);
    }
    return needed;
}

// This widens the window where needed and does not make it narrower. A maximized, full-screen or
// minimized window is left alone, as its size is not its own to choose.
void TMainForm::FitToToolBarCaptions() {
    if (isMaximized() || isFullScreen() || isMinimized())
        return;
    const int needed = ToolBarCaptionsWidth();
    const QRect inside = geometry();
    if (needed > inside.width()) {
        QRect wider = inside;
        wider.setWidth(needed);
        // The extra width is shared between both sides: a window 800 wide at 100 that needs 900
        // moves to 50, so its centre stays where it was.
        wider.moveLeft(inside.left() - (needed - inside.width()) / 2);
        // geometry() leaves out the window's frame, so the margins are given along for the frame
        // to be counted when the window is fitted on the screen.
        const QRect fitted = FitOnScreen(wider, ExpectedFrameMargins(*this));
        setGeometry(fitted);
        KeepFrameOnScreen(*this, fitted);
    }
    if (Restored_)
        aclMainUpdate();
}

} // namespace kw
