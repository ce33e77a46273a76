#include "GuiTestMain.h"
#include "capture/CaptureCommand.h"
#include "capture/CaptureForm.h"
#include "capture/ScreenCapture.h"

#include <QCursor>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

using namespace kw;

namespace {

// A screen of 800 × 600 whose every pixel tells where it lies, with a square at (334, 226): a 32 × 32
// red field with a green 16 × 16 centre.
QImage KnownScreen() {
    // The low bytes of x and y go into red and green and their high bits into blue, so no two
    // pixels of this pattern are equal and a sample one pixel off is caught. Pixel (300, 10) gets
    // red 44, green 10 and blue 16, because 300 >> 8 is 1 and lands in the upper half of the byte.
    QImage screen(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool centre = x >= 8 && x < 24 && y >= 8 && y < 24;
            screen.setPixel(334 + x, 226 + y, centre ? qRgb(0, 200, 0) : qRgb(220, 0, 0));
        }
    return screen;
}

// A white screen of 800 × 600 with a 32 × 32 target at (400, 300) of four 16 × 16 quadrants, red,
// green, blue and yellow, in device pixels: each logical pixel is ratio × ratio of them.
QImage FourColourScreen(int ratio) {
    QImage screen(800 * ratio, 600 * ratio, QImage::Format_RGB32);
    screen.fill(Qt::white);
    // Indexed by row and then by column, so the second entry of the first row is the upper right
    // quadrant.
    const QRgb quadrants[2][2] = {{qRgb(255, 0, 0), qRgb(0, 255, 0)}, {qRgb(0, 0, 255), qRgb(255, 255, 0)}};
    // Dividing by a quadrant's side in device pixels gives its index. At ratio 2 the target is 64
    // pixels wide, and x = 40 gives 40 / 32 = 1, the right-hand column.
    for (int y = 0; y < 32 * ratio; ++y)
        for (int x = 0; x < 32 * ratio; ++x)
            screen.setPixel(400 * ratio + x, 300 * ratio + y, quadrants[y / (16 * ratio)][x / (16 * ratio)]);
    // setPixel counts device pixels whatever the ratio. The ratio tells Qt that an image of 1600 ×
    // 1200 covers 800 × 600 logical pixels.
    screen.setDevicePixelRatio(ratio);
    return screen;
}

// Takes each colour apart with the GetRValue family and rebuilds it with qRgb, so the comparison
// does not depend on the two types storing their channels in the same order.
QImage ToImage(const TBitmap& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor colour = bitmap.GetPixel(x, y);
            image.setPixel(x, y, qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        }
    return image;
}

// The image with the lens's marks blacked out: the marks are drawn over the picture, which shows
// everywhere else. The region is in logical pixels, the image at its own pixel ratio.
QImage WithoutMarks(QImage image, const QRegion& marks) {
    const qreal ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (marks.contains(QPoint(static_cast<int>(x / ratio), static_cast<int>(y / ratio))))
                image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

// The picture's own size decides how much of the screen is compared. QImage's equality also covers
// size and format, so a picture in another format than the screen's counts as different.
bool SameBlock(const QImage& picture, const QImage& screen, int left, int top) {
    return picture == screen.copy(left, top, picture.width(), picture.height());
}

// Runs body inside ShowLens's modal loop once the lens is shown, then makes sure the lens is closed.
void WithLens(TScreenCapture& capture, const std::function<void(TCaptureForm&)>& body) {
    // The timer has to be queued before ShowLens, which does not return until the lens has closed;
    // its modal loop then fires the timer. Capturing by reference works because this function is
    // still waiting in ShowLens when the lambda runs.
    QTimer::singleShot(0, [&] {
        TCaptureForm* lens = capture.Lens();
        QVERIFY(lens != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(lens));
        body(*lens);
        // A check that fails inside body returns from body only, so this step still runs and ends
        // the modal loop. The lens is asked for again because body may already have closed it.
        if (capture.Lens() != nullptr && capture.Lens()->isVisible())
            capture.Lens()->reject();
    });
    capture.ShowLens();
}

} // namespace

class CaptureLensTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        TCaptureForm::SetSnapshotSource([] { return KnownScreen(); });
    }
    // Runs after a failed test as well, so a source that a test put in place of the usual one does
    // not reach the next test.
    void cleanup() { TCaptureForm::SetSnapshotSource({}); }

    void sizes_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("client");
        QTest::newRow("32, 1x3") << 32 << int(TZoomOptions::zm1x3) << 96;
        QTest::newRow("16, 1x2") << 16 << int(TZoomOptions::zm1x2) << 32;
        QTest::newRow("33, 1x3") << 33 << int(TZoomOptions::zm1x3) << 99;
    }
    void sizes() {
        QFETCH(int, side);
        QFETCH(int, zoom);
        QFETCH(int, client);
        TScreenCapture capture;
        capture.Width = capture.Height = side;
        capture.Zoom = TZoomOptions(zoom);
        std::vector<TBitmap> captured;
        capture.OnCaptured = [&](TScreenCapture& sender, const TBitmap& b) {
            QCOMPARE(&sender, &capture);
            captured.push_back(b);
        };
        WithLens(capture, [&](TCaptureForm& lens) {
            QCOMPARE(lens.size(), QSize(client, client));
            // It paints its first sample, taken below its corner's top + 1, magnified over all of it but
            // its marks: a frame, the middle pixel's mark and the size.
            const QImage painted = lens.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint corner = lens.pos();
            const QImage sample =
                KnownScreen().copy(std::max(corner.x() + side / 2, 0), corner.y() + 1 + side / 2, side, side);
            QCOMPARE(lens.Picture(), sample);
            const QRegion marks = lens.MarkedRegion();
            QVERIFY(marks.contains(QPoint(0, 0)) && marks.contains(QPoint(client - 1, client - 1)));
            QVERIFY(!marks.contains(QPoint(client / 4, client / 4)));
            QCOMPARE(
                WithoutMarks(painted, marks),
                WithoutMarks(sample.scaled(client, client, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                             marks));
            QCOMPARE(painted.pixelColor(0, 0), QColor(Qt::black));
            QCOMPARE(painted.pixelColor(1, 1), QColor(Qt::white));
            QCOMPARE(lens.windowTitle(), QString("Capture Lens"));
            QVERIFY(lens.windowFlags() & Qt::FramelessWindowHint);
            QVERIFY(lens.windowFlags() & Qt::WindowStaysOnTopHint);
            QTest::mouseDClick(&lens, Qt::LeftButton, {}, QPoint(5, 5));
        });
        QCOMPARE(captured.size(), size_t(1));
        QCOMPARE(captured[0].Width(), side);
        QCOMPARE(captured[0].Height(), side);
        QCOMPARE(captured[0].BitsPerPixel(), 32);
    }

    // The lens follows its window over the snapshot: the designed first sample, column 0 past the left
    // edge, no resample at (0, 0), and nothing of the live screen.
    void followsTheWindow() {
        const QImage screen = KnownScreen();
        TCaptureForm lens;
        lens.SetCaptureSize(32, 32);
        lens.SetZoom(TZoomOptions::zm1x3);
        lens.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lens));
        // The first sample lies half a capture size plus one row below the corner: 318 + 16 = 334
        // across, but 209 + 1 + 16 = 226 down. Samples after a move do not have that extra row.
        QCOMPARE(lens.pos(), QPoint(318, 209));
        QVERIFY(SameBlock(lens.Picture(), screen, 334, 226));

        // The screen changes after the snapshot: the lens does not see it.
        TCaptureForm::SetSnapshotSource([] { return QImage(800, 600, QImage::Format_RGB32); });
        // The column would be -20 + 16 = -4 and is held at 0; the row is 100 + 16 = 116. The
        // picture is polled because the move may reach the lens only through the event loop.
        lens.move(-20, 100);
        QTRY_VERIFY(SameBlock(lens.Picture(), screen, 0, 116));
        const QImage before = lens.Picture();
        // The picture is meant to stay the same, so it gives no sign that the move has arrived.
        // The position is waited for first, or the comparison could pass before the lens had moved
        // at all.
        lens.move(0, 0);
        QTRY_COMPARE(lens.pos(), QPoint(0, 0));
        QCOMPARE(lens.Picture(), before);
        // Back to the ordinary rule, and still from the old snapshot: 200 + 16 = 216 and 50 + 16 =
        // 66.
        lens.move(200, 50);
        QTRY_VERIFY(SameBlock(lens.Picture(), screen, 216, 66));
    }

    void dragFromAnywhere() {
        TCaptureForm lens;
        lens.SetCaptureSize(32, 32);
        lens.SetZoom(TZoomOptions::zm1x3);
        lens.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lens));
        // The lens has no title bar to hold, so a press well inside it must start the drag. The
        // pointer goes 30 right and 20 up, which takes the corner from (318, 209) to (348, 189).
        QTest::mousePress(&lens, Qt::LeftButton, {}, QPoint(40, 40));
        QTest::mouseMove(&lens, QPoint(70, 20));
        QTest::mouseRelease(&lens, Qt::LeftButton, {}, QPoint(70, 20));
        QTRY_COMPARE(lens.pos(), QPoint(348, 189));
        // Half a capture size from the new corner: 348 + 16 = 364 and 189 + 16 = 205.
        QVERIFY(SameBlock(lens.Picture(), KnownScreen(), 364, 205));
    }

    // Wherever the lens stands, at every zoom and whatever the snapshot's pixel ratio, it shows and
    // captures the square half a capture size right of and below its corner, in logical pixels.
    void capturesTheSquareItShows_data() {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QPoint>("corner");
        const struct {
            const char* Name;
            QPoint Corner;
        } places[] = {
            {"on the target", {384, 284}},
            {"outline centred on the target", {416 - 48, 316 - 48}},
            {"half a quadrant off", {392, 276}},
            {"past the left edge", {-30, 290}},
        };
        for (int zoom = 0; zoom < 3; ++zoom)
            for (int ratio = 1; ratio <= 2; ++ratio)
                for (const auto& place : places)
                    QTest::addRow("1x%d, ratio %d, %s", zoom + 1, ratio, place.Name)
                        << zoom << ratio << place.Corner;
    }
    void capturesTheSquareItShows() {
        QFETCH(int, zoom);
        QFETCH(int, ratio);
        QFETCH(QPoint, corner);
        TCaptureForm::SetSnapshotSource([ratio] { return FourColourScreen(ratio); });
        TScreenCapture capture;
        capture.Width = capture.Height = 32;
        capture.Zoom = TZoomOptions(zoom);
        const int f = ZoomFactor(capture.Zoom);
        std::vector<TBitmap> captured;
        capture.OnCaptured = [&](TScreenCapture&, const TBitmap& b) { captured.push_back(b); };
        QImage painted;
        QRegion marks;
        WithLens(capture, [&](TCaptureForm& lens) {
            lens.move(corner);
            QTRY_COMPARE(lens.pos(), corner);
            QTest::mouseDClick(&lens, Qt::LeftButton, {}, QPoint(5, 5));
            painted = lens.grab().toImage().convertToFormat(QImage::Format_RGB32);
            marks = lens.MarkedRegion();
        });
        QCOMPARE(captured.size(), size_t(1));
        const QImage square = ToImage(captured[0]);
        const QImage expected =
            FourColourScreen(1).copy(std::max(corner.x() + 16, 0), corner.y() + 16, 32, 32);
        QCOMPARE(square, expected);
        // Magnified f times in logical pixels, at the screen's own pixel ratio.
        QCOMPARE(painted.deviceIndependentSize(), QSizeF(32 * f, 32 * f));
        QImage magnified = square.scaled(painted.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        magnified.setDevicePixelRatio(painted.devicePixelRatio());
        QCOMPARE(WithoutMarks(painted, marks), WithoutMarks(magnified, marks));
    }

    // The lens opens where the pointer is: the square it takes is centred under it, and the lens stays
    // on the screen when the pointer is at its edge.
    void opensCentredOnThePointer_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("centre"); // of the sampled square
        QTest::newRow("middle") << QPoint(500, 400) << QPoint(500, 400);
        QTest::newRow("top left corner") << QPoint(2, 3) << QPoint(32, 33); // the lens at (0, 0)
    }
    void opensCentredOnThePointer() {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, centre);
        QCursor::setPos(pointer);
        if (QCursor::pos() != pointer)
            QSKIP("this platform does not move the pointer");
        TScreenCapture capture;
        capture.Width = capture.Height = 32;
        capture.Zoom = TZoomOptions::zm1x3;
        WithLens(capture, [&](TCaptureForm& lens) {
            const TLensGeometry& g = lens.Geometry();
            const QPoint sampled(g.LastX + g.OffsetX + g.SourceWidth / 2,
                                 g.LastY + g.OffsetY + g.SourceHeight / 2);
            QCOMPARE(sampled, centre);
            QVERIFY(QRect(0, 0, 800, 600).contains(lens.frameGeometry()));
        });
    }

    // Two double-clicks without moving: two identical squares, each its own icon, with and without the
    // transparent colour.
    void captureBecomesIcons() {
        TScreenCapture capture;
        capture.Width = capture.Height = 32;
        capture.Zoom = TZoomOptions::zm1x3;
        std::vector<TBitmap> captured;
        capture.OnCaptured = [&](TScreenCapture&, const TBitmap& b) { captured.push_back(b); };
        WithLens(capture, [&](TCaptureForm& lens) {
            // Over the known square: half a capture size left of and above it.
            lens.move(318, 210);
            QTRY_COMPARE(lens.pos(), QPoint(318, 210));
            QTest::mouseDClick(&lens, Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseDClick(&lens, Qt::LeftButton, {}, QPoint(60, 60));
        });
        QCOMPARE(captured.size(), size_t(2));
        QVERIFY(captured[0] == captured[1]);
        const TBitmap& square = captured[0];
        QCOMPARE(square.GetPixel(0, 0), RGB(220, 0, 0));
        QCOMPARE(square.GetPixel(16, 16), RGB(0, 200, 0));

        uint32_t count = 0;
        const auto opaque = CapturedIconObject(square, false, count);
        const auto masked = CapturedIconObject(captured[1], true, count);
        QCOMPARE(opaque->Caption(), std::string("Captured0"));
        QCOMPARE(masked->Caption(), std::string("Captured1"));
        QCOMPARE(masked->Owner, std::string("Windows Screen"));
        QVERIFY(opaque->Icon().Color == square);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool centre = x >= 8 && x < 24 && y >= 8 && y < 24;
                QVERIFY(!opaque->Icon().Mask.Bit(x, y));
                QCOMPARE(masked->Icon().Mask.Bit(x, y), !centre);
                QCOMPARE(masked->Icon().Color.GetPixel(x, y), centre ? RGB(0, 200, 0) : clBlack);
            }
    }

    void closesWithoutACapture_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("right button") << "right";
        QTest::newRow("another window") << "deactivate";
    }
    void closesWithoutACapture() {
        QFETCH(QString, how);
        TScreenCapture capture;
        int captures = 0;
        capture.OnCaptured = [&](TScreenCapture&, const TBitmap&) { ++captures; };
        // Declared outside the lambda so that it outlives the modal loop it helps to end.
        QWidget other;
        bool closed = false;
        WithLens(capture, [&](TCaptureForm& lens) {
            // Losing activation can close the lens only if it was active before.
            QVERIFY(QTest::qWaitForWindowActive(&lens));
            if (how == "enter")
                QTest::keyClick(&lens, Qt::Key_Return);
            else if (how == "escape")
                QTest::keyClick(&lens, Qt::Key_Escape);
            else if (how == "right")
                QTest::mouseClick(&lens, Qt::RightButton, {}, QPoint(4, 4));
            else {
                // The lens blocks the program's other windows (as a real platform hands their
                // activation back to it), so the window that comes to the front opens over it.
                other.setWindowModality(Qt::ApplicationModal);
                other.show();
                other.activateWindow();
            }
            // Checked inside the loop, since WithLens would otherwise close the lens itself and
            // hide a key or click that did nothing. The flag is set only when this wait succeeds,
            // so the test also fails if body never got this far.
            QTRY_VERIFY(!lens.isVisible());
            closed = true;
        });
        QVERIFY(closed);
        QCOMPARE(captures, 0);
        QCOMPARE(capture.Lens(), nullptr);
    }

    // However the lens closes, after a capture or none, nothing of it stays: no mouse or keyboard
    // grab, no modal window, and the window that opened it takes clicks again. The events go through
    // the windows, as the platform's do, so that a grab or a modal block would stop them.
    void leavesNoGrabOrModalWindow_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("capture, Escape") << "escape";
        QTest::newRow("capture, Enter") << "enter";
        QTest::newRow("capture, right button") << "right";
        QTest::newRow("capture, close") << "close";
        QTest::newRow("capture, another window") << "deactivate";
        QTest::newRow("Escape while dragging") << "drag";
    }
    void leavesNoGrabOrModalWindow() {
        QFETCH(QString, how);
        QWidget owner;
        owner.setGeometry(20, 20, 200, 100);
        QPushButton button(QStringLiteral("Toolbar"), &owner);
        button.setGeometry(10, 10, 80, 30);
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));

        TScreenCapture capture(&owner);
        capture.Width = capture.Height = 32;
        capture.Zoom = TZoomOptions::zm1x3;
        int captures = 0;
        capture.OnCaptured = [&](TScreenCapture&, const TBitmap&) { ++captures; };
        QWidget other;
        WithLens(capture, [&](TCaptureForm& lens) {
            QVERIFY(QTest::qWaitForWindowActive(&lens));
            QWindow* window = lens.windowHandle();
            if (how == "drag") {
                QTest::mousePress(window, Qt::LeftButton, {}, QPoint(40, 40));
                QTest::mouseMove(window, QPoint(50, 50));
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_VERIFY(!lens.isVisible());
                // The lens has vanished with the button still down, so the release goes to the
                // owner. The point (150, 80) lies outside the push button, which must not count a
                // click from it.
                QTest::mouseRelease(owner.windowHandle(), Qt::LeftButton, {}, QPoint(150, 80));
                return;
            }
            // Each of the other rows captures once before closing, so that whatever a capture
            // takes hold of is part of the check.
            QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(40, 40));
            if (how == "escape")
                QTest::keyClick(window, Qt::Key_Escape);
            else if (how == "enter")
                QTest::keyClick(window, Qt::Key_Return);
            else if (how == "right")
                QTest::mouseClick(window, Qt::RightButton, {}, QPoint(4, 4));
            else if (how == "close")
                lens.close();
            else {
                other.setWindowModality(Qt::ApplicationModal);
                other.show();
                other.activateWindow();
                QTRY_VERIFY(!lens.isVisible());
                // The second window is modal too. Left open, it would itself be the active modal
                // widget and would block the click on the owner.
                other.hide();
            }
        });
        QCOMPARE(capture.Lens(), nullptr);
        QCOMPARE(captures, how == "drag" ? 0 : 1);
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // This click arrives only if no grab or modal block is left. It is also the only one the
        // counter should have seen.
        QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {}, button.geometry().center());
        QCOMPARE(clicks, 1);
    }

    // Where the screen cannot be grabbed the lens says so in one line and hands nothing over.
    void noSnapshot() {
        // A null image stands for a screen that could not be grabbed.
        TCaptureForm::SetSnapshotSource([] { return QImage(); });
        TScreenCapture capture;
        capture.Width = capture.Height = 32;
        capture.Zoom = TZoomOptions::zm1x3;
        int captures = 0;
        capture.OnCaptured = [&](TScreenCapture&, const TBitmap&) { ++captures; };
        WithLens(capture, [&](TCaptureForm& lens) {
            QVERIFY(!lens.UnavailableText().isEmpty());
            QVERIFY(!lens.UnavailableText().contains('\n'));
            // The lens must be wide enough to show its message whole, even where the capture size
            // and zoom would make it narrower.
            QVERIFY(lens.width() >= lens.fontMetrics().horizontalAdvance(lens.UnavailableText()));
            QTest::mouseDClick(&lens, Qt::LeftButton, {}, QPoint(10, 10));
        });
        QCOMPARE(captures, 0);
    }
};

// The class is declared in a source file, so the output of moc for Q_OBJECT has to be included
// after it.
KW_GUI_TEST_MAIN(CaptureLensTest)
#include "CaptureLensTest.moc"
