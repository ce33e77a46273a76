/*
 * Keeps the icon objects in caption order, in blocks of entries, so that an insertion or removal
 * moves the entries of one block and not of the whole list. Starts_ holds the index of each
 * block's first entry and turns a list index into a place in a block. Binary search finds places
 * by collation key, and Sort restores the order after renames. Mutex_ guards the entries and is
 * locked again by nested calls on the same thread, as from Sort to QuickSort, so it must be
 * recursive. Changes call Notify after their own lock is released.
 */
#include "iconlist/IconList.h"

#include "imaging/Crc32.h"
#include "platform/Collation.h"

#include <algorithm>

namespace kw {

namespace {

// The first count characters of text, never splitting a UTF-8 character.
std::string FirstCharacters(const std::string& text, int count) {
    size_t i = 0;
    for (int n = 0; n < count && i < text.size(); ++n) {
        ++i;
        // Bytes of the form 10xxxxxx continue a character. For "éa" and a count of 1, i passes
        // both bytes of "é" and stops at 2.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

} // namespace

TIconList::TIconList() = default;

TIconList::~TIconList() {
    // A running operation still reaches the list through its steps; it ends before the objects go.
    StopOperation();
    // The entries hold plain pointers that the list owns, so the objects are deleted by hand here.
    std::lock_guard lock(Mutex_);
    for (auto& block : Blocks_)
        for (const Entry& entry : block)
            delete entry.Item;
}

// Packs the first eight bytes with the first one highest and pads with zeros, so that comparing
// the numbers compares those bytes in order: "ab" gives 0x6162000000000000, which is below "b"
// with 0x6200000000000000.
uint64_t TIconList::KeyPrefix(const std::string& key) {
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return prefix;
}

// The number settles most of the work without touching the object; just a tie needs the full key.
// Both prefixes must match their keys, so a changed caption calls for a new entry.Prefix before
// any search.
int TIconList::CompareEntry(const Entry& entry, const std::string& key, uint64_t prefix) {
    if (entry.Prefix != prefix)
        return entry.Prefix < prefix ? -1 : 1;
    return CompareCollationKeys(entry.Item->SortKey(), key);
}

// Needs at least one block. With Starts_ {0, 3, 7}, index 5 finds the 7 as the first start above
// it, steps back to block 1 and gives offset 2.
TIconList::Location TIconList::Locate(size_t index) const {
    // The last block starting at or before index.
    auto it = std::upper_bound(Starts_.begin(), Starts_.end(), index);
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
    return EntryAt(index).Item;
}

// Recomputes the starts from fromBlock on and trusts those before it. Blocks of 3, 4 and 5 entries
// start at 0, 3 and 7.
void TIconList::RebuildStarts(size_t fromBlock) {
    Starts_.resize(Blocks_.size());
    size_t start = fromBlock == 0 ? 0 : Starts_[fromBlock - 1] + Blocks_[fromBlock - 1].size();
    for (size_t b = fromBlock; b < Blocks_.size(); ++b) {
        Starts_[b] = start;
        start += Blocks_[b].size();
    }
}

// Called with Mutex_ held and an index from 0 to Count_. It does not check the order: the caller
// takes the index from FindLocked. The entry, the fingerprint count, the id map, the revision and
// the starts must all change together here, as they do in RemoveAt.
void TIconList::InsertAt(size_t index, std::unique_ptr<TIconObject> item) {
    if (Blocks_.empty()) {
        Blocks_.emplace_back();
        Blocks_.back().reserve(BlockSize);
        Starts_.assign(1, 0);
    }
    Location at;
    if (index == Count_) {
        at = {Blocks_.size() - 1, Blocks_.back().size()};
    } else {
        at = Locate(index);
    }
    auto& block = Blocks_[at.Block];
    // Each insertion draws a new id, so an object that left the list and came back is no longer
    // found under its old one.
    const uint64_t id = ++LastId_;
    block.insert(block.begin() + static_cast<ptrdiff_t>(at.Offset),
                 Entry{KeyPrefix(item->SortKey()), item.get(), id});
    Fingerprints_[item->Fingerprint]++;
    Ids_.emplace(id, item.get());
    ++Revision_;
    // From here the pointer in the block is the owner.
    item.release();
    ++Count_;
    if (block.size() > BlockSize) {
        // Split the full block in two halves.
        std::vector<Entry> upper(block.begin() + static_cast<ptrdiff_t>(BlockSize / 2), block.end());
        // The lower half is cut before the new block goes in, because inserting into Blocks_ can
        // move the blocks and leave the reference "block" dangling.
        block.resize(BlockSize / 2);
        upper.reserve(BlockSize + 1);
        Blocks_.insert(Blocks_.begin() + static_cast<ptrdiff_t>(at.Block + 1), std::move(upper));
        RebuildStarts(at.Block);
    } else {
        // Without a split the later blocks keep their entries and just begin one further on.
        for (size_t b = at.Block + 1; b < Starts_.size(); ++b)
            ++Starts_[b];
    }
}

// Called with Mutex_ held and an index below Count_; the object passes to the caller. Its
// Fingerprint must still be the one it was inserted with, or the wrong count goes down.
std::unique_ptr<TIconObject> TIconList::RemoveAt(size_t index) {
    const Location at = Locate(index);
    auto& block = Blocks_[at.Block];
    std::unique_ptr<TIconObject> item(block[at.Offset].Item);
    Ids_.erase(block[at.Offset].Id);
    ++Revision_;
    block.erase(block.begin() + static_cast<ptrdiff_t>(at.Offset));
    --Count_;
    auto fp = Fingerprints_.find(item->Fingerprint);
    if (fp != Fingerprints_.end() && --fp->second == 0)
        Fingerprints_.erase(fp);
    // An emptied block is dropped unless it is the sole one, which stays with start 0 for the next
    // insertion.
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
    std::lock_guard lock(Mutex_);
    return static_cast<int>(Count_);
}

// The list still owns the object, so the pointer is good just as long as the object stays in it.
TIconObject* TIconList::Items(int index) const {
    std::lock_guard lock(Mutex_);
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return nullptr;
    return At(static_cast<size_t>(index));
}

int TIconList::Compare(const TIconObject& a, const TIconObject& b) const {
    return CompareCollationKeys(a.SortKey(), b.SortKey());
}

// Finds the first entry that is not before key, or Count_ when all are before it; the entries must
// be in order. An equal entry also moves high down, so the search ends at the first of several
// equals: in A, B, B, D a search for B gives 1 and true, one for C gives 3 and false.
bool TIconList::FindLocked(const std::string& key, int& index) const {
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
    std::lock_guard lock(Mutex_);
    return FindLocked(item.SortKey(), index);
}

// NamePrefixLength_ says how many first characters of the caption choose the objects to compare
// with: 9 or more compares with none, 0 or less with the whole list.
bool TIconList::IsDuplicate(const TIconObject& item) const {
    std::lock_guard lock(Mutex_);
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
    // With p = 2, "folder" gives the key "fo". The walk starts at the first caption sorted at or
    // after "fo" and ends at the first one that does not contain it, such as "gold".
    FindLocked(CollationKey(key), start);
    for (size_t i = static_cast<size_t>(start); i < Count_; ++i) {
        const TIconObject* other = At(i);
        if (other->Caption().find(key) == std::string::npos)
            return false;
        if (other->Fingerprint == item.Fingerprint)
            return true;
    }
    return false;
}

// The checks run from cheap to costly, and a refused object is destroyed on return because the
// parameter owns it. An icon that is not valid, has no colour bitmap or has a 1-bit one is
// refused.
bool TIconList::Add(std::unique_ptr<TIconObject> item) {
    if (!item)
        return false;
    const TBitmap& color = item->Icon.Color;
    // Taken before ResizeIcon, so the fingerprint is that of the picture as it was handed in and
    // not as scaled to the list's size.
    item->Fingerprint = BitmapFingerprint(0xFFFFFFFFu, color);
    if (!item->Icon.Valid() || color.Empty() || color.BitsPerPixel() == 1)
        return false;
    bool notify = false;
    {
        // One lock spans the test and the insertion, so that two threads cannot both find the same
        // icon missing and add it twice.
        std::lock_guard lock(Mutex_);
        if (IsDuplicate(*item))
            return false;
        ResizeIcon(*item, IconWidth_, IconHeight_);
        int position = 0;
        FindLocked(item->SortKey(), position);
        InsertAt(static_cast<size_t>(position), std::move(item));
        notify = !Updating_;
    }
    if (notify)
        Notify();
    return true;
}

void TIconList::Delete(int index) {
    std::unique_ptr<TIconObject> removed;
    bool notify = false;
    {
        std::lock_guard lock(Mutex_);
        if (index < 0 || static_cast<size_t>(index) >= Count_)
            return;
        removed = RemoveAt(static_cast<size_t>(index));
        notify = !Updating_;
    }
    // Destroyed outside the lock, and before OnChange is called.
    removed.reset();
    if (notify)
        Notify();
}

// Gives the object to the caller without calling Notify; outside the list the answer is none.
std::unique_ptr<TIconObject> TIconList::Extract(int index) {
    std::lock_guard lock(Mutex_);
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return nullptr;
    return RemoveAt(static_cast<size_t>(index));
}

// Whole entries change places, so prefix and id stay with their object. The caption order may be
// broken afterwards, and searches by key need a Sort first.
void TIconList::Exchange(int a, int b) {
    std::lock_guard lock(Mutex_);
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= Count_ || static_cast<size_t>(b) >= Count_)
        return;
    std::swap(EntryAt(static_cast<size_t>(a)), EntryAt(static_cast<size_t>(b)));
}

// Gives 0 for an index outside the list.
uint64_t TIconList::IdAt(int index) const {
    std::lock_guard lock(Mutex_);
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return 0;
    return EntryAt(static_cast<size_t>(index)).Id;
}

TIconObject* TIconList::ItemWithId(uint64_t id) const {
    std::lock_guard lock(Mutex_);
    const auto it = Ids_.find(id);
    return it == Ids_.end() ? nullptr : it->second;
}

// Tries the cheapest way first: the hinted index, then the run of entries with the object's key,
// then every entry. An id not in the list gives -1 without a search.
int TIconList::IndexOfId(uint64_t id, int hint) const {
    std::lock_guard lock(Mutex_);
    const auto it = Ids_.find(id);
    if (it == Ids_.end())
        return -1;
    if (hint >= 0 && static_cast<size_t>(hint) < Count_ && EntryAt(static_cast<size_t>(hint)).Id == id)
        return hint;
    // In caption order the object stands among those with its key; a rename not yet sorted may have
    // put it anywhere.
    const std::string& key = it->second->SortKey();
    int index = 0;
    if (FindLocked(key, index)) {
        for (size_t i = static_cast<size_t>(index); i < Count_; ++i) {
            const Entry& entry = EntryAt(i);
            if (entry.Id == id)
                return static_cast<int>(i);
            if (CompareCollationKeys(entry.Item->SortKey(), key) != 0)
                break;
        }
    }
    for (size_t b = 0; b < Blocks_.size(); ++b)
        for (size_t i = 0; i < Blocks_[b].size(); ++i)
            if (Blocks_[b][i].Id == id)
                return static_cast<int>(Starts_[b] + i);
    return -1;
}

uint64_t TIconList::Revision() const {
    std::lock_guard lock(Mutex_);
    return Revision_;
}

// Called with Mutex_ held. Ownership of the objects passes to the returned vector in list order,
// and Blocks_ is left without a block, which InsertAt makes again.
std::vector<std::unique_ptr<TIconObject>> TIconList::TakeAllLocked() {
    std::vector<std::unique_ptr<TIconObject>> objects;
    objects.reserve(Count_);
    for (auto& block : Blocks_)
        for (const Entry& entry : block)
            objects.emplace_back(entry.Item);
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
    BeginUpdate();
    {
        std::lock_guard lock(Mutex_);
        // The returned vector is not kept, so the objects are destroyed here, still under the
        // lock.
        TakeAllLocked();
    }
    EndUpdate();
}

// Just one step can be undone: the earlier one is dropped before the objects of this one are kept.
void TIconList::ClearKeepingUndo() {
    DropUndo();
    BeginUpdate();
    {
        std::lock_guard lock(Mutex_);
        UndoObjects_ = TakeAllLocked();
        UndoStep_ = TUndoStep::Clear;
    }
    EndUpdate();
}

TUndoStep TIconList::UndoStep() const {
    std::lock_guard lock(Mutex_);
    return UndoStep_;
}

void TIconList::DropUndo() {
    std::vector<std::unique_ptr<TIconObject>> objects;
    {
        std::lock_guard lock(Mutex_);
        UndoStep_ = TUndoStep::None;
        // Swapped into a local declared outside the lock's scope, so the objects are destroyed
        // after the lock is released.
        objects.swap(UndoObjects_);
        UndoCaptions_.clear();
    }
}

// Adds to the objects already kept, so several calls can make up one step. It neither drops an
// earlier undo nor sets UndoStep_.
void TIconList::DeleteKeepingUndo(int index) {
    bool notify = false;
    {
        std::lock_guard lock(Mutex_);
        if (index < 0 || static_cast<size_t>(index) >= Count_)
            return;
        UndoObjects_.push_back(RemoveAt(static_cast<size_t>(index)));
        notify = !Updating_;
    }
    if (notify)
        Notify();
}

// Kept by id and not by index, since sorting and deleting move the objects.
void TIconList::KeepCaptionForUndo(uint64_t id, const std::string& caption) {
    std::lock_guard lock(Mutex_);
    UndoCaptions_.emplace_back(id, caption);
}

// Does nothing while Worker_ is set. The result counts captions and objects alike: two captions
// put back and one object returned give 3.
int TIconList::Undo() {
    if (Worker_)
        return 0;
    int restored = 0;
    bool renamed = false;
    {
        std::lock_guard lock(Mutex_);
        for (const auto& [id, caption] : UndoCaptions_) {
            // An object that has left the list since its rename is passed over and not counted.
            if (const auto it = Ids_.find(id); it != Ids_.end()) {
                it->second->SetCaption(caption);
                ++restored;
                renamed = true;
            }
        }
        UndoCaptions_.clear();
        // The order must be right before the kept objects go back in, because FindLocked searches
        // by it.
        if (renamed && Count_ > 0) {
            for (auto& block : Blocks_)
                for (Entry& entry : block)
                    entry.Prefix = KeyPrefix(entry.Item->SortKey());
            QuickSort(0, static_cast<int>(Count_) - 1);
        }
        // The list may have changed size since the objects left it.
        for (auto& object : UndoObjects_) {
            if (object->Icon.Width() != IconWidth_ || object->Icon.Height() != IconHeight_)
                ResizeIcon(*object, IconWidth_, IconHeight_);
            int position = 0;
            FindLocked(object->SortKey(), position);
            InsertAt(static_cast<size_t>(position), std::move(object));
            ++restored;
        }
        UndoObjects_.clear();
        UndoStep_ = TUndoStep::None;
    }
    if (!Updating())
        Notify();
    return restored;
}

// Sorts the entries l to r, both included, by prefixes that must be current. Objects with equal
// keys may change their order among themselves.
void TIconList::QuickSort(int l, int r) {
    std::lock_guard lock(Mutex_);
    // Hoare partitioning around the middle object, as the caption order has always been restored.
    while (true) {
        int i = l;
        int j = r;
        const Entry& pivot = EntryAt(static_cast<size_t>((l + r) / 2));
        // Key and prefix are copied because the swaps below can put another entry in the pivot's
        // slot, which the reference would then show.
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
        // The left part is sorted by recursion and the right one by the next round of the loop.
        // For C, A, B the first round gives A, C, B, and the second sorts the last two.
        if (l < j)
            QuickSort(l, j);
        l = i;
        if (i >= r)
            break;
    }
}

void TIconList::Sort() {
    bool notify = false;
    {
        std::lock_guard lock(Mutex_);
        if (Count_ == 0)
            return;
        // Captions may have been changed on the objects themselves (a rename).
        for (auto& block : Blocks_)
            for (Entry& entry : block)
                entry.Prefix = KeyPrefix(entry.Item->SortKey());
        QuickSort(0, static_cast<int>(Count_) - 1);
        notify = !Updating_;
    }
    if (notify)
        Notify();
}

// Updating_ is a flag and not a count: the first EndUpdate ends the update however many calls came
// before it.
void TIconList::BeginUpdate() {
    std::lock_guard lock(Mutex_);
    Updating_ = true;
}

void TIconList::EndUpdate() {
    {
        std::lock_guard lock(Mutex_);
        Updating_ = false;
    }
    // Called even if nothing changed, and once for all the changes whose own calls were held back.
    Notify();
}

bool TIconList::Updating() const {
    std::lock_guard lock(Mutex_);
    return Updating_;
}

// Unlike Items, gives none during an update, so a view shows no objects from a list that is half
// changed.
TIconObject* TIconList::VisibleItem(int index) const {
    std::lock_guard lock(Mutex_);
    if (Updating_ || index < 0 || static_cast<size_t>(index) >= Count_)
        return nullptr;
    return At(static_cast<size_t>(index));
}

// Looks at every entry instead of searching by order, so it also works on a list not yet sorted
// after a rename.
bool TIconList::NameExists(const TIconList& list, const std::string& caption) {
    const std::string key = CollationKey(caption);
    std::lock_guard lock(list.Mutex_);
    for (const auto& block : list.Blocks_)
        for (const Entry& entry : block)
            if (CompareCollationKeys(entry.Item->SortKey(), key) == 0)
                return true;
    return false;
}

int TIconList::ColCount() const {
    return View_ ? View_->ColCount() : ColumnsWithoutView_;
}

int TIconList::RowCount() const {
    if (View_)
        return View_->RowCount();
    // Rounds up: 10 objects in 4 columns take 3 rows. An empty list still has one.
    return std::max(1, (Count() + ColumnsWithoutView_ - 1) / ColumnsWithoutView_);
}

TColor TIconList::Color() const {
    return View_ ? View_->Color() : ColorWithoutView_;
}

// The last column and row are included: 10 objects in 4 columns give {0, 0, 3, 2}, with two cells
// past the last object. An empty list gives its first row.
TGridRect TIconList::AllCells() const {
    const int cols = std::max(1, ColCount());
    return {0, 0, cols - 1, std::max(1, (Count() + cols - 1) / cols) - 1};
}

void TIconList::SetShapeWithoutView(int columns, TColor color) {
    // At least 1, because RowCount divides by it.
    ColumnsWithoutView_ = std::max(columns, 1);
    ColorWithoutView_ = color;
}

// Objects already in the list keep their size; those that Add or Undo puts in later are fitted to
// the new one.
void TIconList::SetIconSizeWithoutResize(int width, int height) {
    IconWidth_ = width;
    IconHeight_ = height;
}

// Runs OnChange on the calling thread, which may be a worker's.
void TIconList::Notify() {
    if (OnChange)
        OnChange();
}

} // namespace kw
