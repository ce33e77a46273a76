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
// The same once the window system has framed the window, else the frame a title bar and borders are
// likely to take, so that a placement restored before the window shows keeps its title bar on the screen.
QMargins ExpectedFrameMargins(const QWidget& window);

// The scale of the screen the window is on (the primary screen without one) in per cent: 100, 150, 200.
int ScreenScalePercent(const QWidget* window = nullptr);

// Once the window system has framed the shown window (and at the latest after a second), puts it where
// it was meant to stand (intended's position, at the size it has then; where it stands now when none),
// moved so that its frame
// lies on the available area of its screen: its title bar is never above the area or past its sides.
// Does so once per call.
void KeepFrameOnScreen(QWidget& window, const QRect& intended = {});

// Dialog frames: a title and a close box, no minimise or maximise box.
void SetDialogFrame(QWidget& dialog);

} // namespace kw
