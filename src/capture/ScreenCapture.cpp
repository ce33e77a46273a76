/*
 * Opens the capture lens as a modal dialog centred under the pointer and passes the squares it
 * captures to OnCaptured while that dialog is still running.
 */
#include "capture/ScreenCapture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <memory>

namespace kw {

void TScreenCapture::ShowLens() {
    auto lens = std::make_unique<TCaptureForm>(Owner_);
    Lens_ = lens.get();
    // The size goes first because the geometry's SetZoom works out the client area and the offsets
    // from it.
    lens->SetCaptureSize(Width, Height);
    lens->SetZoom(Zoom);
    lens->OnLensCapture = [this](TCaptureForm& l) { LensCaptured(l); };
    // It opens where the user is looking: the square it takes centred under the pointer, on that screen.
    const QPoint pointer = QCursor::pos();
    if (const QScreen* screen = QGuiApplication::screenAt(pointer)) {
        const TLensPoint corner = lens->Geometry().CornerForCentre(pointer.x(), pointer.y());
        const QRect area = screen->geometry();
        // The inner max keeps clamp's bounds in order when the lens is larger than the screen; it
        // then opens at the left or top edge.
        lens->move(
            std::clamp(corner.X, area.left(), std::max(area.left(), area.right() + 1 - lens->width())),
            std::clamp(corner.Y, area.top(), std::max(area.top(), area.bottom() + 1 - lens->height())));
    }
    lens->exec();
    Lens_ = nullptr;
}

void TScreenCapture::LensCaptured(TCaptureForm& lens) {
    if (!OnCaptured)
        return;
    const TBitmap square = lens.PictureBitmap();
    if (!square.Empty())
        OnCaptured(*this, square);
}

} // namespace kw
