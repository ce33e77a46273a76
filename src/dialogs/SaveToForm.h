// The save dialog (window "SaveToForm"): the saving method, the format of separate files and the target
// (a folder, or a collection file name), checked before the dialog closes.
//
// For the main window:
//   int ExecuteSaveDialog(TBrowseFolder* browser, TConfigRec& settings, std::string& outputFolder)
//     presets the target from outputFolder, the format from settings.SaveFormat and "Delete Saved" from
//     settings.DeleteSaved, shows the dialog modally and returns mrYes (6) or mrCancel (2); only on mrYes
//     are SaveFormat, DeleteSaved and outputFolder written. Afterwards Method() (0 separate files, 1 icon
//     collection), Target() and SaveSide() tell the rest.
//   The folder browser is the main window's BrowseFolder1, lent for the browse button.
#pragma once

#include "core/Settings.h"
#include "dialogs/ModalResult.h"
#include "gui/LangWalker.h"
#include "lang/Multilingual.h"

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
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
    // The size the icons are saved at: the list's, one of 16 … 256, or every stored size (the format
    // "Icon group").
    QLabel* lblSaveSize;
    QComboBox* cbxSaveSize;
    // The options' "Delete saved icons from Icon List", here where the saving happens.
    QCheckBox* chkDeleteSaved;
    QPushButton* YesButton;
    QPushButton* CancelButton;
    TSaveDialog SaveDlg;

    int ExecuteSaveDialog(TBrowseFolder* folderBrowser, TConfigRec& settings, std::string& outputFolder);
    int Method() const;
    std::string Target() const;
    // The side to save at; 0 for the list's size (and for every stored size, which the format says).
    int SaveSide() const;
    // The sizes offered: the list's first.
    void SetListSize(int width, int height);

    void rgpMethodClick();
    void BrowseButtonClick();
    void YesButtonClick();

    void LanguageChanged() override {
        MLGProcessor.Translate();
        SetSizeTexts();
    }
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
    // The size's choice and the format's follow each other: every stored size is the format "Icon group".
    void SaveSizeChanged();
    void FormatClicked();
    void SetSizeTexts();
    int ListWidth_ = 32;
    int ListHeight_ = 32;
    // Asks to make the missing folder and makes it on Yes; true when it exists afterwards.
    bool AskToCreateFolder(const std::string& folder);

    TBrowseFolder* FolderBrowser = nullptr;
    TLanguageWindowRegistration Registration_{*this};
};

} // namespace kw
