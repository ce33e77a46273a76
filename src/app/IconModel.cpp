/*
 * Presents the icon list as rows through Ids_, a copy of its icon numbers that changes only
 * between Qt's begin and end calls, so views never see the row count move unannounced. The list's
 * notices come in through ListChanged, which updates the copy and then emits listChanged. Reads go
 * from row to number to object, and Object gives nothing while the list is updating. Pictures and
 * colour keys are made when first asked for and kept by icon number.
 */
#include "app/IconModel.h"

#include "app/IconToolTip.h"
#include "gui/IconImage.h"
#include "imaging/IconImaging.h"

#include <QColor>
#include <QFileInfo>
#include <algorithm>

namespace kw {

namespace {

// Pixmap memory kept for drawing, in KiB: several screenfuls of the largest icons.
constexpr int PixmapCacheKiB = 48 * 1024;

// The colour an icon mostly shows, as a key: its hue in 36 steps, the greys first by lightness, so that
// icons of one colour stand together.
int HueKey(const TIcon& icon) {
    // The key comes from the mean colour of the visible pixels, each weighted by its opacity.
    // Without an alpha channel the mask decides: a set bit is transparent and weighs 0, a clear
    // one 255.
    const TBitmap& plane = icon.Color;
    if (plane.Empty())
        return 0;
    uint64_t r = 0, g = 0, b = 0, n = 0;
    const bool alpha = HasAlphaChannel(plane);
    for (int y = 0; y < plane.Height(); ++y)
        for (int x = 0; x < plane.Width(); ++x) {
            const TPixel32 p = plane.Pixel32(x, y);
            const uint32_t weight = alpha ? PixelAlpha(p) : (icon.Mask.Bit(x, y) ? 0u : 255u);
            r += weight * ((p >> 16) & 0xFF);
            g += weight * ((p >> 8) & 0xFF);
            b += weight * (p & 0xFF);
            n += weight;
        }
    // Nothing visible: there is no mean to take, and the division below would be by zero.
    if (n == 0)
        return 0;
    const QColor mean(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
    const int lightness = mean.lightness();
    if (mean.hslSaturation() < 40 || mean.hslHue() < 0)
        return lightness / 8; // 0 … 31: greys, dark to light
    // Lightness is below 256, so it orders icons within a hue step and never reaches the next one.
    // Hue 120 with lightness 128 gives 32 + 12 * 256 + 128 = 3232, and even the lowest coloured
    // key lies above the greys' 31.
    return 32 + (mean.hslHue() / 10) * 256 + lightness;
}

} // namespace

TIconListModel::TIconListModel(QObject* parent) : QAbstractListModel(parent) {
    // The limit is in KiB, so the cost given with each insert in Pixmap must be too.
    Pixmaps_.setMaxCost(PixmapCacheKiB);
}

TIconListModel::~TIconListModel() = default;

void TIconListModel::SetList(TIconList* list) {
    if (list == List_)
        return;
    beginResetModel();
    // The old list's notices end before List_ changes, so none of them can be applied to the new
    // list's rows.
    Subscription_.Reset();
    List_ = list;
    Ids_ = List_ ? List_->AllIds() : TIconIds{};
    RowsByIdValid_ = false;
    // Both caches go by icon number, which says nothing about the icons of another list.
    Pixmaps_.clear();
    Hues_.clear();
    if (List_)
        Subscription_ = List_->Subscribe([this](const TListChange& change) { ListChanged(change); });
    endResetModel();
    emit listChanged();
}

void TIconListModel::ListChanged(const TListChange& change) {
    RowsByIdValid_ = false;
    const auto first = static_cast<size_t>(change.First);
    const auto count = static_cast<size_t>(change.Count);
    // Qt takes the last row inclusively: First 3 and Count 2 give rows 3 to 4.
    const int last = change.First + change.Count - 1;
    using TKind = TListChange::TKind;
    // A first equal to the number of rows is allowed, being an insertion at the end.
    if (change.Kind == TKind::Inserted && count > 0 && first <= Ids_.size()) {
        beginInsertRows({}, change.First, last);
        TIconIds added;
        // The numbers are read from the list at their new places, so the notice has to come after
        // the list has taken the icons in.
        for (int i = change.First; i <= last; ++i)
            added.push_back(List_->IdAt(i));
        Ids_.insert(Ids_.begin() + static_cast<ptrdiff_t>(first), added.begin(), added.end());
        endInsertRows();
    } else if (change.Kind == TKind::Removed && count > 0 && first + count <= Ids_.size()) {
        // Announced while Ids_ still holds the rows, since views may look at them until they are
        // erased.
        beginRemoveRows({}, change.First, last);
        Ids_.erase(Ids_.begin() + static_cast<ptrdiff_t>(first),
                   Ids_.begin() + static_cast<ptrdiff_t>(first + count));
        endRemoveRows();
    } else if (change.Kind == TKind::Changed && count > 0 && first + count <= Ids_.size()) {
        emit dataChanged(index(change.First), index(last));
    } else {
        // A reset, or a notice the rows cannot follow: every row anew.
        beginResetModel();
        Ids_ = List_->AllIds();
        Hues_.clear();
        endResetModel();
    }
    emit listChanged();
}

// Rows have no children, so a valid parent has to answer 0; otherwise a tree view would find the
// list again under every row.
int TIconListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Ids_.size());
}

Qt::ItemFlags TIconListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

// 0 stands for a row outside the list.
uint64_t TIconListModel::IdOf(int row) const {
    return row >= 0 && static_cast<size_t>(row) < Ids_.size() ? Ids_[static_cast<size_t>(row)] : 0;
}

// Looks the icon up by its number rather than by its row, so a row that lags behind the list
// cannot show another icon in its place.
TIconObject* TIconListModel::Object(int row) const {
    if (!List_ || List_->Updating())
        return nullptr;
    return List_->ItemWithId(IdOf(row));
}

// Built at the first lookup after a notice, so a run of notices without lookups costs no
// rebuilding. RowOf then needs no search through Ids_.
const std::unordered_map<uint64_t, int>& TIconListModel::RowsById() const {
    if (!RowsByIdValid_) {
        RowsById_.clear();
        RowsById_.reserve(Ids_.size());
        for (size_t i = 0; i < Ids_.size(); ++i)
            RowsById_.emplace(Ids_[i], static_cast<int>(i));
        RowsByIdValid_ = true;
    }
    return RowsById_;
}

int TIconListModel::RowOf(uint64_t id) const {
    const auto& rows = RowsById();
    const auto it = rows.find(id);
    return it == rows.end() ? -1 : it->second;
}

QPixmap TIconListModel::Pixmap(int row) const {
    const TIconObject* object = Object(row);
    if (object == nullptr)
        return {};
    const uint64_t id = IdOf(row);
    const int width = List_->IconWidth();
    const int height = List_->IconHeight();
    const std::shared_ptr<const TIcon>& image = object->SharedIcon();
    // Two pointers share an owner when neither orders before the other. This compares the images
    // without locking the weak one, so a picture is used again only for the same image at the same
    // size.
    if (const TKeptPixmap* kept = Pixmaps_.object(id);
        kept && kept->Width == width && kept->Height == height && !kept->Of.owner_before(image) &&
        !image.owner_before(kept->Of))
        return kept->Pixmap;
    auto* kept = new TKeptPixmap{QPixmap::fromImage(IconImage(*image, width, height)), image, width, height};
    // Copied before the insert, because the cache takes kept over and may delete it at once.
    const QPixmap pixmap = kept->Pixmap;
    // One larger than the whole cache is not kept, and drawn from this copy only.
    Pixmaps_.insert(id, kept, std::max(1, width * height * 4 / 1024));
    return pixmap;
}

QVariant TIconListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row();
    // Answered before the object is looked up, so a row keeps its number even while the list is
    // updating and the other roles are empty.
    if (role == IdRole)
        return QVariant::fromValue<qulonglong>(IdOf(row));
    const TIconObject* object = Object(row);
    if (object == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::EditRole:
        return QString::fromStdString(object->Caption());
    case Qt::ToolTipRole:
        return IconToolTip(*object);
    case Qt::DecorationRole:
        return Pixmap(row);
    case SourceRole:
        return QString::fromStdString(object->Owner);
    case SourceNameRole:
        return QFileInfo(QString::fromStdString(object->Owner)).fileName();
    case WidthRole:
        return object->Icon().Width();
    case HeightRole:
        return object->Icon().Height();
    case DepthRole:
        return WrittenDepth(object->Icon());
    case HueRole: {
        // The key takes a pass over all the icon's pixels, and sorting asks for it again and
        // again, so it is worked out once per number.
        const uint64_t id = IdOf(row);
        auto it = Hues_.find(id);
        if (it == Hues_.end())
            it = Hues_.emplace(id, HueKey(object->Icon())).first;
        return it->second;
    }
    default:
        return {};
    }
}

} // namespace kw
