// The system clipboard as the list operations see it: one image at a time.
#pragma once

#include "iconlist/ListChangeThread.h"

#include <QImage>

namespace kw {

class TQtClipboard final : public TClipboard {
public:
    // Main thread: the operations hand their clipboard step over to it.
    void SetBitmap(const TBitmap& bitmap) override;
    // The bitmap as the clipboard's image, and the icon with its alpha as image/png.
    void SetIcon(const TBitmap& bitmap, const TRgbaImage& image) override;
};

// The bitmap as an opaque image (1-bit planes black and white).
QImage BitmapImage(const TBitmap& bitmap);

} // namespace kw
