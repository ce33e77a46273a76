// The main window's placement on a screen of 1600 by 1000 device pixels at a scale factor of 2, that is
// 800 by 500 logical pixels. The program sets up its own screen before the application starts.
#include "MainFormHarness.h"
#include "platform/Profile.h"

#include <QScreen>
#include <fstream>

using namespace kw;
using kw::test::BoxScope;
using kw::test::FreshStart;

namespace {

// Prepares the settings as if an earlier run had left them, so it has to be called before the main
// form is created.
void StoreMainPlacement(const QRect& bounds) {
    TProfile file;
    file.WriteInteger(MainFormSection, "Left", bounds.left());
    file.WriteInteger(MainFormSection, "Top", bounds.top());
    file.WriteInteger(MainFormSection, "Width", bounds.width());
    file.WriteInteger(MainFormSection, "Height", bounds.height());
    file.SaveToFile(SettingsFilePath().string());
}

// The placement stored for a scale: "Left" at 100 per cent, "Left@200" at 200.
QRect StoredMainPlacement(const std::string& suffix = "@200") {
    TProfile file;
    file.LoadFromFile(SettingsFilePath().string());
    return {file.ReadInteger(MainFormSection, "Left" + suffix, -1),
            file.ReadInteger(MainFormSection, "Top" + suffix, -1),
            file.ReadInteger(MainFormSection, "Width" + suffix, -1),
            file.ReadInteger(MainFormSection, "Height" + suffix, -1)};
}

} // namespace

class ScaledScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Confirms the setup made in main before anything relies on it: 1600 / 2 = 800 and 1000 /
        // 2 = 500.
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        QCOMPARE(screen->availableGeometry(), QRect(0, 0, 800, 500));
    }

    void placementIsStoredAndFittedInLogicalPixels_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("fits");
        QTest::newRow("fits") << QRect(40, 30, 600, 400) << true;
        QTest::newRow("larger than the screen") << QRect(40, 50, 1200, 800) << false;
        QTest::newRow("past its edge") << QRect(700, 450, 300, 200) << false;
        // Written where the window's inside touched the corner: its title bar would be above the screen.
        QTest::newRow("inside at the corner") << QRect(0, 0, 400, 300) << false;
    }
    void placementIsStoredAndFittedInLogicalPixels() {
        QFETCH(QRect, stored);
        QFETCH(bool, fits);
        FreshStart();
        StoreMainPlacement(stored);
        BoxScope box(IDOK);
        QRect shown;
        {
            TMainForm form;
            form.show();
            shown = form.geometry();
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            const QMargins frame = form.windowHandle()->frameMargins();
            QVERIFY(area.contains(form.frameGeometry()));
            QCOMPARE(shown.size(), stored.size().boundedTo((area - frame).size()));
            if (fits)
                QCOMPARE(shown, stored);
            form.close();
        }
        // Kept for this scale; the placement at scale 1 (the plain keys it started from) stays.
        QCOMPARE(StoredMainPlacement(), shown);
        QCOMPARE(StoredMainPlacement(""), stored);
    }

    // A placement per scale: what a run at scale 2 stores is what the next run at scale 2 restores, ten
    // times over, never past the screen and without moving.
    void aPlacementRoundTripsAtItsScale() {
        FreshStart();
        StoreMainPlacement(QRect(100, 100, 1000, 700)); // scale 1's, too large here
        BoxScope box(IDOK);
        QRect last;
        for (int run = 0; run < 10; ++run) {
            TMainForm form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            QVERIFY(area.contains(form.frameGeometry()));
            if (run > 0)
                QCOMPARE(form.geometry(), last);
            last = form.geometry();
            form.close();
        }
        QCOMPARE(StoredMainPlacement(), last);
        QCOMPARE(StoredMainPlacement(""), QRect(100, 100, 1000, 700));
    }
};

int main(int argc, char* argv[]) {
    kw::test::TempHome home;
    const std::string screens = (home.Path() / "screens.json").string();
    std::ofstream(screens) << R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600, "height": 1000,
                                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    // Both variables must be set before QApplication is constructed, which reads them then. The
    // file gives a ratio of 1, so the factor of 2 comes from QT_SCALE_FACTOR alone.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens.c_str());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    kw::QtMainThread mainThread;
    // The slot keeps a pointer to a local, which stays valid because the tests run before main
    // returns.
    kw::test::GuiMainThreadSlot() = &mainThread;
    ScaledScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScaledScreenTest.moc"
