#pragma once
// Icons as Qt images, for the grid, the properties dialog and the clipboard.

#include "imaging/Bitmap.h"

#include <QImage>

namespace kw {

// The icon at the size: drawn by its alpha when the colour plane has alpha (HasAlphaChannel), its mask
// ignored, else through its mask.
QImage IconImage(const TIcon& icon, int width, int height);

} // namespace kw
