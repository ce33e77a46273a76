#include "iconlist/ListChangeThread.h"

#include "files/Collection.h"
#include "files/IconFile.h"
#include "files/OutputFile.h"
#include "iconlist/IconList.h"
#include "imaging/IconImaging.h"
#include "platform/Collation.h"
#include "platform/Errors.h"
#include "platform/WorkPool.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <exception>
#include <new>

namespace kw {

namespace {

// A batch goes to the main thread at least this often, so that progress keeps flowing, and holds at
// most this many icons, so that the main thread's turn stays short.
constexpr auto MaxBatchDelay = std::chrono::milliseconds(16);
constexpr size_t MaxBatchIcons = 256;
// A resize hands its icons to a pool in blocks of neighbours (which mostly share their file), this many
// blocks a thread at a time.
constexpr size_t ResizeBlockIcons = 64;
constexpr size_t ResizeBlocksAhead = 4;

uint64_t ImageBytes(const TIcon& icon) {
    return icon.MemoryBytes();
}

} // namespace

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

int DecimalDigits(int64_t count) {
    return static_cast<int>(std::to_string(count < 0 ? -count : count).size());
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
    StartOperation({opResize, 0, "", 0, AllIds(), 0});
}

void TIconList::DeleteIcons(const TIconIds& ids) {
    StartOperation({opDelete, 0, "", 0, ids, 0});
}

void TIconList::SaveIcons(const TIconIds& ids, uint8_t format, const std::string& folder, bool deleteSaved,
                          TColor background, int side) {
    StartOperation({opSave | (deleteSaved ? opDelete : 0u), format, folder, background, ids, 0, side});
}

void TIconList::SaveToCollection(const TIconIds& ids, const std::string& fileName, bool deleteSaved,
                                 int side) {
    StartOperation({opCollect | (deleteSaved ? opDelete : 0u), 0, fileName, 0, ids, 0, side});
}

void TIconList::CopyToClipboard(const TIconIds& ids, TColor background) {
    StartOperation({opClipboard, 0, "", background, ids, 0});
}

void TIconList::RenameIcons(const TIconIds& ids, const std::string& caption, int64_t cells) {
    StartOperation({opRename, 0, caption, 0, ids, cells});
}

void TIconList::StartOperation(TOperationRequest request) {
    if (Worker_ || Main_ == nullptr)
        return;
    // What this operation deletes or renames is the step Undo takes back from now on.
    if (request.Operations & (opDelete | opRename))
        Undo_.Open((request.Operations & opRename) ? TUndoStep::Rename : TUndoStep::Delete,
                   request.Operations);
    BeginUpdate();
    Worker_ = std::make_unique<TListChangeThread>(*Main_, *this, std::move(request));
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
    // What the operation deleted or renamed becomes the newest step Undo takes back.
    const int kept = Undo_.Close();
    if (Worker_) {
        result = Worker_->Result();
        if (result.Operations & opDelete)
            result.TakenOff = kept;
        // The captions' order is restored however the rename ended.
        if (Worker_->Operations() & opRename)
            Sort();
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
            StartOperation({opResize, 0, "", 0, AllIds(), 0});
            return;
        }
    }
    EndUpdate();
    if (OnOperationDone)
        OnOperationDone(result);
}

TListChangeThread::TListChangeThread(MainThread& main, TIconList& list, TOperationRequest request)
    : TJob(main), List_(list), Request_(std::move(request)), Width_(list.IconWidth()),
      Height_(list.IconHeight()), Progress_(list.OnChanging), WrapOutput_(list.WrapOutput) {
    Name = "kw-operation";
    // Only what the work on the worker reads is copied; the images are shared, never changed in place.
    const bool needsImage = (Request_.Operations & (opResize | opSave | opCollect | opClipboard)) != 0;
    Icons_.reserve(Request_.Ids.size());
    for (const uint64_t id : Request_.Ids) {
        const TIconObject* object = List_.ItemWithId(id);
        if (object == nullptr)
            continue;
        TWorkIcon icon{id, -1, nullptr, {}, {}, object->SourceIndex, {}, {}};
        if (needsImage)
            icon.Icon = object->SharedIcon();
        if (Request_.Operations & (opSave | opCollect)) {
            icon.Caption = object->Caption();
            icon.Owner = object->Owner;
            icon.Member = object->Member;
        }
        // A resize, and a save at another size, re-make the icon from where it came from.
        if ((Request_.Operations & opResize) ||
            (Request_.SaveSide > 0 && (Request_.Operations & (opSave | opCollect))))
            icon.Source = RemakeSourceOf(*object);
        Icons_.push_back(std::move(icon));
    }
    if (Request_.Operations & opCollect) {
        // The collection's names keep where each icon stands among those collected, in the list's order,
        // so that loading it puts them back in that order.
        std::vector<std::pair<int, size_t>> positions;
        positions.reserve(Icons_.size());
        for (size_t i = 0; i < Icons_.size(); ++i)
            positions.emplace_back(List_.IndexOfId(Icons_[i].Id, -1), i);
        std::sort(positions.begin(), positions.end());
        CollectOrder_.resize(Icons_.size());
        for (size_t rank = 0; rank < positions.size(); ++rank)
            CollectOrder_[positions[rank].second] = static_cast<uint32_t>(rank);
    }
    PerCent_ = static_cast<long double>(Icons_.size()) / 100.0L;
    Digits_ = DecimalDigits(Request_.Cells > 0 ? Request_.Cells : static_cast<int64_t>(Request_.Ids.size()));
}

TListChangeThread::~TListChangeThread() {
    TerminateAndWait();
}

TOperationResult TListChangeThread::Result() const {
    TOperationResult result;
    result.Error = Error();
    result.WriteErrors = WriteErrors_;
    result.Operations = Request_.Operations;
    result.Target = Request_.Target;
    result.Saved = Saved_;
    return result;
}

std::unique_ptr<TStream> TListChangeThread::Wrap(std::unique_ptr<TStream> file) const {
    return WrapOutput_ && file ? WrapOutput_(std::move(file)) : std::move(file);
}

void TListChangeThread::Run() {
    const unsigned ops = Request_.Operations;
    if (ops == 0)
        return;
    struct TFlushAtEnd {
        TListChangeThread& Thread;
        ~TFlushAtEnd() {
            // What was done before an error or a stop reaches the list.
            Thread.Flush();
            // A collection that an error or a stop left unfinished is dropped: any file of its name
            // stays whole.
            Thread.Collection_.reset();
        }
    } flushAtEnd{*this};
    // Every file of the save is made in the folder as it is now, even if its path is changed to lead
    // elsewhere during the run. A folder that cannot be opened ends the run before any file is made.
    if ((ops & opSave) && !Icons_.empty())
        Folder_ = std::make_unique<TDirectory>(Request_.Target);
    if (ops == opResize) {
        RunResize();
    } else if (ops & opCollect) {
        CollectAll();
    } else {
        auto lastFlush = std::chrono::steady_clock::now();
        for (size_t i = 0; i < Icons_.size(); ++i) {
            if (Terminated())
                return;
            Batch_.Outcomes.push_back(Work(i));
            const auto now = std::chrono::steady_clock::now();
            if (Batch_.Outcomes.size() >= MaxBatchIcons || now - lastFlush >= MaxBatchDelay) {
                Flush();
                lastFlush = now;
            }
        }
    }
    if (Collection_) {
        AppendCollectionNames(*Collection_, Names_);
        Collection_->Close();
        Collection_.reset();
        Saved_ = Collected_;
        Batch_.DeleteCollected = (ops & opDelete) != 0;
    }
}

TListChangeThread::TOutcome TListChangeThread::Work(size_t index) {
    const TWorkIcon& icon = Icons_[index];
    TOutcome outcome{index, nullptr, false, {}, {}};
    const unsigned ops = Request_.Operations;
    try {
        if (ops & opResize) {
            outcome.Resized = Remaker_.Remake(icon.Source, Width_, Height_);
            if (outcome.Resized)
                Batch_.Cost += ImageBytes(*outcome.Resized);
        }
        if (ops & opSave)
            SaveStep(icon, *SavedIcon(icon), outcome);
        if (ops & opClipboard) {
            const TIcon& image = *icon.Icon;
            if (!image.Valid())
                throw EGraphicError();
            const int w = image.Color.Empty() ? image.Width() : image.Color.Width();
            const int h = image.Color.Empty() ? image.Height() : image.Color.Height();
            outcome.ClipBitmap = TBitmap(w, h, 32);
            DrawIconOnBitmap(outcome.ClipBitmap, image.Color, image.Mask, w, h, Request_.Color);
            outcome.ClipImage = IconRgbaImage(image);
            Batch_.Cost += outcome.ClipBitmap.MemoryBytes() * 2;
        }
    } catch (...) {
        // The run ends at this icon; its progress is still reported, and nothing else of it changes.
        Batch_.Outcomes.push_back(TOutcome{index, nullptr, (ops & opSave) != 0, {}, {}});
        throw;
    }
    return outcome;
}

void TListChangeThread::RunResize() {
    const size_t count = Icons_.size();
    auto lastFlush = std::chrono::steady_clock::now();
    auto hand = [&](TOutcome outcome) {
        if (outcome.Resized)
            Batch_.Cost += ImageBytes(*outcome.Resized);
        Batch_.Outcomes.push_back(std::move(outcome));
        const auto now = std::chrono::steady_clock::now();
        if (Batch_.Outcomes.size() >= MaxBatchIcons || now - lastFlush >= MaxBatchDelay) {
            Flush();
            lastFlush = now;
        }
    };
    if (count < 2 * ResizeBlockIcons) {
        for (size_t i = 0; i < count; ++i) {
            if (Terminated())
                return;
            hand(Work(i));
        }
        return;
    }
    // A round of blocks at a time, each block made by one thread with a remaker of its own, which keeps
    // its files open from one icon to the next; the round is handed over in order.
    TWorkPool pool(DefaultJobs(), "kw-operation");
    const size_t round = ResizeBlockIcons * static_cast<size_t>(pool.Jobs()) * ResizeBlocksAhead;
    std::vector<std::shared_ptr<const TIcon>> made;
    std::vector<std::exception_ptr> errors;
    for (size_t from = 0; from < count; from += round) {
        if (Terminated())
            return;
        const size_t n = std::min(round, count - from);
        made.assign(n, nullptr);
        errors.assign(n, nullptr);
        pool.Run((n + ResizeBlockIcons - 1) / ResizeBlockIcons, [&](size_t block) {
            TIconRemaker remaker;
            for (size_t i = block * ResizeBlockIcons; i < std::min(n, (block + 1) * ResizeBlockIcons); ++i) {
                try {
                    made[i] = remaker.Remake(Icons_[from + i].Source, Width_, Height_);
                } catch (...) {
                    errors[i] = std::current_exception();
                    return;
                }
            }
        });
        for (size_t i = 0; i < n; ++i) {
            if (Terminated())
                return;
            if (errors[i]) {
                // The run ends at this icon, as Work ends it; its progress is still reported.
                Batch_.Outcomes.push_back(TOutcome{from + i, nullptr, false, {}, {}});
                std::rethrow_exception(errors[i]);
            }
            hand(TOutcome{from + i, std::move(made[i]), false, {}, {}});
        }
    }
}

void TListChangeThread::Flush() {
    if (Batch_.Outcomes.empty() && !Batch_.DeleteCollected)
        return;
    auto batch = std::make_shared<TBatch>(std::move(Batch_));
    Batch_ = TBatch{};
    const uint64_t cost = batch->Cost + batch->Outcomes.size() * sizeof(TOutcome);
    Deliver([this, batch] { Apply(*batch); }, cost);
}

std::string TListChangeThread::FreeSaveName(const std::string& caption) const {
    std::string candidate = caption;
    for (int n = 1; SavedNames_.count(candidate) != 0; ++n)
        candidate = caption + ZeroPad(n, 1);
    return candidate;
}

std::shared_ptr<const TIcon> TListChangeThread::SavedIcon(const TWorkIcon& icon) const {
    const int side = Request_.SaveSide;
    if (side <= 0 || (side == Width_ && side == Height_) || !icon.Icon->Valid())
        return icon.Icon;
    // From where the icon came from, as a scan at that size would have made it.
    TIconRemaker remaker;
    return remaker.Remake(icon.Source, side, side);
}

void TListChangeThread::SaveStep(const TWorkIcon& icon, const TIcon& image, TOutcome& outcome) {
    // Two icons of one caption (every setup.exe gives setup0) get two files, not one over the other.
    const std::string name = FreeSaveName(icon.Caption);
    TSaveOutcome saved;
    const TCreateFile inFolder = CreateSavedFileIn(*Folder_);
    const TCreateFile create = [&](const std::string& path) { return Wrap(inFolder(path)); };
    try {
        saved = SaveOutputFile(image, {icon.Owner, icon.SourceIndex, icon.Member}, name, image.Width(),
                               image.Height(), Request_.Target, Request_.Format, Request_.Color, create);
    } catch (const EKwError&) {
        // A file that cannot be made (a FIFO or a folder of its name, a name too long) fails alone.
        saved.Problem = ProblemFromException(std::current_exception(), JoinFileName(Request_.Target, name));
    } catch (const std::bad_alloc&) {
        saved.Problem = ProblemFromException(std::current_exception(), JoinFileName(Request_.Target, name));
    }
    // A name that failed is not tried again: the next icon of the caption may succeed under another.
    SavedNames_.insert(name);
    if (saved.Problem)
        WriteErrors_.push_back(*saved.Problem);
    else if (saved.Written)
        ++Saved_;
    outcome.Unsaved = !saved.Written;
}

void TListChangeThread::CollectAll() {
    // The records are written in order; making their bytes, which costs most, is shared out.
    TWorkPool pool(DefaultJobs(), "kw-operation");
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::exception_ptr> errors;
    for (size_t from = 0; from < Icons_.size(); from += MaxBatchIcons) {
        if (Terminated())
            return;
        const size_t count = std::min(MaxBatchIcons, Icons_.size() - from);
        records.assign(count, {});
        errors.assign(count, nullptr);
        pool.Run(count, [&](size_t i) {
            try {
                records[i] = IconImageBytes(*SavedIcon(Icons_[from + i]));
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
        // The records up to the first that could not be made go to the file in one write.
        size_t made = 0;
        while (made < count && !errors[made])
            ++made;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < made; ++i)
            bytes.insert(bytes.end(), records[i].begin(), records[i].end());
        try {
            if (!Collection_)
                Collection_ = Wrap(BeginCollection(Request_.Target, static_cast<int32_t>(Icons_.size())));
            Collection_->Write(bytes.data(), bytes.size());
        } catch (...) {
            // The run ends with these icons; the first one's progress is still reported.
            Batch_.Outcomes.push_back(TOutcome{from, nullptr, false, {}, {}});
            throw;
        }
        for (size_t i = 0; i < made; ++i) {
            Batch_.Outcomes.push_back(TOutcome{from + i, nullptr, false, {}, {}});
            const TWorkIcon& icon = Icons_[from + i];
            Names_.push_back({icon.Caption, icon.Owner, CollectOrder_[from + i], icon.Member});
        }
        Collected_ += static_cast<int>(made);
        if (made < count) {
            // The run ends at the icon that could not be made; its progress is still reported.
            Batch_.Outcomes.push_back(TOutcome{from + made, nullptr, false, {}, {}});
            std::rethrow_exception(errors[made]);
        }
        Flush();
    }
}

void TListChangeThread::Apply(TBatch& batch) {
    for (TOutcome& outcome : batch.Outcomes)
        ApplyOutcome(outcome);
    if (batch.DeleteCollected) {
        // From the last, so that the hint of each icon is where the ones before it left it.
        for (auto it = Icons_.rbegin(); it != Icons_.rend(); ++it)
            List_.DeleteKeepingUndo(List_.IndexOfId(it->Id, it->Index));
    }
}

void TListChangeThread::ApplyOutcome(TOutcome& outcome) {
    TWorkIcon& icon = Icons_[outcome.Icon];
    ++Processed_;
    const unsigned ops = Request_.Operations;
    // The list may have changed since the run began (cleared, filled by a new scan): each icon is
    // found by its number, and one that has gone is passed over, so no step reaches an object the
    // list has freed, nor an icon that was not asked for.
    if (Progress_)
        Progress_(RoundHalfEven(static_cast<long double>(Processed_) / PerCent_), List_.ItemWithId(icon.Id));
    // Looked up after the progress, whose handler may have changed the list.
    TIconObject* object = List_.ItemWithId(icon.Id);
    if (object == nullptr)
        return;
    if (outcome.Resized)
        object->SetIcon(std::move(outcome.Resized));
    if ((ops & opClipboard) && !outcome.ClipBitmap.Empty()) {
        if (TClipboard* clipboard = List_.Clipboard())
            clipboard->SetIcon(outcome.ClipBitmap, outcome.ClipImage);
    }
    if (ops & opRename) {
        List_.KeepCaptionForUndo(icon.Id, object->Caption());
        RenameStep(*object);
    }
    // Collected icons leave the list only once their collection is in place; a save keeps the icons
    // it could not write.
    if ((ops & opDelete) && !(ops & opCollect) && !outcome.Unsaved) {
        const int index = List_.IndexOfId(icon.Id, icon.Index);
        icon.Index = index;
        List_.DeleteKeepingUndo(index);
    }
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
    const std::string& target = Request_.Target;
    const int64_t cells = Request_.Cells > 0 ? Request_.Cells : static_cast<int64_t>(Request_.Ids.size());
    std::string candidate = cells < 2 ? target : target + ZeroPad(n, Digits_);
    std::string key = CollationKey(candidate);
    while (CaptionTaken(key)) {
        ++n;
        candidate = target + ZeroPad(n, Digits_);
        key = CollationKey(candidate);
    }
    const auto old = CaptionKeys_.find(object.SortKey());
    if (old != CaptionKeys_.end() && --old->second == 0)
        CaptionKeys_.erase(old);
    object.SetCaption(candidate);
    ++CaptionKeys_[key];
}

} // namespace kw
