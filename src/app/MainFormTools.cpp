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
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVariantAnimation>
#include <functional>

namespace kw {

namespace {

// Runs its handler when the left button is let go over the widget it watches.
class TPanelClick final : public QObject {
public:
    TPanelClick(QObject* parent, std::function<void()> handler)
        : QObject(parent), Handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Handler_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> Handler_;
};

} // namespace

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

    FindBar = new TFindBar(*IconView, this);
    addToolBar(Qt::BottomToolBarArea, FindBar);
    FindBar->hide();

    // A message fades, then goes, unless a newer one has replaced it.
    StatusTimer = new QTimer(this);
    StatusTimer->setSingleShot(true);
    StatusTimer->setInterval(StatusMessageSeconds * 1000);
    StatusFade = new QVariantAnimation(this);
    StatusFade->setDuration(1200);
    StatusFade->setStartValue(255);
    StatusFade->setEndValue(0);
    connect(StatusTimer, &QTimer::timeout, StatusFade, [this] { StatusFade->start(); });
    connect(StatusFade, &QVariantAnimation::valueChanged, StatusPanels[2], [this](const QVariant& alpha) {
        QPalette palette = StatusPanels[2]->palette();
        QColor text = stbMain->palette().color(QPalette::WindowText);
        text.setAlpha(alpha.toInt());
        palette.setColor(QPalette::WindowText, text);
        StatusPanels[2]->setPalette(palette);
    });
    connect(StatusFade, &QVariantAnimation::finished, this, [this] { ShowStatusMessage(QString()); });
    StatusPanels[2]->installEventFilter(new TPanelClick(StatusPanels[2], [this] {
        if (StatusOpensScanReport)
            Guarded(this, [this] { actScanReportExecute(); });
    }));

    IconView->OnZoom = [this](int steps) { Guarded(this, [&] { ZoomIconSize(steps); }); };
    auto changed = IconView->OnChanged;
    IconView->OnChanged = [this, changed](TIconView& view) {
        if (changed)
            changed(view);
        if (FindBar->isVisible())
            FindBar->UpdateCount();
    };
    FilesScanner->OnFileProblem = [this](const TProblem& problem) { FilesScannerFileProblem(problem); };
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
    if (side == IconList.IconWidth() && side == IconList.IconHeight())
        return;
    SetIconSize(side, side);
    UpdateStatusBar();
}

void TMainForm::actUndoExecute() {
    if (IconList.OperationRunning())
        return;
    if (IconList.UndoStep() == TUndoStep::None)
        return;
    const int restored = IconList.Undo();
    ShowStatusMessage(CountedText("sUndone", restored, "Undone: %s icon back as it was",
                                  "Undone: %s icons back as they were"));
    aclMainUpdate();
}

void TMainForm::actScanReportExecute() {
    ShowScanReport(*Dialogs->ScanReportDlg, ScanProblems);
}

void TMainForm::FilesScannerFileProblem(const TProblem& AProblem) {
    ScanProblems.push_back(AProblem);
}

void TMainForm::ResetScanReport() {
    ScanProblems.clear();
    ShowStatusMessage(QString());
}

void TMainForm::ShowScanReportCount() {
    UpdateTools();
    if (!ScanProblems.empty())
        ShowStatusMessage(CountedText("sScanProblems", static_cast<int64_t>(ScanProblems.size()),
                                      "%s file could not be read", "%s files could not be read"),
                          true);
}

void TMainForm::UpdateTools() {
    UpdateUndoNames();
    const bool any = IconList.Count() > 0;
    actFindNext->setEnabled(any);
    actFindPrevious->setEnabled(any);
    actScanReport->setEnabled(!ScanProblems.empty());
}

void TMainForm::ShowSavedFeedback(const TOperationResult& result) {
    const QString undoKey = actUndo->shortcut().toString(QKeySequence::NativeText);
    if (result.Operations & (opSave | opCollect)) {
        const QString target = QDir::toNativeSeparators(QString::fromStdString(result.Target));
        const bool collection = (result.Operations & opCollect) != 0;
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
        const auto step = IconList.NextUndo();
        const int count = step && step->Step == TUndoStep::Rename ? step->Count : 0;
        ShowStatusMessage(CountedText("sRenamed", count, "%s icon renamed", "%s icons renamed"));
        return;
    }
    if ((result.Operations & opClipboard) && !result.Error)
        ShowStatusMessage(TranslatedText("sCopied", "Copied to the clipboard"));
}

void TMainForm::ShowClearedFeedback(int count) {
    ShowStatusMessage(CountedText("sCleared", count, "%s icon cleared from the list \u2014 %s brings it back",
                                  "%s icons cleared from the list \u2014 %s brings them back",
                                  {actUndo->shortcut().toString(QKeySequence::NativeText)}));
}

void TMainForm::ShowStatusMessage(const QString& text, bool opensScanReport) {
    QLabel& panel = *StatusPanels[2];
    // A long folder is shortened in its middle, so that the other panels keep their room.
    panel.setText(panel.fontMetrics().elidedText(text, Qt::ElideMiddle, 320));
    panel.setToolTip(opensScanReport ? text + "\n" + actScanReport->toolTip() : text);
    StatusOpensScanReport = opensScanReport;
    panel.setCursor(opensScanReport ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A new message shows whole, and one of an action goes after a while.
    if (StatusFade != nullptr) {
        StatusFade->stop();
        StatusTimer->stop();
        panel.setPalette(QPalette());
        if (!text.isEmpty() && !opensScanReport)
            StatusTimer->start();
    }
    FormResize();
}

} // namespace kw
