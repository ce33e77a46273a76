#include "gui/IconImage.h"

#include <algorithm>

namespace kw {

QImage IconImage(const TIcon& icon, int width, int height) {
    const int w = icon.Width();
    const int h = icon.Height();
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const TBitmap& color = icon.Color;
    const bool hasColor =
        !color.Empty() && color.BitsPerPixel() == 32 && color.Width() == w && color.Height() == h;
    if (hasColor) {
        bool hasAlpha = false;
        for (int y = 0; y < h && !hasAlpha; ++y)
            for (int x = 0; x < w; ++x)
                if (PixelAlpha(color.Pixel32(x, y)) != 0) {
                    hasAlpha = true;
                    break;
                }
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                if (icon.Mask.Bit(x, y))
                    continue; // transparent through the mask
                const TPixel32 p = color.Pixel32(x, y);
                const int a = hasAlpha ? PixelAlpha(p) : 255;
                line[x] =
                    qPremultiply(qRgba(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                       static_cast<int>(p & 0xFF), a));
            }
        }
    }
    if (w != width || h != height)
        image = image.scaled(std::max(width, 1), std::max(height, 1), Qt::IgnoreAspectRatio,
                             Qt::FastTransformation);
    return image;
}

} // namespace kw
