// The main window's handling of a capture, without its widgets: the captured square becomes an icon
// object named "Captured" and the run's capture count ("Captured0", "Captured1", ...) with the owner text
// "Windows Screen"; with transparency detection the pixels of the detected colour are transparent.
#pragma once

#include "iconlist/IconObject.h"
#include "imaging/Bitmap.h"
#include "imaging/IconImaging.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kw {

inline std::string CapturedCaption(std::string_view captured, uint32_t captureCount) {
    return std::string(captured) + std::to_string(captureCount);
}

// The icon object for the list's Add. captureCount is raised only when the icon was made; an empty
// capture makes none. captured and windowsScreen are the translated "Captured" (sCaptured) and
// "Windows Screen" (sWindowsScreen).
inline std::unique_ptr<TIconObject> CapturedIconObject(const TBitmap& capture, bool detectTransparentColor,
                                                       uint32_t& captureCount,
                                                       std::string_view captured = "Captured",
                                                       std::string_view windowsScreen = "Windows Screen") {
    if (capture.Empty())
        return nullptr;
    auto object =
        std::make_unique<TIconObject>(IconFromCapture(capture, detectTransparentColor),
                                      CapturedCaption(captured, captureCount), std::string(windowsScreen));
    ++captureCount;
    return object;
}

} // namespace kw
