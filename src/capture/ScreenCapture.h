// The capture component the main window owns as ScreenCapture1.
//
// Entry point for the main window (actCaptureExecute / ScreenCapture1Captured):
//   ScreenCapture1.Zoom = TZoomOptions::zm1x3;
//   ScreenCapture1.OnCaptured = [this](TScreenCapture&, const TBitmap& square) {
//       // square: Width × Height pixels, 32 bits; valid during the call only
//       if (auto object = CapturedIconObject(square, Settings.DetectTransparentColor, CaptureCount,
//                                            TranslatedText("sCaptured", "Captured"),
//                                            TranslatedText("sWindowsScreen", "Windows Screen")))
//           list.Add(std::move(object));                        // capture/CaptureCommand.h
//   };
//   ScreenCapture1.Width = list.IconWidth(); ScreenCapture1.Height = list.IconHeight();
//   ScreenCapture1.ShowLens();   // modal; returns when the lens has closed, every capture made meanwhile
//                                // has reached OnCaptured
#pragma once

#include "capture/CaptureForm.h"
#include "capture/LensGeometry.h"
#include "imaging/Bitmap.h"

#include <functional>

class QWidget;

namespace kw {

class TScreenCapture {
public:
    using TOnCapturedEvent = std::function<void(TScreenCapture& sender, const TBitmap& bitmap)>;

    // owner becomes the lens's parent (it stays a window of its own).
    explicit TScreenCapture(QWidget* owner = nullptr) : Owner_(owner) {}

    TZoomOptions Zoom = TZoomOptions::zm1x2;
    int Width = 16;
    int Height = 16;
    TOnCapturedEvent OnCaptured;

    // Opens a new lens with a new snapshot, modally; returns when it has closed.
    void ShowLens();
    // The lens while it is shown, else null.
    TCaptureForm* Lens() const { return Lens_; }

private:
    void LensCaptured(TCaptureForm& lens);

    QWidget* Owner_;
    TCaptureForm* Lens_ = nullptr;
};

} // namespace kw
