/*
 * Gathers what one edit takes out of the list, or renames, into a single open record and files it
 * on a deque of undo steps, beside a second deque for redo. The Keep calls add to the open record,
 * and Close moves it to the undo side. The Take calls give a record to the caller, who files it
 * again with a Push call. Trim follows each push and drops records from the front, the oldest end.
 */
#include "iconlist/UndoHistory.h"

namespace kw {

uint64_t TUndoHistory::RecordBytes(const TUndoRecord& record) {
    uint64_t bytes = sizeof(TUndoRecord);
    // Each pointer is dereferenced, so a record must hold no null object; KeepObject turns those
    // away.
    for (const auto& object : record.Objects) {
        bytes += sizeof(TIconObject) + object->Icon().MemoryBytes() + object->Caption().size() +
                 object->Owner.size();
        // The copy kept as the icon came in, unless it is the image itself.
        if (object->Kept && object->Kept.get() != &object->Icon())
            bytes += object->Kept->MemoryBytes();
    }
    for (const auto& [id, caption] : record.Captions)
        bytes += sizeof(id) + sizeof(caption) + caption.size();
    bytes += (record.Ids.size() + record.ObjectIds.size()) * sizeof(uint64_t);
    return bytes;
}

void TUndoHistory::Open(TUndoStep step, unsigned operations) {
    // A step still open is filed first, since emplace would destroy what it kept.
    if (Open_)
        Close();
    Open_.emplace();
    Open_->Summary = {step, operations, 0};
}

void TUndoHistory::KeepObject(std::unique_ptr<TIconObject> object, uint64_t id) {
    // Leaving before the open check means a null object starts no step.
    if (!object)
        return;
    if (!Open_)
        Open(TUndoStep::Delete, 0);
    Open_->Objects.push_back(std::move(object));
    Open_->ObjectIds.push_back(id);
    ++Open_->Summary.Count;
}

void TUndoHistory::KeepCaption(uint64_t id, std::string caption) {
    if (!Open_)
        Open(TUndoStep::Rename, 0);
    Open_->Captions.emplace_back(id, std::move(caption));
    ++Open_->Summary.Count;
}

int TUndoHistory::Close() {
    if (!Open_)
        return 0;
    // Moving out leaves the optional engaged, so the reset is what makes IsOpen false.
    TUndoRecord record = std::move(*Open_);
    Open_.reset();
    const int count = record.Summary.Count;
    // An empty step leaves here, before the redo side is cleared, so an operation that changed
    // nothing costs no redo.
    if (record.Objects.empty() && record.Captions.empty())
        return count;
    Redo_.clear();
    PushUndo(std::move(record));
    return count;
}

std::optional<TUndoSummary> TUndoHistory::NextUndo() const {
    if (Undo_.empty())
        return std::nullopt;
    return Undo_.back().Summary;
}

std::optional<TUndoSummary> TUndoHistory::NextRedo() const {
    if (Redo_.empty())
        return std::nullopt;
    return Redo_.back().Summary;
}

std::optional<TUndoRecord> TUndoHistory::TakeUndo() {
    if (Undo_.empty())
        return std::nullopt;
    TUndoRecord record = std::move(Undo_.back());
    Undo_.pop_back();
    Bytes_ -= record.Bytes;
    return record;
}

std::optional<TUndoRecord> TUndoHistory::TakeRedo() {
    if (Redo_.empty())
        return std::nullopt;
    TUndoRecord record = std::move(Redo_.back());
    Redo_.pop_back();
    Bytes_ -= record.Bytes;
    return record;
}

void TUndoHistory::PushRedo(TUndoRecord record) {
    // Measured anew, as the caller may have changed the contents since taking the record.
    record.Bytes = RecordBytes(record);
    Bytes_ += record.Bytes;
    Redo_.push_back(std::move(record));
    Trim();
}

void TUndoHistory::PushUndo(TUndoRecord record) {
    record.Bytes = RecordBytes(record);
    Bytes_ += record.Bytes;
    Undo_.push_back(std::move(record));
    Trim();
}

void TUndoHistory::Clear() {
    Open_.reset();
    Undo_.clear();
    Redo_.clear();
    Bytes_ = 0;
}

void TUndoHistory::Trim() {
    // The oldest steps go first; the newest one stays whatever it holds, as the one step always did.
    const auto dropOldest = [this](std::deque<TUndoRecord>& side) {
        Bytes_ -= side.front().Bytes;
        side.pop_front();
    };
    // The step limit holds for each side alone, so 32 undo and 32 redo records can stand together.
    while (Undo_.size() > MaxSteps)
        dropOldest(Undo_);
    while (Redo_.size() > MaxSteps)
        dropOldest(Redo_);
    while (Bytes_ > MaxBytes_ && Undo_.size() + Redo_.size() > 1) {
        // With more than one record in total, Redo_ cannot be empty when Undo_ has at most one, so
        // front() is valid on either branch.
        if (Undo_.size() > 1)
            dropOldest(Undo_);
        else
            dropOldest(Redo_);
    }
}

} // namespace kw
