// The icon grid: the icon list shown through Qt's model/view as a grid of fixed cells (the list's icon
// size, one pixel of border round each icon and a one-pixel grid line), row by row, the columns
// following the width. Selection is a file manager's: a click selects one icon, Ctrl+click toggles one,
// Shift+click selects the range in reading order, Ctrl+Shift+click adds a range, a rubber band selects
// what it touches, Ctrl+A all and Escape none; the selection stays on the same icons when the list
// changes. A screen reader sees a list with one item per icon, named by its caption.
//
// What the grid shows is a view of the list, never a change of it: a filter (the find bar's text, size
// classes, colour depths) hides icons and a sort orders them by source or colour; the list's own order
// (caption order) and its duplicate analysis stay as they are, and the commands act on what is selected.
#pragma once

#include "app/IconModel.h"
#include "core/Settings.h"
#include "iconlist/IconList.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <string>

class QMenu;

namespace kw {

class TIconDelegate;

// The filter and sort of the grid over the icon model.
class TIconFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TIconFilterModel(QObject* parent = nullptr);

    const TIconViewOptions& Options() const { return Options_; }
    void SetOptions(const TIconViewOptions& options);
    // The find bar's text, which hides the icons it does not match while Options().OnlyMatching holds.
    const QString& MatchText() const { return MatchText_; }
    void SetMatchText(const QString& text);
    // Whether an icon's caption or the name of its source file (not the folders above it) holds text.
    static bool Matches(const QString& caption, const QString& sourceName, const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void Apply();

    TIconViewOptions Options_;
    QString MatchText_;
};

class TIconView : public QListView {
    Q_OBJECT

public:
    explicit TIconView(QWidget* parent = nullptr);
    ~TIconView() override;

    // The list shown, or none. The view listens to the list's changes until another list is set.
    TIconList* List() const { return Model_->List(); }
    void SetList(TIconList* list);
    TIconListModel& Model() const { return *Model_; }
    TIconFilterModel& Filter() const { return *Filter_; }

    // The icon size drawn in a cell: the list's (the standard size with none).
    int IconWidth() const;
    int IconHeight() const;
    static constexpr int GridLineWidth = 1;
    // A cell: the icon and a pixel round it; the pitch adds the grid line (and the caption's line when
    // the names show).
    int DefaultColWidth() const { return IconWidth() + 2; }
    int DefaultRowHeight() const { return IconHeight() + 2; }
    // The columns as the width gives them (fewer when there are fewer icons shown; at least one), and
    // the rows the icons shown fill.
    int ColCount() const;
    int RowCount() const;
    // The background colour of the cells.
    TColor Color() const { return Color_; }
    void SetColor(TColor color);
    // The cells at the list's icon size and the views' options; the layout follows by itself.
    void Layout();

    // How the grid shows the list (stored in kw.ini by the window).
    const TIconViewOptions& Options() const { return Filter_->Options(); }
    void SetOptions(const TIconViewOptions& options);
    void SetMatchText(const QString& text);

    // The selected icons and their number, in the order the list's operations take them: by the cells
    // they occupy, rows from the bottom up, each from left to right.
    TIconIds SelectedIds() const;
    int SelectedIconCount() const;
    // Selects the icons with these numbers that the grid shows, the first of them current.
    void SelectIds(const TIconIds& ids);
    // Selects the icon at a list index alone, makes it current and scrolls it into view; nothing for an
    // icon the grid does not show.
    void SelectIcon(int index);
    void SelectAllIcons();
    void SelectNone();
    // The list index of the current icon, -1 for none.
    int CurrentIndex() const;
    // The list index of the icon under a point of the viewport, -1 for none.
    int IndexAt(QPoint position) const;
    // The list index of the icon in a cell of the grid, -1 for a cell without one.
    int IndexAtCell(int col, int row) const;
    // The icons shown (after the filter).
    int VisibleCount() const;
    // Selects the icons in a rectangle of cells, its top left one current.
    void SelectCells(const TGridRect& cells);
    // A cell's rectangle in the viewport (its grid lines left out).
    QRect CellRect(int col, int row) const;

    // The first row in view, and scrolling to a row.
    int TopRow() const;
    void SetTopRow(int row);
    // Rows wholly in view.
    int VisibleRowCount() const;
    // Pixmaps kept for drawing.
    int CachedPixmapCount() const { return Model_->CachedPixmapCount(); }

signals:
    // After every change notice of the list, once the grid follows it.
    void listChanged();
    // The selected icons changed (by the user, a command, or a change of the list).
    void selectedIconsChanged();
    // The caption of the icon under the pointer, or the empty text; also the current icon's when the
    // keys move it.
    void hoverCaption(const QString& caption);
    // Ctrl and the wheel: steps larger (positive) or smaller.
    void zoomRequested(int steps);
    // Local files and folders dropped on the grid, in their order; none comes from a drag of the grid's
    // own. Without a receiver the grid takes no drop.
    void filesDropped(const QStringList& paths);
    // A press on a selected icon has moved past the drag distance: the owner drags the selection out.
    void dragRequested();
    // The views' options changed through the grid.
    void optionsChanged();
    // A double click on an icon, which the click before it has made current.
    void iconDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The whole viewport: cheaper than the cells of a selection of many icons one by one.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    // The proxy row of a list index, -1 when the grid does not show it.
    int ViewRow(int listIndex) const;
    int ListIndex(const QModelIndex& viewIndex) const;
    // Selects the rows from the anchor to row in reading order; adding keeps what was selected.
    void SelectRange(int row, bool adding);
    bool AcceptsDrop(const QMimeData& mime) const;
    // The selected icons' numbers, kept across a reset of the rows, and set again after it.
    void KeepSelection();
    void RestoreSelection();

    TIconListModel* Model_;
    TIconFilterModel* Filter_;
    TIconDelegate* Delegate_;
    TColor Color_ = 0x808080;
    // Where a Shift range starts: the icon last clicked or moved to without Shift.
    QPersistentModelIndex Anchor_;
    TIconIds KeptSelection_;
    uint64_t KeptCurrent_ = 0;
    // Wheel turns short of a notch, kept until they make one.
    int WheelDelta_ = 0;
};

} // namespace kw
