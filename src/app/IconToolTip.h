// The text a grid cell's tooltip shows for its icon: caption, source, size, colour depth and
// fingerprint, one to a line, as rich text.
#pragma once

#include <QString>

namespace kw {

class TIconObject;

QString IconToolTip(const TIconObject& icon);

} // namespace kw
