// The icon grid: a grid of fixed cells (icon size + 2, one-pixel grid lines) whose columns fill the
// control's width, showing an icon list in caption order, row by row. It listens to the list its owner
// gives it, draws only the cells in view from a pixmap kept per icon, and has a spreadsheet's
// rectangular selection, which stays on the same icons when the list changes.
#pragma once

#include "iconlist/IconList.h"
#include "iconlist/ListChangeThread.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QPixmap>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace kw {

using TCUpdateEvent = std::function<void(const std::string& caption)>;

class TIconView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TIconView(QWidget* parent = nullptr);
    ~TIconView() override;

    // The list shown, or none. The view listens to the list's changes until another list is set.
    TIconList* List() const { return List_; }
    void SetList(TIconList* list);

    // The icon size drawn in a cell: the list's (the standard size with none); a change takes effect at
    // the next Layout.
    int IconWidth() const;
    int IconHeight() const;

    // The caption of the icon under the pointer, or the empty text; also the current icon's when the
    // keys move the selection.
    TCUpdateEvent OnUpdateCaption;
    // Ctrl and the wheel: steps larger (positive) or smaller.
    std::function<void(int steps)> OnZoom;
    // After every change notification of the list.
    std::function<void(TIconView& sender)> OnChanged;
    // The selected cells changed (by the user, by a command, or by a change of the layout).
    std::function<void()> OnSelectionChanged;
    std::function<void()> OnDblClick;
    std::function<void(Qt::MouseButton button, QPoint position)> OnMouseDown;
    // Shown on a right click.
    QMenu* PopupMenu = nullptr;
    // The local files and folders dropped on the grid, in their order; none comes from a drag of the
    // grid's own. Without a handler the grid takes no drop.
    std::function<void(const QStringList& paths)> OnDropFiles;
    // A press on a selected icon has moved past the drag distance: the owner drags the selection out.
    std::function<void()> OnStartDrag;

    int ColCount() const { return ColCount_; }
    int RowCount() const { return RowCount_; }
    // The background colour of the cells.
    TColor Color() const { return Color_; }
    void SetColor(TColor color);

    static constexpr int GridLineWidth = 1;
    int DefaultColWidth() const { return DefaultColWidth_; }
    int DefaultRowHeight() const { return DefaultRowHeight_; }

    // Cell size from the icon size, then as many columns as fit the width beside a scroll bar, and
    // the rows the list needs.
    void Layout();
    // The list's change handler: Layout, repaint, then OnChanged.
    void ListChanged(const TListChange& change);
    // The cells of the selection that hold an icon.
    int SelectedIconCount() const;
    // The numbers of the selected icons in the order the list's operations take them (rows from the
    // bottom up, each from left to right).
    TIconIds SelectedIds() const;
    // The index of the icon in a cell, -1 for a cell without one.
    int IndexAt(int col, int row) const;
    // Selects the icons with these numbers where they are in the list and fill a rectangle of cells
    // alone; otherwise the selection is the first of them.
    void SelectIds(const TIconIds& ids);

    // The selected cells; none (an empty rectangle) once a change of the layout has left the selected
    // icons where no rectangle holds them alone.
    TGridRect Selection() const;
    void SetSelection(const TGridRect& selection);
    // No cell selected; the next move of the current cell selects again.
    void ClearSelection();
    // The current cell, which the focus rectangle marks.
    int Col() const { return CurrentCol_; }
    int Row() const { return CurrentRow_; }
    // The list index of the current cell's place, which may be past the last icon.
    int CurrentIndex() const { return CurrentRow_ * ColCount_ + CurrentCol_; }
    // Selects the cell of the icon at a list index and scrolls it into view.
    void SelectIcon(int index);
    // The cell under a point of the control; -1, -1 outside every cell.
    void MouseToCell(QPoint position, int& col, int& row) const;
    int TopRow() const;
    void SetTopRow(int row);
    // Rows wholly in view.
    int VisibleRowCount() const;
    // The cell's rectangle in the control's coordinates (grid lines excluded).
    QRect CellRect(int col, int row) const;

    // Draws the cells that meet area (control coordinates) with the painter; the paint event's work,
    // open to the benchmark.
    void PaintCells(QPainter& painter, const QRect& area);
    // Pixmaps kept for drawing.
    int CachedPixmapCount() const { return static_cast<int>(Pixmaps_.count()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void DetachList();
    const QPixmap& IconPixmap(uint64_t id, const TIconObject& item);
    void UpdateScrollRange();
    void MoveCurrent(int col, int row, bool extend);
    void ScrollInView(int row);
    void ClampSelection();
    // The selection follows its icons across a change of the layout: the same icons where they still
    // form a rectangle, none where they do not or have gone.
    void RememberSelectedIcons();
    void FollowSelectedIcons();
    int PitchX() const { return DefaultColWidth_ + GridLineWidth; }
    int PitchY() const { return DefaultRowHeight_ + GridLineWidth; }

    TIconList* List_ = nullptr;
    TColor Color_ = 0x808080;
    int ColCount_ = 1;
    int RowCount_ = 1;
    int DefaultColWidth_ = 34;
    int DefaultRowHeight_ = 34;
    int AnchorCol_ = 0;
    int AnchorRow_ = 0;
    int CurrentCol_ = 0;
    int CurrentRow_ = 0;
    bool HasSelection_ = true;
    // The icons of the selection when it was last made or laid out: their index then and their number
    // in the list.
    struct TSelectedIcon {
        int Index;
        uint64_t Id;
    };
    std::vector<TSelectedIcon> SelectedIcons_;
    bool Dragging_ = false;
    // A left press on a selected icon: a drag out once it moves far enough, a click at its release.
    bool DragPending_ = false;
    QPoint DragStart_;
    // Wheel turns short of a notch, kept until they make one.
    int WheelDelta_ = 0;
    void SelectionChanged();

    TListSubscription Subscription_;
    // Pixmaps by icon number, each with the image it was made of: valid while the icon keeps that image
    // and the view its icon size.
    struct TKeptPixmap {
        QPixmap Pixmap;
        // Held weakly, which also keeps an image made later from taking its place unnoticed.
        std::weak_ptr<const TIcon> Of;
    };
    QCache<uint64_t, TKeptPixmap> Pixmaps_;
    QPixmap Scratch_;
    int PixmapWidth_ = 0;
    int PixmapHeight_ = 0;
};

} // namespace kw
