/*
 * Shows the problems of a scan as rows of place and reason, and puts the same rows on the
 * clipboard as text. SetProblems keeps a copy in Problems_, from which CopyReport makes its text
 * and LanguageChanged makes the rows anew. The widths are fitted again after a fill, a resize and
 * the first showing, since they depend on both the texts and the space there is.
 */
#include "dialogs/ScanReportDlg.h"

#include "gui/ScreenFit.h"
#include "gui/Texts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kw {

TScanReportDlg::TScanReportDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("ScanReportDlg");
    SetDialogFrame(*this);
    setWindowTitle("Scan report");
    resize(620, 320);
    lvwProblems = new QTreeWidget(this);
    lvwProblems->setObjectName("lvwProblems");
    lvwProblems->setColumnCount(2);
    lvwProblems->setRootIsDecorated(false);
    lvwProblems->setUniformRowHeights(true);
    lvwProblems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwProblems->header()->setStretchLastSection(true);
    // A long path is cut in its middle, so that the reason beside it stays in view.
    lvwProblems->setTextElideMode(Qt::ElideMiddle);
    btnCopy = new QPushButton("&Copy", this);
    btnCopy->setObjectName("btnCopy");
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvwProblems, 1);
    layout->addLayout(buttons);
    connect(btnCopy, &QPushButton::clicked, this, [this] { CopyReport(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    SetHeaders();
    MLGProcessor.Loaded();
}

void TScanReportDlg::SetHeaders() {
    lvwProblems->setHeaderLabels(
        {TranslatedText("sReportFile", "File"), TranslatedText("sReportReason", "Reason")});
}

void TScanReportDlg::SetProblems(const std::vector<TScanProblem>& problems) {
    Problems_ = problems;
    lvwProblems->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(problems.size()));
    for (const TScanProblem& problem : problems) {
        auto* item = new QTreeWidgetItem(
            QStringList{QString::fromStdString(ProblemPlace(problem)), ProblemReasonText(problem)});
        // The path and the reason are often longer than their columns.
        item->setToolTip(0, item->text(0));
        item->setToolTip(1, item->text(1));
        items << item;
    }
    // All rows go in with one call, before the fit, which measures their texts.
    lvwProblems->addTopLevelItems(items);
    FitColumns();
}

void TScanReportDlg::FitColumns() {
    // The file column as wide as its paths, but never so wide that the reason has less than 40%.
    lvwProblems->resizeColumnToContents(0);
    // With a viewport of 600 the limit is 360: a path column of 500 is cut to 360 and the reason
    // keeps 240. The product comes first because 3 / 5 alone is 0 in integers.
    const int room = lvwProblems->viewport()->width();
    if (room > 0 && lvwProblems->columnWidth(0) > room * 3 / 5)
        lvwProblems->setColumnWidth(0, room * 3 / 5);
}

void TScanReportDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FitColumns();
}

void TScanReportDlg::CopyReport() {
    // As the list shows it, in the window's language.
    std::string text;
    // Nothing is put between the lines here, so ScanReportLine has to supply each line's end.
    for (const TScanProblem& problem : Problems_)
        text += ScanReportLine(ProblemPlace(problem), ProblemReasonText(problem).toStdString());
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// The rows hold finished strings, so they are built again; the selection is lost with the old
// rows.
void TScanReportDlg::LanguageChanged() {
    MLGProcessor.Translate();
    SetHeaders();
    // The reasons are made in the new language.
    SetProblems(std::vector<TScanProblem>(Problems_));
}

void TScanReportDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window system sends such events too, for instance when a minimized window comes back;
    // the dialog is then already set up.
    if (event->spontaneous())
        return;
    FitColumns();
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
}

// The problems go in before exec, which returns only when the dialog closes.
void ShowScanReport(TScanReportDlg& dialog, const std::vector<TScanProblem>& problems) {
    dialog.SetProblems(problems);
    dialog.exec();
}

} // namespace kw
