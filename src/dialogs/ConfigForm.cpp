/*
 * Builds the options dialog and moves the settings between a TConfigRec and the widgets.
 * actOptionsExecute copies the settings into Rec, FormActivate spreads Rec over the widgets at
 * showing, OkButtonClick gathers them back, and only an accepted dialog hands Rec on to the caller
 * and the apply callbacks. The language and the shortcut places go another way: they change while
 * the dialog is open, the places through sctMain. TConfigStorage keeps the dialog's position and
 * the places in the settings file and writes them only after they have been restored once.
 */
#include "dialogs/ConfigForm.h"

#include "controls/ColorButton.h"
#include "controls/ILink.h"
#include "controls/LanguageControl.h"
#include "controls/RadioGroup.h"
#include "core/VersionInfo.h"
#include "gui/ErrorHandler.h"
#include "gui/ScreenFit.h"
#include "iconlist/DuplicateLevel.h"
#include "platform/Profile.h"
#include "scanning/Mask.h"
#include "shell/ShellFolders.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <filesystem>

namespace kw {

namespace {

// Makes a widget and gives it its object name, by which the language files know a component.
// Without a parent among the arguments the widget belongs to nobody yet, and the caller has to put
// it under a parent, as CreatePages does with addTab.
template <class T, class... Args> T* Named(const char* name, Args&&... args) {
    T* widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}

// Holds the forced answer to whether the program runs from its build folder. Empty means that
// ConfigureShortcuts judges by the executable's path.
std::optional<bool>& BuildFolderRun() {
    static std::optional<bool> run;
    return run;
}

QSlider* Track(const char* name, int maximum) {
    auto* track = Named<QSlider>(name, Qt::Horizontal);
    track->setRange(0, maximum);
    track->setTickPosition(QSlider::TicksBelow);
    track->setTickInterval(1);
    // Qt's default page step is 10, which would jump from one end to the other on tracks that end
    // at 6 or 9.
    track->setPageStep(1);
    return track;
}

QSpinBox* SizeEdit(const char* name) {
    auto* edit = Named<QSpinBox>(name);
    // The spin box pulls a value outside this range to the nearer limit, so after setValue it may
    // show something else than the record holds.
    edit->setRange(MinCustomIconSize, MaxCustomIconSize);
    edit->setValue(32);
    return edit;
}

// A check box in a group's column.
QCheckBox* AddCheck(const char* name, const char* text, QWidget* owner, QBoxLayout* layout) {
    auto* box = Named<QCheckBox>(name, text, owner);
    layout->addWidget(box);
    return box;
}

} // namespace

// Reads the stored position and shortcut places into the form. A dialog already on screen is not
// moved, and without a settings path the state is read from an empty profile.
void TConfigStorage::RestorePlacement() {
    TProfile file;
    const std::filesystem::path path = SettingsFilePath();
    if (!path.empty())
        file.LoadFromFile(path.string());
    TConfigFormState state;
    state.SctMainPlace = Form_.sctMain().Place();
    LoadConfigFormState(file, state, ScreenScalePercent(&Form_));
    // The dialog's inside in logical pixels, as SavePlacement takes it: the frame the window system
    // adds goes round it, wherever that frame is, so that a showing puts it where the last one left it.
    // Only the position is restored; the dialog keeps the size its parts need.
    if (state.Placement.HasBounds && !Form_.isVisible()) {
        const QRect stored(state.Placement.Left, state.Placement.Top, std::max(state.Placement.Width, 1),
                           std::max(state.Placement.Height, 1));
        // setGeometry places the inside of the window, so the expected frame margins are passed as
        // well; without them the title bar could end up beyond the screen's edge.
        const QRect fitted = FitOnScreen(QRect(stored.topLeft(), Form_.size()), ExpectedFrameMargins(Form_));
        Form_.setGeometry(fitted);
    }
    Form_.sctMain().SetPlace(state.SctMainPlace);
    // Set last, so that a restore ended by an exception leaves SavePlacement switched off and the
    // stored values are not overwritten with ones that were not read.
    Restored_ = true;
}

// Reads the file again, changes the dialog's own part and writes the whole back, so that what else
// was loaded from the file is kept. Nothing is written after an uninstall, before the first
// restore or without a settings path.
void TConfigStorage::SavePlacement() {
    const std::filesystem::path path = SettingsFilePath();
    if (!Active || !Restored_ || path.empty())
        return;
    TProfile file;
    // A file that could not be read whole is left alone; the main window has said so.
    if (!file.LoadFromFile(path.string()) && file.ReadFailed())
        return;
    TConfigFormState state;
    const int scale = ScreenScalePercent(&Form_);
    LoadConfigFormState(file, state, scale);
    // A dialog that was not shown has no position of its own to keep, so the placement just loaded
    // goes back as it was. The shortcut places below are written in either case.
    if (Shown_) {
        const QRect inside = Form_.geometry();
        state.Placement = {true,           inside.x(),      inside.y(),
                           inside.width(), inside.height(), TWindowShow::wsNormal};
    }
    state.SctMainPlace = Form_.sctMain().Place();
    SaveConfigFormState(file, state, scale);
    file.SaveToFile(path.string());
}

// The dialog works on a copy in form.Rec, so any result but mrOk leaves the caller's settings as
// they were. After mrOk the settings are replaced first and the callbacks then get the new values;
// a callback that is not set is skipped.
int actOptionsExecute(TConfigForm& form, TConfigRec& settings, const TOptionsApply& apply) {
    form.Rec = settings;
    const int result = form.exec();
    if (result != mrOk)
        return result;
    settings = form.Rec;
    if (apply.SetScannerFiles)
        apply.SetScannerFiles(settings.FileMasks);
    if (apply.SetScannerArchives)
        apply.SetScannerArchives(ScannerArchiveFiles(settings));
    if (apply.SetScannerPriority)
        apply.SetScannerPriority(settings.CPUUsage);
    if (apply.SetScanCDROM)
        apply.SetScanCDROM(settings.ScanCDDrives);
    if (apply.SetViewColor)
        apply.SetViewColor(settings.BackgroundColor);
    // The scanner does not get the level itself but the prefix length derived from it.
    if (apply.SetNamePrefixLength)
        apply.SetNamePrefixLength(NamePrefixLengthForLevel(settings.DupAnalysisLevel));
    if (apply.SetIconSize)
        apply.SetIconSize(settings.CustomWidth, settings.CustomHeight);
    return result;
}

TConfigForm::TConfigForm(QWidget* parent)
    : QDialog(parent), Shortcuts_(std::make_unique<TShellShortcutPlaces>()) {
    setObjectName("ConfigForm");
    SetDialogFrame(*this);
    setWindowTitle("Options");
    // The steps run in this order: the order widgets are made in is the tab order.
    CreateButtons();
    CreatePages();
    CreateOutputGroups();
    CreateFilesGroup();
    CreatePerformanceGroup();
    CreateLanguageGroup();
    CreateSwitchesGroup();
    LayOutMainPage();
    CreateMiscPage();
    LayOutDialog();
    ConnectSignals();
    // Runs once all the widgets exist with their names and English texts.
    MLGProcessor.Loaded();
    ConfigureShortcuts();
}

void TConfigForm::CreateButtons() {
    OkButton = Named<QPushButton>("OkButton", "&Apply", this);
    OkButton->setDefault(true);
    DefButton = Named<QPushButton>("DefButton", "&Default", this);
    // An autoDefault button in a QDialog becomes the default one while it has the focus. Switched
    // off here, Enter still means Apply when the focus is on Default or Cancel.
    DefButton->setAutoDefault(false);
    CancelButton = Named<QPushButton>("CancelButton", "&Cancel", this);
    CancelButton->setAutoDefault(false);
}

void TConfigForm::CreatePages() {
    pgcOptions = Named<QTabWidget>("pgcOptions", this);
    tstMain = Named<QWidget>("tstMain");
    tstMisc = Named<QWidget>("tstMisc");
    // addTab takes the page over, which was made without a parent.
    pgcOptions->addTab(tstMain, "Main Options");
    pgcOptions->addTab(tstMisc, "Miscellaneous");
}

// The left column of the main page: icon size, output format and background colour.
void TConfigForm::CreateOutputGroups() {
    gbxSize = Named<QGroupBox>("gbxSize", "Custom Icon Size", tstMain);
    stxH = Named<QLabel>("stxH", "H", gbxSize);
    WidthEdit = SizeEdit("WidthEdit");
    // SizeEdit gives the box no parent. Joining the group here, before the next label and box are
    // made, puts it at its place in the tab order.
    WidthEdit->setParent(gbxSize);
    stxV = Named<QLabel>("stxV", "V", gbxSize);
    HeightEdit = SizeEdit("HeightEdit");
    HeightEdit->setParent(gbxSize);
    auto* sizeLayout = new QHBoxLayout(gbxSize);
    sizeLayout->addWidget(stxH);
    sizeLayout->addWidget(WidthEdit, 1);
    sizeLayout->addWidget(stxV);
    sizeLayout->addWidget(HeightEdit, 1);

    rgpFormat = Named<TRadioGroup>("rgpFormat", tstMain);
    rgpFormat->setTitle("Output Format");
    // The position in this list is the value kept in Rec.SaveFormat: .ICO is 0, .BMP 1, .PNG 2 and
    // Icon group 3. Another order would give existing settings a different format.
    rgpFormat->SetItems({".ICO", ".BMP", ".PNG", "Icon group"});
    rgpFormat->SetColumns(2);
    rgpFormat->SetItemIndex(0);

    gbxBackground = Named<QGroupBox>("gbxBackground", "Background Color", tstMain);
    ColorButton1 = Named<TColorButton>("ColorButton1", gbxBackground);
    ColorButton1->ActivationEvent = TActivationEvent::aeClick;
    ColorButton1->setFixedSize(44, 22);
    auto* colorLayout = new QHBoxLayout(gbxBackground);
    colorLayout->addWidget(ColorButton1, 0, Qt::AlignCenter);
}

// The texts are labels only. The masks belonging to the boxes stand in MasksToChecks and
// ChecksToMasks, so a new kind needs an entry in both as well as a box here.
void TConfigForm::CreateFilesGroup() {
    gbxFiles = Named<QGroupBox>("gbxFiles", "Files For Scanning", tstMain);
    auto* filesLayout = new QVBoxLayout(gbxFiles);
    filesLayout->setSpacing(2);
    EXECheck = AddCheck("EXECheck", "*.EXE", gbxFiles, filesLayout);
    DLLCheck = AddCheck("DLLCheck", "*.DLL", gbxFiles, filesLayout);
    BMPCheck = AddCheck("BMPCheck", "*.BMP", gbxFiles, filesLayout);
    ICOCheck = AddCheck("ICOCheck", "*.ICO", gbxFiles, filesLayout);
    ICLCheck = AddCheck("ICLCheck", "*.ICL", gbxFiles, filesLayout);
    SCRCheck = AddCheck("SCRCheck", "*.SCR", gbxFiles, filesLayout);
    CPLCheck = AddCheck("CPLCheck", "*.CPL", gbxFiles, filesLayout);
    filesLayout->addStretch(1);
}

void TConfigForm::CreatePerformanceGroup() {
    gbxPerformance = Named<QGroupBox>("gbxPerformance", "Performance", tstMain);
    lblCPUUsage = Named<QLabel>("lblCPUUsage", "CPU usage level", gbxPerformance);
    // The positions 0 to 6 go into Rec.CPUUsage unchanged.
    PriorityTrack = Track("PriorityTrack", 6);
    PriorityTrack->setParent(gbxPerformance);
    lblMin = Named<QLabel>("lblMin", "Min", gbxPerformance);
    lblMax = Named<QLabel>("lblMax", "Max", gbxPerformance);
    // The positions 0 to 9 are the duplicate analysis level, which actOptionsExecute turns into a
    // name prefix length.
    DupLevelTrack = Track("DupLevelTrack", 9);
    DupLevelTrack->setParent(gbxPerformance);
    lblDuplicates = Named<QLabel>("lblDuplicates", "Duplicates analysis", gbxPerformance);
    auto* performanceLayout = new QVBoxLayout(gbxPerformance);
    performanceLayout->setSpacing(2);
    performanceLayout->addWidget(lblCPUUsage);
    performanceLayout->addWidget(PriorityTrack);
    auto* minMax = new QHBoxLayout;
    minMax->addWidget(lblMin);
    // The stretch pushes the two labels apart, so that they stand under the ends of the priority
    // track.
    minMax->addStretch(1);
    minMax->addWidget(lblMax);
    performanceLayout->addLayout(minMax);
    performanceLayout->addWidget(DupLevelTrack);
    performanceLayout->addWidget(lblDuplicates);
    performanceLayout->addStretch(1);
}

void TConfigForm::CreateLanguageGroup() {
    gbxLanguage = Named<QGroupBox>("gbxLanguage", "Interface Language", tstMain);
    // A language picked here takes effect while the dialog is open. That is why OkButtonClick
    // stores CurrentLanguage and CancelButtonClick has to load the former one again.
    LanguageControl = Named<TLanguageControl>("LanguageControl", gbxLanguage, true);
    lnkLanguage = Named<TILink>("lnkLanguage", gbxLanguage);
    lnkLanguage->setText("Your Language Here !");
    lnkLanguage->setAlignment(Qt::AlignCenter);
    QFont bold = lnkLanguage->font();
    bold.setBold(true);
    lnkLanguage->setFont(bold);
    lnkLanguage->SetColorNormal(QColor(0, 0, 128));
    lnkLanguage->SetColorLight(QColor(0, 0, 255));
    lnkLanguage->SetColorVisited(QColor(128, 0, 128));
    lnkLanguage->SetURL(LanguagePageUrl);
    lblVisit =
        Named<QLabel>("lblVisit", "Visit this link and download your native language file.", gbxLanguage);
    lblVisit->setAlignment(Qt::AlignCenter);
    lblVisit->setWordWrap(true);
    auto* languageLayout = new QVBoxLayout(gbxLanguage);
    languageLayout->setSpacing(2);
    languageLayout->addWidget(LanguageControl);
    languageLayout->addWidget(lnkLanguage);
    languageLayout->addWidget(lblVisit);
    languageLayout->addStretch(1);
}

void TConfigForm::CreateSwitchesGroup() {
    gbxSwitches = Named<QGroupBox>("gbxSwitches", "Switches", tstMain);
    auto* switchesLayout = new QVBoxLayout(gbxSwitches);
    switchesLayout->setSpacing(2);
    DeleteCheck = AddCheck("DeleteCheck", "Delete saved icons from Icon List", gbxSwitches, switchesLayout);
    CDROMCheck = AddCheck("CDROMCheck", "Scan CD-ROM Drives", gbxSwitches, switchesLayout);
    TranspDetectCheck = AddCheck("TranspDetectCheck", "Detect transparent color by Capture Lens", gbxSwitches,
                                 switchesLayout);
    RecursiveCheck =
        AddCheck("RecursiveCheck", "Recursive scan selected directory", gbxSwitches, switchesLayout);
    ArchiveCheck = AddCheck("ArchiveCheck", "Look inside archives", gbxSwitches, switchesLayout);
    ArchiveMasksEdit = Named<QLineEdit>("ArchiveMasksEdit", gbxSwitches);
    ArchiveMasksEdit->setToolTip(QString::fromUtf8(DefaultArchiveFiles.data(), DefaultArchiveFiles.size()));
    switchesLayout->addWidget(ArchiveMasksEdit);
    // toggled also fires when code changes the box, so the Default button switches the edit too.
    // It does not fire when the state stays the same, which FormActivate has to allow for.
    connect(ArchiveCheck, &QCheckBox::toggled, ArchiveMasksEdit, &QLineEdit::setEnabled);
    switchesLayout->addStretch(1);
}

// Three columns over two rows: the output groups, the file kinds and performance on top; the language
// across the first two columns and the switches below.
void TConfigForm::LayOutMainPage() {
    auto* left = new QVBoxLayout;
    left->addWidget(gbxSize);
    left->addWidget(rgpFormat);
    left->addWidget(gbxBackground);
    auto* mainLayout = new QGridLayout(tstMain);
    mainLayout->addLayout(left, 0, 0);
    mainLayout->addWidget(gbxFiles, 0, 1);
    mainLayout->addWidget(gbxPerformance, 0, 2);
    mainLayout->addWidget(gbxLanguage, 1, 0, 1, 2);
    mainLayout->addWidget(gbxSwitches, 1, 2);
}

// The shortcut places and Uninstall.
void TConfigForm::CreateMiscPage() {
    gbxShortcuts = Named<QGroupBox>("gbxShortcuts", "Place KESTROW shortcut to :", tstMisc);
    // The boxes stand for bits of the place set; PlacesToChecks and ChecksToPlaces hold the
    // pairing, with cbxBrackwell for plExactFolder.
    auto* shortcutsLayout = new QVBoxLayout(gbxShortcuts);
    cbxBrackwell = AddCheck("cbxBrackwell", "Quorvel Menu", gbxShortcuts, shortcutsLayout);
    cbxStart = AddCheck("cbxStart", "Start Menu", gbxShortcuts, shortcutsLayout);
    cbxPrograms = AddCheck("cbxPrograms", "Programs Menu", gbxShortcuts, shortcutsLayout);
    cbxDesktop = AddCheck("cbxDesktop", "Windows Desktop", gbxShortcuts, shortcutsLayout);
    btnUninstall =
        Named<QPushButton>("btnUninstall", style()->standardIcon(QStyle::SP_TrashIcon), "Uninstall", tstMisc);
    // Keeps Enter from starting the uninstall while this button has the focus; it goes to Apply
    // instead.
    btnUninstall->setAutoDefault(false);
    auto* miscLayout = new QVBoxLayout(tstMisc);
    miscLayout->addWidget(gbxShortcuts);
    miscLayout->addWidget(btnUninstall, 0, Qt::AlignLeft);
    miscLayout->addStretch(1);
}

// The pages above the row of Default, Apply and Cancel.
void TConfigForm::LayOutDialog() {
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DefButton);
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgcOptions, 1);
    layout->addLayout(buttons);
    // Chosen once, at construction. FormActivate does not touch the page, so a later showing of
    // the same form opens on the page last used.
    pgcOptions->setCurrentWidget(tstMain);
}

void TConfigForm::ConnectSignals() {
    // Turns a handler into a slot that runs under Guarded, so that an exception thrown in it is
    // reported and does not travel into Qt's event loop.
    const auto guarded = [this](void (TConfigForm::*handler)()) {
        return [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(OkButton, &QPushButton::clicked, this, guarded(&TConfigForm::OkButtonClick));
    connect(DefButton, &QPushButton::clicked, this, guarded(&TConfigForm::DefButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, guarded(&TConfigForm::CancelButtonClick));
    connect(btnUninstall, &QPushButton::clicked, this, guarded(&TConfigForm::btnUninstallClick));
    // clicked comes from the user's action and not from setChecked, so PlacesToChecks can fill the
    // boxes without setting off the handler. One handler serves all four because ChecksToPlaces
    // reads them together.
    for (QCheckBox* box : {cbxBrackwell, cbxStart, cbxPrograms, cbxDesktop})
        connect(box, &QCheckBox::clicked, this, guarded(&TConfigForm::cbxDesktopClick));
}

TConfigForm::~TConfigForm() {
    // At program end the places are written once more; no window is left to show a failure in.
    try {
        fmsConfig.SavePlacement();
    } catch (const std::exception&) {
    }
}

// Takes effect when ConfigureShortcuts next runs, in a new form's constructor or in SetShortcuts;
// a form that is already configured keeps its answer. An empty value returns to judging by the
// path.
void TConfigForm::SetBuildFolderRun(std::optional<bool> run) {
    BuildFolderRun() = run;
}

void TConfigForm::ConfigureShortcuts() {
    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    Shortcuts_->Configure(ProductTitle(), executable, executable);
    // An installed package's menu entry is the program's place in the menu: no second one beside it.
    Shortcuts_->SetSystemPlaces(SystemDesktopEntry().empty() ? 0 : MenuPlaces);
    // The test asks whether an answer was forced, not what it is, so a forced false also wins over
    // the path.
    FromBuildFolder = BuildFolderRun() ? *BuildFolderRun() : IsBuildTreeProgram(executable);
}

// Takes ownership of the new places and configures them as the constructor did the first ones. A
// null pointer is ignored, so Shortcuts_ stays usable.
void TConfigForm::SetShortcuts(std::unique_ptr<TShortcutPlaces> shortcuts) {
    if (!shortcuts)
        return;
    Shortcuts_ = std::move(shortcuts);
    ConfigureShortcuts();
}

// The restore comes first: the places have to be read from the settings before they become active.
// It also opens the way for SavePlacement.
void TConfigForm::MainWindowActivated() {
    fmsConfig.RestorePlacement();
    if (PlacesAllowed())
        sctMain().SetActive(true);
}

void TConfigForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Filling the widgets again when the window system brings the dialog back, as after
    // minimizing, would overwrite the user's edits with Rec.
    if (event->spontaneous())
        return;
    fmsConfig.DialogShown();
    Guarded(this, [this] { FormActivate(); });
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
}

// Apply and Cancel end here, as do QDialog's own accept and reject. The position is saved before
// the base class hides the dialog, and a failed write is reported without keeping the dialog open.
void TConfigForm::done(int result) {
    Guarded(this, [this] { fmsConfig.SavePlacement(); });
    QDialog::done(result);
}

void TConfigForm::FormActivate() {
    // Remembered for Cancel, before the language control is touched. It is empty when no language
    // is loaded, and Cancel then leaves the language alone.
    FOldLanguage = LanguageLoaded() ? CurrentLanguage() : std::string();
    LanguageControl->SelectLanguage(Rec.Language);
    TranspDetectCheck->setChecked(Rec.DetectTransparentColor);
    RecursiveCheck->setChecked(Rec.RecursiveScan);
    DupLevelTrack->setValue(Rec.DupAnalysisLevel);
    PriorityTrack->setValue(Rec.CPUUsage);
    CDROMCheck->setChecked(Rec.ScanCDDrives);
    DeleteCheck->setChecked(Rec.DeleteSaved);
    WidthEdit->setValue(Rec.CustomWidth);
    HeightEdit->setValue(Rec.CustomHeight);
    MasksToChecks(Rec.FileMasks);
    ArchiveCheck->setChecked(Rec.LookInsideArchives);
    // Needed beside the toggled connection: if the box was already unchecked, setChecked(false)
    // sends no signal and the edit would stay enabled.
    ArchiveMasksEdit->setEnabled(Rec.LookInsideArchives);
    ArchiveMasksEdit->setText(QString::fromStdString(Rec.ArchiveMasks));
    ColorButton1->SetColor(ToQColor(Rec.BackgroundColor));
    rgpFormat->SetItemIndex(Rec.SaveFormat);
    PlacesToChecks();
}

void TConfigForm::OkButtonClick() {
    // An invalid mask is shown by the error handler and the dialog stays open, before anything is taken.
    const std::string archiveMasks = ArchiveMasksEdit->text().toStdString();
    TMaskList parsed;
    // The parsed list itself is not used; the call is there for the exception it throws on an
    // invalid mask.
    ParseMaskList(parsed, archiveMasks);
    Rec.LookInsideArchives = ArchiveCheck->isChecked();
    Rec.ArchiveMasks = archiveMasks;
    Rec.Language = CurrentLanguage();
    // The record's former side goes in along with the box's value, because the spin box may have
    // pulled that side into its range without the user touching it.
    Rec.CustomWidth = KeptIconSide(Rec.CustomWidth, WidthEdit->value());
    Rec.CustomHeight = KeptIconSide(Rec.CustomHeight, HeightEdit->value());
    Rec.SaveFormat = rgpFormat->ItemIndex();
    Rec.BackgroundColor = FromQColor(ColorButton1->Color());
    Rec.FileMasks = ChecksToMasks();
    // The cast loses nothing, as the track ends at 6.
    Rec.CPUUsage = static_cast<uint8_t>(PriorityTrack->value());
    Rec.DupAnalysisLevel = DupLevelTrack->value();
    Rec.DeleteSaved = DeleteCheck->isChecked();
    Rec.ScanCDDrives = CDROMCheck->isChecked();
    Rec.DetectTransparentColor = TranspDetectCheck->isChecked();
    Rec.RecursiveScan = RecursiveCheck->isChecked();
    done(mrOk);
}

// The record's defaults for what the button resets; the language, transparency detection and the
// recursive scan keep what the dialog shows.
void TConfigForm::DefButtonClick() {
    const TConfigRec defaults;
    DupLevelTrack->setValue(defaults.DupAnalysisLevel);
    PriorityTrack->setValue(defaults.CPUUsage);
    CDROMCheck->setChecked(defaults.ScanCDDrives);
    DeleteCheck->setChecked(defaults.DeleteSaved);
    WidthEdit->setValue(defaults.CustomWidth);
    HeightEdit->setValue(defaults.CustomHeight);
    // Every kind the dialog offers, .scr and .cpl too, where the record's default is the scanner's list.
    Rec.FileMasks = std::string(AllFileMasks);
    // The ticks are what counts from here: OkButtonClick builds Rec.FileMasks anew from the boxes.
    MasksToChecks(Rec.FileMasks);
    ArchiveCheck->setChecked(defaults.LookInsideArchives);
    ArchiveMasksEdit->setText(QString::fromStdString(defaults.ArchiveMasks));
    rgpFormat->SetItemIndex(defaults.SaveFormat);
    ColorButton1->SetColor(ToQColor(defaults.BackgroundColor));
    // Set before PlacesToChecks, which ends by asking PlacesAllowed whether the places may become
    // active.
    PlacesAsked = true;
    // The places go straight to sctMain and not through Rec, so Cancel does not take them back.
    sctMain().SetPlace(DefaultShortcutPlaces);
    PlacesToChecks();
}

void TConfigForm::CancelButtonClick() {
    if (!FOldLanguage.empty()) {
        // A language picked in the dialog is undone with the rest: the windows go back to the one the
        // settings keep. A file gone meanwhile is reported, and the dialog still closes.
        if (!LanguageLoaded() || CurrentLanguage() != FOldLanguage)
            Guarded(this, [this] { LoadLanguage(FOldLanguage); });
        LanguageControl->SelectLanguage(FOldLanguage);
        // Asks for the language really loaded, which is not the former one if loading it has just
        // failed.
        Rec.Language = CurrentLanguage();
    }
    done(mrCancel);
}

void TConfigForm::btnUninstallClick() {
    // Whatever this run placed or earlier ones did goes.
    PlacesAsked = true;
    sctMain().SetActive(true);
    // Done before the uninstall starts, so that it cannot be started twice. The disabled button
    // also serves as the mark of an uninstalled program: cbxDesktopClick and PlacesToChecks test
    // it to keep the places from being offered again.
    for (QWidget* widget : std::initializer_list<QWidget*>{btnUninstall, gbxShortcuts, cbxBrackwell, cbxStart,
                                                           cbxPrograms, cbxDesktop})
        widget->setEnabled(false);
    sctMain().Uninstall([this] {
        if (OnUninstall)
            OnUninstall();
        // Closing the dialog and destroying the form both call SavePlacement; with Active off
        // neither writes the settings file anew after the uninstall.
        fmsConfig.Active = false;
    });
}

// Handles all four place boxes. While the places are active a click passes the new set on at once.
// While they are not, it counts only in a run from the build folder that has not been uninstalled,
// and the set is handed over before activation, so that activation starts from the user's choice.
void TConfigForm::cbxDesktopClick() {
    if (sctMain().Active()) {
        ChecksToPlaces();
    } else if (FromBuildFolder && btnUninstall->isEnabled()) {
        // The user asks for shortcuts: from now on this run places them.
        PlacesAsked = true;
        ChecksToPlaces();
        sctMain().SetActive(true);
    }
}

void TConfigForm::MasksToChecks(const std::string& masks) {
    // A case-sensitive search for the mask anywhere in the list, matching the lower case that
    // ChecksToMasks writes. "*.exe;*.ico" ticks EXECheck and ICOCheck and clears the other five.
    const auto has = [&](const char* mask) { return masks.find(mask) != std::string::npos; };
    EXECheck->setChecked(has("*.exe"));
    DLLCheck->setChecked(has("*.dll"));
    BMPCheck->setChecked(has("*.bmp"));
    ICLCheck->setChecked(has("*.icl"));
    ICOCheck->setChecked(has("*.ico"));
    SCRCheck->setChecked(has("*.scr"));
    CPLCheck->setChecked(has("*.cpl"));
}

// Joins the masks of the ticked boxes in the order of the table. With EXE and ICO ticked the loop
// gives "*.exe;*.ico;" and the last semicolon is then cut off. With nothing ticked the result is
// empty, and the check before pop_back is needed because that call is undefined on an empty
// string.
std::string TConfigForm::ChecksToMasks() const {
    const std::array<std::pair<const QCheckBox*, const char*>, 7> kinds{{{EXECheck, "*.exe;"},
                                                                         {DLLCheck, "*.dll;"},
                                                                         {BMPCheck, "*.bmp;"},
                                                                         {ICLCheck, "*.icl;"},
                                                                         {ICOCheck, "*.ico;"},
                                                                         {SCRCheck, "*.scr;"},
                                                                         {CPLCheck, "*.cpl;"}}};
    std::string masks;
    for (const auto& [box, mask] : kinds)
        if (box->isChecked())
            masks += mask;
    if (!masks.empty())
        masks.pop_back();
    return masks;
}

void TConfigForm::PlacesToChecks() {
    // The places rest while the boxes are filled; the last line makes them active again if this
    // run may place shortcuts.
    sctMain().SetActive(false);
    const uint32_t places = sctMain().Place();
    const uint32_t system = sctMain().SystemPlaces();
    const QString systemHint = QString::fromStdString(
        TranslateString("sSystemEntry", "The system's menu entry for the program stands here"));
    for (const auto& [box, place] :
         {std::pair{cbxBrackwell, plExactFolder}, std::pair{cbxStart, plStartMenu},
          std::pair{cbxPrograms, plProgramsMenu}, std::pair{cbxDesktop, plDesktop}}) {
        // A place the system's entry stands in counts as holding the program's link.
        const bool bySystem = (system & place) != 0;
        // With only the desktop in places and only the programs menu in system, both boxes are
        // ticked, but the programs box is disabled and carries the hint. The other two are clear.
        box->setChecked(bySystem || (places & place) != 0);
        // After an uninstall the boxes were disabled for good, and a new showing must not enable
        // them again.
        if (btnUninstall->isEnabled())
            box->setEnabled(!bySystem);
        box->setToolTip(bySystem ? systemHint : QString());
    }
    sctMain().SetActive(PlacesAllowed());
}

void TConfigForm::ChecksToPlaces() {
    // The places the system's entry stands in keep what they had: their boxes show the system's entry.
    const uint32_t system = sctMain().SystemPlaces();
    // Starts from the stored bits that the system's entry covers and adds ticked places outside
    // it. If the programs menu is stored, the system covers the start and programs menus and the
    // desktop is ticked, the result is programs menu and desktop; the start menu's tick shows the
    // system's entry and is not added.
    uint32_t places = sctMain().Place() & system;
    if (cbxDesktop->isChecked())
        places |= plDesktop & ~system;
    if (cbxStart->isChecked())
        places |= plStartMenu & ~system;
    if (cbxPrograms->isChecked())
        places |= plProgramsMenu & ~system;
    if (cbxBrackwell->isChecked())
        places |= plExactFolder & ~system;
    // Handed over as one complete set, so a place whose box was cleared drops out by being absent.
    sctMain().SetPlace(places);
}

} // namespace kw
