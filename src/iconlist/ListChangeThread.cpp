#include "iconlist/ListChangeThread.h"

#include "files/Collection.h"
#include "files/IconFile.h"
#include "files/OutputFile.h"
#include "iconlist/IconList.h"
#include "imaging/IconImaging.h"
#include "platform/Collation.h"
#include "platform/Errors.h"
#include "scanning/IconScanner.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace kw {

namespace {

// A batch goes to the main thread at least this often, so that progress keeps flowing, and holds at
// most this many icons, so that the main thread's turn stays short.
constexpr auto MaxBatchDelay = std::chrono::milliseconds(16);
constexpr size_t MaxBatchIcons = 256;
// A resize hands its icons to its pool in blocks of neighbours (which mostly share their file), and the
// pool works at most this many blocks a thread ahead of the handing over.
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
                          TColor background) {
    StartOperation({opSave | (deleteSaved ? opDelete : 0u), format, folder, background, ids, 0});
}

void TIconList::SaveToCollection(const TIconIds& ids, const std::string& fileName, bool deleteSaved) {
    StartOperation({opCollect | (deleteSaved ? opDelete : 0u), 0, fileName, 0, ids, 0});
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
    if (request.Operations & (opDelete | opRename)) {
        DropUndo();
        UndoStep_ = (request.Operations & opRename) ? TUndoStep::Rename : TUndoStep::Delete;
    }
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
    if (Worker_) {
        result = Worker_->Result();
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
    // Only what the work on the worker reads is copied; the images are shared, never changed in place.
    const bool needsImage = (Request_.Operations & (opResize | opSave | opCollect | opClipboard)) != 0;
    Icons_.reserve(Request_.Ids.size());
    for (const uint64_t id : Request_.Ids) {
        const TIconObject* object = List_.ItemWithId(id);
        if (object == nullptr)
            continue;
        TWorkIcon icon{id, -1, nullptr, {}, {}, object->SourceIndex, {}};
        if (needsImage)
            icon.Icon = object->SharedIcon();
        if (Request_.Operations & (opSave | opCollect)) {
            icon.Caption = object->Caption();
            icon.Owner = object->Owner;
        }
        if (Request_.Operations & opResize)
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
        return;
    }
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
            SaveStep(icon, outcome);
        if (ops & opCollect)
            CollectStep(icon);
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
    const size_t blocks = (count + ResizeBlockIcons - 1) / ResizeBlockIcons;
    const auto threads =
        static_cast<size_t>(std::min<int64_t>(DefaultScanJobs(), static_cast<int64_t>(blocks)));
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
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) {
            if (Terminated())
                return;
            hand(Work(i));
        }
        return;
    }

    // Each block is made by one thread of the pool with a remaker of its own, which keeps its files open
    // from one icon to the next.
    struct TBlock {
        bool Done = false;
        size_t FailedAt = SIZE_MAX; // the icon whose re-make threw, and why
        std::exception_ptr Error;
    };
    std::vector<TBlock> state(blocks);
    std::vector<std::shared_ptr<const TIcon>> made(count);
    std::mutex mutex;
    std::condition_variable done;
    std::condition_variable room;
    size_t next = 0;
    size_t handed = 0;
    bool stop = false;
    const size_t ahead = threads * ResizeBlocksAhead;
    auto poolMain = [&] {
        TIconRemaker remaker;
        for (;;) {
            size_t block = 0;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || next >= blocks || next < handed + ahead; });
                if (stop || next >= blocks)
                    return;
                block = next++;
            }
            TBlock result;
            const size_t end = std::min(count, (block + 1) * ResizeBlockIcons);
            for (size_t i = block * ResizeBlockIcons; i < end; ++i) {
                try {
                    made[i] = remaker.Remake(Icons_[i].Source, Width_, Height_);
                } catch (...) {
                    result.FailedAt = i;
                    result.Error = std::current_exception();
                    break;
                }
            }
            {
                std::lock_guard lock(mutex);
                result.Done = true;
                state[block] = std::move(result);
            }
            done.notify_one();
        }
    };
    std::vector<std::thread> pool;
    struct TJoin {
        std::vector<std::thread>& Pool;
        std::mutex& Mutex;
        std::condition_variable& Room;
        bool& Stop;
        ~TJoin() {
            {
                std::lock_guard lock(Mutex);
                Stop = true;
            }
            Room.notify_all();
            for (std::thread& thread : Pool)
                thread.join();
        }
    } join{pool, mutex, room, stop};
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(poolMain);

    for (size_t block = 0; block < blocks; ++block) {
        TBlock result;
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return state[block].Done; });
            result = std::move(state[block]);
        }
        const size_t end = std::min(count, (block + 1) * ResizeBlockIcons);
        for (size_t i = block * ResizeBlockIcons; i < end; ++i) {
            if (Terminated())
                return;
            if (i == result.FailedAt) {
                // The run ends at this icon, as Work ends it; its progress is still reported.
                Batch_.Outcomes.push_back(TOutcome{i, nullptr, false, {}, {}});
                std::rethrow_exception(result.Error);
            }
            hand(TOutcome{i, std::move(made[i]), false, {}, {}});
        }
        {
            std::lock_guard lock(mutex);
            handed = block + 1;
        }
        room.notify_all();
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

void TListChangeThread::SaveStep(const TWorkIcon& icon, TOutcome& outcome) {
    // Two icons of one caption (every setup.exe gives setup0) get two files, not one over the other.
    const std::string name = FreeSaveName(icon.Caption);
    TSaveOutcome saved;
    const TCreateFile inFolder = CreateSavedFileIn(*Folder_);
    const TCreateFile create = [&](const std::string& path) { return Wrap(inFolder(path)); };
    try {
        saved = SaveOutputFile(*icon.Icon, {icon.Owner, icon.SourceIndex}, name, Width_, Height_,
                               Request_.Target, Request_.Format, Request_.Color, create);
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

void TListChangeThread::CollectStep(const TWorkIcon& icon) {
    if (!Collection_) {
        Collection_ = Wrap(BeginCollection(Request_.Target, static_cast<int32_t>(Icons_.size())));
    }
    AppendCollectionRecord(*Collection_, *icon.Icon);
    Names_.push_back({icon.Caption, icon.Owner, CollectOrder_[static_cast<size_t>(&icon - Icons_.data())]});
    ++Collected_;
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
