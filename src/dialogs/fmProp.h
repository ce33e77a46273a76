// The properties dialog (window "fmProp"): the facts of one icon of the list — name, colour format,
// size as an icon file, the file it came from with that file's size and icon count — and the icon,
// growing from its centre to 32 by 32 at every showing; below them every image the icon's group holds
// in its file (size, depth, PNG or bitmap, bytes, a preview), any of which can be saved.
//
// For the main window:
//   void ShowProperties(TfmProp& dialog, const TIconObject& icon)
//     sets the icon object and shows the dialog modally; the dialog does not own the object.
#pragma once

#include "extraction/IconExtract.h"
#include "gui/LangWalker.h"
#include "lang/Multilingual.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace kw {

class TFileLabel;
class TIconObject;

class TfmProp final : public QDialog, public TLanguageWindow {
    Q_OBJECT

public:
    // Where the icon grows: from a point at (26, 26) to 32 by 32 at (10, 10).
    static constexpr int IconLeft = 10;
    static constexpr int IconTop = 10;
    static constexpr int IconSide = 32;

    explicit TfmProp(QWidget* parent = nullptr);

    // Set before every showing.
    const TIconObject* IconObject = nullptr;

    QLabel* lblIconName;
    QLabel* lblIconNameView;
    QLabel* lblColorFormat;
    QLabel* lblColorFormatView;
    QLabel* lblIconSize;
    QLabel* lblIconSizeView;
    QFrame* Bevel1;
    QLabel* lblTakenFrom;
    TFileLabel* lblOwnerPath;
    QLabel* lblSize;
    QLabel* lblSizeView;
    QLabel* lblTotIcons;
    QLabel* lblTotIconsView;
    QLabel* lblImages;
    QTreeWidget* lvwImages;
    QPushButton* btnSaveImage;
    QFrame* Bevel2;
    QPushButton* btnClose;

    // The images of the icon's group as its file holds them, in their order; none for an icon without
    // a group (a capture, a collection record, a file that no longer holds it).
    const std::vector<TGroupImage>& GroupImages() const { return Images_; }
    // Saves the image chosen in the list: as a .ico holding that image alone, or as a .png (a PNG
    // image's own bytes). Asks for the file through TSaveDialog (dialogs/SaveToForm.h).
    void btnSaveImageClick();
    // The row's texts as shown: "48 × 48", "32", "PNG" or "Bitmap", the bytes.
    static QStringList ImageRow(const TGroupImage& image);

    // Fills every value from IconObject.
    void FormActivate();
    // Starts the growth again from a side of 1.
    void StartAnimation();
    // The side the icon is drawn at now (1 … 32).
    int AnimationSide() const { return Side_; }
    bool Animating() const { return Timer_.isActive(); }

    void LanguageChanged() override;
    TFormTranslator MLGProcessor{*this};

    // Called once the dialog shows modally (tests act from here).
    std::function<void(TfmProp&)> OnShown;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FillImages();
    void FitToContents();
    void SetImageHeaders();

    std::vector<TGroupImage> Images_;
    int Side_ = IconSide;
    QTimer Timer_;
    TLanguageWindowRegistration Registration_{*this};
};

void ShowProperties(TfmProp& dialog, const TIconObject& icon);

} // namespace kw
