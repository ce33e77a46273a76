// A push button showing a colour swatch that opens the colour dialog to change the colour, on a click
// or already when the left button goes down. The dialog sits behind a seam so that tests answer it.
#pragma once

#include "imaging/Bitmap.h"

#include <QColor>
#include <QColorDialog>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

namespace kw {

enum class TActivationEvent { aeClick, aeMouseDown };

// What the colour dialog is given.
struct TColorDialogRequest {
    QColor Color;
    QColorDialog::ColorDialogOptions Options;
    QList<QColor> CustomColors;
};
// Runs the colour dialog: the chosen colour, or none when the user cancelled.
using TColorChooser =
    std::function<std::optional<QColor>(const TColorDialogRequest& request, QWidget* parent)>;

// The program's colours (red in the low byte) as Qt's and back.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

class TColorButton : public QWidget {
    Q_OBJECT

public:
    explicit TColorButton(QWidget* parent = nullptr);

    TActivationEvent ActivationEvent = TActivationEvent::aeClick;
    QColorDialog::ColorDialogOptions Options;
    QList<QColor> CustomColors;
    std::function<void()> OnColorChange;
    std::function<void()> OnClick;

    QColor Color() const { return Color_; }
    // Repaints.
    void SetColor(const QColor& color);
    int Margin() const { return Margin_; }
    // 0 or 1; a larger value is ignored, though the button repaints.
    void SetMargin(int margin);

    bool Pressed() const { return Pressed_; }
    bool Tracking() const { return Tracking_; }

    // Opens the colour dialog; on confirmation Color and OnColorChange; OnClick in every case.
    void ExecuteDialog();
    // The click handling: OnClick, drawn not pressed, tracking ends; with aeClick the dialog.
    void Click();

    // The swatch's outline: left, top, and its right and bottom edge pixels included.
    QRect SwatchRect() const;

    // Replaces the dialog for everyone (tests); returns the one it replaced. None gives Qt's.
    static TColorChooser SetColorChooser(TColorChooser chooser);

    QSize sizeHint() const override { return {44, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void LeftDown();
    void LeftUp();
    void SetPressed(bool pressed);

    QColor Color_ = Qt::white;
    int Margin_ = 1;
    bool Pressed_ = false;
    bool Tracking_ = false;
};

} // namespace kw
