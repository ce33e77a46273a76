// Where a restored window may stand. Placements are stored and restored in Qt's logical pixels, the
// unit of QWidget::geometry(), and fitted in that unit to the screen they fall on, so that a placement
// taken at one scale factor never opens past the screen at another.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace kw {

// bounds (a window's inside, without its frame) made no larger than the available area of the screen
// that holds its centre (else the primary screen), then moved so that it lies inside that area with
// its frame. Unchanged when no screen is known.
QRect FitOnScreen(const QRect& bounds, const QMargins& frame = {});

// The frame the window system draws around a shown window, in logical pixels; none before it shows.
QMargins FrameMargins(const QWidget& window);

} // namespace kw
