/*
 * Tests a label that shortens file names, a link and a colour button by sending them Qt events and
 * reading back text, colours and painted pixels. Opening an address or a colour dialog goes
 * through replaceable static functions, and SeamScope swaps in a recording lambda for the length
 * of one test. The caption tests measure in a fixed-pitch font, so the width of the label can be
 * given as a number of characters.
 */
#include "GuiTestMain.h"
#include "controls/ColorButton.h"
#include "controls/FileLabel.h"
#include "controls/ILink.h"

#include <QEnterEvent>

using namespace kw;

// Lets a TDirection travel through the data columns, which hold their values in a QVariant.
Q_DECLARE_METATYPE(kw::TDirection)

namespace {

// In a fixed-pitch font every text is as wide as its characters, so widths are counts of characters.
QFont FixedFont() {
    QFont font("DejaVu Sans Mono");
    // The hint steers Qt to another monospace font when the named one is not installed. That match
    // isn't guaranteed, so updateCaption checks the font it really got.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // A size in pixels does not change with the resolution of the screen.
    font.setPixelSize(12);
    return font;
}

// Holds a replacement for a static hook while in scope. The setter returns the function it
// displaces, and the destructor puts that one back, even when a failing check returns early.
// Variables the lambda captures by reference must be declared before the scope, so that they
// outlive the installed function.
template <class T> class SeamScope {
public:
    SeamScope(T (*set)(T), T seam) : Set_(set), Old_(set(std::move(seam))) {}
    ~SeamScope() { Set_(std::move(Old_)); }

private:
    T (*Set_)(T);
    T Old_;
};

// Renders the widget as it is now, so a state change shows up without waiting for a paint event.
// The coordinates are image pixels, which match widget coordinates at a device pixel ratio of 1.
QColor PixelAt(QWidget& widget, int x, int y) {
    return widget.grab().toImage().pixelColor(x, y);
}

} // namespace

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void splitFileName_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<bool>("hasDrive");
        QTest::newRow("drive") << "C:/Windows/shell32.dll"
                               << "/" << QStringList{"C:", "Windows", "shell32.dll"} << true;
        // The leading separator yields an empty first part, which keeps the root in the list.
        QTest::newRow("root") << "/usr/lib/x.so"
                              << "/" << QStringList{"", "usr", "lib", "x.so"} << false;
        // An empty name gives one empty part, not an empty list.
        QTest::newRow("empty") << ""
                               << "/" << QStringList{""} << false;
        QTest::newRow("a lone colon is no drive") << ":/x"
                                                  << "/" << QStringList{":", "x"} << false;
        // The separator is matched as a whole: "::::" is two separators with an empty part between
        // them.
        QTest::newRow("long separator") << "a::b::::c"
                                        << "::" << QStringList{"a", "b", "", "c"} << false;
    }
    void splitFileName() {
        QFETCH(QString, fileName);
        QFETCH(QString, separator);
        QFETCH(QStringList, parts);
        QFETCH(bool, hasDrive);
        TFileLabel label;
        label.SetSeparator(separator);
        label.SetFileName(fileName);
        QCOMPARE(label.Parts(), parts);
        QCOMPARE(label.HasDrive(), hasDrive);
    }

    void updateCaption_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<TDirection>("direction");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("characters"); // the label's width in characters, plus half of one
        QTest::addColumn<QString>("caption");
        const QString shell = "C:/Windows/System/shell32.dll";
        const auto left = TDirection::drFromLeft;
        const auto right = TDirection::drFromRight;
        // The full name has 29 characters, so this is the narrowest label that still shows it
        // whole.
        QTest::newRow("fits") << shell << left << "/" << 29 << shell;
        // The caption is exactly 25 characters long: "C:/" 3, ".../" 4, "System/" 7 and
        // "shell32.dll" 11.
        QTest::newRow("from left keeps the folders nearest the file")
            << shell << left << "/" << 25 << "C:/.../System/shell32.dll";
        QTest::newRow("from right keeps the folders nearest the drive")
            << shell << right << "/" << 26 << "C:/Windows/.../shell32.dll";
        QTest::newRow("no middle folder fits") << shell << left << "/" << 18 << "C:/.../shell32.dll";
        // "C:/.../shell32.dll" needs 18 characters. One less drops the drive and leaves
        // ".../shell32.dll" with 15, and at 14 the ellipsis goes too.
        QTest::newRow("no room for the head") << shell << left << "/" << 17 << ".../shell32.dll";
        QTest::newRow("the file name alone, without ellipsis") << shell << left << "/" << 14 << "shell32.dll";
        // "C:/.../b/f.txt" takes 14 characters and "verylongfolder/" would make it 29, over the 20
        // allowed. Folder "a" would fit in its place but is not tried, so the folders shown are
        // always adjacent.
        QTest::newRow("a part that does not fit ends the collection")
            << "C:/a/verylongfolder/b/f.txt" << left << "/" << 20 << "C:/.../b/f.txt";
        // The caption has 22 characters, and "server\" would add 7 and pass 23.
        QTest::newRow("no drive, from left")
            << R"(\\server\share\dir\file.ico)" << left << "\\" << 23 << R"(...\share\dir\file.ico)";
        // The two leading separators give two empty parts, which are kept in front like folders.
        // That makes 21 characters, and "share\" would raise it to 27.
        QTest::newRow("no drive, from right: the empty parts and server")
            << R"(\\server\share\dir\file.ico)" << right << "\\" << 23 << R"(\\server\...\file.ico)";
        QTest::newRow("empty") << "" << left << "/" << 3 << "";
    }
    void updateCaption() {
        QFETCH(QString, fileName);
        QFETCH(TDirection, direction);
        QFETCH(QString, separator);
        QFETCH(int, characters);
        QFETCH(QString, caption);
        TFileLabel label;
        label.setFont(FixedFont());
        // In a proportional font the character counts in the rows mean nothing, so the test is
        // skipped instead of failing.
        if (!QFontInfo(label.font()).fixedPitch())
            QSKIP("no fixed-pitch font installed (fonts-dejavu-core)");
        const QFontMetrics metrics(label.font());
        // The extra half character absorbs rounding but is too narrow to let another character in.
        label.resize(metrics.horizontalAdvance(QString(characters, 'x')) + metrics.horizontalAdvance('x') / 2,
                     20);
        label.show();
        label.SetSeparator(separator);
        label.SetDirection(direction);
        label.SetFileName(fileName);
        QCOMPARE(label.text(), caption);
        // The tooltip has the full name even when the caption is shortened.
        QCOMPARE(label.toolTip(), fileName);
    }

    void sameFileNameDoesNotRefitButResizeDoes() {
        TFileLabel label;
        label.setFont(FixedFont());
        const QFontMetrics metrics(label.font());
        label.resize(metrics.horizontalAdvance(QString(25, 'x')) + metrics.horizontalAdvance('x') / 2, 20);
        label.show();
        label.SetFileName("C:/Windows/System/shell32.dll");
        const QString fitted = label.text();
        // A marker put in behind the label's back. It survives setting the same name again, which
        // shows that no new fit took place.
        label.setText("stale");
        label.SetFileName("C:/Windows/System/shell32.dll");
        QCOMPARE(label.text(), QString("stale"));
        // One pixel more is enough to trigger a fit but gives no room for a longer caption, so the
        // text returns to what it was.
        label.resize(label.width() + 1, 20);
        QCOMPARE(label.text(), fitted);
    }

    void linkHighlightsOpensAndTurnsVisited() {
        QStringList opened;
        SeamScope<TUrlOpener> scope(&TILink::SetUrlOpener, [&](const QString& url) {
            opened << url;
            return false; // an address nothing opens still turns the link visited
        });
        TILink link;
        link.setText("kestrow.org");
        link.SetURL("https://kestrow.org");
        link.show();
        QCOMPARE(link.FontColor(), QColor(0, 0, 128));
        QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);

        // The enter event is made by hand, so the result doesn't depend on where the real pointer
        // is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(&link, &enter);
        QCOMPARE(link.FontColor(), QColor(0, 0, 255));
        QVERIFY(link.Underlined());
        QCOMPARE(link.toolTip(), QString("https://kestrow.org"));

        // The address opens on the press; no release is sent.
        QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(opened, QStringList{"https://kestrow.org"});
        QVERIFY(link.Visited);
        // The visited colour replaces the highlight at once, although the pointer has not left.
        QCOMPARE(link.FontColor(), QColor(128, 0, 128));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&link, &leave);
        // Leaving takes the underline away but does not bring back the normal colour.
        QCOMPARE(link.FontColor(), QColor(128, 0, 128));
        QVERIFY(!link.Underlined());
    }

    void linkWithoutAddressIgnoresPresses() {
        int opened = 0;
        // Counts the calls and reports success, since the count is at least 1 by then.
        SeamScope<TUrlOpener> scope(&TILink::SetUrlOpener, [&](const QString&) { return ++opened > 0; });
        TILink link;
        link.setToolTip("old");
        link.show();
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&link, &enter);
        // Entering replaces the tooltip with the address even when that is empty, so "old"
        // disappears. The highlight colour still comes on.
        QCOMPARE(link.toolTip(), QString());
        QCOMPARE(link.FontColor(), QColor(0, 0, 255));
        QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(opened, 0);
        QVERIFY(!link.Visited);
    }

    void linkColourSettersAndAddressLength() {
        TILink link;
        link.SetColorNormal(QColor(1, 2, 3));
        QCOMPARE(link.FontColor(), QColor(1, 2, 3));
        link.SetColorLight(QColor(4, 5, 6));
        // The light colour is stored but not shown, because the pointer is not over the link.
        QCOMPARE(link.FontColor(), QColor(1, 2, 3));
        // An address of 300 characters is cut to the limit, not refused.
        link.SetURL(QString(300, 'a'));
        QCOMPARE(link.URL().size(), TILink::MaxUrlLength);
    }

    void colorButtonPaintsItsSwatch() {
        TColorButton button;
        button.SetColor(QColor(200, 10, 30));
        button.show();
        QCOMPARE(button.size(), QSize(44, 22));
        // Built from two corner points, both inside the rectangle: x from 4 to 38 and y from 4 to
        // 16, so 35 by 13 pixels. The checks below take both corners as black border, (21, 10) as
        // the centre and (39, 17) as just outside.
        QCOMPARE(button.SwatchRect(), QRect(QPoint(4, 4), QPoint(38, 16)));
        QCOMPARE(PixelAt(button, 4, 4), QColor(Qt::black));
        QCOMPARE(PixelAt(button, 38, 16), QColor(Qt::black));
        QCOMPARE(PixelAt(button, 21, 10), QColor(200, 10, 30));
        QVERIFY(PixelAt(button, 39, 17) != QColor(Qt::black));

        button.setEnabled(false);
        // A disabled button paints the palette's button colour in place of its own, which comes
        // back when it is enabled.
        QCOMPARE(PixelAt(button, 21, 10), button.palette().color(QPalette::Button));
        button.setEnabled(true);

        button.SetMargin(5); // ignored
        // The value out of range leaves the old margin of 1 instead of being clamped.
        QCOMPARE(button.Margin(), 1);
        button.SetMargin(0);
        // Going from margin 1 to 0 moves each edge inwards by 2, so the smaller margin gives the
        // smaller swatch.
        QCOMPARE(button.SwatchRect(), QRect(QPoint(6, 6), QPoint(36, 14)));
    }

    void colorButtonOpensTheDialogOncePerClick() {
        QStringList events;
        SeamScope<TColorChooser> scope(
            &TColorButton::SetColorChooser,
            [&](const TColorDialogRequest& request, QWidget*) -> std::optional<QColor> {
                // Records the colour the dialog starts from, which is the button's current one:
                // white at first, then the green picked before.
                events << "dialog " + request.Color.name();
                return QColor(0, 255, 0);
            });
        TColorButton button;
        button.OnClick = [&] { events << "click"; };
        button.OnColorChange = [&] { events << "change"; };
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
        // OnClick fires twice for one click, once before the dialog and once after the change, so
        // a handler must expect both calls.
        QCOMPARE(events, (QStringList{"click", "dialog #ffffff", "change", "click"}));
        QCOMPARE(button.Color(), QColor(0, 255, 0));
        QVERIFY(!button.Pressed());

        events.clear();
        QTest::keyPress(&button, Qt::Key_Space);
        QVERIFY(button.Pressed());
        QTest::keyRelease(&button, Qt::Key_Space);
        // Space opens the dialog on release. The chooser returns the green the button already has,
        // and OnColorChange fires all the same.
        QCOMPARE(events, (QStringList{"click", "dialog #00ff00", "change", "click"}));
    }

    void colorButtonOnMouseDownAndDraggingOut() {
        int dialogs = 0;
        SeamScope<TColorChooser> scope(&TColorButton::SetColorChooser,
                                       [&](const TColorDialogRequest&, QWidget*) -> std::optional<QColor> {
                                           ++dialogs;
                                           return std::nullopt; // cancelled: the colour stays
                                       });
        TColorButton button;
        button.SetColor(Qt::red);
        button.show();

        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(button.Pressed());
        // A drag: no button changes in this event, but the left one is held. At x = 60 the pointer
        // is beyond the button's width of 44.
        QMouseEvent out(QEvent::MouseMove, QPointF(60, 5), QPointF(60, 5), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&button, &out);
        QVERIFY(!button.Pressed());
        // The border corner is where an unpressed button has it.
        QCOMPARE(PixelAt(button, 4, 4), QColor(Qt::black));
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 5));
        // The release came outside the button, so the press is dropped and no dialog opens.
        QCOMPARE(dialogs, 0);

        button.ActivationEvent = TActivationEvent::aeMouseDown;
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
        // With aeMouseDown the dialog opens on the press. The release below must not open a second
        // one, so the count stays at 1.
        QCOMPARE(dialogs, 1);
        QCOMPARE(button.Color(), QColor(Qt::red));
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(dialogs, 1);
    }
};

KW_GUI_TEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
