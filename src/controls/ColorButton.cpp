/*
 * Draws a raised button with a colour swatch and turns mouse and key input into clicks and a
 * colour choice. A left press or the space key goes through LeftDown, LeftUp and Click, which keep
 * the pressed and tracking flags; Enter goes straight to Click. ActivationEvent decides whether
 * LeftDown or Click opens the dialog. ExecuteDialog asks the chooser shared by all buttons, or
 * Qt's dialog when none is set, and stores the colour chosen.
 */
#include "controls/ColorButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace kw {

namespace {

// Made at first use and empty until SetColorChooser fills it; an empty one makes ExecuteDialog
// fall back to RunQtDialog.
TColorChooser& Chooser() {
    static TColorChooser chooser;
    return chooser;
}

std::optional<QColor> RunQtDialog(const TColorDialogRequest& request, QWidget* parent) {
    // Qt keeps its custom colours for the whole application in a fixed number of slots. Colours
    // beyond customCount() are dropped, and slots beyond the list keep what they held.
    for (int i = 0; i < request.CustomColors.size() && i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, request.CustomColors[i]);
    QColorDialog dialog(request.Color, parent);
    dialog.setOptions(request.Options);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

} // namespace

QColor ToQColor(TColor color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// Alpha is dropped, so a translucent colour comes back opaque from ToQColor.
TColor FromQColor(const QColor& color) {
    return RGB(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
               static_cast<uint8_t>(color.blue()));
}

TColorChooser TColorButton::SetColorChooser(TColorChooser chooser) {
    TColorChooser old = std::move(Chooser());
    Chooser() = std::move(chooser);
    return old;
}

TColorButton::TColorButton(QWidget* parent) : QWidget(parent) {
    resize(44, 22);
    setFocusPolicy(Qt::StrongFocus);
}

void TColorButton::SetColor(const QColor& color) {
    Color_ = color;
    update();
}

void TColorButton::SetMargin(int margin) {
    if (margin >= 0 && margin <= 1)
        Margin_ = margin;
    update();
}

// At 44 × 22 with margin 1 and not pressed, w is 30 and h is 8, so the outline runs from (4, 4) to
// (38, 16). Margin 0 pulls each side in by 2, giving (6, 6) to (36, 14), and a press moves the
// whole by one pixel.
QRect TColorButton::SwatchRect() const {
    const int w = width() - 14;
    const int h = height() - 14;
    const int m = Margin_;
    const int shift = Pressed_ ? 1 : 0;
    const int left = width() / 2 - w / 2 - 1 - 2 * m + shift;
    const int top = height() / 2 - h / 2 - 1 - 2 * m + shift;
    // The outline covers left … left + width and top … top + height.
    return QRect(QPoint(left, top), QPoint(left + w + 4 * m, top + h + 4 * m));
}

void TColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& p = palette();
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), p.color(QPalette::Button));

    // Two rings: top-left and bottom-right colours, swapped when pressed.
    const auto ring = [&](int inset, const QColor& topLeft, const QColor& bottomRight) {
        const int l = inset, t = inset, r = w - 1 - inset, b = h - 1 - inset;
        painter.fillRect(QRect(QPoint(l, t), QPoint(r, t)), topLeft);
        painter.fillRect(QRect(QPoint(l, t), QPoint(l, b)), topLeft);
        // Painted after the top and left lines, so the bottom and right lines own the two corners
        // they share with them.
        painter.fillRect(QRect(QPoint(l, b), QPoint(r, b)), bottomRight);
        painter.fillRect(QRect(QPoint(r, t), QPoint(r, b)), bottomRight);
    };
    const QColor highlight = p.color(QPalette::Light);
    const QColor frame = p.color(QPalette::Shadow);
    const QColor face = p.color(QPalette::Button);
    const QColor shadow = p.color(QPalette::Dark);
    if (Pressed_) {
        ring(0, frame, highlight);
        ring(1, shadow, face);
    } else {
        ring(0, highlight, frame);
        ring(1, face, shadow);
    }

    if (hasFocus()) {
        const int shift = Pressed_ ? 1 : 0;
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // Five pixels less than the button leave room inside the two rings for the shift by one:
        // at 44 wide it covers 2 to 40, pressed 3 to 41.
        option.rect = QRect(2 + shift, 2 + shift, w - 5, h - 5);
        option.backgroundColor = face;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }

    const QRect swatch = SwatchRect();
    painter.fillRect(QRect(swatch.topLeft(), QPoint(swatch.right(), swatch.top())), Qt::black);
    painter.fillRect(QRect(QPoint(swatch.left(), swatch.bottom()), swatch.bottomRight()), Qt::black);
    painter.fillRect(QRect(swatch.topLeft(), QPoint(swatch.left(), swatch.bottom())), Qt::black);
    painter.fillRect(QRect(QPoint(swatch.right(), swatch.top()), swatch.bottomRight()), Qt::black);
    const QRect inside = swatch.adjusted(1, 1, -1, -1);
    // A very small button leaves no inside to fill. A disabled one shows the face colour, not the
    // chosen one.
    if (inside.isValid())
        painter.fillRect(inside, isEnabled() ? Color_ : face);
}

void TColorButton::SetPressed(bool pressed) {
    if (pressed == Pressed_)
        return;
    Pressed_ = pressed;
    update();
}

// With aeMouseDown the dialog runs inside this call. Click then clears both flags, so a release
// that arrives later finds no tracking and does not click again.
void TColorButton::LeftDown() {
    setFocus(Qt::MouseFocusReason);
    SetPressed(true);
    Tracking_ = true;
    if (ActivationEvent == TActivationEvent::aeMouseDown) {
        ExecuteDialog();
        Click();
    }
}

void TColorButton::LeftUp() {
    Tracking_ = false;
    SetPressed(false);
}

// The flags are cleared before the dialog opens, so the button does not stay drawn pressed behind
// it. With aeClick, OnClick runs here and once more at the end of ExecuteDialog.
void TColorButton::Click() {
    if (OnClick)
        OnClick();
    SetPressed(false);
    Tracking_ = false;
    if (ActivationEvent == TActivationEvent::aeClick)
        ExecuteDialog();
}

void TColorButton::ExecuteDialog() {
    const TColorDialogRequest request{Color_, Options, CustomColors};
    const std::optional<QColor> chosen = Chooser() ? Chooser()(request, this) : RunQtDialog(request, this);
    if (chosen) {
        SetColor(*chosen);
        if (OnColorChange)
            OnColorChange();
    }
    if (OnClick)
        OnClick();
}

void TColorButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled())
        LeftDown();
    QWidget::mousePressEvent(event);
}

void TColorButton::mouseMoveEvent(QMouseEvent* event) {
    if (Tracking_) {
        const QPoint at = event->position().toPoint();
        // Dragging off the button raises it and dragging back presses it again; tracking goes on
        // in both cases, and the place of the release decides.
        SetPressed(at.x() >= 0 && at.x() < width() && at.y() >= 0 && at.y() < height());
    }
    QWidget::mouseMoveEvent(event);
}

void TColorButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && Tracking_) {
        // A release outside the button ends the press without a click.
        const bool inside = rect().contains(event->position().toPoint());
        LeftUp();
        if (inside)
            Click();
    }
    QWidget::mouseReleaseEvent(event);
}

void TColorButton::keyPressEvent(QKeyEvent* event) {
    // Repeats from a held key are passed on, so holding space presses once and holding Enter
    // clicks once.
    if (!isEnabled() || event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Space) {
        if (!Pressed_)
            LeftDown();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Click();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void TColorButton::keyReleaseEvent(QKeyEvent* event) {
    if (isEnabled() && !event->isAutoRepeat() && event->key() == Qt::Key_Space) {
        LeftUp();
        Click();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TColorButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus rectangle is drawn only with focus, so both gaining and losing it need a repaint.
    update();
}

void TColorButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TColorButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace kw
