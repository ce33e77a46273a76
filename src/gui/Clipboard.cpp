/*
 * Turns bitmaps into Qt images and puts them on the system clipboard, either alone or beside a PNG
 * of the icon in one QMimeData, so that both forms make up one clipboard entry.
 */
#include "gui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

namespace kw {

QImage BitmapImage(const TBitmap& bitmap) {
    if (bitmap.Empty())
        return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            // The top byte of a 32-bit pixel is replaced by 255: 0x80102030 becomes 0xFF102030.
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

void TQtClipboard::SetIcon(const TBitmap& bitmap, const TRgbaImage& image) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto data = std::make_unique<QMimeData>();
    data->setImageData(BitmapImage(bitmap));
    // Data given for a type is served before the image's own conversion, so image/png keeps the alpha.
    const std::vector<uint8_t> png = EncodePng(image);
    data->setData("image/png",
                  QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())));
    clipboard->clear();
    // The clipboard takes ownership, hence the release. The image and PNG are built before clear,
    // so an exception while encoding leaves the old contents in place.
    clipboard->setMimeData(data.release());
}

} // namespace kw
