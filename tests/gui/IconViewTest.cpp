/*
 * Tests the icon grid from outside: a list is filled, the view is shown on the offscreen platform,
 * and real Qt events are sent to it. Cell positions come from the view itself, so a click reaches
 * an icon wherever the current layout, filter or sort has put it. Results are read back as list
 * indexes, captions, emitted signals or grabbed pixels. The list must be set on the view before
 * the icons are added where a test watches the additions arrive, and it must outlive the view or
 * be let go first. What one test leaves in its list and view does not reach the next, as they are
 * locals.
 */
#include "app/IconView.h"

#include "GuiTestMain.h"

#include <QAccessible>
#include <QScrollBar>
#include <QStyle>

using namespace kw;
using kw::test::PatternIcon;

namespace {

// The picture is 32 x 32 whatever cell size a test sets. The default owner lets a test name a
// source just where it matters, as the filter test does.
std::unique_ptr<TIconObject> Object(int seed, const std::string& caption,
                                    const std::string& owner = "/owner") {
    return std::make_unique<TIconObject>(PatternIcon(32, 32, static_cast<uint32_t>(seed)), caption, owner);
}

// The captions are padded to five digits so that their text order is their number order: without
// the zeros "icon10" would sort before "icon2" and list index i would no longer be the icon
// numbered i.
void Fill(TIconView& view, int count) {
    // The seed starts at 1 while the caption starts at 0, so icon00000 is drawn from seed 1.
    for (int i = 0; i < count; ++i)
        view.List()->Add(Object(i + 1, QStringLiteral("icon%1").arg(i, 5, 10, QChar('0')).toStdString()));
}

// A width that leaves room for exactly `columns` cells beside the reserved scroll bar.
int WidthFor(const TIconView& view, int columns, int cellWidth) {
    // A cell takes its width plus one pixel of grid line, and one more pixel is left over at the
    // end. Four cells of 34 give the scroll bar's extent + 4 * 35 + 1, which is 141 pixels beside
    // the bar.
    return view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view) + columns * (cellWidth + 1) +
           1;
}

// The cell of a list index as the grid shows it.
QRect CellOf(const TIconView& view, int listIndex) {
    // The list index is first a row of the source model and is then mapped to the row the filter
    // and sort give it. A row the filter hides has no place in the grid, so callers ask for shown
    // icons.
    return view.visualRect(view.Filter().mapFromSource(view.Model().index(listIndex)));
}

// Sends the event straight to the widget and returns when it has been handled, so a test can check
// the result on its next line. The button is the one that changed and the buttons are those held
// afterwards: left and left for a press, left and none for a release, none and left for a drag.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

void Click(TIconView& view, int listIndex, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Taken once before the press, so that the release lands on the same point even if the press
    // changes the view.
    const QPoint at = CellOf(view, listIndex).center();
    SendMouse(view.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(view.viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

// The list indexes of the selected icons, ascending.
QList<int> Selected(const TIconView& view) {
    // The view gives its ids in the order of the cells, bottom row first, so the indexes are
    // sorted before a test compares them. An id the list no longer holds would show up as -1 at
    // the front.
    QList<int> indexes;
    for (const uint64_t id : view.SelectedIds())
        indexes << view.List()->IndexOfId(id, -1);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// A shown view over a list of numbered icons, four columns of 32 x 32 icons unless told otherwise.
// The constructor waits for the window to be exposed, so the layout is settled before a test asks
// for cell positions.
struct Grid {
    explicit Grid(int icons, int columns = 4) {
        view.SetList(&list);
        // Nine characters take in the whole of a caption such as icon00012, so the digits count
        // wherever the list compares name prefixes. It is set before the icons are added.
        list.SetNamePrefixLength(9);
        view.resize(WidthFor(view, columns, 34), 300);
        Fill(view, icons);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    // Declared before the view and so destroyed after it: the view still has its list while it
    // goes.
    TIconList list;
    TIconView view;
};

} // namespace

// Qt Test runs the private slots one by one, and a slot whose name ends in _data supplies the rows
// for the slot of the same name.
class IconViewTest : public QObject {
    Q_OBJECT

private slots:
    // The room is the number of cells the window is made wide enough for, the last two columns are
    // the counts expected. A room of 0 stands for a window narrower than a single cell.
    void layoutCounts_data() {
        QTest::addColumn<int>("icons");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("iconWidth");
        QTest::addColumn<int>("iconHeight");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        // An empty list still has one column and one row, so code that divides by the counts never
        // meets a zero.
        QTest::newRow("empty list: one cell") << 0 << 4 << 32 << 32 << 1 << 1;
        QTest::newRow("10 icons, room for 4") << 10 << 4 << 32 << 32 << 4 << 3;
        // The columns stop at the number of icons: three icons with room for eight give 3 x 1, not
        // 8 x 1.
        QTest::newRow("3 icons, room for 8") << 3 << 8 << 32 << 32 << 3 << 1;
        QTest::newRow("narrower than one cell") << 5 << 0 << 32 << 32 << 1 << 5;
        QTest::newRow("48 x 32 cells") << 10 << 4 << 48 << 32 << 4 << 3;
        // The border case of rounding up: 8 icons in 4 columns are 2 rows, while the 10 icons
        // above need 3 with the last one half full.
        QTest::newRow("exactly full rows") << 8 << 4 << 32 << 32 << 4 << 2;
    }
    void layoutCounts() {
        QFETCH(int, icons);
        QFETCH(int, room);
        QFETCH(int, iconWidth);
        QFETCH(int, iconHeight);
        QFETCH(int, cols);
        QFETCH(int, rows);
        TIconList list;
        TIconView view;
        view.SetList(&list);
        // The size is set while the list is empty, and the view is then laid out by hand. The
        // icons added later are still 32 x 32 pictures, which does not matter here as the test
        // looks at geometry alone.
        list.SetIconSizeWithoutResize(iconWidth, iconHeight);
        view.Layout();
        // Ten pixels are less than one cell of 34, yet the view must keep one column. Otherwise
        // the width is made for cells of the icon's width + 2, for 48 pixels a pitch of 51.
        view.resize(room == 0 ? 10 : WidthFor(view, room, iconWidth + 2), 300);
        Fill(view, icons);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.ColCount(), cols);
        QCOMPARE(view.RowCount(), rows);
        // The cell has a border of one pixel on either side of the icon: 32 becomes 34, and with
        // the grid line the pitch is 35. Icon 5 in four columns therefore starts at (35, 35).
        QCOMPARE(view.DefaultColWidth(), iconWidth + 2);
        QCOMPARE(view.DefaultRowHeight(), iconHeight + 2);
        // The cells stand where the grid's arithmetic puts them: row by row, the pitch apart.
        for (int i = 0; i < icons && room > 0; ++i)
            QCOMPARE(CellOf(view, i).topLeft(),
                     QPoint((i % cols) * (iconWidth + 3), (i / cols) * (iconHeight + 3)));
    }

    // Checks single pixels of a painted grid: opaque, masked and half transparent icon pixels, the
    // grid lines, the selected cell's border and the ground behind it all. Cells are 50 x 34 here,
    // the icon being 48 x 32.
    void drawsThroughMaskAndAlpha() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        list.SetIconSizeWithoutResize(48, 32);
        view.Layout();
        view.resize(WidthFor(view, 4, 50), 200);
        // A known middle grey, so that the blended pixel below can be worked out by hand.
        view.SetColor(RGB(0x80, 0x80, 0x80));
        TIcon icon = PatternIcon(48, 32, 7);
        // Three neighbours in the top row are prepared: full red at x = 0, a set mask bit at x = 1
        // whose colour stays the pattern's, and red at alpha 128 at x = 2.
        icon.Color.SetPixel32(0, 0, PixelFromColor(RGB(255, 0, 0), 255));
        icon.Mask.SetBit(1, 0, true);
        icon.Color.SetPixel32(2, 0, PixelFromColor(RGB(255, 0, 0), 128));
        // "a0" sorts before the "icon" captions, so this icon is at index 0 and the nine that
        // follow take indexes 1 to 9.
        list.Add(std::make_unique<TIconObject>(std::move(icon), "a0", "/owner"));
        Fill(view, 9);
        // Index 9 is the last icon, in column 1 of row 2, away from the pixels read in the first
        // cell.
        view.SelectIcon(9);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.viewport()->grab().toImage();
        QCOMPARE(image.pixelColor(1, 1), QColor(255, 0, 0)); // one pixel in from the corner
        // The colour plane has alpha, so alpha wins over the mask: the masked pixel is opaque.
        QCOMPARE(image.pixelColor(2, 1), QColor::fromRgb(PatternIcon(48, 32, 7).Color.Pixel32(1, 0)));
        // Red is 255 * 128 / 255 + 128 * 127 / 255, about 191, and green is the grey's share
        // alone, about 64. The tolerance of 2 allows for different rounding in the blend.
        const QColor blended = image.pixelColor(3, 1); // half alpha over grey
        QVERIFY(qAbs(blended.red() - 191) <= 2 && qAbs(blended.green() - 64) <= 2);
        // The first cell covers x from 0 to 49 and y from 0 to 33, so its lines are at x = 50 and
        // y = 34.
        QCOMPARE(image.pixelColor(50, 5), QColor(192, 192, 192)); // grid line right of the cell
        QCOMPARE(image.pixelColor(5, 34), QColor(192, 192, 192)); // and below it
        // The cell starts at (51, 70). Its corner belongs to the one-pixel border, which no icon
        // pixel covers, so it shows the highlight if the icon is selected and the plain ground if
        // not, as with icon 8 beside it.
        const QRect selected = CellOf(view, 9);
        QCOMPARE(image.pixelColor(selected.topLeft()), view.palette().color(QPalette::Highlight));
        QCOMPARE(image.pixelColor(CellOf(view, 8).topLeft()), QColor(0x80, 0x80, 0x80));
        // Past the last cell the control shows its colour.
        QCOMPARE(image.pixelColor(CellOf(view, 9).topRight() + QPoint(20, 5)), QColor(0x80, 0x80, 0x80));
    }

    // While the list is in an update the view must not draw its icons. The three points would
    // otherwise hit icon pixels: the first and the middle of icon 0, and the first column of icon
    // 1, whose cell starts at x = 35.
    void updatingListDrawsBackgroundsOnly() {
        Grid grid(4);
        grid.list.BeginUpdate();
        grid.view.viewport()->update();
        const QImage image = grid.view.viewport()->grab().toImage();
        for (const QPoint p : {QPoint(1, 1), QPoint(17, 17), QPoint(36, 10)})
            QCOMPARE(image.pixelColor(p), QColor(0x80, 0x80, 0x80));
        // Closes the update before the grid is destroyed, as the calls come in pairs.
        grid.list.EndUpdate();
    }

    // The gestures of a file manager, on ten icons in four columns (rows 0-3, 4-7, 8-9).
    void selectionGestures_data() {
        // A row is a string of gestures with blanks between them. c, C, s and S click the icon
        // whose index follows: plain, with Ctrl, with Shift and with both. k presses the keys that
        // follow it: > and v are Right and Down with Shift, R is Right alone. a is Ctrl+A, e is
        // Escape, and b1:6 drags a band from icon 1 to icon 6.
        QTest::addColumn<QString>("gestures");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("click selects one") << "c5" << QList<int>{5};
        QTest::newRow("another click replaces it") << "c5 c2" << QList<int>{2};
        QTest::newRow("ctrl+click adds") << "c1 C6 C9" << QList<int>{1, 6, 9};
        QTest::newRow("ctrl+click toggles off") << "c1 C6 C1" << QList<int>{6};
        QTest::newRow("shift+click: the range in reading order") << "c2 s5" << QList<int>{2, 3, 4, 5};
        QTest::newRow("shift+click backwards") << "c6 s1" << QList<int>{1, 2, 3, 4, 5, 6};
        // The anchor stays at the plain click: the second range is again counted from 2, so 4 to 7
        // leave the selection.
        QTest::newRow("shift+click again from the same anchor") << "c2 s7 s3" << QList<int>{2, 3};
        // The Ctrl+click moves the anchor to 8, so the range added is 8 to 9 and not 0 to 9.
        QTest::newRow("ctrl+shift+click adds a range") << "c0 C8 S9" << QList<int>{0, 8, 9};
        QTest::newRow("ctrl+shift+click keeps what was there") << "c1 S3" << QList<int>{1, 2, 3};
        // Icon 3 ends the first row, so the step to the right goes on at icon 4 in the row below.
        QTest::newRow("shift+arrows extend in reading order") << "c3 k>> " << QList<int>{3, 4, 5};
        QTest::newRow("shift+down takes the row between") << "c1 kv" << QList<int>{1, 2, 3, 4, 5};
        // Shift+Down has moved the current icon to 5, and the arrow without Shift goes on from
        // there, not from the anchor at 1.
        QTest::newRow("an arrow alone moves the one selected") << "c1 kv kR" << QList<int>{6};
        QTest::newRow("ctrl+a selects all") << "c1 a" << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("escape selects none") << "c1 C2 e" << QList<int>{};
        // Icon 1 is in column 1 of row 0 and icon 6 in column 2 of row 1. The band is a rectangle,
        // so it takes those two columns in both rows and leaves 3 and 4, which a range in reading
        // order would include.
        QTest::newRow("a rubber band selects what it touches") << "b1:6" << QList<int>{1, 2, 5, 6};
    }
    void selectionGestures() {
        QFETCH(QString, gestures);
        QFETCH(QList<int>, selected);
        Grid grid(10);
        TIconView& view = grid.view;
        // Empty parts are skipped, so a blank at the end of a row does no harm.
        for (const QString& gesture : gestures.split(' ', Qt::SkipEmptyParts)) {
            const QChar kind = gesture[0];
            if (kind == 'c' || kind == 'C' || kind == 's' || kind == 'S') {
                Qt::KeyboardModifiers modifiers;
                if (kind == 'C' || kind == 'S')
                    modifiers |= Qt::ControlModifier;
                if (kind == 's' || kind == 'S')
                    modifiers |= Qt::ShiftModifier;
                Click(view, gesture.mid(1).toInt(), modifiers);
            } else if (kind == 'k') {
                for (const QChar key : gesture.mid(1)) {
                    if (key == '>')
                        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
                    else if (key == 'v')
                        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
                    else if (key == 'R')
                        QTest::keyClick(&view, Qt::Key_Right);
                }
            } else if (kind == 'a') {
                QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
            } else if (kind == 'e') {
                QTest::keyClick(&view, Qt::Key_Escape);
            } else if (kind == 'b') {
                // Both ends are worked out before the press, as the drag itself must not move its
                // target.
                const QStringList ends = gesture.mid(1).split(':');
                const QPoint from = CellOf(view, ends[0].toInt()).center();
                const QPoint to = CellOf(view, ends[1].toInt()).center();
                // A press on an icon not selected, then a drag: the band spans the two.
                SendMouse(view.viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
                // The halfway point makes the drag more than one jump: the band has to grow again
                // when the last move comes. A move changes no button, so the left one appears just
                // among those held.
                SendMouse(view.viewport(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
                SendMouse(view.viewport(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
                SendMouse(view.viewport(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            }
        }
        QCOMPARE(Selected(view), selected);
        // The count is kept against the ids, so the two ways of asking cannot drift apart.
        QCOMPARE(view.SelectedIconCount(), static_cast<int>(selected.size()));
    }

    // What the operations get: the selected icons by the cells they occupy, rows from the bottom up,
    // each from left to right, whatever set was selected.
    void selectedIdsComeInTheOrderOfTheirCells() {
        // The clicks are mixed on purpose. In four columns 8 and 9 are in row 2, 4 and 6 in row 1,
        // 1 and 3 in row 0, which gives 8, 9, 4, 6, 1, 3.
        Grid grid(10);
        for (const int index : {1, 9, 4, 6, 8, 3})
            Click(grid.view, index, Qt::ControlModifier);
        std::vector<int> order;
        for (const uint64_t id : grid.view.SelectedIds())
            order.push_back(grid.list.IndexOfId(id, -1));
        QCOMPARE(order, (std::vector<int>{8, 9, 4, 6, 1, 3}));
    }

    // The selection belongs to icons and not to cells or indexes. One change after another shifts
    // the indexes or the layout, and the captions of the selected icons are compared after every
    // step.
    void selectionStaysOnItsIcons() {
        Grid grid(40, 10);
        TIconView& view = grid.view;
        for (const int index : {3, 4, 22})
            Click(view, index, Qt::ControlModifier);
        const QList<int> before = Selected(view);
        QStringList captions;
        for (const int i : before)
            captions << QString::fromStdString(grid.list.Items(i)->Caption());
        auto selectedCaptions = [&] {
            QStringList now;
            for (const int i : Selected(view))
                now << QString::fromStdString(grid.list.Items(i)->Caption());
            return now;
        };
        // From ten columns to seven, icon 22 moves from row 2, column 2 to row 3, column 1.
        view.resize(WidthFor(view, 7, 34), 300); // narrower
        QCOMPARE(selectedCaptions(), captions);
        // Indexes 3, 4 and 22 become 2, 3 and 21. The next addition sorts to the front and shifts
        // them back.
        grid.list.Delete(0); // an icon before them
        QCOMPARE(selectedCaptions(), captions);
        grid.list.Add(Object(99, "aaa")); // one in front
        QCOMPARE(selectedCaptions(), captions);
        grid.list.BeginUpdate(); // an operation's batches, then its reset
        grid.list.Add(Object(98, "aab"));
        grid.list.EndUpdate();
        QCOMPARE(selectedCaptions(), captions);
        grid.list.ChangeSize(24, 24); // no main thread: only the size
        view.Layout();
        QCOMPARE(selectedCaptions(), captions);
        // The first id is that of the lowest selected row, so icon00022 is the one deleted and the
        // two others must stay selected.
        grid.list.Delete(grid.list.IndexOfId(view.SelectedIds().front(), -1)); // one of them goes
        QCOMPARE(selectedCaptions().size(), 2);
    }

    // A right press on a selected icon keeps the whole selection for the context menu, and one on
    // any other icon replaces it with that icon.
    void rightClickOutsideTheSelectionSelectsTheIcon() {
        Grid grid(10);
        Click(grid.view, 0);
        Click(grid.view, 5, Qt::ControlModifier);
        SendMouse(grid.view.viewport(), QEvent::MouseButtonPress, CellOf(grid.view, 5).center(),
                  Qt::RightButton, Qt::RightButton);
        SendMouse(grid.view.viewport(), QEvent::MouseButtonRelease, CellOf(grid.view, 5).center(),
                  Qt::RightButton, Qt::NoButton);
        QCOMPARE(Selected(grid.view), (QList<int>{0, 5})); // inside, the selection stays
        // No release follows: the selection has to change with the press itself.
        SendMouse(grid.view.viewport(), QEvent::MouseButtonPress, CellOf(grid.view, 9).center(),
                  Qt::RightButton, Qt::RightButton);
        QCOMPARE(Selected(grid.view), QList<int>{9});
    }

    // The caption is told when the mouse enters an icon, and an empty one when it leaves the
    // icons. The second point is below and right of the last cell, where no icon stands.
    void hoverCaptions() {
        Grid grid(10);
        QStringList told;
        QObject::connect(&grid.view, &TIconView::hoverCaption,
                         [&](const QString& caption) { told << caption; });
        SendMouse(grid.view.viewport(), QEvent::MouseMove, CellOf(grid.view, 5).center(), Qt::NoButton,
                  Qt::NoButton);
        SendMouse(grid.view.viewport(), QEvent::MouseMove,
                  CellOf(grid.view, 9).bottomRight() + QPoint(10, 10), Qt::NoButton, Qt::NoButton);
        // Sent to the view and not to its viewport. It tells an empty caption once more, although
        // the last one was empty already, hence three entries.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&grid.view, &leave);
        QCOMPARE(told, (QStringList{"icon00005", "", ""}));
    }

    // A screen reader sees a list with one item per icon, named by its caption, and which are selected.
    void aScreenReaderSeesTheIcons() {
        Grid grid(10);
        Click(grid.view, 2);
        Click(grid.view, 7, Qt::ControlModifier);
        // The interface belongs to Qt's accessibility cache, so the test does not delete it.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&grid.view);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        // Ten icons in four columns take up three rows, and the two empty places at the end do not
        // count as children.
        QCOMPARE(list->childCount(), 10);
        QStringList names;
        QList<int> selected;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            QVERIFY(item);
            names << item->text(QAccessible::Name);
            if (item->state().selected)
                selected << i;
        }
        QCOMPARE(names.first(), QString("icon00000"));
        QCOMPARE(names.last(), QString("icon00009"));
        QCOMPARE(selected, (QList<int>{2, 7}));
    }

    // Filtering and sorting are views: the list keeps its order, and the selection its icons.
    void filterAndSortKeepTheSelection() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        list.SetNamePrefixLength(9);
        view.resize(WidthFor(view, 4, 34), 300);
        // The additions are not in caption order: delta comes last but takes index 2, which leaves
        // alpha at 0, beta at 1 and gamma at 3.
        list.Add(Object(1, "alpha", "/b/zeta.dll"));
        list.Add(Object(2, "beta", "/a/tools.exe"));
        list.Add(Object(3, "gamma", "/wine/gamma.exe"));
        list.Add(Object(4, "delta", "/a/tools.exe"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Click(view, list.IndexOfId(list.IdAt(1), -1)); // beta
        Click(view, 3, Qt::ControlModifier);           // gamma
        const TIconIds chosen = view.SelectedIds();
        // Reads the proxy's rows from the top, so it gives what is visible in the order it is
        // shown, while the list's own order is asked of the list.
        auto shown = [&] {
            QStringList captions;
            for (int row = 0; row < view.Filter().rowCount(); ++row)
                captions << view.Filter().index(row, 0).data().toString();
            return captions;
        };
        QCOMPARE(shown(), (QStringList{"alpha", "beta", "delta", "gamma"}));
        TIconViewOptions options;
        // Sorting goes by the whole path: /a before /b before /wine. By file name alone gamma.exe
        // would come first. The two icons from /a/tools.exe keep their caption order.
        options.Sort = TIconSort::isSource;
        view.SetOptions(options);
        QCOMPARE(shown(), (QStringList{"beta", "delta", "alpha", "gamma"}));
        // List indexes, not rows: beta and gamma are now shown in rows 0 and 3 and are still 1 and
        // 3 here.
        QCOMPARE(Selected(view), (QList<int>{1, 3}));
        // The find text matches the source's file name, not the folders above it: "wine" is no match.
        options.OnlyMatching = true;
        view.SetOptions(options);
        view.SetMatchText("tools");
        QCOMPARE(shown(), (QStringList{"beta", "delta"}));
        // The hidden gamma is not acted on.
        QCOMPARE(view.SelectedIds(), TIconIds{list.IdAt(1)});
        view.SetMatchText("wine");
        QCOMPARE(shown(), QStringList{});
        // An empty text matches every icon although the switch for matching is still on.
        view.SetMatchText("");
        QCOMPARE(shown().size(), 4);
        // What the filter hid left the selection, which the commands act on.
        QCOMPARE(Selected(view), QList<int>{});
        // The depth filter: these icons are written at 24 bits.
        options.Depths = 1u << 4; // 32 only
        view.SetOptions(options);
        QCOMPARE(shown(), QStringList{});
        // Hiding all the icons has taken none out of the list.
        QCOMPARE(list.Count(), 4);
        QCOMPARE(QString::fromStdString(list.Items(0)->Caption()), QString("alpha"));
        (void)chosen;
    }

    // Follows a view through several lists: the change signal must come from the list shown now
    // and from no other, and a view without a list must still lay out and paint.
    void showsTheListItIsGivenUntilItLetsGo() {
        TIconList list;
        int changes = 0;
        {
            // Declared before the view, so that it is still there when the view is destroyed. The
            // first list lives in the outer scope and outlasts both.
            TIconList other;
            TIconView view;
            view.SetList(&list);
            view.resize(WidthFor(view, 8, 34), 300);
            // Connected after the first list was set, so that setting is not counted, and the
            // three additions give exactly three signals.
            QObject::connect(&view, &TIconView::listChanged, [&] { ++changes; });
            Fill(view, 3);
            QCOMPARE(view.ColCount(), 3);
            QCOMPARE(changes, 3);
            view.SetList(&other); // shown in its place: the first list reaches the view no more
            QCOMPARE(view.ColCount(), 1);
            list.Add(Object(9, "late"));
            QCOMPARE(changes, 4); // the change of list, once
            view.SetList(&list);
            // Three icons and the one added while the view showed the other list: the view reads
            // the list afresh when it gets it back.
            QCOMPARE(view.ColCount(), 4);
            view.SetList(nullptr);
            QCOMPARE(view.ColCount(), 1);
            view.viewport()->grab(); // draws no list
            // Gives the view a list again, so that its destruction has something to let go of.
            view.SetList(&list);
        }
        // The view that went let go of the list, which goes on alone.
        const int before = changes;
        // An addition after the view is gone would call into a destroyed object if the list still
        // knew it.
        QVERIFY(list.Add(Object(10, "alone")));
        QCOMPARE(changes, before);
    }
};

// Supplies main, so the file is a program of its own. The moc include after it is needed because a
// class with Q_OBJECT is defined in a source file.
KW_GUI_TEST_MAIN(IconViewTest)
#include "IconViewTest.moc"
