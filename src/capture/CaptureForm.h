// The capture lens: a frameless, always-on-top window, dragged from anywhere in it, that shows magnified
// the square half a capture size right of and below its corner, taken from a snapshot of the screen made
// when it is shown (before it is on the screen, so the lens never sees itself). A double-click hands
// the square on through OnLensCapture; Enter, Escape, a right-button release or losing activation close
// it without a capture. Where the screen cannot be grabbed (Wayland) it says so in one line.
#pragma once

#include "capture/LensGeometry.h"
#include "imaging/Bitmap.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRegion>

class QPainter;
#include <functional>

namespace kw {

class TCaptureForm : public QDialog {
    Q_OBJECT
public:
    // The snapshot of the whole screen, with its top-left corner at the virtual desktop's (0, 0); a null
    // image when the screen cannot be grabbed. The default grabs the primary screen (none under Wayland).
    // One in device pixels says so by its pixel ratio; the lens samples it in logical pixels.
    using TSnapshotSource = std::function<QImage()>;
    static void SetSnapshotSource(TSnapshotSource source);
    static QImage TakeScreenSnapshot();

    explicit TCaptureForm(QWidget* parent = nullptr);

    void SetCaptureSize(int width, int height);
    void SetZoom(TZoomOptions level);
    // Samples for the window's outer corner at (x, y) unless that position was sampled last.
    void UpdateLens(int x, int y);

    const TLensGeometry& Geometry() const { return Geometry_; }
    // The sampled square at its real size, as the lens shows it.
    const QImage& Picture() const { return Picture_; }
    TBitmap PictureBitmap() const;
    // Where the frame, the middle mark and the size cover the magnified square, in the lens's pixels.
    QRegion MarkedRegion() const;
    // The one line shown instead of a picture; empty while the snapshot is good.
    const QString& UnavailableText() const { return Unavailable_; }

    std::function<void(TCaptureForm& lens)> OnLensCapture;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Activate();
    // The frame, the middle mark and the size drawn over the magnified square.
    void PaintMarks(QPainter& painter) const;
    void Sample(TLensPoint source);

    TLensGeometry Geometry_;
    QImage Snapshot_;
    QImage Picture_;
    QString Unavailable_;
    bool Shown_ = false;
    bool WasActive_ = false;
    bool Dragging_ = false;
    QPoint DragOffset_;
};

} // namespace kw
