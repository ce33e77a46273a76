/*
 * Runs the lens form modally and hands each non-empty square it captures to OnCaptured, whose
 * bitmap lives only for that call.
 */
#include "capture/ScreenCapture.h"

#include <memory>

namespace kw {

void TScreenCapture::ShowLens() {
    auto lens = std::make_unique<TCaptureForm>(Owner_);
    Lens_ = lens.get();
    lens->SetCaptureSize(Width, Height);
    lens->SetZoom(Zoom);
    lens->OnLensCapture = [this](TCaptureForm& l) { LensCaptured(l); };
    lens->exec();
    // The form is destroyed when this scope ends, so the borrowed pointer is dropped first.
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
