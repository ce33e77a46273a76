/*
 * Shrinks and moves a window's rectangle so that it fits, frame included, in the free area of its
 * screen.
 */
#include "gui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace kw {

QRect FitOnScreen(const QRect& bounds, const QMargins& frame) {
    const QScreen* screen = QGuiApplication::screenAt(bounds.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return bounds;
    const QRect area = screen->availableGeometry() - frame;
    if (area.isEmpty())
        return bounds;
    const int width = std::min(bounds.width(), area.width());
    const int height = std::min(bounds.height(), area.height());
    // The far limit uses left plus width because QRect::right() is one less. In an area 1920 wide
    // from 0, a window 800 wide at 1500 moves to 1120.
    const int left = std::clamp(bounds.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(bounds.top(), area.top(), area.top() + area.height() - height);
    return {left, top, width, height};
}

QMargins FrameMargins(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle != nullptr && window.isVisible() ? handle->frameMargins() : QMargins();
}

} // namespace kw
