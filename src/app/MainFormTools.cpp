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
#include <QStatusBar>
#include <QToolButton>

namespace kw {

void TMainForm::CreateTools() {
    aclTools = new QActionGroup(this);
    aclTools->setObjectName("aclTools");
    aclTools->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    actFind = MakeAction(aclTools, "actFind", "&Find...", "Find icons by name or source", "edit-find",
                         QStyle::SP_FileDialogContentsView, QKeySequence::Find);
    actFindNext = MakeAction(aclTools, "actFindNext", "Find &Next", "Find the next matching icon", "go-down",
                             QStyle::SP_ArrowDown, QKeySequence(Qt::Key_F3));
    actFindPrevious = MakeAction(aclTools, "actFindPrevious", "Find &Previous", "Find the previous matching icon",
                                 "go-up", QStyle::SP_ArrowUp, QKeySequence(Qt::SHIFT | Qt::Key_F3));
    actZoomIn = MakeAction(aclTools, "actZoomIn", "Zoom &In", "Larger icons", "zoom-in", QStyle::SP_ArrowUp);
    actZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    actZoomOut = MakeAction(aclTools, "actZoomOut", "Zoom &Out", "Smaller icons", "zoom-out", QStyle::SP_ArrowDown,
                            QKeySequence(Qt::CTRL | Qt::Key_Minus));
    actUndo = MakeAction(aclTools, "actUndo", "&Undo", "Undo the last delete, clear or rename", "edit-undo",
                         QStyle::SP_ArrowBack, QKeySequence::Undo);
    actScanReport = MakeAction(aclTools, "actScanReport", "Scan &Report", "Files the last scan could not read",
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

    // No name of its own: its texts are made at run time from the count.
    btnScanReport = new QToolButton(stbMain);
    btnScanReport->setAutoRaise(true);
    btnScanReport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnScanReport->setIcon(actScanReport->icon());
    btnScanReport->hide();
    connect(btnScanReport, &QToolButton::clicked, actScanReport, &QAction::trigger);
    stbMain->addPermanentWidget(btnScanReport);

    IconView->OnZoom = [this](int steps) { Guarded(this, [&] { ZoomIconSize(steps); }); };
    auto changed = IconView->OnChanged;
    IconView->OnChanged = [this, changed](TIconView& view) {
        if (changed)
            changed(view);
        if (FindBar->isVisible())
            FindBar->UpdateCount();
    };
    FilesScanner->OnFileProblem = [this](const std::string& path, const std::string& reason) {
        FilesScannerFileProblem(path, reason);
    };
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
    StatusPanels[2]->setText(TranslatedText("sUndone", "Undone: %s icons back as they were", QString::number(restored)));
    aclMainUpdate();
}

void TMainForm::actScanReportExecute() {
    ShowScanReport(*Dialogs->ScanReportDlg, ScanProblems);
}

void TMainForm::FilesScannerFileProblem(const std::string& APath, const std::string& AReason) {
    ScanProblems.push_back({APath, AReason});
}

void TMainForm::ResetScanReport() {
    ScanProblems.clear();
    btnScanReport->hide();
    StatusPanels[2]->clear();
}

void TMainForm::ShowScanReportCount() {
    UpdateTools();
    btnScanReport->setVisible(!ScanProblems.empty());
}

void TMainForm::UpdateTools() {
    actUndo->setEnabled(IconList.UndoStep() != TUndoStep::None && !IconList.OperationRunning());
    const bool any = IconList.Count() > 0;
    actFindNext->setEnabled(any);
    actFindPrevious->setEnabled(any);
    actScanReport->setEnabled(!ScanProblems.empty());
    btnScanReport->setText(
        TranslatedText("sScanProblems", "%s files could not be read", QString::number(ScanProblems.size())));
    btnScanReport->setToolTip(actScanReport->toolTip());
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
    StatusPanels[2]->setText(shown);
    StatusPanels[2]->setToolTip(shown);
    FormResize();
}

} // namespace kw
