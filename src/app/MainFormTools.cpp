// The main window's tools beside its commands: the find bar, the zoom of the icon size, Undo of the
// last delete, clear or rename, the scan report and what a save says it did.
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
#include <QStringList>
#include <algorithm>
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
    actUndo = MakeAction(aclTools, "actUndo", "&Undo", "Undo the last delete, clear or rename", "edit-undo",
                         QStyle::SP_ArrowBack, QKeySequence::Undo);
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
    FilesScanner->OnFolderNote = [this](const TProblem& note) { FilesScannerFileProblem(note); };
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
    const int restored = IconList.Undo();
    ShowStatusMessage(
        TranslatedText("sUndone", "Undone: %s icons back as they were", QString::number(restored)));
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
    // The report lists both; what could not be read is counted apart from what was passed over.
    const auto notes = std::count_if(ScanProblems.begin(), ScanProblems.end(), IsScanNote);
    const auto errors = static_cast<qsizetype>(ScanProblems.size()) - notes;
    QStringList parts;
    if (errors > 0)
        parts << TranslatedText("sScanProblems", "%s files could not be read", QString::number(errors));
    if (notes > 0)
        parts << TranslatedText("sScanNotes", "%s passed over: no icon files, or folders not entered",
                                QString::number(notes));
    if (!parts.isEmpty())
        ShowStatusMessage(parts.join("; "), true);
}

void TMainForm::UpdateTools() {
    actUndo->setEnabled(IconList.UndoStep() != TUndoStep::None && !IconList.OperationRunning());
    const bool any = IconList.Count() > 0;
    actFindNext->setEnabled(any);
    actFindPrevious->setEnabled(any);
    actScanReport->setEnabled(!ScanProblems.empty());
}

void TMainForm::ShowSavedFeedback(const TOperationResult& result) {
    if (!(result.Operations & (opSave | opCollect)))
        return;
    const QString count = QString::number(result.Saved);
    QString shown = (result.Operations & opCollect)
                        ? TranslatedText("sSavedCollection", "%s icons saved into %s", count)
                        : TranslatedText("sSavedFiles", "%s files saved to %s", count);
    if (const qsizetype at = shown.indexOf("%s"); at >= 0)
        shown.replace(at, 2, QDir::toNativeSeparators(QString::fromStdString(result.Target)));
    ShowStatusMessage(shown);
}

void TMainForm::ShowStatusMessage(const QString& text, bool opensScanReport) {
    QLabel& panel = *StatusPanels[2];
    // A long folder is shortened in its middle, so that the other panels keep their room.
    panel.setText(panel.fontMetrics().elidedText(text, Qt::ElideMiddle, 320));
    panel.setToolTip(opensScanReport ? text + "\n" + actScanReport->toolTip() : text);
    StatusOpensScanReport = opensScanReport;
    panel.setCursor(opensScanReport ? Qt::PointingHandCursor : Qt::ArrowCursor);
    FormResize();
}

} // namespace kw
