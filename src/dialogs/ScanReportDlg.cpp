#include "dialogs/ScanReportDlg.h"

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
    setWindowTitle("Scan report");
    resize(620, 320);
    lvwProblems = new QTreeWidget(this);
    lvwProblems->setObjectName("lvwProblems");
    lvwProblems->setColumnCount(2);
    lvwProblems->setRootIsDecorated(false);
    lvwProblems->setUniformRowHeights(true);
    lvwProblems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwProblems->header()->setStretchLastSection(true);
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
            QStringList{QString::fromStdString(problem.File), ProblemReasonText(problem)});
        // The reason is often longer than its column.
        item->setToolTip(1, item->text(1));
        items << item;
    }
    lvwProblems->addTopLevelItems(items);
    lvwProblems->resizeColumnToContents(0);
}

void TScanReportDlg::CopyReport() {
    // As the list shows it, in the window's language.
    std::string text;
    for (const TScanProblem& problem : Problems_)
        text += ScanReportLine(problem.File, ProblemReasonText(problem).toStdString());
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void TScanReportDlg::LanguageChanged() {
    MLGProcessor.Translate();
    SetHeaders();
    // The reasons are made in the new language.
    SetProblems(std::vector<TScanProblem>(Problems_));
}

void TScanReportDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
}

void ShowScanReport(TScanReportDlg& dialog, const std::vector<TScanProblem>& problems) {
    dialog.SetProblems(problems);
    dialog.exec();
}

} // namespace kw
