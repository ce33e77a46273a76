/*
 * Shows a frameless modal window that acts as a lens over a still picture of the screen and hands
 * out the pixels under it as a bitmap. Activate takes the snapshot once, and from then on moves
 * only copy another block of it into Picture_, which both the painting and PictureBitmap read.
 * Geometry_ turns window positions into source points, and Sample does the copying. SetZoom has to
 * run before sampling, since it creates Picture_. When no snapshot can be had, Unavailable_ holds
 * a line of text that is painted in place of the lens, and PictureBitmap gives an empty bitmap.
 */
#include "capture/CaptureForm.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstring>

namespace kw {

namespace {

// One source shared by all forms, kept in a function-local static so that it exists by the first
// call, whichever caller comes first.
TCaptureForm::TSnapshotSource& SnapshotSource() {
    static TCaptureForm::TSnapshotSource source;
    return source;
}

bool OnWayland() {
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

// One snapshot pixel per logical pixel, as the window positions count: a snapshot in device pixels is
// brought down to the logical size, and its pixel ratio to 1 so that drawing it does not halve it again.
QImage InLogicalPixels(const QImage& image, QSize logical) {
    QImage result = image.size() == logical
                        ? image.convertToFormat(QImage::Format_RGB32)
                        : image.scaled(logical, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    result.setDevicePixelRatio(1);
    return result;
}

} // namespace

// An empty source brings back the grab of the primary screen.
void TCaptureForm::SetSnapshotSource(TSnapshotSource source) {
    SnapshotSource() = std::move(source);
}

// Gives the screen as an RGB32 image whose pixel (x, y) is the logical desktop point (x, y), or a
// null image when there is nothing to read. A set source goes before the platform checks, so it
// works under Wayland too.
QImage TCaptureForm::TakeScreenSnapshot() {
    if (SnapshotSource()) {
        const QImage image = SnapshotSource()();
        // An image of 3840 × 2160 with a pixel ratio of 2 comes out as 1920 × 1080.
        return image.isNull() ? image : InLogicalPixels(image, image.deviceIndependentSize().toSize());
    }
    if (OnWayland())
        return {}; // a client may not read the screen there
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    QImage image = screen->grabWindow(0).toImage();
    if (image.isNull())
        return image;
    image = InLogicalPixels(image, screen->geometry().size());
    // The canvas starts at the desktop's origin, not the screen's. QRect's bottomRight is the last
    // pixel inside, hence the + 1: a 1920 wide screen starting at x = 100 ends at 2019 and needs a
    // canvas 2020 wide, with the image drawn from x = 100.
    QImage whole(screen->geometry().bottomRight().x() + 1, screen->geometry().bottomRight().y() + 1,
                 QImage::Format_RGB32);
    if (whole.size() == image.size())
        return image;
    whole.fill(Qt::black);
    QPainter painter(&whole);
    painter.drawImage(screen->geometry().topLeft(), image);
    return whole;
}

TCaptureForm::TCaptureForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CaptureForm"));
    setWindowTitle(QStringLiteral("Capture Lens"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_OpaquePaintEvent); // the background is never erased
    setModal(true);
    move(TLensGeometry::DesignLeft, TLensGeometry::DesignTop);
    setFixedSize(TLensGeometry::DesignClientWidth, TLensGeometry::DesignClientHeight);
    // Picture_ is not made here; Activate calls SetZoom with this level, and until then Sample
    // returns at once.
    Geometry_.CaptureWidth = 16;
    Geometry_.CaptureHeight = 16;
    Geometry_.ZoomLevel = TZoomOptions::zm1x1;
}

// Only stores the size, held to 1 to MaxBitmapSide; the window and Picture_ take their sizes in
// SetZoom.
void TCaptureForm::SetCaptureSize(int width, int height) {
    Geometry_.CaptureWidth = std::clamp(width, 1, MaxBitmapSide);
    Geometry_.CaptureHeight = std::clamp(height, 1, MaxBitmapSide);
}

// Picture_ is made anew in black, so what was sampled is lost until the next Sample.
void TCaptureForm::SetZoom(TZoomOptions level) {
    Geometry_.SetZoom(level);
    setFixedSize(Geometry_.ClientWidth, Geometry_.ClientHeight);
    Picture_ = QImage(Geometry_.SourceWidth, Geometry_.SourceHeight, QImage::Format_RGB32);
    Picture_.fill(Qt::black);
    update();
}

// When the geometry gives no source point, the picture stays as it was.
void TCaptureForm::UpdateLens(int x, int y) {
    if (const auto source = Geometry_.UpdateLens(x, y))
        Sample(*source);
}

void TCaptureForm::Sample(TLensPoint source) {
    if (Picture_.isNull())
        return;
    Picture_.fill(Qt::black);
    // Parts of the block past the snapshot's edges stay black.
    const QRect block(source.X, source.Y, Picture_.width(), Picture_.height());
    // For a block 16 wide at x = -4, inside starts at x = 0 and is 12 wide: 48 bytes a row go to
    // byte 16 of the picture's row, leaving its first 4 pixels black. The 4 bytes a pixel hold
    // because both images are RGB32.
    const QRect inside = block.intersected(Snapshot_.rect());
    if (!Snapshot_.isNull() && !inside.isEmpty()) {
        const size_t bytes = static_cast<size_t>(inside.width()) * 4;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            std::memcpy(Picture_.scanLine(y - block.top()) +
                            static_cast<size_t>(inside.left() - block.left()) * 4,
                        Snapshot_.constScanLine(y) + static_cast<size_t>(inside.left()) * 4, bytes);
    }
    update();
}

// The unzoomed source pixels, without the frame and marks, which are painted on the window only.
// Alpha is set to opaque because RGB32 gives its top byte no meaning.
TBitmap TCaptureForm::PictureBitmap() const {
    if (Picture_.isNull() || !Unavailable_.isEmpty())
        return {};
    TBitmap bitmap(Picture_.width(), Picture_.height(), 32);
    for (int y = 0; y < Picture_.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(Picture_.constScanLine(y));
        for (int x = 0; x < Picture_.width(); ++x)
            bitmap.SetPixel32(x, y, row[x] | 0xFF000000u);
    }
    return bitmap;
}

// The order matters: the snapshot comes first, SetZoom then makes the picture that Sample fills,
// and the widening for the text follows SetZoom because that fixes the window's size again.
void TCaptureForm::Activate() {
    Snapshot_ = TakeScreenSnapshot();
    if (!Snapshot_.isNull())
        Snapshot_ = Snapshot_.convertToFormat(QImage::Format_RGB32);
    Unavailable_.clear();
    if (Snapshot_.isNull())
        Unavailable_ = OnWayland() ? QStringLiteral("No screen capture under Wayland")
                                   : QStringLiteral("The screen cannot be captured");
    SetZoom(Geometry_.ZoomLevel);
    if (!Unavailable_.isEmpty()) {
        // Wide enough for the line, whatever the zoom.
        const int textWidth = fontMetrics().horizontalAdvance(Unavailable_) + 12;
        setFixedSize(std::max(width(), textWidth), std::max(height(), fontMetrics().height() + 8));
    }
    const QPoint corner = pos();
    if (const auto source = Geometry_.Activated(corner.x(), corner.y()))
        Sample(*source);
}

void TCaptureForm::showEvent(QShowEvent* event) {
    // Taken before the window is on the screen.
    if (!Shown_) {
        Shown_ = true;
        Activate();
    }
    QDialog::showEvent(event);
}

void TCaptureForm::hideEvent(QHideEvent* event) {
    // Frees the screen-sized image; Picture_ stays, so PictureBitmap can still be asked after the
    // dialog has closed.
    Snapshot_ = QImage();
    QDialog::hideEvent(event);
}

void TCaptureForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        // Losing activation cancels the dialog, but only once it has been active, so the changes
        // before its first activation do not close it. A result already set by accept is left
        // alone.
        if (isActiveWindow()) {
            WasActive_ = true;
        } else if (WasActive_ && isVisible() && result() == 0) {
            reject();
        }
    }
    QDialog::changeEvent(event);
}

void TCaptureForm::moveEvent(QMoveEvent* event) {
    const QPoint corner = pos();
    if (const auto source = Geometry_.WindowPosChanging(corner.x(), corner.y()))
        Sample(*source);
    QDialog::moveEvent(event);
}

// Both branches cover the whole rect, as WA_OpaquePaintEvent requires.
void TCaptureForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!Unavailable_.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Unavailable_);
        return;
    }
    // Stretched without smoothing: every sampled pixel becomes a block of f × f.
    painter.drawImage(rect(), Picture_);
    PaintMarks(painter);
}

// The marks are painted on a transparent image of the window's size and its alpha becomes the
// region, so the region follows whatever PaintMarks draws.
QRegion TCaptureForm::MarkedRegion() const {
    QImage marks(size(), QImage::Format_ARGB32);
    marks.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&marks);
        PaintMarks(painter);
    }
    return QRegion(QBitmap::fromImage(marks.createAlphaMask()));
}

void TCaptureForm::PaintMarks(QPainter& painter) const {
    // The square that a double-click takes is the whole lens: a frame that shows on dark and light
    // screens alike, a mark on its middle pixel, and its size.
    const QRect all = rect();
    painter.setPen(QPen(Qt::black, 1));
    // A one-pixel pen draws a rectangle one pixel larger than its size, hence the extra -1 at the
    // right and bottom.
    painter.drawRect(all.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(all.adjusted(1, 1, -2, -2));
    const int f = ZoomFactor(Geometry_.ZoomLevel);
    // With 16 source pixels and f = 2, cx is 16 and arm is 4: the white arms run from 10 to 15 and
    // from 18 to 22, leaving the middle pixel's block, 16 to 17, open.
    const int cx = (Geometry_.SourceWidth / 2) * f;
    const int cy = (Geometry_.SourceHeight / 2) * f;
    const int arm = std::max(3, f * 2);
    // Four arms round the middle pixel, white over black.
    for (const QPen& pen : {QPen(Qt::black, 3), QPen(Qt::white, 1)}) {
        painter.setPen(pen);
        painter.drawLine(cx - arm - f, cy + f / 2, cx - 1, cy + f / 2);
        painter.drawLine(cx + f, cy + f / 2, cx + f + arm, cy + f / 2);
        painter.drawLine(cx + f / 2, cy - arm - f, cx + f / 2, cy - 1);
        painter.drawLine(cx + f / 2, cy + f, cx + f / 2, cy + f + arm);
    }
    QFont small = painter.font();
    small.setPixelSize(std::max(9, std::min(12, height() / 8)));
    painter.setFont(small);
    const QString size = QString("%1\u00d7%2").arg(Geometry_.SourceWidth).arg(Geometry_.SourceHeight);
    const QRect text = painter.fontMetrics().boundingRect(size).adjusted(-3, -1, 3, 1);
    // Ends three pixels short of the right and bottom edges, so the two-pixel frame stays
    // uncovered.
    const QRect box(all.right() - 2 - text.width(), all.bottom() - 2 - text.height(), text.width(),
                    text.height());
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, size);
}

void TCaptureForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        // Other keys, ignored here, go on to the parent widget.
        event->ignore();
    }
}

void TCaptureForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Where a client cannot place its window, the compositor moves it.
    if (OnWayland() && windowHandle() != nullptr && windowHandle()->startSystemMove())
        return;
    Dragging_ = true;
    // The grabbed point's distance from the window's corner, kept constant while dragging so the
    // window does not jump to the pointer.
    DragOffset_ = event->globalPosition().toPoint() - pos();
}

void TCaptureForm::mouseMoveEvent(QMouseEvent* event) {
    // The held button is checked as well, so a release that never arrived does not leave the
    // window following the pointer.
    if (Dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - DragOffset_);
}

void TCaptureForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Dragging_ = false;
    else if (event->button() == Qt::RightButton)
        accept();
}

// Qt sends this in place of the second press, so no drag starts from it. The form stays open
// unless the callback closes it.
void TCaptureForm::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnLensCapture)
        OnLensCapture(*this);
}

} // namespace kw
