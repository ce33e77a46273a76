#include "gui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kw {

QImage BitmapImage(const TBitmap& bitmap) {
    if (bitmap.Empty())
        return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            if (bitmap.BitsPerPixel() == 1)
                line[x] = bitmap.Bit(x, y) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            else
                line[x] = 0xFF000000u | (bitmap.Pixel32(x, y) & 0x00FFFFFFu);
        }
    }
    return image;
}

void TQtClipboard::SetBitmap(const TBitmap& bitmap) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setImage(BitmapImage(bitmap));
    }
}

} // namespace kw
