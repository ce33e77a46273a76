/*
 * Asks where and how the selected icons are saved and hands the confirmed choices back to the
 * caller. ExecuteSaveDialog fills the controls, runs the dialog modally and writes the settings
 * back only on mrYes, which YesButtonClick returns once the target has passed its checks. The
 * target line holds a folder for separate files and a file path for a collection, so
 * rgpMethodClick rewrites it when the method changes. The format group and the size box depend on
 * each other: the handler of each adjusts the other.
 */
#include "dialogs/SaveToForm.h"

#include "controls/RadioGroup.h"
#include "dialogs/BrowseFolder.h"
#include "dialogs/FolderPath.h"
#include "files/OutputFile.h"
#include "gui/ErrorHandler.h"
#include "gui/MessageBox.h"
#include "gui/ScreenFit.h"
#include "platform/Collation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace kw {

namespace {

QString Tr(const char* key, const char* builtIn) {
    return QString::fromStdString(TranslateString(key, builtIn));
}

// One chooser shared by every TSaveDialog. It starts empty, which makes Execute fall back to the
// Qt dialog.
TSaveDialog::TChooser& SaveChooser() {
    static TSaveDialog::TChooser chooser;
    return chooser;
}

// The request is both input and output: FileName changes only when the user accepts, so a
// cancelled dialog leaves it as it was.
bool RunQtSaveDialog(TSaveDialog& request, QWidget* parent) {
    QFileDialog dialog(parent, QString(), request.InitialDir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's ";;" separates the entries: "A (*.kw);;B (*)" becomes two filters.
    dialog.setNameFilters(request.Filter.split(";;"));
    dialog.setDefaultSuffix(request.DefaultExt);
    // The save dialog asks about an existing collection itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FileName = dialog.selectedFiles().front();
    return true;
}

// The sides a save offers beside the list's own; -1 stands for every stored size.
constexpr int SaveSides[] = {16, 24, 32, 48, 64, 96, 128, 256};
// Cannot collide with the other item data, which is 0 for the list's size or a positive side.
constexpr int EveryStoredSize = -1;

// Counts bytes: "set.kw" gives ".kw", and a text of three bytes or fewer comes back whole.
std::string LastThree(const std::string& text) {
    return text.size() <= 3 ? text : text.substr(text.size() - 3);
}

// Goes through QString so that letters outside ASCII are lowered too.
std::string Lower(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

} // namespace

// Returns the previous chooser so that the caller can put it back; setting an empty one restores
// the Qt dialog.
TSaveDialog::TChooser TSaveDialog::SetChooser(TChooser chooser) {
    TChooser old = std::move(SaveChooser());
    SaveChooser() = std::move(chooser);
    return old;
}

bool TSaveDialog::Execute(QWidget* parent) {
    const bool chosen = SaveChooser() ? SaveChooser()(*this) : RunQtSaveDialog(*this, parent);
    if (!chosen)
        return false;
    // Only the name is searched for a dot, so one in a folder does not count. With the extension
    // "kw", "/a.b/set" becomes "/a.b/set.kw", while "/a.b/my.set" stays as it is.
    const std::string name = NamePart(FileName.toStdString());
    if (!DefaultExt.isEmpty() && name.find('.') == std::string::npos)
        FileName += "." + DefaultExt;
    return true;
}

TSaveToForm::TSaveToForm(QWidget* parent) : QDialog(parent) {
    setObjectName("SaveToForm");
    SetDialogFrame(*this);
    setWindowTitle("Saving selected icons");
    setMinimumSize(388, 155);

    rgpMethod = new TRadioGroup(this);
    rgpMethod->setObjectName("rgpMethod");
    rgpMethod->setTitle(" Saving method ");
    rgpMethod->SetItems({"Separate files", "Icon Collection"});
    rgpMethod->SetItemIndex(smSeparateFiles);
    rgpMethod->OnClick = [this] { Guarded(this, [this] { rgpMethodClick(); }); };

    rgpFormat = new TRadioGroup(this);
    rgpFormat->setObjectName("rgpFormat");
    rgpFormat->setTitle(" Output format ");
    rgpFormat->SetItems({"Icon file (.ICO)", "Bitmap file (.BMP)", "PNG image (.PNG)", "Icon group (.ICO)"});
    rgpFormat->SetItemIndex(0);
    rgpFormat->OnClick = [this] { FormatClicked(); };

    Label1 = new QLabel("Save icons to :", this);
    Label1->setObjectName("Label1");
    edtSaveTo = new QLineEdit(this);
    edtSaveTo->setObjectName("edtSaveTo");
    Label1->setBuddy(edtSaveTo);

    lblSaveSize = new QLabel("Icon si&ze :", this);
    lblSaveSize->setObjectName("lblSaveSize");
    cbxSaveSize = new QComboBox(this);
    cbxSaveSize->setObjectName("cbxSaveSize");
    lblSaveSize->setBuddy(cbxSaveSize);
    // The item data carries the side, 0 meaning the list's own size. Other methods rely on this
    // entry being first and the every-size entry being last.
    cbxSaveSize->addItem(QString(), 0);
    for (const int side : SaveSides)
        cbxSaveSize->addItem(QString("%1 \u00d7 %1").arg(side), side);
    cbxSaveSize->addItem(QString(), EveryStoredSize);
    SetSizeTexts();
    // The signal activated comes only from the user's choice, so the setCurrentIndex calls in the
    // handlers do not lead back into SaveSizeChanged.
    connect(cbxSaveSize, &QComboBox::activated, this, [this](int) { SaveSizeChanged(); });
    chkDeleteSaved = new QCheckBox("&Delete saved icons from Icon List", this);
    chkDeleteSaved->setObjectName("chkDeleteSaved");

    BrowseButton = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), "&Browse", this);
    BrowseButton->setObjectName("BrowseButton");
    // Without auto-default, this button does not take over Enter from Save when it gets the focus.
    BrowseButton->setAutoDefault(false);
    YesButton = new QPushButton("&Save", this);
    YesButton->setObjectName("YesButton");
    YesButton->setDefault(true);
    CancelButton = new QPushButton("&Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setAutoDefault(false);

    connect(BrowseButton, &QPushButton::clicked, this,
            [this] { Guarded(this, [this] { BrowseButtonClick(); }); });
    connect(YesButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { YesButtonClick(); }); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* groups = new QHBoxLayout;
    groups->addWidget(rgpMethod, 1);
    groups->addWidget(rgpFormat, 1);
    auto* target = new QHBoxLayout;
    target->addWidget(edtSaveTo, 1);
    target->addWidget(BrowseButton);
    auto* size = new QHBoxLayout;
    size->addWidget(lblSaveSize);
    size->addWidget(cbxSaveSize);
    size->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(YesButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addLayout(groups);
    layout->addWidget(Label1);
    layout->addLayout(target);
    layout->addLayout(size);
    layout->addWidget(chkDeleteSaved);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // As high as its parts need, whatever was shown before: the window system keeps no other height.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    MLGProcessor.Loaded();
}

int TSaveToForm::Method() const {
    return rgpMethod->ItemIndex();
}

std::string TSaveToForm::Target() const {
    return edtSaveTo->text().toStdString();
}

// A side of 48 gives 48; the list's size gives 0, and so does every stored size, since -1 is
// raised to 0. The two can be told apart only by the format.
int TSaveToForm::SaveSide() const {
    return std::max(cbxSaveSize->currentData().toInt(), 0);
}

void TSaveToForm::SetListSize(int width, int height) {
    ListWidth_ = width;
    ListHeight_ = height;
    SetSizeTexts();
}

// Replaces only the texts of the first and last entries; the selection and the item data stay.
void TSaveToForm::SetSizeTexts() {
    cbxSaveSize->setItemText(0, QString::fromStdString(FormatTranslated(
                                    TranslateString("sSaveListSize", "As in the list (%s)"),
                                    QString("%1 \u00d7 %2").arg(ListWidth_).arg(ListHeight_).toStdString())));
    cbxSaveSize->setItemText(cbxSaveSize->count() - 1,
                             Tr("sSaveEverySize", "Every stored size (icon group)"));
}

void TSaveToForm::SaveSizeChanged() {
    // Every stored size is what the format "Icon group" saves; a single size is any other format.
    if (cbxSaveSize->currentData().toInt() == EveryStoredSize) {
        if (Method() == smIconCollection)
            cbxSaveSize->setCurrentIndex(0); // a collection holds one image per icon
        else
            rgpFormat->SetItemIndex(sfGroup);
    } else if (rgpFormat->ItemIndex() == sfGroup) {
        // Leaving every stored size needs a format that holds one: picking 48 under "Icon group"
        // switches to the icon file, while a bitmap or PNG choice is kept.
        rgpFormat->SetItemIndex(sfIcon);
    }
}

// The counterpart of SaveSizeChanged. It acts only when format and size disagree, so a side of 48
// survives a change from icon to PNG, but leaving the group format returns to the list's size.
void TSaveToForm::FormatClicked() {
    const bool group = rgpFormat->ItemIndex() == sfGroup;
    const bool every = cbxSaveSize->currentData().toInt() == EveryStoredSize;
    if (group && !every)
        cbxSaveSize->setCurrentIndex(cbxSaveSize->count() - 1);
    else if (!group && every)
        cbxSaveSize->setCurrentIndex(0);
}

void TSaveToForm::SetTarget(const std::string& text) {
    edtSaveTo->setText(QString::fromStdString(text));
}

// On any result but mrYes, settings and outputFolder are left untouched. The browser is kept as a
// plain pointer, not owned, and must stay alive while the dialog can use it; with null the Browse
// button does nothing.
int TSaveToForm::ExecuteSaveDialog(TBrowseFolder* folderBrowser, TConfigRec& settings,
                                   std::string& outputFolder) {
    FolderBrowser = folderBrowser;
    SetTarget(outputFolder);
    SaveDlg.InitialDir = QString::fromStdString(outputFolder);
    SaveDlg.Filter =
        Tr("sKWfiles", "Kestrow Collections") + " (*.kw);;" + Tr("sAllFiles", "All Files") + " (*)";
    rgpFormat->SetItemIndex(settings.SaveFormat);
    // The size box keeps its choice from an earlier showing, so it is matched to the stored format
    // here.
    FormatClicked();
    chkDeleteSaved->setChecked(settings.DeleteSaved);
    const int result = exec();
    if (result != mrYes)
        return result;
    settings.SaveFormat = rgpFormat->ItemIndex();
    settings.DeleteSaved = chkDeleteSaved->isChecked();
    // A collection's target names a file, so only its folder is remembered: "/out/set.kw" stores
    // "/out/".
    if (Method() == smIconCollection)
        outputFolder = FolderPart(Target());
    else
        outputFolder = Target();
    return mrYes;
}

void TSaveToForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimizing; they
    // must not move the focus or report another showing.
    if (event->spontaneous())
        return;
    YesButton->setFocus(Qt::OtherFocusReason);
    // The zero timer defers the call until the event loop runs, which in exec is the modal one.
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
}

void TSaveToForm::rgpMethodClick() {
    const bool separate = Method() == smSeparateFiles;
    rgpFormat->setEnabled(separate);
    if (!separate && cbxSaveSize->currentData().toInt() == EveryStoredSize)
        cbxSaveSize->setCurrentIndex(0);
    const std::string target = Target();
    if (separate) {
        // Back to a folder: "/out/Default.kw" becomes "/out/", whether or not the collection
        // exists yet. A plain folder stays as typed.
        if (FileExists(target) || Lower(LastThree(target)) == ".kw")
            SetTarget(FolderPart(target));
        return;
    }
    if (FileExists(target) && CollateCompare(Lower(LastThree(target)), ".kw") >= 0)
        return;
    SetTarget(!target.empty() && target.back() == '/' ? target + "Default.kw" : target + "/Default.kw");
}

// For a collection, picking a file also confirms the dialog; for separate files, the chosen folder
// only fills the target line.
void TSaveToForm::BrowseButtonClick() {
    if (FolderBrowser == nullptr)
        return;
    const std::string target = Target();
    if (Method() == smIconCollection) {
        SaveDlg.FileName = QString::fromStdString(NamePart(target));
        SaveDlg.InitialDir = QString::fromStdString(FolderPart(target));
        if (!SaveDlg.Execute(this))
            return;
        edtSaveTo->setText(SaveDlg.FileName);
        // The overwrite question is asked there, because the file dialog has its own switched off.
        YesButtonClick();
        return;
    }
    TBrowserInitializedEvent previous = FolderBrowser->OnInitialized;
    // The browser's own handler comes back however the browse ends.
    struct TRestore {
        // Both members are references, so this object must be declared after previous: it is then
        // destroyed first, also when Browse throws.
        TBrowseFolder& Browser;
        TBrowserInitializedEvent& Previous;
        ~TRestore() { Browser.OnInitialized = std::move(Previous); }
    } restore{*FolderBrowser, previous};
    const QString selection = edtSaveTo->text();
    // Replaces the browser's handler for this one browse, to preselect the folder in the target
    // line. The text is captured by value.
    FolderBrowser->OnInitialized = [selection](TBrowseDialog& hwnd, int32_t) {
        TBrowseFolder::SetSelection(hwnd, selection);
    };
    FolderBrowser->Title = Tr("sSelOutputDir", "Select directory for output icons...");
    if (FolderBrowser->Browse())
        edtSaveTo->setText(FolderBrowser->SelectedFolder());
}

// Each refused question returns without closing, so the user can correct the target.
void TSaveToForm::YesButtonClick() {
    std::string target = Target();
    if (Method() == smIconCollection) {
        // A folder is no collection name: the collection goes into it as Default.kw, as switching the
        // method proposes.
        if (FolderExists(target)) {
            target += target.back() == '/' ? "Default.kw" : "/Default.kw";
            SetTarget(target);
        }
        // The collection's folder is offered to be made, as the folder of separate files is.
        const std::string folder = FolderPart(target);
        // A bare name such as "set.kw" has no folder part and skips this check.
        if (!folder.empty() && !FolderExists(folder) && !AskToCreateFolder(folder))
            return;
        if (FileExists(target)) {
            const QString question = QString::fromStdString(FormatTranslated(
                TranslateString("sFileExists", "File \"%s\" allready exists. Overwrite?"), target));
            if (LocalizedMessageBox(question, MB_YESNO | MB_ICONQUESTION, this) != IDYES)
                return;
        }
        done(mrYes);
        return;
    }
    if (FolderExists(target) || AskToCreateFolder(target))
        done(mrYes);
}

// Returns whether the folder exists afterwards, because CreateFolderPath does not report a failed
// creation. For a missing bare relative name such as "icons" it throws instead, and the exception
// passes out through YesButtonClick to the Guarded call around the click.
bool TSaveToForm::AskToCreateFolder(const std::string& folder) {
    const QString question = QString::fromStdString(
        FormatTranslated(TranslateString("sDirCreate", "Directory \"%s\" does not exist. Create?"), folder));
    if (LocalizedMessageBox(question, MB_YESNO | MB_ICONQUESTION, this) != IDYES)
        return false;
    CreateFolderPath(folder);
    return FolderExists(folder);
}

} // namespace kw
