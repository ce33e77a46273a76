// The dialogs the program makes hidden at start, after the main window, in this order: the about box,
// the options dialog, the properties dialog, the save dialog and the scan report. They live until the
// program ends.
//
// For the main window (a member `std::unique_ptr<TDialogs> Dialogs` made once at start):
//   ShowAboutBox(*Dialogs->AboutBox)                                       actAboutExecute
//   actOptionsExecute(*Dialogs->ConfigForm, Settings, apply)               actOptionsExecute
//   Dialogs->ConfigForm->MainWindowActivated()                             first in FormActivate
//   ShowProperties(*Dialogs->fmProp, iconObject)                           actPropertiesExecute
//   Dialogs->SaveToForm->ExecuteSaveDialog(&BrowseFolder1, Settings, Settings.OutputDirectory)
//                                                                          actSaveExecute
//   ShowScanReport(*Dialogs->ScanReportDlg, problems)                      actScanReportExecute
//   SetErrorHandler (gui/ErrorHandler.h) to show the dialogs' errors in the main window's way.
#pragma once

#include "dialogs/AboutBox.h"
#include "dialogs/ConfigForm.h"
#include "dialogs/SaveToForm.h"
#include "dialogs/ScanReportDlg.h"
#include "dialogs/fmProp.h"

#include <memory>

class QWidget;

namespace kw {

struct TDialogs {
    // Parented to the main window, so that they stay above it.
    explicit TDialogs(QWidget* mainWindow = nullptr)
        : AboutBox(std::make_unique<TAboutBox>(mainWindow)),
          ConfigForm(std::make_unique<TConfigForm>(mainWindow)),
          fmProp(std::make_unique<TfmProp>(mainWindow)),
          SaveToForm(std::make_unique<TSaveToForm>(mainWindow)),
          ScanReportDlg(std::make_unique<TScanReportDlg>(mainWindow)) {}

    std::unique_ptr<TAboutBox> AboutBox;
    std::unique_ptr<TConfigForm> ConfigForm;
    std::unique_ptr<TfmProp> fmProp;
    std::unique_ptr<TSaveToForm> SaveToForm;
    std::unique_ptr<TScanReportDlg> ScanReportDlg;
};

} // namespace kw
