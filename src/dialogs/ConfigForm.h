// The options dialog (window "ConfigForm"): edits a copy of the settings record on two pages, and
// places or removes the program's shortcuts through the shortcut component sctMain.
//
// For the main window:
//   int actOptionsExecute(TConfigForm& form, TConfigRec& settings, const TOptionsApply& apply)
//     the options command: copies settings into the dialog, shows it modally and, on mrOk (1), copies
//     the record back and applies it through the bound steps of apply, in their order. Returns the
//     dialog's result; on anything but mrOk settings stay as they were.
//   form.MainWindowActivated()   at the start of every activation of the main window: restores the
//     dialog's placement and sctMain's places from "TConfigForm" of kw.ini, then activates sctMain.
//   form.OnUninstall             the main window's part of Uninstall: its own form storage stops writing.
//   form.SetShortcuts(...)       puts the real shortcut component in place of the recording stand-in.
#pragma once

#include "core/Settings.h"
#include "dialogs/ModalResult.h"
#include "dialogs/ShortcutPlaces.h"
#include "gui/LangWalker.h"
#include "lang/Multilingual.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace kw {

class TColorButton;
class TILink;
class TLanguageControl;
class TRadioGroup;

// The maker's page of language files, behind lnkLanguage.
inline constexpr const char* LanguagePageUrl = "https://kestrow.org/languages";
// Every file kind the dialog has a box for; the Default button checks them all.
inline constexpr std::string_view AllFileMasks = "*.exe;*.dll;*.ico;*.icl;*.bmp;*.scr;*.cpl";

// The steps of applying confirmed settings that the main window owns; each runs when bound.
struct TOptionsApply {
    std::function<void(const std::string& masks)> SetScannerFiles;
    // The archive masks the scanner looks inside, empty when it looks inside none.
    std::function<void(const std::string& archiveMasks)> SetScannerArchives;
    std::function<void(int cpuUsage)> SetScannerPriority;
    std::function<void(bool scanCDDrives)> SetScanCDROM; // sdCDROM in or out of ScanDrives
    std::function<void(TColor color)> SetViewColor;
    std::function<void(int namePrefixLength)> SetNamePrefixLength;
    std::function<void(int width, int height)> SetIconSize;
};

class TConfigForm;
int actOptionsExecute(TConfigForm& form, TConfigRec& settings, const TOptionsApply& apply);

// The dialog's form storage: its placement and sctMain.Place in section "TConfigForm" of kw.ini.
class TConfigStorage {
public:
    explicit TConfigStorage(TConfigForm& form) : Form_(form) {}
    // While false nothing is written.
    bool Active = true;
    bool Restored() const { return Restored_; }
    // Reads the section: the dialog's position, and sctMain.Place when stored.
    void RestorePlacement();
    // Writes the section, once it has been restored in this run; the dialog's position only once the
    // dialog has been shown, so that a run without a showing keeps the stored one. Throws EFileError.
    void SavePlacement();
    // The dialog has shown: from now on its position is worth storing.
    void DialogShown() { Shown_ = true; }

private:
    TConfigForm& Form_;
    bool Restored_ = false;
    bool Shown_ = false;
};

// No Q_OBJECT: the dialog has no signals of its own, and its header stays out of the one translation
// unit in which the build compiles every moc file.
class TConfigForm final : public QDialog, public TLanguageWindow {
public:
    explicit TConfigForm(QWidget* parent = nullptr);
    ~TConfigForm() override;

    // The record exchanged with the main window.
    TConfigRec Rec;
    std::string FOldLanguage;

    QPushButton* OkButton;
    QPushButton* DefButton;
    QPushButton* CancelButton;
    QTabWidget* pgcOptions;
    QWidget* tstMain;
    QWidget* tstMisc;
    QGroupBox* gbxSize;
    QSpinBox* WidthEdit;
    QSpinBox* HeightEdit;
    QLabel* stxH;
    QLabel* stxV;
    TRadioGroup* rgpFormat;
    QGroupBox* gbxBackground;
    TColorButton* ColorButton1;
    QGroupBox* gbxFiles;
    QCheckBox* EXECheck;
    QCheckBox* DLLCheck;
    QCheckBox* BMPCheck;
    QCheckBox* ICOCheck;
    QCheckBox* ICLCheck;
    QCheckBox* SCRCheck;
    QCheckBox* CPLCheck;
    QGroupBox* gbxPerformance;
    QLabel* lblCPUUsage;
    QSlider* PriorityTrack;
    QLabel* lblMin;
    QLabel* lblMax;
    QSlider* DupLevelTrack;
    QLabel* lblDuplicates;
    QGroupBox* gbxLanguage;
    TLanguageControl* LanguageControl;
    TILink* lnkLanguage;
    QLabel* lblVisit;
    QGroupBox* gbxSwitches;
    QCheckBox* DeleteCheck;
    QCheckBox* CDROMCheck;
    QCheckBox* TranspDetectCheck;
    QCheckBox* RecursiveCheck;
    // "Look inside archives", and the archive masks it looks inside, which it enables.
    QCheckBox* ArchiveCheck;
    QLineEdit* ArchiveMasksEdit;
    QGroupBox* gbxShortcuts;
    QCheckBox* cbxBrackwell;
    QCheckBox* cbxStart;
    QCheckBox* cbxPrograms;
    QCheckBox* cbxDesktop;
    QPushButton* btnUninstall;

    TShortcutPlaces& sctMain() const { return *Shortcuts_; }
    // Takes the shortcut component in place of the current one and configures it.
    void SetShortcuts(std::unique_ptr<TShortcutPlaces> shortcuts);
    TConfigStorage fmsConfig{*this};
    TFormTranslator MLGProcessor{*this};

    // The main window's fmsMain stops writing (the main window binds it).
    std::function<void()> OnUninstall;

    // A program run from its build folder places no shortcut until the user asks for it (a shortcut
    // box, Default or Uninstall): the links would point into the build. Set when the dialog is made.
    bool FromBuildFolder = false;
    bool PlacesAsked = false;
    bool PlacesAllowed() const { return !FromBuildFolder || PlacesAsked; }
    // Whether this run is the program in its build folder; a seam for tests (none: ask the file system).
    static void SetBuildFolderRun(std::optional<bool> run);

    void MainWindowActivated();

    void FormActivate();
    void OkButtonClick();
    void DefButtonClick();
    void CancelButtonClick();
    void btnUninstallClick();
    void cbxDesktopClick();
    void MasksToChecks(const std::string& masks);
    std::string ChecksToMasks() const;
    void PlacesToChecks();
    void ChecksToPlaces();

    void LanguageChanged() override { MLGProcessor.Translate(); }

    // Called once the dialog shows modally (tests act from here).
    std::function<void(TConfigForm&)> OnShown;

public:
    // Every close writes the storage; the close box and Escape are the Cancel button, language
    // restored included.
    void done(int result) override;
    void reject() override { CancelButtonClick(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's steps, in its order.
    void CreateButtons();
    void CreatePages();
    void CreateOutputGroups();
    void CreateFilesGroup();
    void CreatePerformanceGroup();
    void CreateLanguageGroup();
    void CreateSwitchesGroup();
    void LayOutMainPage();
    void CreateMiscPage();
    void LayOutDialog();
    void ConnectSignals();
    void ConfigureShortcuts();

    std::unique_ptr<TShortcutPlaces> Shortcuts_;
    TLanguageWindowRegistration Registration_{*this};
};

} // namespace kw
