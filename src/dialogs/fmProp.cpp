/*
 * Shows the facts about one icon, the file or archive member it came from and the images of its
 * group, and saves a chosen image as an icon or PNG file. ShowProperties sets IconObject and runs
 * the dialog; showEvent then has FormActivate read the values, fits the window and starts the
 * animation that paintEvent draws. FormActivate ends with FillImages, which keeps Images_ and the
 * rows in the same order, so that a row's number finds the image to save. IconObject is only
 * borrowed: the icon has to live as long as the dialog shows it.
 */
#include "dialogs/fmProp.h"

#include "archive/ArchiveReader.h"
#include "controls/FileLabel.h"
#include "dialogs/FolderPath.h"
#include "dialogs/SaveToForm.h"
#include "extraction/IconExtract.h"
#include "extraction/IconSource.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "files/OutputFile.h"
#include "files/PngFile.h"
#include "gui/ErrorHandler.h"
#include "gui/IconImage.h"
#include "gui/MessageBox.h"
#include "gui/ScreenFit.h"
#include "gui/Texts.h"
#include "iconlist/IconObject.h"
#include "imaging/IconImaging.h"
#include "platform/MemberPath.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

namespace kw {

namespace {

QString Tr(const char* key, const char* builtIn) {
    return QString::fromStdString(TranslateString(key, builtIn));
}

QLabel* Label(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLabel* ValueLabel(const char* name, QWidget* parent) {
    QLabel* label = Label(name, "", parent);
    // Names and paths are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* Bevel(const char* name, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The icons a file holds: the shell's count, else the collection header's, 0 for neither.
int TotalIcons(const std::string& path) {
    // Index -1 asks for the number of icons instead of an icon. A count of 0 is not taken as the
    // answer: the collection header is still tried.
    const TExtractResult extracted = ExtractIconA(path, -1);
    if (extracted.Status == TExtractStatus::Count && extracted.Count > 0)
        return extracted.Count;
    // Only EFileError becomes 0 here; other exceptions leave the function and end in the Guarded
    // call around FormActivate.
    try {
        return CollectionIconCount(path);
    } catch (const EFileError&) {
        return 0; // a file that cannot be opened holds no icons we can count
    }
}

ByteView BytesOf(const TGroupImage& image) {
    return ByteView(image.Bytes.data(), image.Bytes.size());
}

// The image's size and depth from its own header, else from its directory entry (0 standing for 256).
TImageInfo InfoOf(const TGroupImage& image) {
    // The image's own header goes first, because the directory entry has just one byte for each
    // side and cannot hold 256.
    if (const auto info = ReadImageInfo(BytesOf(image)))
        return *info;
    TImageInfo info;
    // Bytes 0 and 1 are the sides, bytes 6 and 7 the depth with the low byte first: 32 and 0 give
    // 32 + 0 * 256 = 32 bits.
    info.Width = image.Entry[0] == 0 ? 256 : image.Entry[0];
    info.Height = image.Entry[1] == 0 ? 256 : image.Entry[1];
    info.BitCount = image.Entry[6] | (image.Entry[7] << 8);
    return info;
}

} // namespace

// The four texts stand in the order of the headers in SetImageHeaders; a change to one needs the
// same change in the other. The last is the stored length, so a PNG image counts its compressed
// bytes.
QStringList TfmProp::ImageRow(const TGroupImage& image) {
    const TImageInfo info = InfoOf(image);
    return {QString("%1 \u00d7 %2").arg(info.Width).arg(info.Height), QString::number(info.BitCount),
            info.Png ? Tr("sImgPng", "PNG") : Tr("sImgBitmap", "Bitmap"),
            QString::number(image.Bytes.size())};
}

TfmProp::TfmProp(QWidget* parent) : QDialog(parent) {
    setObjectName("fmProp");
    SetDialogFrame(*this);
    setWindowTitle("Properties");
    setMinimumSize(291, 170);
    setSizeGripEnabled(true);

    lblIconName = Label("lblIconName", "Icon Name :", this);
    lblIconNameView = ValueLabel("lblIconNameView", this);
    lblColorFormat = Label("lblColorFormat", "Color Format :", this);
    lblColorFormatView = ValueLabel("lblColorFormatView", this);
    lblIconSize = Label("lblIconSize", "Icon Size :", this);
    lblIconSizeView = ValueLabel("lblIconSizeView", this);
    Bevel1 = Bevel("Bevel1", this);
    lblTakenFrom = Label("lblTakenFrom", "Taken from :", this);
    lblOwnerPath = new TFileLabel(this);
    lblOwnerPath->setObjectName("lblOwnerPath");
    lblOwnerPath->SetDirection(TDirection::drFromLeft);
    lblOwnerPath->SetSeparator("/");
    lblOwnerPath->setMinimumWidth(160);
    // The layout ignores the width the path would like, so a long path cannot force the dialog
    // wide; the minimum of 160 still holds.
    lblOwnerPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblSize = Label("lblSize", "File Size :", this);
    lblSizeView = ValueLabel("lblSizeView", this);
    lblTotIcons = Label("lblTotIcons", "Total Icons :", this);
    lblTotIconsView = ValueLabel("lblTotIconsView", this);
    lblImages = Label("lblImages", "Images in the group :", this);
    lvwImages = new QTreeWidget(this);
    lvwImages->setObjectName("lvwImages");
    lvwImages->setColumnCount(4);
    lvwImages->setRootIsDecorated(false);
    lvwImages->setIconSize(QSize(32, 32));
    lvwImages->header()->setStretchLastSection(false);
    lblImages->setBuddy(lvwImages);
    btnSaveImage = new QPushButton("Save &Image...", this);
    btnSaveImage->setObjectName("btnSaveImage");
    // Push buttons in a dialog are auto-default and would take the Enter key while focused. With
    // this off, Enter stays with Close.
    btnSaveImage->setAutoDefault(false);
    btnSaveImage->setEnabled(false);
    // An exception must not pass through Qt's event loop, so the slot does its work inside
    // Guarded.
    connect(btnSaveImage, &QPushButton::clicked, this,
            [this] { Guarded(this, [this] { btnSaveImageClick(); }); });
    connect(lvwImages, &QTreeWidget::currentItemChanged, this,
            [this] { btnSaveImage->setEnabled(lvwImages->currentItem() != nullptr); });
    SetImageHeaders();
    Bevel2 = Bevel("Bevel2", this);
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(1); });

    // The icon is painted at the top left; the facts start right of it.
    auto* facts = new QGridLayout;
    facts->setContentsMargins(IconLeft + IconSide + 12, 0, 0, 0);
    facts->setHorizontalSpacing(8);
    facts->setVerticalSpacing(3);
    facts->setColumnStretch(1, 1);
    facts->addWidget(lblIconName, 0, 0);
    facts->addWidget(lblIconNameView, 0, 1);
    facts->addWidget(lblColorFormat, 1, 0);
    facts->addWidget(lblColorFormatView, 1, 1);
    facts->addWidget(lblIconSize, 2, 0);
    facts->addWidget(lblIconSizeView, 2, 1);
    auto* owner = new QGridLayout;
    owner->setHorizontalSpacing(8);
    owner->setVerticalSpacing(3);
    owner->setColumnStretch(1, 1);
    owner->addWidget(lblTakenFrom, 0, 0);
    owner->addWidget(lblOwnerPath, 0, 1);
    owner->addWidget(lblSize, 1, 0);
    owner->addWidget(lblSizeView, 1, 1);
    owner->addWidget(lblTotIcons, 2, 0);
    owner->addWidget(lblTotIconsView, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSaveImage);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(IconLeft, IconTop, IconLeft, 8);
    layout->addLayout(facts);
    layout->addWidget(Bevel1);
    layout->addLayout(owner);
    layout->addWidget(lblImages);
    layout->addWidget(lvwImages, 1);
    layout->addWidget(Bevel2);
    layout->addLayout(buttons);

    // Each tick makes the icon one pixel larger and repaints just its square. With an IconSide of
    // 32, growing from 1 takes 31 ticks of 8 ms, about a quarter of a second; the tick after that
    // stops the timer.
    Timer_.setInterval(8);
    connect(&Timer_, &QTimer::timeout, this, [this] {
        if (Side_ >= IconSide) {
            Timer_.stop();
            return;
        }
        ++Side_;
        update(IconLeft, IconTop, IconSide, IconSide);
    });

    MLGProcessor.Loaded();
}

void TfmProp::SetImageHeaders() {
    lvwImages->setHeaderLabels({Tr("sImgSize", "Size"), Tr("sImgDepth", "Bits per pixel"),
                                Tr("sImgKind", "Stored as"), Tr("sImgBytes", "Bytes")});
}

// Reads the group again from the icon's source and rebuilds the rows. A null icon or a negative
// SourceIndex leaves the list empty.
void TfmProp::FillImages() {
    lvwImages->clear();
    Images_.clear();
    if (IconObject != nullptr && IconObject->SourceIndex >= 0)
        Images_ = ReadGroupImages(IconObject->Owner, IconObject->Member, IconObject->SourceIndex);
    for (const TGroupImage& image : Images_) {
        auto* item = new QTreeWidgetItem(ImageRow(image));
        for (int column = 1; column < 4; ++column)
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        const TImageInfo info = InfoOf(image);
        // The preview at the image's own size up to 32.
        const int side = std::min({info.Width, info.Height, 32});
        // The side is the smallest of width, height and 32: a 256 x 256 image is shown at 32, a 16
        // x 16 one at 16. An image that cannot be decoded gets no picture but still gets its row,
        // or the later rows would no longer match their places in Images_.
        if (side > 0)
            if (const auto preview = MakeImageIcon(BytesOf(image), side, side))
                item->setIcon(0, QIcon(QPixmap::fromImage(IconImage(*preview, side, side))));
        lvwImages->addTopLevelItem(item);
    }
    lvwImages->setCurrentItem(lvwImages->topLevelItem(0));
    // Set here as well as in the signal's handler: an empty group has no first item, and the
    // current item may then not change at all, so no signal would come.
    btnSaveImage->setEnabled(lvwImages->currentItem() != nullptr);
}

void TfmProp::btnSaveImageClick() {
    const int row = lvwImages->indexOfTopLevelItem(lvwImages->currentItem());
    // Without a current item the index is -1, and nothing is saved.
    if (row < 0 || static_cast<size_t>(row) >= Images_.size() || IconObject == nullptr)
        return;
    const TGroupImage& image = Images_[static_cast<size_t>(row)];
    const TImageInfo info = InfoOf(image);
    TSaveDialog dialog;
    dialog.Filter =
        Tr("sIconFileFilter", "Icon file") + " (*.ico);;" + Tr("sPngFileFilter", "PNG image") + " (*.png)";
    dialog.DefaultExt = "ico";
    // For an archive's member, Owner is the archive, so the dialog starts in the archive's folder.
    dialog.InitialDir = QFileInfo(QString::fromStdString(IconObject->Owner)).absolutePath();
    dialog.FileName = QString("%1-%2x%3-%4.ico")
                          .arg(QString::fromStdString(IconObject->Caption()))
                          .arg(info.Width)
                          .arg(info.Height)
                          .arg(info.BitCount);
    if (!dialog.Execute(this))
        return;
    const std::string path = dialog.FileName.toStdString();
    // The format follows the ending of the final name, not the filter picked: "a.PNG" is written
    // as PNG, every other ending as an icon file.
    const bool png = dialog.FileName.endsWith(".png", Qt::CaseInsensitive);
    const TSaveOutcome saved = WriteSavedFile(path, CreateSavedFile, [&](TStream& file) {
        if (!png) {
            // The icon file gets a group of this one image, not the whole list.
            WriteGroupIconFile(file, {image});
        } else if (info.Png) {
            file.Write(image.Bytes.data(), image.Bytes.size()); // the image as its file holds it
        } else {
            // A bitmap has no PNG bytes to copy, so it is decoded at its own width and height and
            // encoded anew.
            const auto icon = MakeImageIcon(BytesOf(image), info.Width, info.Height);
            // A plain return would look to WriteSavedFile like a finished file, so a failed
            // decoding has to throw.
            if (!icon)
                throw EInvalidImage();
            WritePngFile(file, *icon);
        }
    });
    if (saved.Problem)
        LocalizedMessageBox(ProblemMessageText(*saved.Problem), MB_OK | MB_ICONHAND, this);
}

// A hidden dialog gets only its fixed texts translated: showEvent fills in the values at the next
// showing, and IconObject, which may be out of date by then, is not touched.
void TfmProp::LanguageChanged() {
    MLGProcessor.Translate();
    SetImageHeaders();
    // The values carry translated words too.
    if (isVisible() && IconObject != nullptr)
        Guarded(this, [this] { FormActivate(); });
}

// Reads the values afresh at each call, in three cases: an archive's member, a file that is not
// there, and a file on disk. Without an icon the earlier texts stay.
void TfmProp::FormActivate() {
    if (IconObject == nullptr)
        return;
    const TIcon& icon = IconObject->Icon();
    lblColorFormatView->setText(QString::number(WrittenDepth(icon)) + " " + Tr("sBPPixel", "bit per pixel"));

    const std::string& path = IconObject->Owner;
    // An icon of an archive's member tells the member's size and icons, read again from the archive.
    uint64_t memberSize = 0;
    int memberIcons = 0;
    const bool member = !IconObject->Member.empty();
    // For an icon outside an archive the && stops before any archive is opened. The two member
    // values are set only inside the callback, so they are shown only when memberFound is true.
    const bool memberFound = member && ReadArchiveMember(path, IconObject->Member, [&](TByteSource& bytes) {
                                 memberSize = bytes.Size();
                                 memberIcons = IconCountOf(bytes);
                             });
    if (member) {
        lblSizeView->setText(memberFound ? QString::number(memberSize) + " " + Tr("sBytes", "bytes")
                                         : Tr("sNone", "none"));
        lblTotIconsView->setText(memberFound ? QString::number(memberIcons) : Tr("sNone", "none"));
    } else if (!FileExists(path)) {
        // Just the file's own values become "none"; the name, depth and icon size below and above
        // come from the icon object.
        lblSizeView->setText(Tr("sNone", "none"));
        lblTotIconsView->setText(Tr("sNone", "none"));
    } else {
        // With an error code file_size does not throw. Should the file vanish after the check
        // above, the size reads 0 bytes.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        lblSizeView->setText(QString::number(ec ? 0 : size) + " " + Tr("sBytes", "bytes"));
        lblTotIconsView->setText(QString::number(TotalIcons(path)));
    }
    lblIconSizeView->setText(QString::number(IconImageSize(icon)) + " " + Tr("sBytes", "bytes"));
    lblIconNameView->setText(QString::fromStdString(IconObject->Caption()));
    lblOwnerPath->SetFileName(QString::fromStdString(MemberPlace(path, IconObject->Member)));
    FillImages();
}

// Starts from one pixel whenever it is called, even while an earlier run is still going.
void TfmProp::StartAnimation() {
    Side_ = 1;
    update(IconLeft, IconTop, IconSide, IconSide);
    Timer_.start();
}

void TfmProp::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Coming back from the minimized state neither reads the file again nor repeats the animation.
    if (event->spontaneous())
        return;
    // The values go in first, because FitToContents measures the filled columns. Guarded keeps a
    // failed reading away from the steps below.
    Guarded(this, [this] { FormActivate(); });
    FitToContents();
    StartAnimation();
    // The zero timer delays the call until the event loop runs, when the dialog is fully shown.
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
}

void TfmProp::FitToContents() {
    // Every value and column whole, in any language and style: the dialog grows to what they need and
    // keeps any larger size the user gave it.
    int columns = 0;
    for (int column = 0; column < lvwImages->columnCount(); ++column) {
        lvwImages->resizeColumnToContents(column);
        columns += lvwImages->columnWidth(column);
    }
    // The scroll bar's width is reserved even while it is hidden, or its appearance would cover
    // the end of the last column. Columns of 340 with a frame of 1 and a bar of 16 give 340 + 2 +
    // 16 = 358.
    lvwImages->setMinimumWidth(columns + 2 * lvwImages->frameWidth() +
                               lvwImages->verticalScrollBar()->sizeHint().width());
    // Asked for after the list's new minimum width is set, so that the hint includes it.
    const QSize needed = sizeHint().expandedTo(minimumSizeHint());
    // The size can only grow: a need of 380 x 350 turns 291 x 170 into 380 x 400, while 600 x 500
    // stays as it is.
    resize(std::max(width(), needed.width()), std::max(height(), std::max(needed.height(), 400)));
}

void TfmProp::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The dialog's own colour erases the previous, smaller frame.
    painter.fillRect(QRect(IconLeft, IconTop, IconSide, IconSide), palette().color(backgroundRole()));
    if (IconObject == nullptr || !IconObject->Icon().Valid())
        return;
    // Keeps the growing icon centred: with an IconSide of 32 and a Side_ of 10 it starts 16 - 5 =
    // 11 pixels into the square. One value serves as x and y, so the centring relies on IconTop
    // being equal to IconLeft.
    const int at = IconLeft + IconSide / 2 - Side_ / 2;
    painter.drawImage(QPoint(at, at), IconImage(IconObject->Icon(), Side_, Side_));
}

// The icon is set before exec because showEvent reads it. The pointer stays set after the dialog
// closes, so code that can run while it is hidden must not follow it.
void ShowProperties(TfmProp& dialog, const TIconObject& icon) {
    dialog.IconObject = &icon;
    dialog.exec();
}

} // namespace kw
