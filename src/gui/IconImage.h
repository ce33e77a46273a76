#pragma once
// Icons as Qt images, for the grid, the properties dialog and the clipboard.

#include "imaging/Bitmap.h"

#include <QImage>

namespace kw {

// The icon drawn through its mask, and through its alpha when the colour plane has any, at the size.
QImage IconImage(const TIcon& icon, int width, int height);

} // namespace kw
