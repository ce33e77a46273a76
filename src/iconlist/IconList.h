// The caption-ordered list of icon objects, refusing duplicates by the duplicate analysis, making
// every icon at the list's size, and notifying its grid of changes unless it is updating.
//
// The scanner's adds arrive on the scan thread while the main thread may read the list; every
// operation takes the list's own lock, and notifications are fired outside it.
#pragma once

#include "extraction/IconExtract.h"
#include "iconlist/BaseList.h"
#include "iconlist/DuplicateLevel.h"
#include "iconlist/IconGrid.h"
#include "iconlist/IconObject.h"
#include "iconlist/ListChangeThread.h"
#include "imaging/IconImaging.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kw {

// The last step of the list that Undo can take back.
enum class TUndoStep {
    None,
    Delete, // an operation that deleted icons (Delete, or a save that deletes the saved icons)
    Clear,  // ClearKeepingUndo
    Rename, // a rename operation
};

// Progress of an operation on the list: per cent done, and the icon at hand.
using TIChangingEvent = std::function<void(int percentDone, TIconObject* current)>;
using TNotifyEvent = std::function<void()>;

class TIconList : public TBaseList {
public:
    TIconList();
    ~TIconList() override;
    TIconList(const TIconList&) = delete;
    TIconList& operator=(const TIconList&) = delete;

    // Fingerprints the object, refuses it when it has no colour plane, a 1-bit colour plane or is a
    // duplicate; otherwise makes it at the list's size and inserts it before the first object that
    // does not sort below it.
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

    // One step can be taken back: the last operation that deleted or renamed icons, or the last
    // ClearKeepingUndo. The objects it took out are kept in the undo slot instead of destroyed, and a
    // rename keeps the old captions by object number, until the next such step, Clear or DropUndo.
    TUndoStep UndoStep() const;
    // Puts the kept objects back where their captions sort, at the list's size, and the old captions
    // on the renamed objects still in the list; notifies. Nothing while an operation runs. Gives the
    // number of objects that came back or got their caption back.
    int Undo();
    void DropUndo();
    // For the operations: the object at the index leaves the list into the undo slot, and a caption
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
    bool Updating() const;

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
    // Counts every object taken in and every object gone; a caller compares two readings to learn
    // whether the set of objects has changed between them.
    uint64_t Revision() const;

    // The grid that shows the list, or none; a grid sets itself here while it shows the list.
    TIconGrid* View() const { return View_; }
    void SetView(TIconGrid* view) { View_ = view; }
    // The cells the operations read a selection in, and the background of saved .bmp files: the view's,
    // or without a view the shape SetShapeWithoutView gives, as many rows as the objects need.
    int ColCount() const;
    int RowCount() const;
    TColor Color() const;
    // Every cell of the list: a selection of all its objects, as many rows as they fill in ColCount
    // columns (the grid may not have been laid out since the list last changed).
    TGridRect AllCells() const;
    // The column count and colour used while no view shows the list; one column on black until set.
    void SetShapeWithoutView(int columns, TColor color);

    TNotifyEvent OnChange;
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

    // Operations on the selection, each run by a TListChangeThread (none while one runs). The main
    // thread and the clipboard are given by the owner; without a main thread nothing starts.
    // ChangeSize takes a new size and re-makes every icon at it over all cells; on an empty list only
    // the size changes. While an operation runs, the size and the resize wait for its end.
    void ChangeSize(int width, int height);
    void DeleteIcons(const TGridRect& selection);
    void SaveIcons(const TGridRect& selection, uint8_t format, const std::string& folder, bool deleteSaved);
    void SaveToCollection(const TGridRect& selection, const std::string& fileName, bool deleteSaved);
    void CopyToClipboard(const TGridRect& selection, TColor background);
    void RenameIcons(const TGridRect& selection, const std::string& caption);

    void SetMainThread(MainThread* main) { Main_ = main; }
    TClipboard* Clipboard() const { return Clipboard_; }
    void SetClipboard(TClipboard* clipboard) { Clipboard_ = clipboard; }
    // From the start of an operation until its end has reached the main thread.
    bool OperationRunning() const { return Worker_ != nullptr; }
    // Stops a running operation and waits for its thread, without its end: the list stays updating and
    // OnOperationDone is not fired. For an owner that is going.
    void StopOperation();
    // Fired after an operation has ended, with the error that stopped it and the files left incomplete,
    // so that the user learns of a save that failed.
    std::function<void(const TOperationResult& result)> OnOperationDone;

private:
    void StartOperation(const TGridRect& selection, unsigned operations, uint8_t format,
                        const std::string& target, TColor color);
    // The end of an operation, on the main thread: forgets the worker and ends the update.
    void OperationDone();

    // Objects in blocks of at most BlockSize, so that inserting and deleting move few pointers. Each
    // entry carries the first bytes of its object's sort key, so that a search rarely has to reach the
    // object itself. Captions changed by hand refresh it at the next Sort.
    static constexpr size_t BlockSize = 512;
    struct Entry {
        uint64_t Prefix;
        TIconObject* Item;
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
    void InsertAt(size_t index, std::unique_ptr<TIconObject> item);
    std::unique_ptr<TIconObject> RemoveAt(size_t index);
    void RebuildStarts(size_t fromBlock);
    bool FindLocked(const std::string& key, int& index) const;
    // Every object out of the list, which is left empty.
    std::vector<std::unique_ptr<TIconObject>> TakeAllLocked();
    void Notify();

    mutable std::recursive_mutex Mutex_;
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

    TIconGrid* View_ = nullptr;
    int ColumnsWithoutView_ = 1;
    TColor ColorWithoutView_ = clBlack;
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
    // The undo slot: the step, the objects it took out and the captions it changed.
    TUndoStep UndoStep_ = TUndoStep::None;
    std::vector<std::unique_ptr<TIconObject>> UndoObjects_;
    std::vector<std::pair<uint64_t, std::string>> UndoCaptions_;
};

// The object's icon re-made at the size.
inline void ResizeIcon(TIconObject& object, int width, int height) {
    ResizeIcon(object.Icon, width, height);
}

} // namespace kw
