#include "app/IconView.h"

#include "GuiTestMain.h"

#include <QScrollBar>
#include <QStyle>

using namespace kw;
using kw::test::PatternIcon;

namespace {

std::unique_ptr<TIconObject> Object(int seed, const std::string& caption) {
    return std::make_unique<TIconObject>(PatternIcon(32, 32, static_cast<uint32_t>(seed)), caption, "/owner");
}

void Fill(TIconView& view, int count) {
    for (int i = 0; i < count; ++i)
        view.List()->Add(Object(i + 1, QStringLiteral("icon%1").arg(i, 5, 10, QChar('0')).toStdString()));
}

// A width that leaves room for exactly `columns` cells beside the reserved scroll bar.
int WidthFor(const TIconView& view, int columns, int cellWidth) {
    return view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view) + columns * (cellWidth + 1) +
           1;
}

QPoint CellCentre(const TIconView& view, int col, int row) {
    return view.CellRect(col, row).center();
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

void Click(TIconView& view, int col, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPoint at = CellCentre(view, col, row);
    SendMouse(view.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(view.viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

} // namespace

class IconViewTest : public QObject {
    Q_OBJECT

    // The changes of layout selectionFollowsItsIcons makes.
    static constexpr int Widen = 0;
    static constexpr int Narrow = 1;
    static constexpr int Smaller = 2;
    static constexpr int DeleteFirst = 3;
    static constexpr int DeleteSelected = 4;

private slots:
    void layoutCounts_data() {
        QTest::addColumn<int>("icons");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("iconWidth");
        QTest::addColumn<int>("iconHeight");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty list: one cell") << 0 << 4 << 32 << 32 << 1 << 1;
        QTest::newRow("10 icons, room for 4") << 10 << 4 << 32 << 32 << 4 << 3;
        QTest::newRow("3 icons, room for 8") << 3 << 8 << 32 << 32 << 3 << 1;
        QTest::newRow("narrower than one cell") << 5 << 0 << 32 << 32 << 1 << 5;
        QTest::newRow("48 x 32 cells") << 10 << 4 << 48 << 32 << 4 << 3;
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
        list.SetIconSizeWithoutResize(iconWidth, iconHeight);
        view.resize(room == 0 ? 10 : WidthFor(view, room, iconWidth + 2), 300);
        Fill(view, icons);
        QCOMPARE(view.ColCount(), cols);
        QCOMPARE(view.RowCount(), rows);
        QCOMPARE(view.DefaultColWidth(), iconWidth + 2);
        QCOMPARE(view.DefaultRowHeight(), iconHeight + 2);
    }

    void iconSizeWaitsForLayout() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        list.SetIconSizeWithoutResize(48, 32);
        QCOMPARE(view.IconWidth(), 48);
        QCOMPARE(view.DefaultColWidth(), 34);
        view.Layout();
        QCOMPARE(view.DefaultColWidth(), 50);
    }

    void drawsThroughMaskAndAlpha() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        list.SetIconSizeWithoutResize(48, 32);
        view.resize(WidthFor(view, 4, 50), 200);
        view.SetColor(RGB(0x80, 0x80, 0x80));
        TIcon icon = PatternIcon(48, 32, 7);
        icon.Color.SetPixel32(0, 0, PixelFromColor(RGB(255, 0, 0), 255));
        icon.Mask.SetBit(1, 0, true);
        icon.Color.SetPixel32(2, 0, PixelFromColor(RGB(255, 0, 0), 128));
        list.Add(std::make_unique<TIconObject>(std::move(icon), "a0", "/owner"));
        Fill(view, 9);
        view.SetSelection({3, 2, 3, 2}); // an empty cell
        view.show();
        const QImage image = view.viewport()->grab().toImage();
        QCOMPARE(image.pixelColor(1, 1), QColor(255, 0, 0)); // one pixel in from the corner
        // The colour plane has alpha, so alpha wins over the mask: the masked pixel is opaque.
        QCOMPARE(image.pixelColor(2, 1), QColor::fromRgb(PatternIcon(48, 32, 7).Color.Pixel32(1, 0)));
        const QColor blended = image.pixelColor(3, 1); // half alpha over grey
        QVERIFY(qAbs(blended.red() - 191) <= 2 && qAbs(blended.green() - 64) <= 2);
        QCOMPARE(image.pixelColor(50, 5), QColor(192, 192, 192)); // grid line right of the cell
        QCOMPARE(image.pixelColor(5, 34), QColor(192, 192, 192)); // and below it
        const QRect empty = view.CellRect(3, 2);
        QCOMPARE(image.pixelColor(empty.center()), view.palette().color(QPalette::Highlight));
        const QRect unselected = view.CellRect(2, 2);
        QCOMPARE(image.pixelColor(unselected.center()), QColor(0x80, 0x80, 0x80));
    }

    void updatingListDrawsBackgroundsOnly() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        view.resize(WidthFor(view, 4, 34), 200);
        Fill(view, 4);
        view.SetSelection({3, 0, 3, 0});
        list.BeginUpdate();
        view.show();
        const QImage image = view.viewport()->grab().toImage();
        for (const QPoint p : {QPoint(1, 1), QPoint(17, 17), QPoint(36, 10)})
            QCOMPARE(image.pixelColor(p), QColor(0x80, 0x80, 0x80));
        QCOMPARE(view.CachedPixmapCount(), 0);
        list.EndUpdate();
    }

    void dragSelectsRectangle() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        view.resize(WidthFor(view, 4, 34), 300);
        Fill(view, 10);
        view.show();
        SendMouse(view.viewport(), QEvent::MouseButtonPress, CellCentre(view, 0, 0), Qt::LeftButton,
                  Qt::LeftButton);
        SendMouse(view.viewport(), QEvent::MouseMove, CellCentre(view, 1, 1), Qt::NoButton, Qt::LeftButton);
        SendMouse(view.viewport(), QEvent::MouseMove, CellCentre(view, 2, 1), Qt::NoButton, Qt::LeftButton);
        SendMouse(view.viewport(), QEvent::MouseButtonRelease, CellCentre(view, 2, 1), Qt::LeftButton,
                  Qt::NoButton);
        QCOMPARE(view.Selection(), (TGridRect{0, 0, 2, 1}));
        QCOMPARE(view.SelectedIconCount(), 6);
        // A move without the button down selects nothing more.
        SendMouse(view.viewport(), QEvent::MouseMove, CellCentre(view, 3, 2), Qt::NoButton, Qt::NoButton);
        QCOMPARE(view.Selection(), (TGridRect{0, 0, 2, 1}));
    }

    void shiftClickAndShiftArrows() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        view.resize(WidthFor(view, 4, 34), 300);
        Fill(view, 10);
        view.show();
        Click(view, 1, 1);
        Click(view, 3, 2, Qt::ShiftModifier);
        QCOMPARE(view.Selection(), (TGridRect{1, 1, 3, 2}));
        QCOMPARE(view.SelectedIconCount(), 4); // cells 5, 6, 7 and 9; 10 and 11 are empty

        Click(view, 0, 0);
        QCOMPARE(view.Selection(), (TGridRect{0, 0, 0, 0}));
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view.Selection(), (TGridRect{0, 0, 2, 1}));
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.Selection(), (TGridRect{3, 1, 3, 1}));
        QTest::keyClick(&view, Qt::Key_Right); // the edge holds
        QCOMPARE(view.Selection(), (TGridRect{3, 1, 3, 1}));
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view.Selection(), (TGridRect{3, 2, 3, 2}));
        QCOMPARE(view.SelectedIconCount(), 0);
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.Selection(), (TGridRect{0, 0, 3, 2}));
        QCOMPARE(view.SelectedIconCount(), 10);
    }

    void selectionFollowsItsIcons_data() {
        // Forty 48-pixel icons in ten columns; the selected cells, a change of the layout, and the
        // cells selected afterwards (an empty rectangle: none).
        QTest::addColumn<QRect>("selected");
        QTest::addColumn<int>("change");
        QTest::addColumn<QRect>("expected");
        const QRect none;
        QTest::newRow("one icon, window widened")
            << QRect(QPoint(3, 3), QPoint(3, 3)) << Widen << QRect(QPoint(13, 1), QPoint(13, 1));
        QTest::newRow("a row of three, window narrowed")
            << QRect(QPoint(2, 2), QPoint(4, 2)) << Narrow << QRect(QPoint(1, 3), QPoint(3, 3));
        QTest::newRow("a block split by the wider rows")
            << QRect(QPoint(0, 0), QPoint(1, 1)) << Widen << none;
        QTest::newRow("one icon, smaller icons")
            << QRect(QPoint(2, 2), QPoint(2, 2)) << Smaller << QRect(QPoint(8, 1), QPoint(8, 1));
        QTest::newRow("an icon before it deleted")
            << QRect(QPoint(2, 2), QPoint(2, 2)) << DeleteFirst << QRect(QPoint(1, 2), QPoint(1, 2));
        QTest::newRow("a row wrapped by a deletion before it")
            << QRect(QPoint(0, 2), QPoint(2, 2)) << DeleteFirst << none;
        QTest::newRow("the selected icon deleted")
            << QRect(QPoint(2, 2), QPoint(2, 2)) << DeleteSelected << none;
    }
    void selectionFollowsItsIcons() {
        QFETCH(QRect, selected);
        QFETCH(int, change);
        QFETCH(QRect, expected);
        TIconList list;
        TIconView view;
        view.SetList(&list);
        list.SetIconSizeWithoutResize(48, 48);
        view.resize(WidthFor(view, 10, 50), 300);
        Fill(view, 40);
        view.show();
        QCOMPARE(view.ColCount(), 10);
        view.SetSelection({selected.left(), selected.top(), selected.right(), selected.bottom()});
        const std::string topLeft = list.Items(selected.top() * 10 + selected.left())->Caption();
        switch (change) {
        case Widen:
            view.resize(WidthFor(view, 20, 50), 300);
            break;
        case Narrow:
            view.resize(WidthFor(view, 7, 50), 300);
            break;
        case Smaller:
            list.SetIconSizeWithoutResize(32, 32);
            view.Layout();
            break;
        case DeleteFirst:
            list.Delete(0);
            break;
        case DeleteSelected:
            list.Delete(selected.top() * 10 + selected.left());
            break;
        }
        QCOMPARE(view.Selection(),
                 (TGridRect{expected.left(), expected.top(), expected.right(), expected.bottom()}));
        if (!expected.isEmpty())
            QCOMPARE(list.Items(expected.top() * view.ColCount() + expected.left())->Caption(), topLeft);
        else
            QCOMPARE(view.SelectedIconCount(), 0);
    }

    void rightClickOutsideTheSelectionSelectsTheCell() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        view.resize(WidthFor(view, 4, 34), 300);
        Fill(view, 10);
        view.show();
        view.SetSelection({0, 0, 1, 1});
        SendMouse(view.viewport(), QEvent::MouseButtonPress, CellCentre(view, 1, 1), Qt::RightButton,
                  Qt::RightButton);
        QCOMPARE(view.Selection(), (TGridRect{0, 0, 1, 1})); // inside, the selection stays
        SendMouse(view.viewport(), QEvent::MouseButtonPress, CellCentre(view, 3, 2), Qt::RightButton,
                  Qt::RightButton);
        QCOMPARE(view.Selection(), (TGridRect{3, 2, 3, 2}));
    }

    void hoverCaptions() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        view.resize(WidthFor(view, 4, 34), 300);
        Fill(view, 10);
        view.show();
        std::vector<std::string> captions;
        view.OnUpdateCaption = [&](const std::string& c) { captions.push_back(c); };
        SendMouse(view.viewport(), QEvent::MouseMove, CellCentre(view, 1, 0), Qt::NoButton, Qt::NoButton);
        SendMouse(view.viewport(), QEvent::MouseMove, CellCentre(view, 1, 0) + QPoint(1, 0), Qt::NoButton,
                  Qt::NoButton);
        SendMouse(view.viewport(), QEvent::MouseMove, CellCentre(view, 3, 2), Qt::NoButton, Qt::NoButton);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&view, &leave);
        QCOMPARE(captions, (std::vector<std::string>{"icon00001", "icon00001", "", ""}));
    }

    void drawsOnlyCellsInViewAndScrollsLive() {
        TIconList list;
        TIconView view;
        view.SetList(&list);
        view.resize(WidthFor(view, 5, 34), 5 * 35 + 10);
        Fill(view, 2000);
        view.show();
        QCOMPARE(view.ColCount(), 5);
        QCOMPARE(view.RowCount(), 400);
        view.viewport()->grab();
        QVERIFY(view.CachedPixmapCount() > 0);
        QVERIFY(view.CachedPixmapCount() <= 5 * (view.VisibleRowCount() + 1));
        QVERIFY(view.verticalScrollBar()->hasTracking());
        QCOMPARE(view.verticalScrollBar()->maximum(), 400 - view.VisibleRowCount());
        view.verticalScrollBar()->setValue(100);
        QCOMPARE(view.TopRow(), 100);
        int col = 0;
        int row = 0;
        view.MouseToCell(QPoint(40, 1), col, row);
        QCOMPARE(col, 1);
        QCOMPARE(row, 100);
        view.MouseToCell(QPoint(5 * 35 + 3, 1), col, row);
        QCOMPARE(col, -1);
        QCOMPARE(row, -1);
        // The current cell moved by keys stays in view.
        Click(view, 0, 100);
        QTest::keyClick(&view, Qt::Key_PageDown);
        QTest::keyClick(&view, Qt::Key_PageDown);
        QVERIFY(view.Row() >= view.TopRow() && view.Row() < view.TopRow() + view.VisibleRowCount());
    }

    void showsTheListItIsGivenUntilItLetsGo() {
        TIconList list;
        int changes = 0;
        {
            TIconList other;
            TIconView view;
            view.SetList(&list);
            view.resize(WidthFor(view, 8, 34), 300);
            view.OnChanged = [&](TIconView&) { ++changes; };
            Fill(view, 3);
            QCOMPARE(view.ColCount(), 3);
            QCOMPARE(changes, 3);
            view.SetList(&other); // shown in its place: the first list reaches the view no more
            QCOMPARE(view.ColCount(), 1);
            list.Add(Object(9, "late"));
            QCOMPARE(changes, 3);
            view.SetList(&list);
            QCOMPARE(view.ColCount(), 4);
            view.SetList(nullptr);
            QCOMPARE(view.ColCount(), 1);
            view.viewport()->grab(); // draws no list
            view.SetList(&list);
        }
        // The view that went let go of the list, which goes on alone.
        QVERIFY(list.Add(Object(10, "alone")));
        QCOMPARE(changes, 3);
    }
};

KW_GUI_TEST_MAIN(IconViewTest)
#include "IconViewTest.moc"
