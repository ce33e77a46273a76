// The properties dialog (window "fmProp"): the facts of one icon of the list — name, colour format,
// size as an icon file, the file it came from with that file's size and icon count — and the icon,
// growing from its centre to 32 by 32 at every showing.
//
// For the main window:
//   void ShowProperties(TfmProp& dialog, const TIconObject& icon)
//     sets the icon object and shows the dialog modally; the dialog does not own the object.
#pragma once

#include "gui/LangWalker.h"
#include "lang/Multilingual.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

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
    QFrame* Bevel2;
    QPushButton* btnClose;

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
    int Side_ = IconSide;
    QTimer Timer_;
    TLanguageWindowRegistration Registration_{*this};
};

void ShowProperties(TfmProp& dialog, const TIconObject& icon);

} // namespace kw
