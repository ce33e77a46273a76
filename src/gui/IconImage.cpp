/*
 * Paints an icon pixel by pixel on a transparent image; masked pixels, and an icon without a
 * 32-bit colour plane of its own size, stay see-through.
 */
#include "gui/IconImage.h"

#include "imaging/IconImaging.h"

#include <algorithm>

namespace kw {

QImage IconImage(const TIcon& icon, int width, int height) {
    const int w = icon.Width();
    const int h = icon.Height();
    const TBitmap& color = icon.Color;
    const bool hasColor =
        !color.Empty() && color.BitsPerPixel() == 32 && color.Width() == w && color.Height() == h;
    const bool hasAlpha = hasColor && HasAlphaChannel(color);
    // Scaled by the area filter, an icon with alpha keeps partial coverage at its edges.
    if (hasAlpha && (w != width || h != height) && width > 0 && height > 0)
        return IconImage(ScaleIcon(icon, width, height), width, height);
    // At least 1 by 1, because a QImage with a zero side is null and has no lines to paint.
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (hasColor) {
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // By alpha, the mask ignored; without alpha, through the mask.
                if (!hasAlpha && icon.Mask.Bit(x, y))
                    continue;
                const TPixel32 p = color.Pixel32(x, y);
                const int a = hasAlpha ? PixelAlpha(p) : 255;
                // The format stores colour times alpha: red 200 at alpha 128 is kept as 100.
                line[x] =
                    qPremultiply(qRgba(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                       static_cast<int>(p & 0xFF), a));
            }
        }
    }
    // Left for icons without alpha and for target sizes of zero or less. Taking the nearest pixel
    // keeps the mask's edge hard, with no half-transparent pixels.
    if (w != width || h != height)
        image = image.scaled(std::max(width, 1), std::max(height, 1), Qt::IgnoreAspectRatio,
                             Qt::FastTransformation);
    return image;
}

} // namespace kw
