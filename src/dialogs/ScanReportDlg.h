// The scan report (window "ScanReportDlg"): the files the last scan could not read whole, each with
// the reason, and a button that copies them as text, one "path TAB reason" line each.
//
// For the main window:
//   void ShowScanReport(TScanReportDlg& dialog, const std::vector<TScanProblem>& problems)
//     fills the dialog and shows it modally.
#pragma once

#include "gui/LangWalker.h"
#include "lang/Multilingual.h"
#include "scanning/ScanProblem.h"

#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace kw {

class TScanReportDlg final : public QDialog, public TLanguageWindow {
    Q_OBJECT

public:
    explicit TScanReportDlg(QWidget* parent = nullptr);

    QTreeWidget* lvwProblems;
    QPushButton* btnCopy;
    QPushButton* btnClose;

    // The files shown.
    void SetProblems(const std::vector<TScanProblem>& problems);
    const std::vector<TScanProblem>& Problems() const { return Problems_; }
    // Puts the files on the clipboard as text.
    void CopyReport();

    void LanguageChanged() override;
    TFormTranslator MLGProcessor{*this};

    // Called once the dialog shows modally (tests act from here).
    std::function<void(TScanReportDlg&)> OnShown;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetHeaders();
    void FitColumns();

    std::vector<TScanProblem> Problems_;
    TLanguageWindowRegistration Registration_{*this};
};

void ShowScanReport(TScanReportDlg& dialog, const std::vector<TScanProblem>& problems);

} // namespace kw
