// The steps the icon list can take back and do again: the objects a delete, a save that deleted, a
// collection that deleted or a Clear All took out, and the captions a rename changed. Kept on the main
// thread with the list, newest last, at most MaxSteps of them and, but for the newest, at most MaxBytes
// (256 MiB for the list's) of kept images and captions together: older steps are forgotten first.
#pragma once

#include "iconlist/IconObject.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kw {

// The kind of a step that Undo can take back.
enum class TUndoStep {
    None,
    Delete, // an operation that deleted icons (Delete, or a save that deletes the saved icons)
    Clear,  // ClearKeepingUndo
    Rename, // a rename operation
};

// What a step is, for its name in a menu: its kind, the operation's bits (opDelete, opSave, opCollect,
// opRename; none for a Clear) and the number of icons it concerns.
struct TUndoSummary {
    TUndoStep Step = TUndoStep::None;
    unsigned Operations = 0;
    int Count = 0;
    friend bool operator==(const TUndoSummary&, const TUndoSummary&) = default;
};

struct TUndoRecord {
    TUndoSummary Summary;
    // On the undo side: the objects the step took out, in the order they left, with the numbers they
    // had, which they get back: a step older than this one still finds them by those.
    std::vector<std::unique_ptr<TIconObject>> Objects;
    std::vector<uint64_t> ObjectIds;
    // The captions to give the objects of these numbers when the step is taken back (undo side) or
    // done again (redo side).
    std::vector<std::pair<uint64_t, std::string>> Captions;
    // On the redo side: the numbers of the objects that came back.
    std::vector<uint64_t> Ids;
    uint64_t Bytes = 0;
};

class TUndoHistory {
public:
    // At least twenty steps can be taken back, as long as they fit in MaxBytes.
    static constexpr size_t MaxSteps = 32;
    static constexpr uint64_t DefaultMaxBytes = uint64_t{256} << 20;

    explicit TUndoHistory(uint64_t maxBytes = DefaultMaxBytes) : MaxBytes_(maxBytes) {}
    uint64_t MaxBytes() const { return MaxBytes_; }

    // A step begins: what is kept from now on belongs to it until Close.
    void Open(TUndoStep step, unsigned operations);
    bool IsOpen() const { return Open_.has_value(); }
    // An object that leaves the list, and a caption about to change; without an open step each opens
    // one of its own (a delete, a rename).
    void KeepObject(std::unique_ptr<TIconObject> object, uint64_t id);
    void KeepCaption(uint64_t id, std::string caption);
    // The open step becomes the newest one unless it kept nothing; a new step forgets what could be
    // done again. Gives the number of icons it concerns (0 for none open).
    int Close();

    std::optional<TUndoSummary> NextUndo() const;
    std::optional<TUndoSummary> NextRedo() const;
    // Takes the newest step to take back (or to do again); none when there is none.
    std::optional<TUndoRecord> TakeUndo();
    std::optional<TUndoRecord> TakeRedo();
    // A step taken back goes to the redo side; one done again back to the undo side, the rest of the
    // redo side staying.
    void PushRedo(TUndoRecord record);
    void PushUndo(TUndoRecord record);

    // Forgets every step, the open one too.
    void Clear();
    size_t UndoCount() const { return Undo_.size(); }
    size_t RedoCount() const { return Redo_.size(); }
    // The images and captions kept, counted as MaxBytes counts them.
    uint64_t Bytes() const { return Bytes_; }

    static uint64_t RecordBytes(const TUndoRecord& record);

private:
    void Trim();

    std::optional<TUndoRecord> Open_;
    std::deque<TUndoRecord> Undo_;
    std::deque<TUndoRecord> Redo_;
    uint64_t Bytes_ = 0;
    uint64_t MaxBytes_;
};

} // namespace kw
