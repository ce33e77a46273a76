/*
 * Draws the icon grid and turns mouse, keyboard, wheel and drop input into selection changes and
 * signals. Rows travel from the list model through the filter proxy to the view, so a list index
 * and a view row differ as soon as a filter or sort is active; ViewRow() and ListIndex() convert
 * between them. The delegate's pitch is the grid size, and the cell arithmetic divides the
 * viewport by it. Icon ids carry the selection across filtering and resets, where row numbers
 * would go stale. Anchor_ is shared by mouse, keys and the selecting methods as the start of the
 * next Shift range.
 */
#include "app/IconView.h"

#include "app/IconDrag.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelection>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>

namespace kw {

namespace {

const QColor GridLineColor(192, 192, 192);

// GetRValue takes red from the lowest byte, so 0x0000FF is pure red. QColor's own packed form
// holds blue there, so the channels are passed one by one.
QColor ToQColor(TColor c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A checkerboard of 4-pixel squares, light and mid grey, as image editors show transparency.
const QBrush& CheckerBrush() {
    // Built on the first call and then reused. It can't be a namespace-scope constant, because a
    // QPixmap needs the application object to exist first. The two white squares lie on the tile's
    // diagonal, so repeating the tile gives the alternating pattern.
    static const QBrush brush = [] {
        QPixmap tile(8, 8);
        tile.fill(QColor(204, 204, 204));
        QPainter painter(&tile);
        painter.fillRect(0, 0, 4, 4, QColor(255, 255, 255));
        painter.fillRect(4, 4, 4, 4, QColor(255, 255, 255));
        return QBrush(tile);
    }();
    return brush;
}

} // namespace

// Draws a cell: its background (the grid's colour, or the highlight when selected), the icon one pixel in
// from its corner, a checkerboard behind it when asked, the caption under it when the names show, the
// grid lines right of and below it, and the focus mark round the current icon.
class TIconDelegate final : public QStyledItemDelegate {
public:
    // The view is also the delegate's QObject parent and deletes it, so the reference View_ stays
    // good for as long as the delegate can be asked to paint.
    explicit TIconDelegate(TIconView& view) : QStyledItemDelegate(&view), View_(view) {}

    // The cell with its grid line; with the names shown, tall and wide enough for a line of about ten
    // characters under the icon.
    QSize Pitch() const {
        // With 32 x 32 icons the bare cell is 34 x 34 and the pitch 35 x 35. With names shown, an
        // average character width of 7 and a line height of 15, the cell becomes max(34, 70) = 70
        // wide and 34 + 15 + 2 = 51 high, a pitch of 71 x 52.
        int width = View_.DefaultColWidth();
        int height = View_.DefaultRowHeight();
        if (View_.Options().ShowNames) {
            width = std::max(width, View_.fontMetrics().averageCharWidth() * 10);
            height += View_.fontMetrics().height() + 2;
        }
        return {width + TIconView::GridLineWidth, height + TIconView::GridLineWidth};
    }

    // The same size for each index, which setUniformItemSizes(true) in the view relies on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return Pitch(); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QSize pitch = Pitch();
        // The pitch without its grid line, so the background and focus mark stay off the pixels
        // the lines are drawn on.
        const QRect cell(option.rect.topLeft(), QSize(pitch.width() - 1, pitch.height() - 1));
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QColor background =
            selected ? option.palette.color(QPalette::Highlight) : ToQColor(View_.Color());
        painter->fillRect(cell, background);
        // One pixel in from the corner; centred in a cell made wider for its name.
        const int left = cell.left() + 1 + (cell.width() - View_.DefaultColWidth()) / 2;
        // In a cell 70 wide with a 32-pixel icon, left is 1 + (70 - 34) / 2 = 19 pixels in, which
        // leaves 19 on the right as well. Without names the division gives 0 and only the
        // one-pixel border remains.
        const QRect iconRect(left, cell.top() + 1, View_.IconWidth(), View_.IconHeight());
        // The model keeps its pixmaps by list row, while index is a row of the filtered and sorted
        // proxy, so it has to be mapped back first.
        const int row = View_.Filter().mapToSource(index).row();
        const QPixmap pixmap = View_.Model().Pixmap(row);
        // A null pixmap leaves just the background, grid lines and focus mark: neither
        // checkerboard nor caption is drawn for it.
        if (!pixmap.isNull()) {
            if (View_.Options().Checkerboard)
                painter->fillRect(iconRect, CheckerBrush());
            painter->drawPixmap(iconRect.topLeft(), pixmap);
        }
        if (View_.Options().ShowNames && !pixmap.isNull()) {
            const QRect text(cell.left() + 1, iconRect.bottom() + 2, cell.width() - 2,
                             cell.bottom() - iconRect.bottom() - 2);
            const QString caption = index.data(Qt::DisplayRole).toString();
            // An unselected caption takes black or white by the background's lightness. The
            // default colour 0x808080 has lightness 128, which is not below 128, so its captions
            // are black.
            painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                     : (background.lightness() < 128 ? Qt::white : Qt::black));
            painter->setFont(option.font);
            painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                              option.fontMetrics.elidedText(caption, Qt::ElideMiddle, text.width()));
        }
        // The one-pixel lines right of and below the cell.
        painter->fillRect(QRect(cell.right() + 1, cell.top(), TIconView::GridLineWidth, cell.height() + 1),
                          GridLineColor);
        // The right-hand line is one pixel taller than the cell and so covers the corner where
        // both lines meet; this one can stop at the cell's width.
        painter->fillRect(QRect(cell.left(), cell.bottom() + 1, cell.width(), TIconView::GridLineWidth),
                          GridLineColor);
        // The item state alone would mark the current icon while another widget has the keyboard,
        // so the view's own focus is asked for too. A one-pixel pen draws a rectangle one pixel
        // wider and higher than its size, hence the adjustment that keeps the dots inside the
        // cell.
        if ((option.state & QStyle::State_HasFocus) && View_.hasFocus()) {
            QPen pen(option.palette.color(QPalette::HighlightedText), 1, Qt::DotLine);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(cell.adjusted(0, 0, -1, -1));
        }
    }

private:
    TIconView& View_;
};

// TIconFilterModel

TIconFilterModel::TIconFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    // Makes the proxy filter and sort again by itself when the source model's rows or data change;
    // Apply() is needed for changes of the options or text.
    setDynamicSortFilter(true);
}

bool TIconFilterModel::Matches(const QString& caption, const QString& sourceName, const QString& text) {
    return caption.contains(text, Qt::CaseInsensitive) || sourceName.contains(text, Qt::CaseInsensitive);
}

void TIconFilterModel::SetOptions(const TIconViewOptions& options) {
    if (options == Options_)
        return;
    Options_ = options;
    Apply();
}

// The text is stored even while OnlyMatching is off, so that it takes effect when SetOptions()
// turns the option on. Until then no row depends on it and the refiltering is spared.
void TIconFilterModel::SetMatchText(const QString& text) {
    if (text == MatchText_)
        return;
    MatchText_ = text;
    if (Options_.OnlyMatching)
        Apply();
}

// Filters and sorts again after Options_ or MatchText_ has changed; the proxy can't notice a
// change in these members itself.
void TIconFilterModel::Apply() {
    invalidateFilter();
    if (Options_.Sort == TIconSort::isCaption)
        sort(-1); // the list's own order
    else {
        // sort(0) returns early when a dynamically sorted proxy is already in that column and
        // order. Going from source to colour changes only what lessThan() compares, so
        // invalidate() is what forces the rows to be compared again.
        invalidate();
        sort(0);
    }
}

bool TIconFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // Default options stand for no restriction. When both masks equal them and no text applies,
    // the row passes without its object being looked up.
    const TIconViewOptions all;
    const bool textFilter = Options_.OnlyMatching && !MatchText_.isEmpty();
    if (!textFilter && Options_.Depths == all.Depths && Options_.SizeClasses == all.SizeClasses)
        return true;
    const auto* model = static_cast<const TIconListModel*>(sourceModel());
    const TIconObject* object = model->Object(sourceRow);
    if (object == nullptr)
        return true; // an updating list's rows show nothing, filtered or not
    // The text is tested against SourceNameRole, whereas lessThan() sorts by SourceRole.
    if (textFilter &&
        !Matches(QString::fromStdString(object->Caption()),
                 model->index(sourceRow).data(TIconListModel::SourceNameRole).toString(), MatchText_))
        return false;
    const int depth = WrittenDepth(object->Icon());
    // Bit i of Depths stands for IconViewDepths[i]: a mask of binary 101 hides icons with the
    // depth at position 1. A depth that is not in the table is not hidden by this test.
    for (size_t i = 0; i < IconViewDepths.size(); ++i)
        if (IconViewDepths[i] == depth && (Options_.Depths & (1u << i)) == 0)
            return false;
    // The stored size decides the class when it is positive; otherwise each dimension falls back
    // to that of the image held. The class number picks the bit, so class 2 is tested against mask
    // value 4.
    const int width = object->StoredWidth > 0 ? object->StoredWidth : object->Icon().Width();
    const int height = object->StoredHeight > 0 ? object->StoredHeight : object->Icon().Height();
    return (Options_.SizeClasses & (1u << IconSizeClass(width, height))) != 0;
}

// The comparison of source rows at the end settles ties, so two different rows never count as
// equal and the order is fully determined. Left and right are source indexes, which is why their
// rows give the list's own order.
bool TIconFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (Options_.Sort == TIconSort::isSource) {
        const int order = QString::localeAwareCompare(left.data(TIconListModel::SourceRole).toString(),
                                                      right.data(TIconListModel::SourceRole).toString());
        if (order != 0)
            return order < 0;
    } else if (Options_.Sort == TIconSort::isColour) {
        const int a = left.data(TIconListModel::HueRole).toInt();
        const int b = right.data(TIconListModel::HueRole).toInt();
        if (a != b)
            return a < b;
    }
    // Within one source or colour, the list's own order.
    return left.row() < right.row();
}

// TIconView

TIconView::TIconView(QWidget* parent)
    : QListView(parent), Model_(new TIconListModel(this)), Filter_(new TIconFilterModel(this)),
      Delegate_(new TIconDelegate(*this)) {
    // The proxy connects to the model here, ahead of the connections further down. Slots run in
    // the order they were connected, so the proxy has already dealt with a reset when
    // RestoreSelection() maps ids to its rows.
    Filter_->setSourceModel(Model_);
    setModel(Filter_);
    setItemDelegate(Delegate_);
    setViewMode(QListView::ListMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionRectVisible(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the vertical scroll bar is kept whether there is anything to scroll or not, so that the
    // column count follows the width alone.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without tracking, move events come only while a button is held, and hoverCaption() would not
    // follow a free pointer.
    setMouseTracking(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selection has to be read before the reset, since the selection model drops it once the
    // rows have been reset.
    connect(Model_, &TIconListModel::modelAboutToBeReset, this, [this] { KeepSelection(); });
    connect(Model_, &TIconListModel::modelReset, this, [this] { RestoreSelection(); });
    connect(Model_, &TIconListModel::listChanged, this, [this] {
        Layout();
        emit listChanged();
    });
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectedIconsChanged(); });
    Layout();
}

TIconView::~TIconView() {
    // Lets go of the list while the model, filter and delegate still exist: they are children of
    // the view, and QObject deletes them only after this body has run.
    SetList(nullptr);
}

void TIconView::SetList(TIconList* list) {
    Model_->SetList(list);
    // Another list may have another icon size, and with it another pitch.
    Layout();
}

int TIconView::IconWidth() const {
    return List() ? List()->IconWidth() : StandardIconSize;
}

int TIconView::IconHeight() const {
    return List() ? List()->IconHeight() : StandardIconSize;
}

void TIconView::SetColor(TColor color) {
    if (Color_ == color)
        return;
    Color_ = color;
    viewport()->update();
}

// The inner block ends the first painter before the base class opens its own, as a widget can have
// just one active painter at a time. The fill comes first so that the cells are drawn over it.
void TIconView::paintEvent(QPaintEvent* event) {
    {
        // Outside the cells the control shows its colour.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), ToQColor(Color_));
    }
    QListView::paintEvent(event);
}

QRegion TIconView::visualRegionForSelection(const QItemSelection&) const {
    return viewport()->rect();
}

// Scrolling is by pixel, so the scroll bar's value is subtracted as it stands. With a pitch of 35
// x 35 and the bar at 70, column 2 of row 3 starts at x = 70, y = 105 - 70 = 35.
QRect TIconView::CellRect(int col, int row) const {
    const QSize pitch = gridSize();
    return {col * pitch.width(), row * pitch.height() - verticalScrollBar()->value(), DefaultColWidth(),
            pitch.height() - GridLineWidth};
}

// Builds one range per grid row, clipped to the columns and to the icons shown. With 5 columns and
// 12 icons, columns 1 to 3 of rows 1 and 2 give view rows 6 to 8 and row 11 alone, because 12 and
// 13 do not exist; row 6 becomes current and the anchor.
void TIconView::SelectCells(const TGridRect& cells) {
    executeDelayedItemsLayout();
    const int cols = std::max(1, viewport()->width() / std::max(1, gridSize().width()));
    QItemSelection selection;
    for (int row = std::max(cells.Top, 0); row <= cells.Bottom; ++row) {
        const int first = row * cols + std::max(cells.Left, 0);
        const int last = std::min(row * cols + std::min(cells.Right, cols - 1), VisibleCount() - 1);
        if (first <= last)
            selection.select(Filter_->index(first, 0), Filter_->index(last, 0));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const int current = std::max(cells.Top, 0) * cols + std::max(cells.Left, 0);
    if (current < VisibleCount()) {
        selectionModel()->setCurrentIndex(Filter_->index(current, 0), QItemSelectionModel::NoUpdate);
        Anchor_ = Filter_->index(current, 0);
    }
}

// Needed whenever the icon size, names option or font metrics behind Pitch() may have changed. The
// grid size is set only when it differs, but the items are laid out in either case.
void TIconView::Layout() {
    const QSize pitch = Delegate_->Pitch();
    if (gridSize() != pitch)
        setGridSize(pitch);
    doItemsLayout();
    viewport()->update();
}

void TIconView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The base class may put off the new wrapping to a delayed layout. Doing it at once keeps the
    // items' places in step with the column counts, which are computed from the current width.
    doItemsLayout();
}

// A viewport 360 wide with a pitch of 35 holds 10 columns; with 4 icons shown the result is 4, and
// with none it is 1. Methods that turn cells into rows use the uncapped count instead.
int TIconView::ColCount() const {
    const int pitch = std::max(1, gridSize().width());
    const int cols = std::max(1, viewport()->width() / pitch);
    return std::max(1, std::min(cols, VisibleCount()));
}

int TIconView::RowCount() const {
    const int count = VisibleCount();
    const int cols = std::max(1, viewport()->width() / std::max(1, gridSize().width()));
    // Rounds up, so a partly filled last row counts: 12 icons in 5 columns give (12 + 4) / 5 = 3.
    // An empty grid still reports one row.
    return std::max(1, (count + cols - 1) / cols);
}

int TIconView::VisibleCount() const {
    return Filter_->rowCount();
}

void TIconView::SetOptions(const TIconViewOptions& options) {
    if (options == Options())
        return;
    // Both are read before the filter changes, because view rows move with it. The ids and the
    // list index stay valid, as filtering leaves the list alone.
    const TIconIds kept = SelectedIds();
    const int current = CurrentIndex();
    Filter_->SetOptions(options);
    Layout();
    // The same icons stay selected, as far as they are still shown.
    SelectIds(kept);
    // SelectIds() makes the first selected icon current, so the former current icon is put back
    // afterwards, if it is still shown. NoUpdate keeps the selection as it is.
    if (current >= 0 && ViewRow(current) >= 0)
        selectionModel()->setCurrentIndex(Filter_->index(ViewRow(current), 0), QItemSelectionModel::NoUpdate);
    emit optionsChanged();
}

void TIconView::SetMatchText(const QString& text) {
    const TIconIds kept = SelectedIds();
    Filter_->SetMatchText(text);
    if (Options().OnlyMatching) {
        Layout();
        SelectIds(kept);
    }
}

// Returns -1 both for an index outside the list and for an icon the filter hides, so callers need
// one test for the two cases.
int TIconView::ViewRow(int listIndex) const {
    if (listIndex < 0 || listIndex >= Model_->rowCount())
        return -1;
    const QModelIndex shown = Filter_->mapFromSource(Model_->index(listIndex));
    return shown.isValid() ? shown.row() : -1;
}

int TIconView::ListIndex(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid())
        return -1;
    const QModelIndex source = Filter_->mapToSource(viewIndex);
    return source.isValid() ? source.row() : -1;
}

TIconIds TIconView::SelectedIds() const {
    // The cells of the selected icons, rows from the bottom up, each from left to right.
    const int cols = std::max(1, viewport()->width() / std::max(1, gridSize().width()));
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    // With 5 columns, view rows 1, 6, 7 and 11 lie in grid rows 0, 1, 1 and 2 and come out as 11,
    // 6, 7, 1. Equal rows end up side by side, which the std::unique() below depends on.
    std::sort(rows.begin(), rows.end(), [cols](int a, int b) {
        const int rowA = a / cols;
        const int rowB = b / cols;
        return rowA != rowB ? rowA > rowB : a < b;
    });
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    TIconIds ids;
    ids.reserve(rows.size());
    for (const int row : rows) {
        const int index = ListIndex(Filter_->index(row, 0));
        // Rows without an object, as during a list update, yield no id.
        if (index >= 0 && Model_->Object(index) != nullptr)
            ids.push_back(Model_->IdOf(index));
    }
    return ids;
}

// Adds up the heights of the ranges without building a row list. Unlike SelectedIds(), it also
// counts rows that have no object.
int TIconView::SelectedIconCount() const {
    int count = 0;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        count += range.height();
    return count;
}

// Replaces the selection; ids that are gone or filtered out are skipped. If none is left, the
// selection is cleared while the current icon, anchor and scroll position stay as they were.
void TIconView::SelectIds(const TIconIds& ids) {
    executeDelayedItemsLayout();
    std::vector<int> rows;
    rows.reserve(ids.size());
    for (const uint64_t id : ids)
        if (const int row = ViewRow(Model_->RowOf(id)); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    // Joins neighbouring rows into one range, so that a large selection stays cheap: rows 2, 3, 4
    // and 7 become the ranges 2 to 4 and 7 to 7.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(Filter_->index(rows[i], 0), Filter_->index(rows[j], 0));
        i = j + 1;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.empty()) {
        const QModelIndex first = Filter_->index(rows.front(), 0);
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        Anchor_ = first;
        scrollTo(first);
    }
}

void TIconView::SelectIcon(int index) {
    // Finishes any pending layout first, so that scrollTo() works from the items' final places.
    executeDelayedItemsLayout();
    const int row = ViewRow(index);
    if (row < 0)
        return;
    const QModelIndex shown = Filter_->index(row, 0);
    selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
    Anchor_ = shown;
    scrollTo(shown);
}

void TIconView::SelectAllIcons() {
    selectAll();
}

void TIconView::SelectNone() {
    selectionModel()->clearSelection();
}

int TIconView::CurrentIndex() const {
    return ListIndex(currentIndex());
}

int TIconView::IndexAt(QPoint position) const {
    return ListIndex(indexAt(position));
}

int TIconView::IndexAtCell(int col, int row) const {
    const int cols = std::max(1, viewport()->width() / std::max(1, gridSize().width()));
    // The column must be checked by itself: with 5 columns, column 5 of row 0 would otherwise come
    // out as view row 5, the first cell of the next row.
    if (col < 0 || row < 0 || col >= cols)
        return -1;
    const int viewRow = row * cols + col;
    return viewRow < VisibleCount() ? ListIndex(Filter_->index(viewRow, 0)) : -1;
}

// Rounds down, so a row scrolled partly out of view still counts as the top one: at 80 with a
// pitch of 35 it is row 2.
int TIconView::TopRow() const {
    return verticalScrollBar()->value() / std::max(1, gridSize().height());
}

void TIconView::SetTopRow(int row) {
    // The scroll bar limits the value to its range, so a row near the end may not reach the top.
    verticalScrollBar()->setValue(row * gridSize().height());
}

int TIconView::VisibleRowCount() const {
    return std::max(1, viewport()->height() / std::max(1, gridSize().height()));
}

void TIconView::KeepSelection() {
    KeptSelection_ = SelectedIds();
    KeptCurrent_ = Model_->IdOf(ListIndex(currentIndex()));
}

// Runs after a model reset. Both kept values are left untouched by the early return; otherwise
// they are used once and cleared. The current icon is set after SelectIds(), which would replace
// it with the first one selected.
void TIconView::RestoreSelection() {
    if (!List() || List()->Updating())
        return; // the rows hold nothing to select until the update ends
    const TIconIds kept = std::exchange(KeptSelection_, {});
    SelectIds(kept);
    if (const int row = ViewRow(Model_->RowOf(KeptCurrent_)); row >= 0)
        selectionModel()->setCurrentIndex(Filter_->index(row, 0), QItemSelectionModel::NoUpdate);
    KeptCurrent_ = 0;
}

// With the anchor at 7, a target of 3 selects rows 3 to 7 and makes 3 current. The anchor itself
// stays, so the next Shift click or key extends from 7 again. With no valid anchor, the target
// alone is the range.
void TIconView::SelectRange(int row, bool adding) {
    const int from = Anchor_.isValid() ? Anchor_.row() : row;
    const QItemSelection range(Filter_->index(std::min(from, row), 0),
                               Filter_->index(std::max(from, row), 0));
    selectionModel()->select(range,
                             adding ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    selectionModel()->setCurrentIndex(Filter_->index(row, 0), QItemSelectionModel::NoUpdate);
}

void TIconView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex at = indexAt(event->position().toPoint());
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    if (event->button() == Qt::LeftButton && shift && at.isValid()) {
        // The range in reading order, not the rectangle between the two cells.
        SelectRange(at.row(), (event->modifiers() & Qt::ControlModifier) != 0);
        event->accept();
        return;
    }
    // A press on a selected icon drags the selection out when it moves; one anywhere else starts a
    // rubber band, which selects every icon it touches.
    setDragEnabled(at.isValid() && selectionModel()->isSelected(at) && event->modifiers() == Qt::NoModifier);
    QListView::mousePressEvent(event);
    // Set after the base class has handled the press. A Shift press on an icon has returned above,
    // so it leaves the anchor where the range began.
    if (at.isValid() && event->button() == Qt::LeftButton)
        Anchor_ = at;
}

// QListView's own handler is not called, so Qt's doubleClicked() does not come from here;
// receivers use iconDoubleClicked().
void TIconView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press selects as the first did; on an icon it is its double click.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit iconDoubleClicked();
}

void TIconView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    // Undoes the choice the press made for this one gesture; the next press decides again.
    setDragEnabled(true);
}

void TIconView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    emit hoverCaption(at.isValid() ? at.data(Qt::DisplayRole).toString() : QString());
}

void TIconView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    emit hoverCaption(QString());
}

void TIconView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        SelectNone();
        event->accept();
        return;
    }
    // A starting value only: keys that set no action go to the base class before it could be used.
    CursorAction action = MoveNext;
    bool moves = true;
    switch (event->key()) {
    case Qt::Key_Left:
        action = MoveLeft;
        break;
    case Qt::Key_Right:
        action = MoveRight;
        break;
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = MovePageDown;
        break;
    case Qt::Key_Home:
        action = MoveHome;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        break;
    default:
        moves = false;
    }
    if (!moves) {
        QListView::keyPressEvent(event);
        return;
    }
    // The base class works out the target, but the selection is made here, so that Shift takes the
    // range in reading order and Anchor_ stays in step. Ctrl without Shift selects the target
    // alone, like a plain key.
    const QModelIndex next = moveCursor(action, event->modifiers());
    if (next.isValid()) {
        if (event->modifiers() & Qt::ShiftModifier) {
            SelectRange(next.row(), false);
        } else {
            selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
            Anchor_ = next;
        }
        scrollTo(next);
        // The status bar names the icon the keys moved to, as it names the one under the pointer.
        emit hoverCaption(next.data(Qt::DisplayRole).toString());
    }
    // Accepted even when there is nowhere to move, so the key does not pass on to the parent
    // widget.
    event->accept();
}

void TIconView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QListView::wheelEvent(event);
        return;
    }
    event->accept();
    // A fine-grained wheel sends parts of a notch; a step is taken once a whole notch has come.
    WheelDelta_ += event->angleDelta().y();
    // A notch is 120. Three turns of 50 add up to 150, which gives one step and leaves 30 for
    // later. Division truncates toward zero, so -150 gives -1 and leaves -30.
    const int steps = WheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    WheelDelta_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        emit zoomRequested(steps);
}

// Replaces the base class's drag, so no QDrag is started here; the receiver of the signal does
// that.
void TIconView::startDrag(Qt::DropActions) {
    emit dragRequested();
}

bool TIconView::AcceptsDrop(const QMimeData& mime) const {
    return isSignalConnected(QMetaMethod::fromSignal(&TIconView::filesDropped)) &&
           !DroppedPaths(mime).isEmpty();
}

void TIconView::dragEnterEvent(QDragEnterEvent* event) {
    // The source is null for a drag from another application, so this shuts out just the grid's
    // own drags.
    if (event->source() != this && AcceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TIconView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this && AcceptsDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TIconView::dropEvent(QDropEvent* event) {
    if (event->source() == this || !AcceptsDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(DroppedPaths(*event->mimeData()));
}

} // namespace kw
