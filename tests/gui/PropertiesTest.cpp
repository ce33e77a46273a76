/*
 * Opens the properties dialog on icons from different owners and checks the texts it shows and the
 * pixels it draws. Where texts matter, a test builds a TIconObject from an image and an owner
 * string and hands it with a new TfmProp to Show, which opens the dialog, reads its labels and
 * closes it. The owner string decides the file figures: a program, a collection and a text file
 * give a size or a count, while a name that is no file gives "none". The last two tests need
 * pixels, so they set IconObject and show the dialog themselves.
 */
#include "GuiTestMain.h"
#include "controls/FileLabel.h"
#include "dialogs/fmProp.h"
#include "extraction/IconExtract.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "iconlist/IconObject.h"

#include <QLabel>
#include <QPushButton>
#include <filesystem>

using namespace kw;
namespace fs = std::filesystem;

namespace {

struct TShown {
    QString ColorFormat, IconSize, Name, Owner, OwnerTip, FileSize, TotalIcons;
    int SideAtEnd = 0;
};

// The handler goes in before ShowProperties because it runs while the dialog is up; it clicks
// Close itself, so no user is needed.
TShown Show(TfmProp& dialog, const TIconObject& icon) {
    TShown shown;
    dialog.OnShown = [&](TfmProp& d) {
        // Runs the event loop until the icon has stopped growing, so that the side read below is
        // the final one.
        QTRY_VERIFY(!d.Animating());
        // Filled by position: the order must follow the fields of TShown, since two swapped
        // strings would still compile.
        shown = {d.lblColorFormatView->text(), d.lblIconSizeView->text(), d.lblIconNameView->text(),
                 d.lblOwnerPath->text(),       d.lblOwnerPath->toolTip(), d.lblSizeView->text(),
                 d.lblTotIconsView->text(),    d.AnimationSide()};
        d.btnClose->click();
    };
    ShowProperties(dialog, icon);
    return shown;
}

QString Bytes(int64_t n) {
    return QString::number(n) + " bytes";
}

} // namespace

class PropertiesTest : public QObject {
    Q_OBJECT

private slots:
    void iconFromAProgramShowsItsFile() {
        const std::string path = test::FixturePath("extract/pe/icons32.exe");
        TExtractResult first = ExtractIconA(path, 0);
        QCOMPARE(first.Status, TExtractStatus::Icon);
        const TIconObject icon(first.Icon, "icons320", path);
        TfmProp dialog;
        const TShown shown = Show(dialog, icon);
        QCOMPARE(shown.Name, QString("icons320"));
        QCOMPARE(shown.FileSize, Bytes(static_cast<int64_t>(fs::file_size(path))));
        QCOMPARE(shown.TotalIcons, QString("6"));
        QCOMPARE(shown.IconSize, Bytes(IconImageSize(icon.Icon())));
        QCOMPARE(shown.ColorFormat, QString("24 bit per pixel"));
        // The tool tip must hold the whole path, but the label is checked only by its end, so it
        // may shorten the front.
        QCOMPARE(shown.OwnerTip, QString::fromStdString(path));
        QVERIFY(shown.Owner.endsWith("icons32.exe"));
        QCOMPARE(shown.SideAtEnd, TfmProp::IconSide);
    }

    // The colour format is the depth the icon is written with, beside the size it is written at: 32 bits
    // for the program's icons whose image has alpha (4286 bytes at 32 x 32).
    void theColourFormatIsTheDepthWritten() {
        const std::string path = test::FixturePath("extract/pe/icons32.exe");
        // Indexed by the icon's place in the program: index 1, for example, must read "4 bit per
        // pixel".
        const int depths[] = {24, 4, 32, 32, 32};
        for (int index = 0; index < 5; ++index) {
            TExtractResult extracted = ExtractIconA(path, index);
            QCOMPARE(extracted.Status, TExtractStatus::Icon);
            const TIconObject icon(extracted.Icon, "icons32" + std::to_string(index), path);
            TfmProp dialog;
            const TShown shown = Show(dialog, icon);
            QCOMPARE(shown.ColorFormat, QString("%1 bit per pixel").arg(depths[index]));
            QCOMPARE(shown.IconSize, Bytes(IconImageSize(icon.Icon())));
            // For 32 x 32 at 32 bits: 22 bytes of file header and entry, 40 of bitmap header, 4096
            // of pixels and 128 of mask make 4286.
            if (depths[index] == 32)
                QCOMPARE(shown.IconSize, QString("4286 bytes"));
        }
    }

    void iconFromACollectionShowsTheHeaderCount() {
        test::TempDir dir;
        const std::string path = dir / "mine.kw";
        {
            auto stream = BeginCollection(path, 3);
            for (uint32_t seed = 1; seed <= 3; ++seed)
                AppendCollectionRecord(*stream, test::PatternIcon(32, 32, seed));
            // The file must be complete before the dialog and file_size read it.
            stream->Close();
        }
        const TIconObject icon(test::PatternIcon(32, 32, 2), "mine1", path);
        TfmProp dialog;
        const TShown shown = Show(dialog, icon);
        QCOMPARE(shown.TotalIcons, QString("3"));
        QCOMPARE(shown.FileSize, Bytes(static_cast<int64_t>(fs::file_size(path))));
    }

    void capturedIconHasNoFile() {
        const TIconObject icon(test::SolidIcon(32, 32, RGB(200, 0, 0)), "Captured0", "Windows Screen");
        TfmProp dialog;
        const TShown shown = Show(dialog, icon);
        QCOMPARE(shown.FileSize, QString("none"));
        QCOMPARE(shown.TotalIcons, QString("none"));
        QCOMPARE(shown.Owner, QString("Windows Screen"));
    }

    // A file that exists but has no icons reads "0", unlike an owner that is no file, which reads
    // "none".
    void aFileThatHoldsNoIconsCountsZero() {
        test::TempDir dir;
        const std::string path = dir / "notes.txt";
        test::WriteFileBytes(path, {'h', 'i'});
        const TIconObject icon(test::SolidIcon(16, 16, RGB(0, 0, 0)), "x", path);
        TfmProp dialog;
        QCOMPARE(Show(dialog, icon).TotalIcons, QString("0"));
    }

    // One side below 32 and one above, so the icon has to be scaled up and down.
    void theIconIsDrawn32By32WhateverItsSize_data() {
        QTest::addColumn<int>("side");
        QTest::newRow("16") << 16;
        QTest::newRow("48") << 48;
    }
    void theIconIsDrawn32By32WhateverItsSize() {
        QFETCH(int, side);
        const TIconObject icon(test::SolidIcon(side, side, RGB(0, 200, 0)), "g", "Windows Screen");
        TfmProp dialog;
        dialog.IconObject = &icon;
        dialog.show();
        QTRY_VERIFY(!dialog.Animating());
        const QImage image = dialog.grab().toImage();
        // The icon covers pixels 10 to 41 both ways, 32 in all; 9 and 42 lie just outside and must
        // not be green.
        QCOMPARE(image.pixelColor(10, 10), QColor(0, 200, 0));
        QCOMPARE(image.pixelColor(41, 41), QColor(0, 200, 0));
        QVERIFY(image.pixelColor(42, 42) != QColor(0, 200, 0));
        QVERIFY(image.pixelColor(9, 9) != QColor(0, 200, 0));
    }

    void animationGrowsFromTheCentre() {
        const TIconObject icon(test::SolidIcon(32, 32, RGB(0, 0, 200)), "b", "Windows Screen");
        TfmProp dialog;
        dialog.IconObject = &icon;
        dialog.show();
        QTRY_VERIFY(!dialog.Animating());
        dialog.StartAnimation();
        // Read straight after the restart, before the event loop can take the next step.
        QCOMPARE(dialog.AnimationSide(), 1);
        const QImage first = dialog.grab().toImage();
        // The middle of the icon's square: 10 + 32 / 2 = 26.
        QCOMPARE(first.pixelColor(26, 26), QColor(0, 0, 200));
        QVERIFY(first.pixelColor(10, 10) != QColor(0, 0, 200)); // the last frame was erased
        QTRY_COMPARE(dialog.AnimationSide(), TfmProp::IconSide);
    }
};

KW_GUI_TEST_MAIN(PropertiesTest)
#include "PropertiesTest.moc"
