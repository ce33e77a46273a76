#include "iconlist/ListChangeThread.h"

#include "files/Collection.h"
#include "files/IconFile.h"
#include "files/OutputFile.h"
#include "iconlist/IconList.h"
#include "imaging/IconImaging.h"
#include "platform/Collation.h"
#include "platform/Errors.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <new>

namespace kw {

std::string ZeroPad(int64_t number, int width) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

int RoundHalfEven(long double value) {
    // nearbyint rounds in the current mode, which is to nearest with halves to even unless changed.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyint(value);
    std::fesetround(saved);
    return static_cast<int>(rounded);
}

void TIconList::ChangeSize(int width, int height) {
    if (Worker_) {
        // One operation runs at a time: the resize follows the one running, and until then the list,
        // and the grid that draws at its size, keep the size their icons have.
        PendingSize_.reset();
        if (width != IconWidth_ || height != IconHeight_)
            PendingSize_ = TPendingSize{width, height};
        return;
    }
    if (width == IconWidth_ && height == IconHeight_)
        return;
    IconWidth_ = width;
    IconHeight_ = height;
    if (Count() == 0)
        return;
    StartOperation(AllCells(), opResize, 0, "", 0);
}

void TIconList::DeleteIcons(const TGridRect& selection) {
    StartOperation(selection, opDelete, 0, "", 0);
}

void TIconList::SaveIcons(const TGridRect& selection, uint8_t format, const std::string& folder,
                          bool deleteSaved) {
    StartOperation(selection, opSave | (deleteSaved ? opDelete : 0u), format, folder, 0);
}

void TIconList::SaveToCollection(const TGridRect& selection, const std::string& fileName, bool deleteSaved) {
    StartOperation(selection, opCollect | (deleteSaved ? opDelete : 0u), 0, fileName, 0);
}

void TIconList::CopyToClipboard(const TGridRect& selection, TColor background) {
    StartOperation(selection, opClipboard, 0, "", background);
}

void TIconList::RenameIcons(const TGridRect& selection, const std::string& caption) {
    StartOperation(selection, opRename, 0, caption, 0);
}

void TIconList::StartOperation(const TGridRect& selection, unsigned operations, uint8_t format,
                               const std::string& target, TColor color) {
    if (Worker_ || Main_ == nullptr)
        return;
    // What this operation deletes or renames is the step Undo takes back from now on.
    if (operations & (opDelete | opRename)) {
        DropUndo();
        std::lock_guard lock(Mutex_);
        UndoStep_ = (operations & opRename) ? TUndoStep::Rename : TUndoStep::Delete;
    }
    BeginUpdate();
    Worker_ =
        std::make_unique<TListChangeThread>(*Main_, *this, selection, operations, format, target, color);
    Worker_->Priority = TThreadPriority::tpTimeCritical;
    Worker_->OnTerminate = [this] { OperationDone(); };
    Worker_->Start();
}

void TIconList::StopOperation() {
    PendingSize_.reset();
    if (Worker_)
        Worker_->TerminateAndWait();
    Worker_.reset();
}

void TIconList::OperationDone() {
    TOperationResult result;
    if (Worker_) {
        result.Error = Worker_->Error();
        result.WriteErrors = Worker_->WriteErrors();
        result.Operations = Worker_->Operations();
        result.Target = Worker_->Target();
        result.Saved = Worker_->Saved();
        Worker_.reset();
    }
    if (PendingSize_) {
        const TPendingSize size = *PendingSize_;
        PendingSize_.reset();
        IconWidth_ = size.Width;
        IconHeight_ = size.Height;
        if (Count() > 0) {
            // The list stays updating into the resize, whose end notifies once for both.
            if (OnOperationDone)
                OnOperationDone(result);
            StartOperation(AllCells(), opResize, 0, "", 0);
            return;
        }
    }
    EndUpdate();
    if (OnOperationDone)
        OnOperationDone(result);
}

int DecimalDigits(int64_t count) {
    return static_cast<int>(std::to_string(count < 0 ? -count : count).size());
}

TListChangeThread::TListChangeThread(MainThread& main, TIconList& list, const TGridRect& selection,
                                     unsigned operations, uint8_t format, std::string target, TColor color)
    : TThread(main), List_(list), Selection_(selection), Operations_(operations), Format_(format),
      Target_(std::move(target)), Color_(color), Progress_(list.OnChanging),
      Digits_(DecimalDigits(selection.CellCount())) {}

TListChangeThread::~TListChangeThread() {
    TerminateAndWait();
}

void TListChangeThread::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        Error_ = e.what();
        if (Error_.empty())
            Error_ = "Unknown error";
    } catch (...) {
        Error_ = "Unknown error";
    }
    // A collection that an error or a stop left unfinished is dropped: any file of its name stays whole.
    Collection_.reset();
}

void TListChangeThread::Run() {
    if (Operations_ == 0)
        return;
    Processed_ = 0;
    Synchronize([&] { TakeSelectedIcons(); });
    PerCent_ = static_cast<long double>(Total_) / 100.0L;
    // Every file of the save is made in the folder as it is now, even if its path is changed to lead
    // elsewhere during the run. A folder that cannot be opened ends the run before any file is made.
    if ((Operations_ & opSave) && Total_ > 0)
        Folder_ = std::make_unique<TDirectory>(Target_);

    // The list may change between two steps (cleared, filled by a new scan): each step finds its icon
    // by number and passes over one that has gone, so no step reaches an object the list has freed,
    // nor an icon that was not selected.
    for (const std::vector<TSelectedIcon>& row : Rows_) {
        for (const TSelectedIcon& icon : row) {
            if (Terminated())
                goto finished;
            ++Processed_;
            if (Progress_) {
                Synchronize([&] {
                    Progress_(RoundHalfEven(static_cast<long double>(Processed_) / PerCent_),
                              List_.ItemWithId(icon.Id));
                });
            }
            HandleIcon(icon.Id);
        }
        // Collected icons leave the list only once their collection is in place.
        if ((Operations_ & opDelete) && !(Operations_ & opCollect))
            DeleteRow(row);
    }
    if (Collection_) {
        Collection_->Close();
        Collection_.reset();
        Saved_ = Collected_;
        if (Operations_ & opDelete) {
            for (const std::vector<TSelectedIcon>& row : Rows_)
                DeleteRow(row);
        }
    }
finished:
    if (Operations_ & opRename)
        Synchronize([&] { List_.Sort(); });
}

void TListChangeThread::DeleteRow(const std::vector<TSelectedIcon>& row) {
    Synchronize([&] {
        // From the right, so that the indexes left of each deletion stay as they were taken.
        for (auto it = row.rbegin(); it != row.rend(); ++it)
            if (Unsaved_.count(it->Id) == 0)
                List_.DeleteKeepingUndo(List_.IndexOfId(it->Id, it->Index));
    });
}

void TListChangeThread::TakeSelectedIcons() {
    const int cols = std::max(1, List_.ColCount());
    const int count = List_.Count();
    Total_ = 0;
    for (int row = Selection_.Bottom; row >= Selection_.Top; --row) {
        std::vector<TSelectedIcon> icons;
        for (int col = Selection_.Left; col <= Selection_.Right; ++col) {
            const int64_t index = static_cast<int64_t>(row) * cols + col;
            if (index >= 0 && index < count)
                icons.push_back({static_cast<int>(index), List_.IdAt(static_cast<int>(index))});
        }
        Total_ += static_cast<int>(icons.size());
        if (!icons.empty())
            Rows_.push_back(std::move(icons));
    }
}

void TListChangeThread::StepOnIcon(uint64_t id, const std::function<void(TIconObject&)>& step) {
    Synchronize([&] {
        if (TIconObject* object = List_.ItemWithId(id))
            step(*object);
    });
}

std::string TListChangeThread::FreeSaveName(const std::string& caption) const {
    std::string candidate = caption;
    for (int n = 1; SavedNames_.count(candidate) != 0; ++n)
        candidate = caption + ZeroPad(n, 1);
    return candidate;
}

bool TListChangeThread::SaveStep(TIconObject& object) {
    // Two icons of one caption (every setup.exe gives setup0) get two files, not one over the other.
    const std::string name = FreeSaveName(object.Caption());
    TSaveOutcome outcome;
    std::string failure;
    try {
        outcome =
            SaveOutputFile(object.Icon, {object.Owner, object.SourceIndex}, name, List_.IconWidth(),
                           List_.IconHeight(), Target_, Format_, List_.Color(), CreateSavedFileIn(*Folder_));
        failure = outcome.Error;
        // An error of the icon itself does not name the file; a stream's does.
        if (!failure.empty() && failure.rfind(outcome.Path, 0) != 0)
            failure = outcome.Path + ": " + failure;
    } catch (const EKwError& e) {
        // A file that cannot be made (a FIFO or a folder of its name, a name too long) fails alone.
        failure = e.what();
    } catch (const std::bad_alloc&) {
        failure = JoinFileName(Target_, name) + ": " + EOutOfResources(ENOMEM).what();
    }
    // A name that failed is not tried again: the next icon of the caption may succeed under another.
    SavedNames_.insert(name);
    if (!failure.empty())
        WriteErrors_.push_back(failure);
    else if (outcome.Written)
        ++Saved_;
    return outcome.Written;
}

void TListChangeThread::CollectStep(TIconObject& object) {
    if (!Collection_)
        Collection_ = BeginCollection(Target_, Total_);
    AppendCollectionRecord(*Collection_, object.Icon);
    ++Collected_;
}

void TListChangeThread::HandleIcon(uint64_t id) {
    if (Operations_ & opResize)
        StepOnIcon(id,
                   [&](TIconObject& object) { ResizeIcon(object, List_.IconWidth(), List_.IconHeight()); });
    if (Operations_ & opSave)
        StepOnIcon(id, [&](TIconObject& object) {
            if (!SaveStep(object))
                Unsaved_.insert(id);
        });
    if (Operations_ & opCollect)
        StepOnIcon(id, [&](TIconObject& object) { CollectStep(object); });
    if (Operations_ & opClipboard) {
        StepOnIcon(id, [&](TIconObject& object) {
            const TIcon& icon = object.Icon;
            if (!icon.Valid())
                throw EGraphicError();
            const int w = icon.Color.Empty() ? icon.Width() : icon.Color.Width();
            const int h = icon.Color.Empty() ? icon.Height() : icon.Color.Height();
            TBitmap bitmap(w, h, 32);
            DrawIconOnBitmap(bitmap, icon.Color, icon.Mask, w, h, Color_);
            if (TClipboard* clipboard = List_.Clipboard())
                clipboard->SetIcon(bitmap, IconRgbaImage(icon));
        });
    }
    if (Operations_ & opRename)
        StepOnIcon(id, [&](TIconObject& object) {
            List_.KeepCaptionForUndo(id, object.Caption());
            RenameStep(object);
        });
}

bool TListChangeThread::CaptionTaken(const std::string& key) {
    if (!CaptionKeysMade_ || CaptionKeysRevision_ != List_.Revision()) {
        CaptionKeys_.clear();
        for (int i = 0, count = List_.Count(); i < count; ++i)
            ++CaptionKeys_[List_.Items(i)->SortKey()];
        CaptionKeysRevision_ = List_.Revision();
        CaptionKeysMade_ = true;
    }
    return CaptionKeys_.find(key) != CaptionKeys_.end();
}

void TListChangeThread::RenameStep(TIconObject& object) {
    // The numbering NameExists gives, with the captions counted once instead of walked per candidate.
    int n = Processed_ - 1;
    std::string candidate = Selection_.CellCount() < 2 ? Target_ : Target_ + ZeroPad(n, Digits_);
    std::string key = CollationKey(candidate);
    while (CaptionTaken(key)) {
        ++n;
        candidate = Target_ + ZeroPad(n, Digits_);
        key = CollationKey(candidate);
    }
    const auto old = CaptionKeys_.find(object.SortKey());
    if (old != CaptionKeys_.end() && --old->second == 0)
        CaptionKeys_.erase(old);
    object.SetCaption(candidate);
    ++CaptionKeys_[key];
}

} // namespace kw
