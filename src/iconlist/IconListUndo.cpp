// The icon list's steps taken back and done again, over its undo history (iconlist/UndoHistory.h).
#include "iconlist/IconList.h"
#include "iconlist/Remake.h"

namespace kw {

TUndoStep TIconList::UndoStep() const {
    const auto next = Undo_.NextUndo();
    return next ? next->Step : TUndoStep::None;
}

TUndoStep TIconList::RedoStep() const {
    const auto next = Undo_.NextRedo();
    return next ? next->Step : TUndoStep::None;
}

void TIconList::ClearKeepingUndo() {
    BeginUpdate();
    // An operation's step still open keeps what it took so far; what it takes later is a step of its own.
    Undo_.Close();
    Undo_.Open(TUndoStep::Clear, 0);
    const TIconIds ids = AllIds();
    auto objects = TakeAll();
    for (size_t i = 0; i < objects.size(); ++i)
        Undo_.KeepObject(std::move(objects[i]), ids[i]);
    Undo_.Close();
    EndUpdate();
}

void TIconList::DropUndo() {
    Undo_.Clear();
}

void TIconList::DeleteKeepingUndo(int index) {
    if (index < 0 || static_cast<size_t>(index) >= Count_)
        return;
    const uint64_t id = IdAt(index);
    Undo_.KeepObject(RemoveAt(static_cast<size_t>(index)), id);
    Notify({TListChange::TKind::Removed, index, 1});
}

void TIconList::KeepCaptionForUndo(uint64_t id, const std::string& caption) {
    Undo_.KeepCaption(id, caption);
}

namespace {

// Gives every object of the list whose number is named its caption, and keeps the caption it had in
// place of the one given; the others are passed over. Gives how many got their caption.
int SwapCaptions(TIconList& list, std::vector<std::pair<uint64_t, std::string>>& captions) {
    int changed = 0;
    std::vector<std::pair<uint64_t, std::string>> kept;
    kept.reserve(captions.size());
    for (auto& [id, caption] : captions) {
        if (TIconObject* object = list.ItemWithId(id)) {
            kept.emplace_back(id, object->Caption());
            object->SetCaption(std::move(caption));
            ++changed;
        }
    }
    captions = std::move(kept);
    return changed;
}

} // namespace

int TIconList::Undo() {
    if (Worker_)
        return 0;
    auto record = Undo_.TakeUndo();
    if (!record)
        return 0;
    int restored = SwapCaptions(*this, record->Captions);
    if (restored > 0 && Count_ > 0) {
        RefreshPrefixes();
        QuickSort(0, static_cast<int>(Count_) - 1);
    }
    record->Ids.clear();
    // The list may have changed size since the objects left it: they are re-made from their sources.
    TIconRemaker remaker;
    for (size_t i = 0; i < record->Objects.size(); ++i) {
        auto& object = record->Objects[i];
        const TIcon& icon = object->Icon();
        if (icon.Width() != IconWidth_ || icon.Height() != IconHeight_)
            object->SetIcon(remaker.Remake(RemakeSourceOf(*object), IconWidth_, IconHeight_));
        int position = 0;
        FindKey(object->SortKey(), position);
        const uint64_t id = i < record->ObjectIds.size() ? record->ObjectIds[i] : 0;
        // Its old number, unless something holds it now (it never does: numbers are not given twice).
        InsertAt(static_cast<size_t>(position), std::move(object), id != 0 && !ItemWithId(id) ? id : 0);
        record->Ids.push_back(IdAt(position));
        ++restored;
    }
    record->Objects.clear();
    record->ObjectIds.clear();
    Undo_.PushRedo(std::move(*record));
    Notify({});
    return restored;
}

int TIconList::Redo() {
    if (Worker_)
        return 0;
    auto record = Undo_.TakeRedo();
    if (!record)
        return 0;
    int done = SwapCaptions(*this, record->Captions);
    if (done > 0 && Count_ > 0) {
        RefreshPrefixes();
        QuickSort(0, static_cast<int>(Count_) - 1);
    }
    for (const uint64_t id : record->Ids) {
        const int index = IndexOfId(id, -1);
        if (index < 0)
            continue; // gone since it came back
        record->Objects.push_back(RemoveAt(static_cast<size_t>(index)));
        record->ObjectIds.push_back(id);
        ++done;
    }
    record->Ids.clear();
    record->Summary.Count = static_cast<int>(record->Objects.size() + record->Captions.size());
    if (record->Summary.Count > 0)
        Undo_.PushUndo(std::move(*record));
    Notify({});
    return done;
}

} // namespace kw
