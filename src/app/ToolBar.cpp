/*
 * Builds a toolbar fixed in its place and keeps its buttons in a list, so that later changes reach
 * those already added. Caption style and icon size travel to them through the toolbar's own
 * signals, while a new button size is applied by walking the list. Edge lines are painted over the
 * normal toolbar, and a left double-click is passed to a handler if one is set.
 */
#include "app/ToolBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace kw {

TToolBar::TToolBar(const QString& name, Qt::ToolButtonStyle captionStyle, QWidget* parent)
    : QToolBar(parent), CaptionStyle_(captionStyle) {
    setObjectName(name);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(captionStyle);
}

QToolButton* TToolBar::AddButton(const QString& name, QAction* action) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(toolButtonStyle());
    // The signals report changes only, so the current style and icon size are also set directly on
    // the new button.
    connect(this, &QToolBar::toolButtonStyleChanged, button, &QToolButton::setToolButtonStyle);
    connect(this, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
    button->setIconSize(iconSize());
    addWidget(button);
    Buttons_.push_back(button);
    ApplyButtonSize(button);
    return button;
}

void TToolBar::SetShowCaptions(bool show) {
    ShowCaptions_ = show;
    setToolButtonStyle(show ? CaptionStyle_ : Qt::ToolButtonIconOnly);
}

void TToolBar::SetButtonSize(int width, int height) {
    ButtonWidth_ = width;
    ButtonHeight_ = height;
    for (QToolButton* button : Buttons_)
        ApplyButtonSize(button);
}

void TToolBar::ApplyButtonSize(QToolButton* button) const {
    // A size of 0 or less leaves that side free. With 24 and 0 the width is fixed at 24 and the
    // height ranges from 0 to QWIDGETSIZE_MAX.
    button->setMinimumSize(ButtonWidth_ > 0 ? ButtonWidth_ : 0, ButtonHeight_ > 0 ? ButtonHeight_ : 0);
    button->setMaximumSize(ButtonWidth_ > 0 ? ButtonWidth_ : QWIDGETSIZE_MAX,
                           ButtonHeight_ > 0 ? ButtonHeight_ : QWIDGETSIZE_MAX);
}

void TToolBar::SetEdgeBorders(unsigned borders) {
    EdgeBorders_ = borders;
    update();
}

void TToolBar::paintEvent(QPaintEvent* event) {
    QToolBar::paintEvent(event);
    if (EdgeBorders_ == 0)
        return;
    QPainter p(this);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    if (EdgeBorders_ & ebTop) {
        p.fillRect(QRect(0, 0, width(), 1), dark);
        p.fillRect(QRect(0, 1, width(), 1), light);
    }
    if (EdgeBorders_ & ebBottom) {
        // The pair fills the last two rows: at a height of 30, dark on row 28 and light on row 29.
        p.fillRect(QRect(0, height() - 2, width(), 1), dark);
        p.fillRect(QRect(0, height() - 1, width(), 1), light);
    }
}

void TToolBar::mouseDoubleClickEvent(QMouseEvent* event) {
    QToolBar::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}

} // namespace kw
