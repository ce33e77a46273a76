// The save dialog (window "SaveToForm"): the saving method, the format of separate files and the target
// (a folder, or a collection file name), checked before the dialog closes.
//
// For the main window:
//   int ExecuteSaveDialog(TBrowseFolder* browser, TConfigRec& settings, std::string& outputFolder)
//     presets the target from outputFolder and the format from settings.SaveFormat, shows the dialog
//     modally and returns mrYes (6) or mrCancel (2); only on mrYes are SaveFormat and outputFolder
//     written. Afterwards Method() (0 separate files, 1 icon collection) and Target() tell the rest.
//   The folder browser is the main window's BrowseFolder1, lent for the browse button.
#pragma once

#include "core/Settings.h"
#include "dialogs/ModalResult.h"
#include "gui/LangWalker.h"
#include "lang/Multilingual.h"

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kw {

class TBrowseFolder;
class TRadioGroup;

// The file-save dialog SaveDlg: what it starts with, and the name chosen.
class TSaveDialog {
public:
    QString Filter; // Qt's form: "Name (*.kw);;All Files (*)"
    QString InitialDir;
    QString FileName;
    QString DefaultExt = "kw";

    // True when the user confirmed a name; FileName is then the full name chosen, with "." and
    // DefaultExt added when the name has no extension.
    bool Execute(QWidget* parent);

    // Runs the dialog: sets FileName and returns true on confirmation. None gives Qt's file dialog.
    using TChooser = std::function<bool(TSaveDialog& dialog)>;
    static TChooser SetChooser(TChooser chooser);
};

// No Q_OBJECT: the dialog has no signals of its own, and its header stays out of the one translation
// unit in which the build compiles every moc file.
class TSaveToForm final : public QDialog, public TLanguageWindow {
public:
    static constexpr int smSeparateFiles = 0;
    static constexpr int smIconCollection = 1;

    explicit TSaveToForm(QWidget* parent = nullptr);

    TRadioGroup* rgpMethod;
    TRadioGroup* rgpFormat;
    QLabel* Label1;
    QLineEdit* edtSaveTo;
    QPushButton* BrowseButton;
    QPushButton* YesButton;
    QPushButton* CancelButton;
    TSaveDialog SaveDlg;

    int ExecuteSaveDialog(TBrowseFolder* folderBrowser, TConfigRec& settings, std::string& outputFolder);
    int Method() const;
    std::string Target() const;

    void rgpMethodClick();
    void BrowseButtonClick();
    void YesButtonClick();

    void LanguageChanged() override { MLGProcessor.Translate(); }
    TFormTranslator MLGProcessor{*this};

    // Called once the dialog shows modally (tests act from here).
    std::function<void(TSaveToForm&)> OnShown;

public:
    // The close box and Escape give mrCancel, as the Cancel button does.
    void reject() override { done(mrCancel); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetTarget(const std::string& text);
    // Asks to make the missing folder and makes it on Yes; true when it exists afterwards.
    bool AskToCreateFolder(const std::string& folder);

    TBrowseFolder* FolderBrowser = nullptr;
    TLanguageWindowRegistration Registration_{*this};
};

} // namespace kw
