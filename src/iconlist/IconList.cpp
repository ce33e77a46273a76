/*
 * Keeps icon objects in caption order, split into blocks so that an insertion or removal shifts
 * the entries of one block and not those of the whole list. An added object is fingerprinted,
 * checked for a duplicate, brought to the list's size, placed by binary search and then announced
 * to the listeners. The search relies on entries in key order and on cached key prefixes that
 * match the captions, so renamed objects need a Sort before it can be relied on. Blocks, their
 * start indexes, the id map, the fingerprint counts and the total describe the same objects and
 * have to change together.
 */
#include "iconlist/IconList.h"

#include "iconlist/Remake.h"
#include "platform/Collation.h"

#include <algorithm>
#include <utility>

namespace kw {

namespace {

// The first count characters of text, never splitting a UTF-8 character.
std::string FirstCharacters(const std::string& text, int count) {
    size_t i = 0;
    // Each round takes one lead byte and then its continuation bytes (10xxxxxx). Two characters of
    // "aéb" (61 C3 A9 62) end at byte 3 and give "aé"; a text shorter than count comes back whole.
    for (int n = 0; n < count && i < text.size(); ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

} // namespace

// The listeners of one list, shared with the subscriptions so that either may go first.
struct TListSubscription::TListeners {
    // Raised before use, so the first key is 1 and the 0 of an emptied subscription matches no
    // listener.
    uint64_t LastKey = 0;
    std::vector<std::pair<uint64_t, std::shared_ptr<TListListener>>> Items;
};

TListSubscription::TListSubscription(TListSubscription&& other) noexcept
    : Listeners_(std::move(other.Listeners_)), Key_(std::exchange(other.Key_, 0)) {}

TListSubscription& TListSubscription::operator=(TListSubscription&& other) noexcept {
    // Assigning a subscription to itself must not reach Reset, which would end it. Otherwise the
    // listener held so far leaves before the new one is taken over.
    if (this != &other) {
        Reset();
        Listeners_ = std::move(other.Listeners_);
        Key_ = std::exchange(other.Key_, 0);
    }
    return *this;
}

void TListSubscription::Reset() {
    // The lock fails once the list is gone, and then there is nothing to leave. Resetting twice
    // does no harm, since the first call clears the link.
    if (auto listeners = Listeners_.lock())
        std::erase_if(listeners->Items, [this](const auto& item) { return item.first == Key_; });
    Listeners_.reset();
    Key_ = 0;
}

TIconList::TIconList() : Listeners_(std::make_shared<TListSubscription::TListeners>()) {}

TIconList::~TIconList() {
    // A running operation still reaches the list through its steps; it ends before the objects go.
    StopOperation();
}

TListSubscription TIconList::Subscribe(TListListener listener) {
    const uint64_t key = ++Listeners_->LastKey;
    Listeners_->Items.emplace_back(key, std::make_shared<TListListener>(std::move(listener)));
    return TListSubscription(Listeners_, key);
}

void TIconList::Notify(const TListChange& change) {
    // Changes made during an update are not stored; EndUpdate's single notice stands for all of
    // them.
    if (Updating_)
        return;
    // A listener may subscribe or leave while it is told: the ones of this moment are told.
    const auto items = Listeners_->Items;
    for (const auto& [key, listener] : items)
        if (*listener)
            (*listener)(change);
}

// Packs the key's first eight bytes with the first one highest, so that comparing two numbers
// orders them like the bytes. Shorter keys are filled with zeros: "ab" becomes 0x6162000000000000.
uint64_t TIconList::KeyPrefix(const std::string& key) {
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return prefix;
}

int TIconList::CompareEntry(const Entry& entry, const std::string& key, uint64_t prefix) {
    // Different prefixes settle the order without touching the object. Equal ones prove nothing
    // about the bytes behind them, so the full keys decide.
    if (entry.Prefix != prefix)
        return entry.Prefix < prefix ? -1 : 1;
    return CompareCollationKeys(entry.Item->SortKey(), key);
}

TIconList::Location TIconList::Locate(size_t index) const {
    // The last block starting at or before index.
    auto it = std::upper_bound(Starts_.begin(), Starts_.end(), index);
    // With starts {0, 300, 500}, index 300 finds the 500 at position 2 and steps back to block 1,
    // offset 0. The list must have a block, or the step back would go below zero.
    const auto block = static_cast<size_t>(it - Starts_.begin()) - 1;
    return {block, index - Starts_[block]};
}

TIconList::Entry& TIconList::EntryAt(size_t index) {
    const Location at = Locate(index);
    return Blocks_[at.Block][at.Offset];
}

const TIconList::Entry& TIconList::EntryAt(size_t index) const {
    const Location at = Locate(index);
    return Blocks_[at.Block][at.Offset];
}

TIconObject* TIconList::At(size_t index) const {
    return EntryAt(index).Item.get();
}

// Starts before fromBlock must already be right, as the first new one is computed from its
// predecessor. Needed whenever the number of blocks changes; otherwise the callers just shift the
// later starts by one.
void TIconList::RebuildStarts(size_t fromBlock) {
    Starts_.resize(Blocks_.size());
    size_t start = fromBlock == 0 ? 0 : Starts_[fromBlock - 1] + Blocks_[fromBlock - 1].size();
    for (size_t b = fromBlock; b < Blocks_.size(); ++b) {
        Starts_[b] = start;
        start += Blocks_[b].size();
    }
}

void TIconList::InsertAt(size_t index, std::unique_ptr<TIconObject> item, uint64_t keptId) {
    if (Blocks_.empty()) {
        Blocks_.emplace_back();
        Blocks_.back().reserve(BlockSize);
        Starts_.assign(1, 0);
    }
    Location at;
    // Appending has no entry to locate, so the place behind the last block's end is given
    // directly.
    if (index == Count_) {
        at = {Blocks_.size() - 1, Blocks_.back().size()};
    } else {
        at = Locate(index);
    }
    auto& block = Blocks_[at.Block];
    // A keptId other than 0 lets an object come back under the id it had; 0 asks for a new one.
    const uint64_t id = keptId != 0 ? keptId : ++LastId_;
    Fingerprints_[item->Fingerprint]++;
    Ids_.emplace(id, item.get());
    ++Revision_;
    // Prefix, fingerprint count and id map all read the object, so they come before the move that
    // empties item.
    const uint64_t prefix = KeyPrefix(item->SortKey());
    block.insert(block.begin() + static_cast<ptrdiff_t>(at.Offset), Entry{prefix, std::move(item), id});
    ++Count_;
    if (block.size() > BlockSize) {
        // Split the full block in two halves.
        std::vector<Entry> upper(
            std::make_move_iterator(block.begin() + static_cast<ptrdiff_t>(BlockSize / 2)),
            std::make_move_iterator(block.end()));
        // The lower half stays in place and the upper half becomes the next block. The moved-from
        // entries are cut off before the insertion into Blocks_, which may invalidate the
        // reference block.
        block.resize(BlockSize / 2);
        upper.reserve(BlockSize + 1);
        Blocks_.insert(Blocks_.begin() + static_cast<ptrdiff_t>(at.Block + 1), std::move(upper));
        RebuildStarts(at.Block);
    } else {
        for (size_t b = at.Block + 1; b < Starts_.size(); ++b)
            ++Starts_[b];
    }
}

std::unique_ptr<TIconObject> TIconList::RemoveAt(size_t index) {
    const Location at = Locate(index);
    auto& block = Blocks_[at.Block];
    std::unique_ptr<TIconObject> item = std::move(block[at.Offset].Item);
    Ids_.erase(block[at.Offset].Id);
    ++Revision_;
    block.erase(block.begin() + static_cast<ptrdiff_t>(at.Offset));
    --Count_;
    // The count is found by the fingerprint the object has now, so a fingerprint must not change
    // while its object is in the list. An entry is erased at zero because IsDuplicate takes its
    // mere presence as proof of a match.
    auto fp = Fingerprints_.find(item->Fingerprint);
    if (fp != Fingerprints_.end() && --fp->second == 0)
        Fingerprints_.erase(fp);
    // The last block stays even when empty, so that later insertions find a block with start 0.
    if (block.empty() && Blocks_.size() > 1) {
        Blocks_.erase(Blocks_.begin() + static_cast<ptrdiff_t>(at.Block));
        RebuildStarts(at.Block);
    } else {
        for (size_t b = at.Block + 1; b < Starts_.size(); ++b)
            --Starts_[b];
    }
    return item;
}

int TIconList::Count() const {
    return static_cast<int>(Count_);
}

TIconObject* TIconList::Items(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return nullptr;
    return At(static_cast<size_t>(index));
}

int TIconList::Compare(const TIconObject& a, const TIconObject& b) const {
    return CompareCollationKeys(a.SortKey(), b.SortKey());
}

// Sets index to the first entry whose key is not less than key, which is also where a new one
// belongs. In a, c, c, d a search for c meets index 1, goes on to the left and ends at 1 with
// true. An empty list gives 0 and false.
bool TIconList::FindKey(const std::string& key, int& index) const {
    const uint64_t prefix = KeyPrefix(key);
    int low = 0;
    int high = static_cast<int>(Count_) - 1;
    bool found = false;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int order = CompareEntry(EntryAt(static_cast<size_t>(mid)), key, prefix);
        if (order < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (order == 0)
                found = true;
        }
    }
    index = low;
    return found;
}

bool TIconList::Find(const TIconObject& item, int& index) const {
    return FindKey(item.SortKey(), index);
}

bool TIconList::IsDuplicate(const TIconObject& item) const {
    // From 9 on, nothing counts as a duplicate; 0 or less compares with the whole list; between
    // them, only objects in the run sharing the caption's first p characters are compared. With p
    // = 3, "Folder" starts at the place for "Fol".
    const int p = NamePrefixLength_;
    if (p >= 9)
        return false;
    // The walk below ends on a duplicate only at an object with the same fingerprint; with none in the
    // list it would walk its run and find nothing.
    if (Fingerprints_.find(item.Fingerprint) == Fingerprints_.end())
        return false;
    if (p <= 0)
        return true; // the run is the whole list, and it holds the fingerprint
    const std::string key = FirstCharacters(item.Caption(), p);
    if (key.empty())
        return false; // an empty key is found in no caption
    int start = 0;
    FindKey(CollationKey(key), start);
    // The run ends at the first caption that does not contain the key, so an equal fingerprint
    // further on is not seen.
    for (size_t i = static_cast<size_t>(start); i < Count_; ++i) {
        const TIconObject* other = At(i);
        if (other->Caption().find(key) == std::string::npos)
            return false;
        if (other->Fingerprint == item.Fingerprint)
            return true;
    }
    return false;
}

bool TIconList::Add(std::unique_ptr<TIconObject> item) {
    if (!item)
        return false;
    // The fingerprint is taken before any re-making, so duplicates are compared by the icon as it
    // came in and not by its scaled form.
    if (!item->FingerprintTaken)
        item->TakeFingerprint();
    const TIcon& icon = item->Icon();
    // Icons without colour bits and those with one bit per pixel are refused. A refused object is
    // destroyed on return, since the list has taken it over.
    if (!icon.Valid() || icon.Color.Empty() || icon.Color.BitsPerPixel() == 1)
        return false;
    if (IsDuplicate(*item))
        return false;
    // Every later size is made from the icon as it comes in (or from its file).
    if (!item->Kept)
        item->Kept = item->SharedIcon();
    // A worker makes its icons at the list's size already; any other is re-made here.
    if (icon.Width() != IconWidth_ || icon.Height() != IconHeight_ || icon.Color.Width() != IconWidth_ ||
        icon.Color.Height() != IconHeight_) {
        TIconRemaker remaker;
        item->SetIcon(remaker.Remake(RemakeSourceOf(*item), IconWidth_, IconHeight_));
    }
    // Whether the key was found does not matter: equal captions are allowed, and the new object
    // goes before those already there.
    int position = 0;
    FindKey(item->SortKey(), position);
    InsertAt(static_cast<size_t>(position), std::move(item));
    Notify({TListChange::TKind::Inserted, position, 1});
    return true;
}

void TIconList::Delete(int index) {
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return;
    std::unique_ptr<TIconObject> removed = RemoveAt(static_cast<size_t>(index));
    // The object is destroyed before the notice, so listeners must not use a pointer to it that
    // they kept.
    removed.reset();
    Notify({TListChange::TKind::Removed, index, 1});
}

std::unique_ptr<TIconObject> TIconList::Extract(int index) {
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return nullptr;
    // Ownership passes to the caller and no listener is told; a caller whose views must follow has
    // to see to that.
    return RemoveAt(static_cast<size_t>(index));
}

void TIconList::Exchange(int a, int b) {
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= Count_ || static_cast<size_t>(b) >= Count_)
        return;
    // Whole entries change places, so prefix and id stay with their object, and the id map, which
    // points to objects and not to places, remains right.
    std::swap(EntryAt(static_cast<size_t>(a)), EntryAt(static_cast<size_t>(b)));
}

uint64_t TIconList::IdAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return 0;
    return EntryAt(static_cast<size_t>(index)).Id;
}

TIconObject* TIconList::ItemWithId(uint64_t id) const {
    const auto it = Ids_.find(id);
    return it == Ids_.end() ? nullptr : it->second;
}

int TIconList::IndexOfId(uint64_t id, int hint) const {
    const auto it = Ids_.find(id);
    if (it == Ids_.end())
        return -1;
    // A right hint saves the search; a wrong or outdated one only costs the comparison.
    if (hint >= 0 && static_cast<size_t>(hint) < Count_ && EntryAt(static_cast<size_t>(hint)).Id == id)
        return hint;
    // In caption order the object stands among those with its key; a rename not yet sorted may have
    // put it anywhere.
    const std::string& key = it->second->SortKey();
    int index = 0;
    if (FindKey(key, index)) {
        for (size_t i = static_cast<size_t>(index); i < Count_; ++i) {
            const Entry& entry = EntryAt(i);
            if (entry.Id == id)
                return static_cast<int>(i);
            if (CompareCollationKeys(entry.Item->SortKey(), key) != 0)
                break;
        }
    }
    // The slow way, block by block, for an object that is not where its key says.
    for (size_t b = 0; b < Blocks_.size(); ++b)
        for (size_t i = 0; i < Blocks_[b].size(); ++i)
            if (Blocks_[b][i].Id == id)
                return static_cast<int>(Starts_[b] + i);
    return -1;
}

TIconIds TIconList::AllIds() const {
    TIconIds ids;
    ids.reserve(Count_);
    for (const auto& block : Blocks_)
        for (const Entry& entry : block)
            ids.push_back(entry.Id);
    return ids;
}

// Empties the list and hands its objects over in list order, without a notice. LastId_ is left as
// it is, so objects added later do not get the ids of those taken.
std::vector<std::unique_ptr<TIconObject>> TIconList::TakeAll() {
    std::vector<std::unique_ptr<TIconObject>> objects;
    objects.reserve(Count_);
    for (auto& block : Blocks_)
        for (Entry& entry : block)
            objects.push_back(std::move(entry.Item));
    Blocks_.clear();
    Blocks_.shrink_to_fit();
    Starts_.clear();
    Starts_.shrink_to_fit();
    Fingerprints_.clear();
    Ids_.clear();
    ++Revision_;
    Count_ = 0;
    return objects;
}

void TIconList::Clear() {
    DropUndo();
    // The returned objects die at the end of the TakeAll statement, while VisibleItem still
    // answers null; listeners hear of it only when the list is already empty.
    BeginUpdate();
    TakeAll();
    EndUpdate();
}

void TIconList::RefreshPrefixes() {
    for (auto& block : Blocks_)
        for (Entry& entry : block)
            entry.Prefix = KeyPrefix(entry.Item->SortKey());
}

void TIconList::QuickSort(int l, int r) {
    // Hoare partitioning around the middle object, as the caption order has always been restored.
    while (true) {
        int i = l;
        int j = r;
        const Entry& pivot = EntryAt(static_cast<size_t>((l + r) / 2));
        // The key is copied because the swaps below may put another object in the pivot's place.
        // Objects with equal keys may change their order.
        const std::string pivotKey = pivot.Item->SortKey();
        const uint64_t pivotPrefix = pivot.Prefix;
        do {
            while (CompareEntry(EntryAt(static_cast<size_t>(i)), pivotKey, pivotPrefix) < 0)
                ++i;
            while (CompareEntry(EntryAt(static_cast<size_t>(j)), pivotKey, pivotPrefix) > 0)
                --j;
            if (i <= j) {
                std::swap(EntryAt(static_cast<size_t>(i)), EntryAt(static_cast<size_t>(j)));
                ++i;
                --j;
            }
        } while (i <= j);
        // Now l to j holds nothing above the pivot and i to r nothing below it. The left part is
        // sorted by recursion, the right one by the next round of the loop.
        if (l < j)
            QuickSort(l, j);
        l = i;
        if (i >= r)
            break;
    }
}

void TIconList::Sort() {
    // With no objects the range would be 0 to -1, and QuickSort would still read entry 0 as its
    // pivot.
    if (Count_ == 0)
        return;
    // Captions may have been changed on the objects themselves (a rename).
    RefreshPrefixes();
    QuickSort(0, static_cast<int>(Count_) - 1);
    Notify({});
}

void TIconList::BeginUpdate() {
    // A flag and not a counter: in nested updates the first EndUpdate already turns the notices on
    // again.
    Updating_ = true;
}

void TIconList::EndUpdate() {
    Updating_ = false;
    Notify({});
}

TIconObject* TIconList::VisibleItem(int index) const {
    // During an update a view gets no objects, as they may be moving or about to be destroyed.
    if (Updating_ || index < 0 || static_cast<size_t>(index) >= Count_)
        return nullptr;
    return At(static_cast<size_t>(index));
}

bool TIconList::NameExists(const TIconList& list, const std::string& caption) {
    const std::string key = CollationKey(caption);
    // Looks at every entry instead of searching by halves, so it also finds names in a list that
    // renames have left unsorted.
    for (const auto& block : list.Blocks_)
        for (const Entry& entry : block)
            if (CompareCollationKeys(entry.Item->SortKey(), key) == 0)
                return true;
    return false;
}

void TIconList::SetIconSizeWithoutResize(int width, int height) {
    // Only the target size changes; objects in the list keep their icons, while later additions
    // are made at the new size.
    IconWidth_ = width;
    IconHeight_ = height;
}

TIconIds GridOrderIds(const TIconList& list, const TGridRect& cells, int columns) {
    TIconIds ids;
    const int64_t cols = std::max(columns, 1);
    const int64_t count = list.Count();
    const int64_t left = std::max(cells.Left, 0);
    const int64_t right = std::min<int64_t>(cells.Right, cols - 1);
    // Rows go from the bottom up, the cells in each from left to right. Ten icons in 4 columns
    // with cells 1 to 5 across and rows 1 to 7 are cut to columns 1 to 3 and rows 1 to 2, giving
    // the ids at 9, 5, 6, 7. The 64-bit numbers keep row * cols from overflowing.
    for (int64_t row = std::min<int64_t>(cells.Bottom, (count - 1) / cols); row >= std::max(cells.Top, 0);
         --row)
        for (int64_t col = left; col <= right; ++col) {
            const int64_t index = row * cols + col;
            // The last row may be only partly filled, and an empty list can still reach row 0.
            if (index < count)
                ids.push_back(list.IdAt(static_cast<int>(index)));
        }
    return ids;
}

} // namespace kw
