// The main window's tools beside its commands: the find bar, the zoom of the icon size, Undo of the
// deletes, clears and renames, the scan report, and what each command says it did in the status bar.
#include "app/FindBar.h"
#include "app/MainForm.h"
#include "gui/ErrorHandler.h"
#include "gui/Texts.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <functional>

namespace kw {

namespace {

// Runs its handler when the left button is let go over the widget it watches.
class TPanelClick final : public QObject {
public:
    // The parent owns the filter, so one made for the panel it watches lives just as long as that
    // panel.
    TPanelClick(QObject* parent, std::function<void()> handler)
        : QObject(parent), Handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is tested first because the cast holds just for mouse events. The event is
        // passed on afterwards and not swallowed, so the widget still gets its own release.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Handler_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> Handler_;
};

} // namespace

// The icon view, the scanner, the status panels and the icon list's context menu must exist before
// this runs, since it connects to them and puts items into them. CreateMenus comes later and uses
// the actions made here.
void TMainForm::CreateTools() {
    aclTools = new QActionGroup(this);
    aclTools->setObjectName("aclTools");
    aclTools->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    actFind = MakeAction(aclTools, "actFind", "&Find...", "Find icons by name or source", "edit-find",
                         QStyle::SP_FileDialogContentsView, QKeySequence::Find);
    actFindNext = MakeAction(aclTools, "actFindNext", "Find &Next", "Find the next matching icon", "go-down",
                             QStyle::SP_ArrowDown, QKeySequence(Qt::Key_F3));
    actFindPrevious =
        MakeAction(aclTools, "actFindPrevious", "Find &Previous", "Find the previous matching icon", "go-up",
                   QStyle::SP_ArrowUp, QKeySequence(Qt::SHIFT | Qt::Key_F3));
    actZoomIn = MakeAction(aclTools, "actZoomIn", "Zoom &In", "Larger icons", "zoom-in", QStyle::SP_ArrowUp);
    // Ctrl and the equals key is there because on many keyboards the plus sign shares that key and
    // would need Shift as well.
    actZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    actZoomOut = MakeAction(aclTools, "actZoomOut", "Zoom &Out", "Smaller icons", "zoom-out",
                            QStyle::SP_ArrowDown, QKeySequence(Qt::CTRL | Qt::Key_Minus));
    actUndo = MakeAction(aclTools, "actUndo", "&Undo", "Take back the last delete, clear or rename",
                         "edit-undo", QStyle::SP_ArrowBack, QKeySequence::Undo);
    actScanReport =
        MakeAction(aclTools, "actScanReport", "Scan &Report", "Files the last scan could not read",
                   "dialog-warning", QStyle::SP_MessageBoxWarning);
    Bind(actFind, &TMainForm::actFindExecute);
    Bind(actFindNext, &TMainForm::actFindNextExecute);
    Bind(actFindPrevious, &TMainForm::actFindPreviousExecute);
    Bind(actZoomIn, &TMainForm::actZoomInExecute);
    Bind(actZoomOut, &TMainForm::actZoomOutExecute);
    Bind(actUndo, &TMainForm::actUndoExecute);
    Bind(actScanReport, &TMainForm::actScanReportExecute);

    CreateViewActions();
    FindBar = new TFindBar(*IconView, this);
    addToolBar(Qt::BottomToolBarArea, FindBar);
    // The bar is placed in the window at once but stays hidden until it is opened by
    // actFindExecute.
    FindBar->hide();

    // A message fades, then goes, unless a newer one has replaced it.
    StatusTimer = new QTimer(this);
    // The message stands for StatusMessageSeconds, then this timer starts a fade of 1.2 seconds,
    // and the end of the fade empties the panel. ShowStatusMessage starts the timer anew for each
    // message that is to go by itself.
    StatusTimer->setSingleShot(true);
    StatusTimer->setInterval(StatusMessageSeconds * 1000);
    StatusFade = new QVariantAnimation(this);
    StatusFade->setDuration(1200);
    StatusFade->setStartValue(255);
    StatusFade->setEndValue(0);
    connect(StatusTimer, &QTimer::timeout, StatusFade, [this] { StatusFade->start(); });
    // The colour is taken from the status bar and not from the panel, whose own palette already
    // holds the paler text of the step before. The alpha runs from 255, fully opaque, down to 0.
    connect(StatusFade, &QVariantAnimation::valueChanged, StatusPanels[2], [this](const QVariant& alpha) {
        QPalette palette = StatusPanels[2]->palette();
        QColor text = stbMain->palette().color(QPalette::WindowText);
        text.setAlpha(alpha.toInt());
        palette.setColor(QPalette::WindowText, text);
        StatusPanels[2]->setPalette(palette);
    });
    // The empty message also clears the tool tip and gives the panel its normal palette back, so
    // the next text is not drawn invisible. Being empty, it does not start the timer again.
    connect(StatusFade, &QVariantAnimation::finished, this, [this] { ShowStatusMessage(QString()); });
    // The filter stays on the panel for good and asks the flag at each click, so a click does
    // something just while the message shown is one about the scan report.
    StatusPanels[2]->installEventFilter(new TPanelClick(StatusPanels[2], [this] {
        if (StatusOpensScanReport)
            Guarded(this, [this] { actScanReportExecute(); });
    }));

    connect(IconView, &TIconView::zoomRequested, this,
            [this](int steps) { Guarded(this, [&] { ZoomIconSize(steps); }); });
    // The count is brought up to date here just while the find bar is visible.
    connect(IconView, &TIconView::listChanged, this, [this] {
        if (FindBar->isVisible())
            FindBar->UpdateCount();
    });
    // Problems and notes go into the same list in the order they come; ShowScanReportCount tells
    // them apart again with IsScanNote.
    FilesScanner->OnFileProblem = [this](const TProblem& problem) { FilesScannerFileProblem(problem); };
    FilesScanner->OnFolderNote = [this](const TProblem& note) { FilesScannerFileProblem(note); };
}

void TMainForm::CreateViewActions() {
    aclView = new QActionGroup(this);
    aclView->setObjectName("aclView");
    aclView->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    auto toggle = [this](const char* name, const char* caption, const char* hint) {
        QAction* action = MakeAction(aclView, name, caption, hint, "", QStyle::SP_CustomBase);
        action->setIcon(QIcon());
        action->setCheckable(true);
        // triggered comes from the user's choice and not from setChecked. That lets
        // ShowViewOptions set all the marks without each of them calling ViewActionToggled and
        // writing half-set options back to the view.
        connect(action, &QAction::triggered, this, [this] { ViewActionToggled(); });
        return action;
    };
    actShowNames = toggle("actShowNames", "Show &Names", "Show each icon's name under it");
    actCheckerboard =
        toggle("actCheckerboard", "&Checkerboard", "Show a checkerboard behind transparent pixels");
    actOnlyMatching = toggle("actOnlyMatching", "&Only Matching", "Show only the icons the find bar matches");
    // The three sort orders get a group of their own because one of them at a time may be checked,
    // while the actions of aclView are switched independently.
    auto* sorts = new QActionGroup(this);
    sorts->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    actSortCaption = toggle("actSortCaption", "Sort by &Name", "Icons in the list's order, by name");
    actSortSource = toggle("actSortSource", "Sort by &Source", "Icons by the file they came from");
    actSortColour = toggle("actSortColour", "Sort by &Colour", "Icons by the colour they mostly show");
    // An action belongs to one group at a time, so adding it here takes it out of aclView. Code
    // that walks through aclView's actions does not meet the sort orders.
    for (QAction* action : {actSortCaption, actSortSource, actSortColour})
        sorts->addAction(action);
    // The depths and sizes read as numbers in every language; their captions are made here.
    auto filter = [this](QString caption) {
        auto* action = new QAction(caption, this);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this] { ViewActionToggled(); });
        return action;
    };
    // The position in actDepths is the number of the bit in the options' Depths, so the actions
    // have to be made in the order of IconViewDepths. The size classes below work the same way.
    for (const int depth : IconViewDepths)
        actDepths.push_back(filter(QString::number(depth) + " bit"));
    for (size_t i = 0; i < IconViewSizeClasses.size(); ++i) {
        const int side = IconViewSizeClasses[i];
        // The last class gets a plus sign after its size: were the sides 16, 32 and 48, the
        // captions would read "16 × 16", "32 × 32" and "48 × 48 +".
        actSizeClasses.push_back(filter(i + 1 == IconViewSizeClasses.size() ? QString("%1 × %1 +").arg(side)
                                                                            : QString("%1 × %1").arg(side)));
    }
    mnuView = new QMenu(this);
    mnuView->setObjectName("mnuView");
    mnuView->setTitle("&View");
    mnuView->menuAction()->setObjectName("mitView");
    // The item's name is the action's with its first three letters changed, so "actShowNames"
    // becomes "mitShowNames". The temporary string lives until AddItem returns, which keeps the
    // pointer from c_str valid during the call.
    for (QAction* action : {actShowNames, actCheckerboard, actOnlyMatching})
        AddItem(mnuView, (std::string("mit") + action->objectName().mid(3).toStdString()).c_str(), action);
    mnuView->addSeparator();
    for (QAction* action : {actSortCaption, actSortSource, actSortColour})
        AddItem(mnuView, (std::string("mit") + action->objectName().mid(3).toStdString()).c_str(), action);
    mnuView->addSeparator();
    for (QAction* action : actDepths)
        mnuView->addAction(action);
    mnuView->addSeparator();
    for (QAction* action : actSizeClasses)
        mnuView->addAction(action);
    // Before the options, as a part of their own.
    QAction* options = mnuIconList->findChild<QAction*>("mitOptions");
    // Both go in before the options, one after the other, so the submenu stands above the
    // separator. Without an options entry they would be appended at the end.
    mnuIconList->insertMenu(options, mnuView);
    mnuIconList->insertSeparator(options);
    connect(IconView, &TIconView::optionsChanged, this, [this] { ShowViewOptions(); });
    // The connection tells of later changes; this first call brings the marks in line with the
    // options the view already has.
    ShowViewOptions();
}

// The counterpart of ViewActionToggled, from the view's options to the check marks. An option
// added to one of the two needs its line in the other, or mark and view will drift apart.
void TMainForm::ShowViewOptions() {
    const TIconViewOptions& options = IconView->Options();
    actShowNames->setChecked(options.ShowNames);
    actCheckerboard->setChecked(options.Checkerboard);
    actOnlyMatching->setChecked(options.OnlyMatching);
    actSortCaption->setChecked(options.Sort == TIconSort::isCaption);
    actSortSource->setChecked(options.Sort == TIconSort::isSource);
    actSortColour->setChecked(options.Sort == TIconSort::isColour);
    for (size_t i = 0; i < actDepths.size(); ++i)
        actDepths[i]->setChecked((options.Depths & (1u << i)) != 0);
    for (size_t i = 0; i < actSizeClasses.size(); ++i)
        actSizeClasses[i]->setChecked((options.SizeClasses & (1u << i)) != 0);
}

// The options are built whole from the check marks and not changed one at a time. A field that is
// not set here goes back to its default with each toggle.
void TMainForm::ViewActionToggled() {
    TIconViewOptions options;
    options.ShowNames = actShowNames->isChecked();
    options.Checkerboard = actCheckerboard->isChecked();
    options.OnlyMatching = actOnlyMatching->isChecked();
    // Name order is what remains when neither of the other two is checked, so the view gets a
    // valid order in any case.
    options.Sort = actSortSource->isChecked()   ? TIconSort::isSource
                   : actSortColour->isChecked() ? TIconSort::isColour
                                                : TIconSort::isCaption;
    options.Depths = 0;
    // Each checked action sets the bit of its position: the first and the third checked give 1 + 4
    // = 5, and ShowViewOptions reads the same 5 back as those two.
    for (size_t i = 0; i < actDepths.size(); ++i)
        if (actDepths[i]->isChecked())
            options.Depths |= 1u << i;
    options.SizeClasses = 0;
    for (size_t i = 0; i < actSizeClasses.size(); ++i)
        if (actSizeClasses[i]->isChecked())
            options.SizeClasses |= 1u << i;
    IconView->SetOptions(options);
    aclMainUpdate();
}

void TMainForm::actFindExecute() {
    FindBar->Open();
}

void TMainForm::actFindNextExecute() {
    FindBar->FindNext(1);
}

void TMainForm::actFindPreviousExecute() {
    FindBar->FindNext(-1);
}

void TMainForm::actZoomInExecute() {
    ZoomIconSize(1);
}

void TMainForm::actZoomOutExecute() {
    ZoomIconSize(-1);
}

void TMainForm::ZoomIconSize(int steps) {
    const int side = ZoomedIconSize(IconList.IconWidth(), steps);
    // The new side is worked out from the width alone, but the height is compared too: icons of 48
    // × 32 for which the zoom still answers 48 are made 48 × 48. When nothing would change, the
    // list is left as it is.
    if (side == IconList.IconWidth() && side == IconList.IconHeight())
        return;
    SetIconSize(side, side);
    UpdateStatusBar();
}

void TMainForm::actUndoExecute() {
    if (IconList.OperationRunning())
        return;
    // The action may be disabled without a step, but the method tests for itself, so that calling
    // it directly does not announce an undoing that did not happen.
    if (IconList.UndoStep() == TUndoStep::None)
        return;
    // The message counts what Undo reports as restored, not what the step was recorded with.
    const int restored = IconList.Undo();
    ShowStatusMessage(CountedText("sUndone", restored, "Undone: %s icon back as it was",
                                  "Undone: %s icons back as they were"));
    aclMainUpdate();
}

void TMainForm::actScanReportExecute() {
    ShowScanReport(*Dialogs->ScanReportDlg, ScanProblems);
}

void TMainForm::FilesScannerFileProblem(const TProblem& AProblem) {
    // Entries gather here until ResetScanReport empties the list. Without that call before a new
    // scan, its report would still hold what the last one met.
    ScanProblems.push_back(AProblem);
}

void TMainForm::ResetScanReport() {
    ScanProblems.clear();
    // The empty message also takes back the pointing hand and the click that opens the report,
    // which would otherwise lead to an empty list.
    ShowStatusMessage(QString());
}

void TMainForm::ShowScanReportCount() {
    // The report command is enabled first, so that it is ready by the time the message invites a
    // click.
    UpdateTools();
    // The report lists both; what could not be read is counted apart from what was passed over.
    const auto notes = std::count_if(ScanProblems.begin(), ScanProblems.end(), IsScanNote);
    // Notes are a part of the whole list, so the rest are errors: five entries with two notes
    // leave three, and the message reads "3 files could not be read; 2 passed over" with its
    // explanation.
    const auto errors = static_cast<qsizetype>(ScanProblems.size()) - notes;
    QStringList parts;
    if (errors > 0)
        parts << CountedText("sScanProblems", errors, "%s file could not be read",
                             "%s files could not be read");
    if (notes > 0)
        parts << CountedText("sScanNotes", notes, "%s passed over: no icon file, or a folder not entered",
                             "%s passed over: no icon files, or folders not entered");
    // A scan without problems leaves the panel untouched. The message is marked as one that opens
    // the report, and such a message does not fade.
    if (!parts.isEmpty())
        ShowStatusMessage(parts.join("; "), true);
}

void TMainForm::UpdateTools() {
    UpdateUndoNames();
    const bool any = IconList.Count() > 0;
    // Going to the next or previous match depends here on the list having icons at all, not on a
    // search text being there.
    actFindNext->setEnabled(any);
    actFindPrevious->setEnabled(any);
    actScanReport->setEnabled(!ScanProblems.empty());
}

void TMainForm::ShowSavedFeedback(const TOperationResult& result) {
    // The key is read from the action and written as the platform shows it, so the messages stay
    // right if the shortcut is changed.
    const QString undoKey = actUndo->shortcut().toString(QKeySequence::NativeText);
    // Saving is looked at before deleting, because a save that also takes icons off the list may
    // carry both flags and should be reported as a save.
    if (result.Operations & (opSave | opCollect)) {
        const QString target = QDir::toNativeSeparators(QString::fromStdString(result.Target));
        const bool collection = (result.Operations & opCollect) != 0;
        // The longer message is used when exactly the saved icons left the list. With 3 saved and
        // 3 taken off it names the undo key; with 3 saved and 2 taken off it says just that 3 were
        // saved.
        if (result.TakenOff > 0 && result.TakenOff == result.Saved)
            ShowStatusMessage(
                collection
                    ? CountedText("sSavedCollectionTaken", result.Saved,
                                  "%s icon saved into %s and taken off the list \u2014 %s brings it back",
                                  "%s icons saved into %s and taken off the list \u2014 %s brings them back",
                                  {target, undoKey})
                    : CountedText("sSavedFilesTaken", result.Saved,
                                  "%s icon saved to %s and taken off the list \u2014 %s brings it back",
                                  "%s icons saved to %s and taken off the list \u2014 %s brings them back",
                                  {target, undoKey}));
        else
            ShowStatusMessage(collection
                                  ? CountedText("sSavedCollection", result.Saved, "%s icon saved into %s",
                                                "%s icons saved into %s", {target})
                                  : CountedText("sSavedFiles", result.Saved, "%s icon saved to %s",
                                                "%s icons saved to %s", {target}));
        return;
    }
    if (result.Operations & opDelete) {
        ShowStatusMessage(CountedText("sDeleted", result.TakenOff, "%s icon deleted \u2014 %s brings it back",
                                      "%s icons deleted \u2014 %s brings them back", {undoKey}));
        return;
    }
    if (result.Operations & opRename) {
        // The number of renamed icons is taken from the newest undo step. If that is missing or is
        // not a rename, the count is 0 and not that of some other step.
        const auto step = IconList.NextUndo();
        const int count = step && step->Step == TUndoStep::Rename ? step->Count : 0;
        ShowStatusMessage(CountedText("sRenamed", count, "%s icon renamed", "%s icons renamed"));
        return;
    }
    // This is reached when nothing was saved, deleted or renamed. A copy that failed says nothing
    // here.
    if ((result.Operations & opClipboard) && !result.Error)
        ShowStatusMessage(TranslatedText("sCopied", "Copied to the clipboard"));
}

void TMainForm::ShowClearedFeedback(int count) {
    ShowStatusMessage(CountedText("sCleared", count, "%s icon cleared from the list \u2014 %s brings it back",
                                  "%s icons cleared from the list \u2014 %s brings them back",
                                  {actUndo->shortcut().toString(QKeySequence::NativeText)}));
}

// Every message passes through here, so text, tool tip, cursor, click and fading change together.
// An empty text clears the panel. It may be called before CreateTools has made the fade; the
// message then simply stays.
void TMainForm::ShowStatusMessage(const QString& text, bool opensScanReport) {
    QLabel& panel = *StatusPanels[2];
    // A long folder is shortened in its middle, so that the other panels keep their room.
    panel.setText(panel.fontMetrics().elidedText(text, Qt::ElideMiddle, 320));
    // The tool tip holds the whole text, since the panel may show it shortened. For a message
    // about the scan it also carries the hint of the command that a click runs.
    panel.setToolTip(opensScanReport ? text + "\n" + actScanReport->toolTip() : text);
    StatusOpensScanReport = opensScanReport;
    panel.setCursor(opensScanReport ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A new message shows whole, and one of an action goes after a while.
    if (StatusFade != nullptr) {
        // Both are stopped before anything else, or the time left from the last message would cut
        // this one short. Stopping a fade halfway does not emit finished, so the new text is not
        // wiped by the old one's end.
        StatusFade->stop();
        StatusTimer->stop();
        // An empty palette drops the faded text colour, and the panel takes its colours from its
        // surroundings again.
        panel.setPalette(QPalette());
        if (!text.isEmpty() && !opensScanReport)
            StatusTimer->start();
    }
    FormResize();
}

} // namespace kw
