/*
 * Puts an icon on the clipboard through TQtClipboard and reads it back through Qt, checking that
 * the plain image and the PNG data are two separate pictures.
 */
#include "gui/Clipboard.h"

#include "GuiTestMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace kw;

class ClipboardTest : public QObject {
    Q_OBJECT

private slots:
    // The bitmap stays the clipboard's image; image/png is the icon itself, alpha and all.
    void OffersTheBitmapAndTheIconWithItsAlphaAsPng() {
        TIcon icon;
        icon.Color = TBitmap(3, 1, 32);
        icon.Mask = TBitmap(3, 1, 1);
        icon.Color.SetPixel32(0, 0, 0x80FF0000u); // red, half transparent
        icon.Color.SetPixel32(1, 0, 0xFF0000FFu); // blue, opaque
        icon.Color.SetPixel32(2, 0, 0x00000000u);
        TQtClipboard clipboard;
        // The bitmap is grey and unlike the icon, so the checks can tell which of the two came
        // back under each format.
        clipboard.SetIcon(test::SolidPlane(3, 1, RGB(0x80, 0x80, 0x80)), IconRgbaImage(icon));

        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data != nullptr);
        QVERIFY(data->hasImage());
        const QImage bitmap = qvariant_cast<QImage>(data->imageData());
        QCOMPARE(bitmap.pixel(0, 0), qRgb(0x80, 0x80, 0x80));
        const QImage png = QImage::fromData(data->data("image/png"), "PNG");
        QCOMPARE(png.size(), QSize(3, 1));
        // Full red with alpha 0x80 shows that the colour was not darkened by its transparency on
        // the way through PNG.
        QCOMPARE(png.pixelColor(0, 0), QColor(255, 0, 0, 0x80));
        QCOMPARE(png.pixelColor(1, 0), QColor(0, 0, 255, 255));
        QCOMPARE(png.pixelColor(2, 0).alpha(), 0);
    }
};

KW_GUI_TEST_MAIN(ClipboardTest)
#include "ClipboardTest.moc"
