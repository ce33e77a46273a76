#include "app/IconView.h"

#include "app/IconDrag.h"
#include "app/IconToolTip.h"
#include "gui/IconImage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

namespace kw {

namespace {

// Pixmap memory kept for drawing, in KiB: several screenfuls of the largest icons.
constexpr int PixmapCacheKiB = 48 * 1024;
const QColor GridLineColor(192, 192, 192);

QColor ToQColor(TColor c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

TIconView::TIconView(QWidget* parent) : QAbstractScrollArea(parent) {
    Pixmaps_.setMaxCost(PixmapCacheKiB);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    Layout();
}

TIconView::~TIconView() {
    DetachList();
    Pixmaps_.clear();
}

void TIconView::SetList(TIconList* list) {
    if (list == List_)
        return;
    DetachList();
    List_ = list;
    SelectedIcons_.clear();
    if (List_)
        Subscription_ = List_->Subscribe([this](const TListChange& change) { ListChanged(change); });
    // The pixmaps are keyed by objects of the list shown before.
    Pixmaps_.clear();
    Layout();
    viewport()->update();
}

void TIconView::DetachList() {
    Subscription_.Reset();
    List_ = nullptr;
}

int TIconView::IconWidth() const {
    return List_ ? List_->IconWidth() : StandardIconSize;
}

int TIconView::IconHeight() const {
    return List_ ? List_->IconHeight() : StandardIconSize;
}

void TIconView::SetColor(TColor color) {
    if (Color_ == color)
        return;
    Color_ = color;
    viewport()->update();
}

void TIconView::Layout() {
    const int iconWidth = IconWidth();
    const int iconHeight = IconHeight();
    DefaultColWidth_ = iconWidth + 2;
    DefaultRowHeight_ = iconHeight + 2;
    if (PixmapWidth_ != iconWidth || PixmapHeight_ != iconHeight) {
        Pixmaps_.clear();
        PixmapWidth_ = iconWidth;
        PixmapHeight_ = iconHeight;
    }
    // Room for the vertical scroll bar is kept whether it shows or not.
    int reserve = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (frameShape() != QFrame::NoFrame)
        reserve += frameWidth() * 2;
    const int count = List_ ? List_->Count() : 0;
    int cols = (width() - reserve) / (DefaultColWidth_ + GridLineWidth);
    cols = std::max(cols, 1);
    const int rows = (count - 1) / cols + 1;
    if (count < cols)
        cols = count;
    ColCount_ = std::max(cols, 1);
    RowCount_ = std::max(rows, 1);
    FollowSelectedIcons();
    UpdateScrollRange();
    RememberSelectedIcons();
}

void TIconView::ListChanged(const TListChange&) {
    const TGridRect before = Selection();
    const bool had = HasSelection_;
    Layout();
    viewport()->update();
    if (OnChanged)
        OnChanged(*this);
    if (before != Selection() || had != HasSelection_)
        SelectionChanged();
}

void TIconView::SelectionChanged() {
    if (OnSelectionChanged)
        OnSelectionChanged();
}

int TIconView::IndexAt(int col, int row) const {
    if (!List_ || col < 0 || row < 0 || col >= ColCount_)
        return -1;
    const int64_t index = static_cast<int64_t>(row) * ColCount_ + col;
    return index < List_->Count() ? static_cast<int>(index) : -1;
}

TIconIds TIconView::SelectedIds() const {
    if (!List_)
        return {};
    return GridOrderIds(*List_, Selection(), ColCount_);
}

int TIconView::SelectedIconCount() const {
    return static_cast<int>(SelectedIds().size());
}

void TIconView::SelectIds(const TIconIds& ids) {
    if (!List_)
        return;
    SelectedIcons_.clear();
    for (const uint64_t id : ids) {
        const int index = List_->IndexOfId(id, -1);
        if (index >= 0)
            SelectedIcons_.push_back({index, id});
    }
    if (SelectedIcons_.empty())
        return;
    HasSelection_ = true;
    const TGridRect before = Selection();
    FollowSelectedIcons();
    if (!HasSelection_) {
        // Icons that no rectangle holds alone: the first of them.
        const int first = SelectedIcons_.front().Index;
        AnchorCol_ = CurrentCol_ = first % ColCount_;
        AnchorRow_ = CurrentRow_ = first / ColCount_;
        HasSelection_ = true;
    }
    RememberSelectedIcons();
    ScrollInView(CurrentRow_);
    viewport()->update();
    if (before != Selection())
        SelectionChanged();
}

TGridRect TIconView::Selection() const {
    if (!HasSelection_)
        return {};
    return {std::min(AnchorCol_, CurrentCol_), std::min(AnchorRow_, CurrentRow_),
            std::max(AnchorCol_, CurrentCol_), std::max(AnchorRow_, CurrentRow_)};
}

void TIconView::SetSelection(const TGridRect& selection) {
    AnchorCol_ = std::min(selection.Left, selection.Right);
    AnchorRow_ = std::min(selection.Top, selection.Bottom);
    CurrentCol_ = std::max(selection.Left, selection.Right);
    CurrentRow_ = std::max(selection.Top, selection.Bottom);
    HasSelection_ = true;
    ClampSelection();
    RememberSelectedIcons();
    viewport()->update();
    SelectionChanged();
}

void TIconView::ClearSelection() {
    HasSelection_ = false;
    SelectedIcons_.clear();
    viewport()->update();
    SelectionChanged();
}

void TIconView::ClampSelection() {
    auto clamp = [](int& v, int count) { v = std::clamp(v, 0, std::max(count - 1, 0)); };
    clamp(AnchorCol_, ColCount_);
    clamp(CurrentCol_, ColCount_);
    clamp(AnchorRow_, RowCount_);
    clamp(CurrentRow_, RowCount_);
}

void TIconView::RememberSelectedIcons() {
    SelectedIcons_.clear();
    if (!List_ || !HasSelection_)
        return;
    const TGridRect s = Selection();
    for (int row = s.Top; row <= s.Bottom; ++row)
        for (int col = s.Left; col <= s.Right; ++col)
            if (const int index = IndexAt(col, row); index >= 0)
                SelectedIcons_.push_back({index, List_->IdAt(index)});
}

void TIconView::FollowSelectedIcons() {
    const int count = List_ ? List_->Count() : 0;
    if (count == 0) {
        // An empty list: its one cell is selected, as at the start.
        AnchorCol_ = AnchorRow_ = CurrentCol_ = CurrentRow_ = 0;
        HasSelection_ = true;
        return;
    }
    if (!HasSelection_ || SelectedIcons_.empty()) {
        // No icon to follow: the cells stay, as far as the grid still has them.
        ClampSelection();
        return;
    }
    int left = ColCount_;
    int top = std::numeric_limits<int>::max();
    int right = -1;
    int bottom = -1;
    int found = 0;
    for (TSelectedIcon& icon : SelectedIcons_) {
        const int index = List_->IndexOfId(icon.Id, icon.Index);
        if (index < 0)
            continue;
        ++found;
        left = std::min(left, index % ColCount_);
        right = std::max(right, index % ColCount_);
        top = std::min(top, index / ColCount_);
        bottom = std::max(bottom, index / ColCount_);
    }
    // The icons form a rectangle when no other icon stands in the one around them.
    int64_t iconsInside = 0;
    for (int row = top; found > 0 && row <= bottom; ++row)
        iconsInside += std::clamp<int64_t>(
            static_cast<int64_t>(count) - static_cast<int64_t>(row) * ColCount_ - left, 0, right - left + 1);
    if (found == 0 || iconsInside != found) {
        HasSelection_ = false;
        ClampSelection();
        return;
    }
    // The anchor keeps its corner, so that a shift-click goes on from where it was.
    const bool anchorLeft = AnchorCol_ <= CurrentCol_;
    const bool anchorTop = AnchorRow_ <= CurrentRow_;
    AnchorCol_ = anchorLeft ? left : right;
    CurrentCol_ = anchorLeft ? right : left;
    AnchorRow_ = anchorTop ? top : bottom;
    CurrentRow_ = anchorTop ? bottom : top;
}

int TIconView::TopRow() const {
    return verticalScrollBar()->value();
}

void TIconView::SetTopRow(int row) {
    verticalScrollBar()->setValue(row);
}

int TIconView::VisibleRowCount() const {
    // The control's own height: the viewport follows it only after the resize has been handled.
    return std::max(1, contentsRect().height() / PitchY());
}

void TIconView::UpdateScrollRange() {
    const int visible = VisibleRowCount();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, RowCount_ - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

QRect TIconView::CellRect(int col, int row) const {
    return {col * PitchX(), (row - TopRow()) * PitchY(), DefaultColWidth_, DefaultRowHeight_};
}

void TIconView::MouseToCell(QPoint position, int& col, int& row) const {
    col = -1;
    row = -1;
    if (position.x() < 0 || position.y() < 0)
        return;
    const int c = position.x() / PitchX();
    const int r = position.y() / PitchY() + TopRow();
    if (c >= ColCount_ || r >= RowCount_)
        return;
    col = c;
    row = r;
}

const QPixmap& TIconView::IconPixmap(uint64_t id, const TIconObject& item) {
    const std::shared_ptr<const TIcon>& image = item.SharedIcon();
    if (const TKeptPixmap* kept = Pixmaps_.object(id);
        kept && !kept->Of.owner_before(image) && !image.owner_before(kept->Of))
        return kept->Pixmap;
    const int iconWidth = IconWidth();
    const int iconHeight = IconHeight();
    auto* pixmap = new TKeptPixmap{QPixmap::fromImage(IconImage(item.Icon(), iconWidth, iconHeight)), image};
    const int cost = std::max(1, iconWidth * iconHeight * 4 / 1024);
    if (Pixmaps_.insert(id, pixmap, cost))
        return Pixmaps_.object(id)->Pixmap;
    // Larger than the whole cache: drawn once from a scratch pixmap.
    Scratch_ = QPixmap::fromImage(IconImage(item.Icon(), iconWidth, iconHeight));
    return Scratch_;
}

void TIconView::PaintCells(QPainter& painter, const QRect& area) {
    const QColor background = ToQColor(Color_);
    const QColor highlight = palette().color(QPalette::Highlight);
    const int pitchX = PitchX();
    const int pitchY = PitchY();
    const int top = TopRow();
    const int firstCol = std::max(0, area.left() / pitchX);
    const int lastCol = std::min(ColCount_ - 1, area.right() / pitchX);
    const int firstRow = top + std::max(0, area.top() / pitchY);
    const int lastRow = std::min(RowCount_ - 1, top + area.bottom() / pitchY);
    const TGridRect sel = Selection();
    const int gridRight = ColCount_ * pitchX;
    const int gridBottom = (RowCount_ - top) * pitchY;

    // Outside the cells the control shows its colour.
    if (area.right() >= gridRight)
        painter.fillRect(QRect(gridRight, area.top(), area.right() - gridRight + 1, area.height()),
                         background);
    if (area.bottom() >= gridBottom)
        painter.fillRect(QRect(area.left(), gridBottom, std::min(area.right() + 1, gridRight) - area.left(),
                               area.bottom() - gridBottom + 1),
                         background);

    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = (row - top) * pitchY;
        for (int col = firstCol; col <= lastCol; ++col) {
            const int x = col * pitchX;
            const QRect cell(x, y, DefaultColWidth_, DefaultRowHeight_);
            const bool selected = col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom;
            painter.fillRect(cell, selected ? highlight : background);
            const int index = IndexAt(col, row);
            if (const TIconObject* item = List_ ? List_->VisibleItem(index) : nullptr)
                painter.drawPixmap(x + 1, y + 1, IconPixmap(List_->IdAt(index), *item));
        }
        // The one-pixel lines right of and below each cell.
        const int left = firstCol * pitchX;
        const int right = (lastCol + 1) * pitchX;
        painter.fillRect(QRect(left, y + DefaultRowHeight_, right - left, GridLineWidth), GridLineColor);
        for (int col = firstCol; col <= lastCol; ++col)
            painter.fillRect(QRect(col * pitchX + DefaultColWidth_, y, GridLineWidth, DefaultRowHeight_),
                             GridLineColor);
    }

    if (hasFocus() && CurrentRow_ >= firstRow && CurrentRow_ <= lastRow && CurrentCol_ >= firstCol &&
        CurrentCol_ <= lastCol) {
        const QRect cell = CellRect(CurrentCol_, CurrentRow_);
        QPen pen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
    }
}

void TIconView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    PaintCells(painter, event->rect());
}

void TIconView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const TGridRect before = Selection();
    const bool had = HasSelection_;
    Layout();
    if (before != Selection() || had != HasSelection_)
        SelectionChanged();
}

void TIconView::scrollContentsBy(int, int) {
    // Rows scroll whole; everything in view is drawn anew.
    viewport()->update();
}

void TIconView::MoveCurrent(int col, int row, bool extend) {
    col = std::clamp(col, 0, ColCount_ - 1);
    row = std::clamp(row, 0, RowCount_ - 1);
    const TGridRect before = Selection();
    const bool had = HasSelection_;
    if (!HasSelection_) {
        // Extending no selection starts one at the current cell.
        AnchorCol_ = CurrentCol_;
        AnchorRow_ = CurrentRow_;
        HasSelection_ = true;
    }
    CurrentCol_ = col;
    CurrentRow_ = row;
    if (!extend) {
        AnchorCol_ = col;
        AnchorRow_ = row;
    }
    RememberSelectedIcons();
    ScrollInView(row);
    viewport()->update();
    if (before != Selection() || had != HasSelection_)
        SelectionChanged();
}

void TIconView::SelectIcon(int index) {
    if (!List_ || index < 0 || index >= List_->Count() || ColCount_ < 1)
        return;
    MoveCurrent(index % ColCount_, index / ColCount_, false);
}

void TIconView::ScrollInView(int row) {
    const int top = TopRow();
    const int visible = VisibleRowCount();
    if (row < top)
        SetTopRow(row);
    else if (row >= top + visible)
        SetTopRow(row - visible + 1);
}

void TIconView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        // The popup's commands act on the selection and its Properties on the clicked icon: a click
        // outside the selection makes that cell the selection first, so that both are the same icon.
        int col = 0;
        int row = 0;
        MouseToCell(event->position().toPoint(), col, row);
        const TGridRect s = Selection();
        if (col >= 0 && (col < s.Left || col > s.Right || row < s.Top || row > s.Bottom))
            MoveCurrent(col, row, false);
    }
    if (event->button() == Qt::LeftButton) {
        int col = 0;
        int row = 0;
        MouseToCell(event->position().toPoint(), col, row);
        const TGridRect s = Selection();
        const bool onSelectedIcon =
            col >= s.Left && col <= s.Right && row >= s.Top && row <= s.Bottom && IndexAt(col, row) >= 0;
        if (onSelectedIcon && OnStartDrag && event->modifiers() == Qt::NoModifier) {
            DragPending_ = true;
            DragStart_ = event->position().toPoint();
        } else if (col >= 0) {
            MoveCurrent(col, row, (event->modifiers() & Qt::ShiftModifier) != 0);
            Dragging_ = true;
        }
    }
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint());
}

void TIconView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    if (DragPending_ && (event->buttons() & Qt::LeftButton) &&
        (position - DragStart_).manhattanLength() >= QApplication::startDragDistance()) {
        DragPending_ = false;
        OnStartDrag();
        return;
    }
    if (Dragging_ && (event->buttons() & Qt::LeftButton)) {
        // The pointer past an edge extends to the nearest cell, scrolling a row at a time.
        const int col = std::clamp(position.x(), 0, ColCount_ * PitchX() - 1) / PitchX();
        int row = std::clamp(position.y(), 0, std::max(0, viewport()->height() - 1)) / PitchY() + TopRow();
        if (position.y() < 0)
            row = TopRow() - 1;
        else if (position.y() >= viewport()->height())
            row = TopRow() + VisibleRowCount();
        MoveCurrent(col, row, true);
    }
    int col = 0;
    int row = 0;
    MouseToCell(position, col, row);
    std::string caption;
    if (const TIconObject* item = List_ ? List_->Items(IndexAt(col, row)) : nullptr)
        caption = item->Caption();
    if (OnUpdateCaption)
        OnUpdateCaption(caption);
}

void TIconView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    Dragging_ = false;
    if (DragPending_) {
        // A click on the selection that dragged nothing selects the clicked icon alone.
        DragPending_ = false;
        int col = 0;
        int row = 0;
        MouseToCell(DragStart_, col, row);
        if (col >= 0)
            MoveCurrent(col, row, false);
    }
}

void TIconView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}

void TIconView::keyPressEvent(QKeyEvent* event) {
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    int col = CurrentCol_;
    int row = CurrentRow_;
    switch (event->key()) {
    case Qt::Key_Left:
        --col;
        break;
    case Qt::Key_Right:
        ++col;
        break;
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_PageUp:
        row -= VisibleRowCount();
        break;
    case Qt::Key_PageDown:
        row += VisibleRowCount();
        break;
    case Qt::Key_Home:
        col = 0;
        if (ctrl)
            row = 0;
        break;
    case Qt::Key_End:
        col = ColCount_ - 1;
        if (ctrl)
            row = RowCount_ - 1;
        break;
    case Qt::Key_Escape:
        ClearSelection();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    MoveCurrent(col, row, extend);
    // The status bar names the icon the keys moved to, as it names the one under the pointer.
    std::string caption;
    if (const TIconObject* item = List_ ? List_->Items(IndexAt(CurrentCol_, CurrentRow_)) : nullptr)
        caption = item->Caption();
    if (OnUpdateCaption)
        OnUpdateCaption(caption);
}

void TIconView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    // A fine-grained wheel sends parts of a notch; a step is taken once a whole notch has come.
    WheelDelta_ += event->angleDelta().y();
    const int steps = WheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    WheelDelta_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0 && OnZoom)
        OnZoom(steps);
}

bool TIconView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    int col = -1;
    int row = -1;
    MouseToCell(help->pos(), col, row);
    const TIconObject* item = List_ ? List_->VisibleItem(IndexAt(col, row)) : nullptr;
    if (item)
        QToolTip::showText(help->globalPos(), IconToolTip(*item), viewport(), CellRect(col, row));
    else
        QToolTip::hideText();
    return true;
}

void TIconView::dragEnterEvent(QDragEnterEvent* event) {
    if (OnDropFiles && event->source() != this && !DroppedPaths(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TIconView::dragMoveEvent(QDragMoveEvent* event) {
    if (OnDropFiles && event->source() != this && !DroppedPaths(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TIconView::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedPaths(*event->mimeData());
    if (!OnDropFiles || event->source() == this || paths.isEmpty())
        return;
    event->acceptProposedAction();
    OnDropFiles(paths);
}

void TIconView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (OnUpdateCaption)
        OnUpdateCaption(std::string());
}

void TIconView::contextMenuEvent(QContextMenuEvent* event) {
    if (PopupMenu)
        PopupMenu->popup(event->globalPos());
}

void TIconView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TIconView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace kw
