/*
 * Tests the folder browser without a real dialog. ChooserScope installs a function that plays the
 * user: it receives the dialog, may raise selection events on it, fills in the chosen path, and
 * returns true for OK or false for cancel. Browse runs that function, and the tests look at the
 * browser's state before, during and after it. The chooser is shared by all TBrowseFolder objects,
 * so nested browsers run through the same one.
 */
#include "dialogs/BrowseFolder.h"

#include "GuiTestMain.h"

using namespace kw;

namespace {

// Installs a chooser for one test and puts the old one back.
class ChooserScope {
public:
    // SetChooser hands back the chooser it replaces. The destructor reinstalls it even when a
    // failed check leaves the test early, so that the next test is not affected.
    explicit ChooserScope(TFolderChooser chooser) : Old_(TBrowseFolder::SetChooser(std::move(chooser))) {}
    ~ChooserScope() { TBrowseFolder::SetChooser(std::move(Old_)); }

private:
    TFolderChooser Old_;
};

} // namespace

class BrowseFolderTest : public QObject {
    Q_OBJECT

private slots:
    // The limit is 35 characters. The first path has 47; with its second part replaced by three
    // dots it still has 37, so the third part goes as well, leaving 24.
    void shortenPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("second part, then the third goes")
            << R"(C:\Program Files\Common Files\Shared\Stationery)"
            << R"(C:\...\Shared\Stationery)";
        QTest::newRow("short enough") << R"(C:\Program Files\Common Files)"
                                      << R"(C:\Program Files\Common Files)";
        // At 46 characters this is over the limit, but there is no part between the first and the
        // last to take out.
        QTest::newRow("long, two parts") << R"(C:\A very long folder name that goes on and on)"
                                         << R"(C:\A very long folder name that goes on and on)";
        // The result has 36 characters, still one too many: the last part is kept whole even then.
        QTest::newRow("long, three parts") << R"(C:\A very long folder name\another very long folder name)"
                                           << R"(C:\...\another very long folder name)";
        // The two leading separators make two empty parts. The first stays and the second becomes
        // the dots, then parts go until the path fits: 40 characters with "some deep folder", 23
        // without it.
        QTest::newRow("empty parts count") << R"(\\server\share\some deep folder\deeper folder\leaf)"
                                           << R"(\...\deeper folder\leaf)";
    }
    void shortenPath() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(ShortenPath(path, "\\", "...", 35), shown);
    }

    void browseReturnsTheChosenFolder() {
        TBrowseFolder browser;
        browser.Title = "Select directory for scanning...";
        browser.Folder = TSHFolders::foMyComputer;
        // The selection made here is already in the dialog when the chooser looks at it, so this
        // event comes before the choice.
        browser.OnInitialized = [](TBrowseDialog& hwnd, int32_t) {
            TBrowseFolder::SetSelection(hwnd, "/srv/icons");
        };
        QString seenTitle, seenRoot, seenSelection;
        bool showingInside = false;
        ChooserScope scope([&](TBrowseDialog& dialog, QString& chosen) {
            seenTitle = dialog.Title;
            seenRoot = dialog.Root;
            seenSelection = dialog.Selection;
            // Read from inside the chooser, as Showing is true only while Browse runs.
            showingInside = browser.Showing();
            chosen = "/srv/icons/new";
            return true;
        });
        QVERIFY(browser.Browse());
        QCOMPARE(seenTitle, QString("Select directory for scanning..."));
        QCOMPARE(seenRoot, QString("/"));
        QCOMPARE(seenSelection, QString("/srv/icons"));
        QVERIFY(showingInside);
        QVERIFY(!browser.Showing());
        QCOMPARE(browser.SelectedFolder(), QString("/srv/icons/new"));
    }

    void cancelKeepsTheLastFolder() {
        TBrowseFolder browser;
        bool pick = true;
        ChooserScope scope([&](TBrowseDialog&, QString& chosen) {
            chosen = "/first";
            // Read through the reference at each call, so one chooser serves for OK first and for
            // cancel afterwards.
            return pick;
        });
        QVERIFY(browser.Browse());
        pick = false;
        QVERIFY(!browser.Browse());
        QCOMPARE(browser.SelectedFolder(), QString("/first"));
    }

    // Calling Browse again from the browser's own event must raise an error without ending the
    // outer call. The handler catches it, and the chooser then checks that the browser still
    // counts as showing.
    void browseFromItsOwnEventRaisesAndTheDialogStaysOpen() {
        TBrowseFolder browser;
        QString error;
        browser.OnSelectionChanged = [&](TBrowseDialog&, int32_t, const QString&) {
            try {
                browser.Browse();
            } catch (const EBrowseDialogAlreadyShowing& e) {
                error = e.what();
            }
        };
        bool stillOpen = false;
        ChooserScope scope([&](TBrowseDialog& dialog, QString& chosen) {
            dialog.SelectionChanged("/a");
            stillOpen = browser.Showing();
            chosen = "/a";
            return true;
        });
        QVERIFY(browser.Browse());
        QCOMPARE(error, QString("The browse dialog is already showing."));
        QVERIFY(stillOpen);
    }

    // The inner browser runs while the outer one is in an event. The second event then shows
    // whether the outer one still has its own CallbackParam and full path setting.
    void anotherBrowserInsideAnEventKeepsTheOuterSettings() {
        TBrowseFolder outer;
        TBrowseFolder inner;
        outer.ShowFullPath = true;
        int outerEvents = 0;
        outer.OnSelectionChanged = [&](TBrowseDialog&, int32_t param, const QString&) {
            ++outerEvents;
            QCOMPARE(param, 7);
            // Only the first event opens the inner browser, so that the second one runs after it
            // has finished.
            if (outerEvents == 1)
                QVERIFY(inner.Browse());
        };
        outer.CallbackParam = 7;
        QString status;
        ChooserScope scope([&](TBrowseDialog& dialog, QString& chosen) {
            // The inner browser has no title, so its pass skips this block and raises no events of
            // its own.
            if (dialog.Title == "outer") {
                dialog.SelectionChanged("/usr/share/icons/hicolor/48x48/apps/very-long-name");
                dialog.SelectionChanged("/usr/share/icons/hicolor/48x48/apps/very-long-name");
                status = dialog.StatusText;
            }
            chosen = "/x";
            return true;
        });
        outer.Title = "outer";
        QVERIFY(outer.Browse());
        QCOMPARE(outerEvents, 2);
        // The status shows the shortened path, 30 characters long; with hicolor kept it would be
        // 38.
        QCOMPARE(status, QString("/.../48x48/apps/very-long-name"));
        QVERIFY(!inner.Showing());
    }

    // An exception from the chooser must pass through Browse to the caller and still reset
    // Showing; otherwise the next Browse would be refused as already showing.
    void anErrorInsideStillEndsTheShowing() {
        TBrowseFolder browser;
        ChooserScope scope([](TBrowseDialog&, QString&) -> bool { throw EKwError("boom"); });
        QVERIFY_THROWS_EXCEPTION(EKwError, browser.Browse());
        QVERIFY(!browser.Showing());
    }
};

KW_GUI_TEST_MAIN(BrowseFolderTest)
#include "BrowseFolderTest.moc"
