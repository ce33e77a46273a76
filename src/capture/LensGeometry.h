// The capture lens's arithmetic without any window: the client size for a zoom level, the offsets and
// the size of the sampled square, and which block of the snapshot a window position samples.
#pragma once

#include <cstdint>
#include <optional>

namespace kw {

enum class TZoomOptions : uint8_t { zm1x1, zm1x2, zm1x3 };

constexpr int ZoomFactor(TZoomOptions zoom) {
    return zoom == TZoomOptions::zm1x1 ? 1 : zoom == TZoomOptions::zm1x2 ? 2 : 3;
}

struct TLensPoint {
    int X = 0;
    int Y = 0;
    friend constexpr bool operator==(TLensPoint, TLensPoint) = default;
};

struct TLensGeometry {
    // The lens as it is designed: at (318, 209) with a client area of 104 × 100 before any zoom.
    static constexpr int DesignLeft = 318;
    static constexpr int DesignTop = 209;
    static constexpr int DesignClientWidth = 104;
    static constexpr int DesignClientHeight = 100;

    int LastX = 0;
    int LastY = 0;
    int CaptureWidth = 16;
    int CaptureHeight = 16;
    TZoomOptions ZoomLevel = TZoomOptions::zm1x1;
    int OffsetX = 0;
    int OffsetY = 0;
    int SourceWidth = 0;
    int SourceHeight = 0;
    int ClientWidth = DesignClientWidth;
    int ClientHeight = DesignClientHeight;

    // The client area becomes f × the capture size, and the picture's size and the offsets follow
    // from it: SourceWidth = client width div f, OffsetX = client width div f div 2 (the same for y).
    void SetZoom(TZoomOptions level) {
        ZoomLevel = level;
        const int f = ZoomFactor(level);
        ClientWidth = f * CaptureWidth;
        ClientHeight = f * CaptureHeight;
        OffsetX = ClientWidth / f / 2;
        OffsetY = ClientHeight / f / 2;
        SourceWidth = ClientWidth / f;
        SourceHeight = ClientHeight / f;
    }

    // The top-left corner of the block to sample for the window's outer corner at (x, y), or none when
    // the position was sampled last. A corner left of or above the screen samples from 0, and the last
    // position then keeps its value on that axis.
    std::optional<TLensPoint> UpdateLens(int x, int y) {
        if (x == LastX && y == LastY)
            return std::nullopt;
        TLensPoint source{x + OffsetX, y + OffsetY};
        if (source.X < 0)
            source.X = 0;
        else
            LastX = x;
        if (source.Y < 0)
            source.Y = 0;
        else
            LastY = y;
        return source;
    }

    // A position change of the window: a move exactly to (0, 0) does not resample.
    std::optional<TLensPoint> WindowPosChanging(int x, int y) {
        if (x == 0 && y == 0)
            return std::nullopt;
        return UpdateLens(x, y);
    }

    // The first sample when the lens activates: the window's left and its top + 1.
    std::optional<TLensPoint> Activated(int left, int top) { return UpdateLens(left, top + 1); }

    // The window's corner that puts the middle of the sampled square under the point (px, py), the
    // first sample's one row included.
    TLensPoint CornerForCentre(int px, int py) const {
        return {px - OffsetX - SourceWidth / 2, py - OffsetY - SourceHeight / 2 - 1};
    }
};

} // namespace kw
