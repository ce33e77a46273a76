#include "dialogs/fmProp.h"

#include "controls/FileLabel.h"
#include "dialogs/FolderPath.h"
#include "extraction/IconExtract.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "gui/ErrorHandler.h"
#include "gui/IconImage.h"
#include "iconlist/IconObject.h"
#include "imaging/IconImaging.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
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
    const TExtractResult extracted = ExtractIconA(path, -1);
    if (extracted.Status == TExtractStatus::Count && extracted.Count > 0)
        return extracted.Count;
    try {
        return CollectionIconCount(path);
    } catch (const EFileError&) {
        return 0; // a file that cannot be opened holds no icons we can count
    }
}

} // namespace

TfmProp::TfmProp(QWidget* parent) : QDialog(parent) {
    setObjectName("fmProp");
    setWindowTitle("Properties");
    setMinimumSize(291, 170);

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
    lblOwnerPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblSize = Label("lblSize", "File Size :", this);
    lblSizeView = ValueLabel("lblSizeView", this);
    lblTotIcons = Label("lblTotIcons", "Total Icons :", this);
    lblTotIconsView = ValueLabel("lblTotIconsView", this);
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
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(IconLeft, IconTop, IconLeft, 8);
    layout->addLayout(facts);
    layout->addWidget(Bevel1);
    layout->addLayout(owner);
    layout->addStretch(1);
    layout->addWidget(Bevel2);
    layout->addLayout(buttons);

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

void TfmProp::LanguageChanged() {
    MLGProcessor.Translate();
    // The values carry translated words too.
    if (isVisible() && IconObject != nullptr)
        Guarded(this, [this] { FormActivate(); });
}

void TfmProp::FormActivate() {
    if (IconObject == nullptr)
        return;
    const TIcon& icon = IconObject->Icon();
    lblColorFormatView->setText(QString::number(WrittenDepth(icon)) + " " + Tr("sBPPixel", "bit per pixel"));

    const std::string& path = IconObject->Owner;
    if (!FileExists(path)) {
        lblSizeView->setText(Tr("sNone", "none"));
        lblTotIconsView->setText(Tr("sNone", "none"));
    } else {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        lblSizeView->setText(QString::number(ec ? 0 : size) + " " + Tr("sBytes", "bytes"));
        lblTotIconsView->setText(QString::number(TotalIcons(path)));
    }
    lblIconSizeView->setText(QString::number(IconImageSize(icon)) + " " + Tr("sBytes", "bytes"));
    lblIconNameView->setText(QString::fromStdString(IconObject->Caption()));
    lblOwnerPath->SetFileName(QString::fromStdString(path));
}

void TfmProp::StartAnimation() {
    Side_ = 1;
    update(IconLeft, IconTop, IconSide, IconSide);
    Timer_.start();
}

void TfmProp::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    Guarded(this, [this] { FormActivate(); });
    StartAnimation();
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
}

void TfmProp::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The dialog's own colour erases the previous, smaller frame.
    painter.fillRect(QRect(IconLeft, IconTop, IconSide, IconSide), palette().color(backgroundRole()));
    if (IconObject == nullptr || !IconObject->Icon().Valid())
        return;
    const int at = IconLeft + IconSide / 2 - Side_ / 2;
    painter.drawImage(QPoint(at, at), IconImage(IconObject->Icon(), Side_, Side_));
}

void ShowProperties(TfmProp& dialog, const TIconObject& icon) {
    dialog.IconObject = &icon;
    dialog.exec();
}

} // namespace kw
