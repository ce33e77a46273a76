// The icon list as a Qt item model, one row per icon in the list's own order: the caption as the text a
// view and a screen reader show, the icon's picture (made once per icon and size, and kept), its tooltip,
// and its source, size, depth, number and colour for the views that filter and sort. The rows follow the
// list's change notices; while the list is updating the rows stay as they were told and show no icon, as
// the grid shows only its cells then.
#pragma once

#include "iconlist/IconList.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <memory>
#include <vector>

namespace kw {

class TIconListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum TRole {
        IdRole = Qt::UserRole + 1, // the icon's number in the list (qulonglong)
        SourceRole,                // the file it came from (QString)
        SourceNameRole,            // the file's name without its folders (QString)
        WidthRole,                 // its size
        HeightRole,
        DepthRole, // the colour depth it is written with: 1, 4, 24 or 32
        HueRole,   // a key that orders icons by colour (int)
    };

    explicit TIconListModel(QObject* parent = nullptr);
    ~TIconListModel() override;

    // The list shown, or none; the model listens to it until another is set.
    TIconList* List() const { return List_; }
    void SetList(TIconList* list);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The object of a row, none while the list is updating or for a row it no longer has.
    TIconObject* Object(int row) const;
    uint64_t IdOf(int row) const;
    // The row of an icon number, -1 when no row shows it.
    int RowOf(uint64_t id) const;
    // The picture of a row at the list's icon size, made once and kept while the icon keeps its image;
    // a null pixmap for a row without an icon.
    QPixmap Pixmap(int row) const;
    // Pixmaps kept for drawing.
    int CachedPixmapCount() const { return static_cast<int>(Pixmaps_.count()); }

signals:
    // After every change notice of the list, once the rows follow it.
    void listChanged();

private:
    void ListChanged(const TListChange& change);
    const std::unordered_map<uint64_t, int>& RowsById() const;

    TIconList* List_ = nullptr;
    TListSubscription Subscription_;
    // The icon number of every row, as the list last told them.
    std::vector<uint64_t> Ids_;
    mutable std::unordered_map<uint64_t, int> RowsById_;
    mutable bool RowsByIdValid_ = false;
    struct TKeptPixmap {
        QPixmap Pixmap;
        // Held weakly, which also keeps an image made later from taking its place unnoticed.
        std::weak_ptr<const TIcon> Of;
        int Width = 0;
        int Height = 0;
    };
    mutable QCache<uint64_t, TKeptPixmap> Pixmaps_;
    mutable std::unordered_map<uint64_t, int> Hues_;
};

} // namespace kw
