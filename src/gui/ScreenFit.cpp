#include "gui/ScreenFit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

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

QMargins ExpectedFrameMargins(const QWidget& window) {
    const QMargins known = FrameMargins(window);
    if (!known.isNull())
        return known;
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    // A title bar about as high as the style's, with a thin border round the window.
    const int title = std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), 24);
    return {4, title + 4, 4, 4};
}

int ScreenScalePercent(const QWidget* window) {
    const QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 100;
    return static_cast<int>(std::lround(screen->devicePixelRatio() * 100.0));
}

namespace {

// Watches a shown window until its frame is known, then keeps the frame on the screen and goes.
class TFrameKeeper final : public QObject {
public:
    static constexpr const char* Name = "kwFrameKeeper";

    TFrameKeeper(QWidget& window, const QRect& intended)
        : QObject(&window), Window_(&window), Intended_(intended) {
        setObjectName(Name);
        window.installEventFilter(this);
        // A window system that never reports a frame still gets the estimate applied.
        QTimer::singleShot(1000, this, [this] { Fit(true); });
    }

    void Aim(const QRect& intended) { Intended_ = intended; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowActivate:
        case QEvent::Expose:
            // After the event's own handling: the frame may be known only from now on.
            QTimer::singleShot(0, this, [this] { Fit(false); });
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Fit(bool last) {
        if (Done_ || !Window_ || !Window_->isVisible()) {
            if (last)
                deleteLater();
            return;
        }
        const QMargins frame = FrameMargins(*Window_);
        if (frame.isNull() && !last)
            return;
        Done_ = true;
        // Where the window was meant to stand, with the frame it has: the window system may have put it
        // elsewhere meanwhile (at the screen's corner), or its frame may reach past the screen.
        if (!Window_->isMaximized() && !Window_->isFullScreen() && !Window_->isMinimized()) {
            // At the size it has now, which the program or the user may have changed since.
            const QRect fitted = FitOnScreen(QRect(Intended_.topLeft(), Window_->size()),
                                             frame.isNull() ? ExpectedFrameMargins(*Window_) : frame);
            if (fitted != Window_->geometry())
                Window_->setGeometry(fitted);
        }
        Window_->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> Window_;
    QRect Intended_;
    bool Done_ = false;
};

} // namespace

void KeepFrameOnScreen(QWidget& window, const QRect& intended) {
    const QRect aim = intended.isValid() ? intended : window.geometry();
    // One keeper a window: a later call only says where the window is meant to stand now.
    if (auto* keeper = dynamic_cast<TFrameKeeper*>(
            window.findChild<QObject*>(TFrameKeeper::Name, Qt::FindDirectChildrenOnly))) {
        keeper->Aim(aim);
        return;
    }
    new TFrameKeeper(window, aim);
}

void SetDialogFrame(QWidget& dialog) {
    dialog.setWindowFlags(
        (dialog.windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)) |
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowCloseButtonHint);
}

} // namespace kw
