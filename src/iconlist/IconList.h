// The caption-ordered list of icon objects, refusing duplicates by the duplicate analysis, making
// every icon at the list's size, and telling its listeners what changed unless it is updating.
//
// The list belongs to the main thread: workers (the scan, the operations, the collection load) read,
// decode, scale and fingerprint on their own threads and hand finished results over, which the main
// thread applies here in order.
#pragma once

#include "extraction/IconExtract.h"
#include "iconlist/BaseList.h"
#include "iconlist/DuplicateLevel.h"
#include "iconlist/IconObject.h"
#include "iconlist/ListChangeThread.h"
#include "iconlist/UndoHistory.h"
#include "imaging/IconImaging.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kw {

// Progress of an operation on the list: per cent done, and the icon at hand.
using TIChangingEvent = std::function<void(int percentDone, TIconObject* current)>;

// What changed in the list: Count rows from First were inserted, removed or changed in place; Reset:
// anything may have changed (the end of an update, a sort, an undo).
struct TListChange {
    enum class TKind { Reset, Inserted, Removed, Changed };
    TKind Kind = TKind::Reset;
    int First = 0;
    int Count = 0;
    friend bool operator==(const TListChange&, const TListChange&) = default;
};
using TListListener = std::function<void(const TListChange& change)>;

// A listener's place on a list: it hears the list's changes until this goes (or the list does).
class TListSubscription {
public:
    TListSubscription() = default;
    ~TListSubscription() { Reset(); }
    TListSubscription(TListSubscription&& other) noexcept;
    TListSubscription& operator=(TListSubscription&& other) noexcept;
    TListSubscription(const TListSubscription&) = delete;
    TListSubscription& operator=(const TListSubscription&) = delete;
    void Reset();

private:
    friend class TIconList;
    struct TListeners;
    TListSubscription(std::weak_ptr<TListeners> listeners, uint64_t key)
        : Listeners_(std::move(listeners)), Key_(key) {}
    std::weak_ptr<TListeners> Listeners_;
    uint64_t Key_ = 0;
};

class TIconList : public TBaseList {
public:
    TIconList();
    ~TIconList() override;
    TIconList(const TIconList&) = delete;
    TIconList& operator=(const TIconList&) = delete;

    // Fingerprints the object (unless its fingerprint was taken before), refuses it when it has no
    // colour plane, a 1-bit colour plane or is a duplicate; otherwise makes it at the list's size and
    // inserts it before the first object that does not sort below it.
    bool Add(std::unique_ptr<TIconObject> item) override;
    // Destroys the object at the index; an index outside the list is ignored.
    void Delete(int index) override;
    void Sort() override;
    int Count() const override;
    TIconObject* Items(int index) const override;

    // Destroys every object (within its own BeginUpdate/EndUpdate), and what Undo keeps.
    void Clear();
    // Takes every object out of the list into the undo slot (within its own BeginUpdate/EndUpdate).
    void ClearKeepingUndo();

    // The steps that can be taken back and done again (iconlist/UndoHistory.h): the operations that
    // deleted or renamed icons, and ClearKeepingUndo. The objects a step took out are kept instead of
    // destroyed, and a rename keeps the old captions by object number, until the step is forgotten
    // (the history's bounds, Clear or DropUndo). Defined in IconListUndo.cpp.
    // The kind of the newest step that Undo takes back; None when there is none.
    TUndoStep UndoStep() const;
    TUndoStep RedoStep() const;
    std::optional<TUndoSummary> NextUndo() const { return Undo_.NextUndo(); }
    std::optional<TUndoSummary> NextRedo() const { return Undo_.NextRedo(); }
    const TUndoHistory& UndoHistory() const { return Undo_; }
    // Puts the objects of the newest step back where their captions sort, at the list's size, and the
    // old captions on the renamed objects still in the list; notifies. Nothing while an operation runs.
    // Gives the number of objects that came back or got their caption back.
    int Undo();
    // Does the step last taken back again: the same objects leave the list (those still in it), the
    // same captions come back; notifies. Nothing while an operation runs. Gives the number of objects.
    int Redo();
    void DropUndo();
    // For the operations: the object at the index leaves the list into the open step, and a caption
    // about to change is kept for Undo.
    void DeleteKeepingUndo(int index);
    void KeepCaptionForUndo(uint64_t id, const std::string& caption);
    int Compare(const TIconObject& a, const TIconObject& b) const;
    // Binary search: the first index whose object does not sort below item; true when one sorts equal.
    bool Find(const TIconObject& item, int& index) const;
    bool IsDuplicate(const TIconObject& item) const;
    void QuickSort(int l, int r);

    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return Updating_; }

    // The object to draw in a cell: none while updating or past the end.
    TIconObject* VisibleItem(int index) const;
    // Whether some object bears a caption comparing equal to caption, wherever it stands.
    static bool NameExists(const TIconList& list, const std::string& caption);

    // Takes the object at the index out of the list without destroying it (for moving it on).
    std::unique_ptr<TIconObject> Extract(int index);
    // Swaps the objects at two indexes (rename reorders by Sort afterwards).
    void Exchange(int a, int b);

    // Every object gets a number of its own when the list takes it, never given again by this list:
    // what holds on to an object across changes of the list (an operation, a selection) holds its
    // number, and learns from it whether the object is still there and where.
    // The number of the object at the index; 0 outside the list.
    uint64_t IdAt(int index) const;
    // The object with the number, or none when it has left the list.
    TIconObject* ItemWithId(uint64_t id) const;
    // The index of the object with the number, -1 when it has left the list; hint is where it is
    // likely to stand.
    int IndexOfId(uint64_t id, int hint) const;
    // The numbers of every object, in list order.
    TIconIds AllIds() const;
    // Counts every object taken in and every object gone; a caller compares two readings to learn
    // whether the set of objects has changed between them.
    uint64_t Revision() const { return Revision_; }

    // Tells listener every change from now on, after those that subscribed before it; while the list
    // is updating nothing is told, and its end is a Reset.
    [[nodiscard]] TListSubscription Subscribe(TListListener listener);

    TIChangingEvent OnChanging;

    // The size every icon of the list is made at; ChangeSize re-makes the icons at a new one.
    int IconWidth() const { return IconWidth_; }
    int IconHeight() const { return IconHeight_; }
    // The size for icons added from now on, leaving those in the list as they are: for a list still to
    // be filled.
    void SetIconSizeWithoutResize(int width, int height);

    // Depth of the duplicate analysis: NamePrefixLengthForLevel of the setting.
    int NamePrefixLength() const { return NamePrefixLength_; }
    void SetNamePrefixLength(int length) { NamePrefixLength_ = length; }

    // Operations on icons by their numbers, in the order given (the grid's: rows from the bottom up),
    // each run by a TListChangeThread (none while one runs). Files are written on its thread from
    // copies of what each icon needs; the list's changes come back to the main thread in batches. The
    // main thread and the clipboard are given by the owner; without a main thread nothing starts.
    // ChangeSize takes a new size and re-makes every icon at it; on an empty list only the size
    // changes. While an operation runs, the size and the resize wait for its end.
    void ChangeSize(int width, int height);
    void DeleteIcons(const TIconIds& ids);
    // side: the side the icons are saved at, made again from their source; 0 for the list's size.
    void SaveIcons(const TIconIds& ids, uint8_t format, const std::string& folder, bool deleteSaved,
                   TColor background, int side = 0);
    void SaveToCollection(const TIconIds& ids, const std::string& fileName, bool deleteSaved, int side = 0);
    void CopyToClipboard(const TIconIds& ids, TColor background);
    // cells: how many cells the selection had, empty ones too, which sets the numbering's digits (the
    // number of icons when none is given).
    void RenameIcons(const TIconIds& ids, const std::string& caption, int64_t cells = -1);

    void SetMainThread(MainThread* main) { Main_ = main; }
    TClipboard* Clipboard() const { return Clipboard_; }
    void SetClipboard(TClipboard* clipboard) { Clipboard_ = clipboard; }
    // Wraps every file an operation writes (saved files and collections) before anything is written
    // to it; a seam for tests of slow or failing devices.
    std::function<std::unique_ptr<TStream>(std::unique_ptr<TStream> file)> WrapOutput;
    // From the start of an operation until its end has reached the main thread.
    bool OperationRunning() const { return Worker_ != nullptr; }
    // Stops a running operation and waits for its thread, without its end: the list stays updating and
    // OnOperationDone is not fired. For an owner that is going.
    void StopOperation();
    // Fired after an operation has ended, with what stopped it and the icons not saved, so that the
    // user learns of a save that failed.
    std::function<void(const TOperationResult& result)> OnOperationDone;

private:
    friend class TListChangeThread;
    void StartOperation(TOperationRequest request);
    // The end of an operation, on the main thread: forgets the worker and ends the update.
    void OperationDone();

    // Objects in blocks of at most BlockSize, so that inserting and deleting move few pointers. Each
    // entry carries the first bytes of its object's sort key, so that a search rarely has to reach the
    // object itself. Captions changed by hand refresh it at the next Sort.
    static constexpr size_t BlockSize = 512;
    struct Entry {
        uint64_t Prefix;
        std::unique_ptr<TIconObject> Item;
        uint64_t Id;
    };
    static uint64_t KeyPrefix(const std::string& key);
    // Orders an entry against a key and its prefix.
    static int CompareEntry(const Entry& entry, const std::string& key, uint64_t prefix);
    struct Location {
        size_t Block;
        size_t Offset;
    };
    Location Locate(size_t index) const;
    TIconObject* At(size_t index) const;
    Entry& EntryAt(size_t index);
    const Entry& EntryAt(size_t index) const;
    // A new number for the object, or the one it had when it comes back (Undo, Redo).
    void InsertAt(size_t index, std::unique_ptr<TIconObject> item, uint64_t keptId = 0);
    std::unique_ptr<TIconObject> RemoveAt(size_t index);
    void RebuildStarts(size_t fromBlock);
    bool FindKey(const std::string& key, int& index) const;
    // Every object out of the list, which is left empty.
    std::vector<std::unique_ptr<TIconObject>> TakeAll();
    void RefreshPrefixes();
    // Tells the listeners, unless the list is updating.
    void Notify(const TListChange& change);

    std::vector<std::vector<Entry>> Blocks_;
    std::vector<size_t> Starts_; // index of each block's first object
    size_t Count_ = 0;
    // How many objects of the list bear each fingerprint: the duplicate walk can only end on a match
    // when the fingerprint is here at all.
    std::unordered_map<uint32_t, uint32_t> Fingerprints_;
    std::unordered_map<uint64_t, TIconObject*> Ids_;
    uint64_t LastId_ = 0;
    uint64_t Revision_ = 0;
    bool Updating_ = false;
    std::shared_ptr<TListSubscription::TListeners> Listeners_;

    int IconWidth_ = StandardIconSize;
    int IconHeight_ = StandardIconSize;
    int NamePrefixLength_ = 0;
    MainThread* Main_ = nullptr;
    TClipboard* Clipboard_ = nullptr;
    std::unique_ptr<TListChangeThread> Worker_;
    // A ChangeSize that came while an operation ran, made when that one ends.
    struct TPendingSize {
        int Width;
        int Height;
    };
    std::optional<TPendingSize> PendingSize_;
    TUndoHistory Undo_;
};

// The numbers of the icons in the cells of a grid of columns columns that shows the list row by row, in
// the order the operations handle a selection: rows from the bottom up, each from left to right.
TIconIds GridOrderIds(const TIconList& list, const TGridRect& cells, int columns);

} // namespace kw
