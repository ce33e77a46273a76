#include "iconlist/LoadCollection.h"

#include "files/Collection.h"
#include "files/IconFile.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"
#include "platform/WorkPool.h"

#include <algorithm>
#include <exception>

namespace kw {

namespace {

// Records read, decoded and handed over together.
constexpr size_t MaxBatchRecords = 256;

} // namespace

TLoadCollection::TLoadCollection(MainThread& main, TIconList& list, TIChangingEvent onProgress,
                                 std::string fileName)
    : TJob(main), List_(list), OnProgress_(std::move(onProgress)), FileName_(std::move(fileName)),
      Width_(list.IconWidth()), Height_(list.IconHeight()) {
    Name = "kw-load";
}

// Waits here because the running thread still uses this object's members, which are destroyed
// right after this body.
TLoadCollection::~TLoadCollection() {
    TerminateAndWait();
}

void TLoadCollection::Run() {
    std::unique_ptr<TCollectionReader> reader;
    try {
        reader = std::make_unique<TCollectionReader>(FileName_);
    } catch (...) {
        Fail(ProblemFromException(std::current_exception(), FileName_));
        return;
    }
    if (!reader->IsCollection())
        return;
    IsCollection_ = true;
    IconCount_ = reader->IconCount();
    PerCent_ = static_cast<long double>(reader->IconCount()) / 100.0L;
    ReadRecords(*reader);
}

TLoadCollection::TRecord TLoadCollection::MakeRecord(const std::vector<uint8_t>& bytes, int64_t index,
                                                     const TRecordName* name) const {
    // The record at its stored size is what the icon is made from, at the list's size now and at every
    // later one.
    TIcon stored = DIBToPlanes(ByteView(bytes.data(), bytes.size()));
    auto object = name ? std::make_unique<TIconObject>(std::move(stored), name->Caption, name->Owner)
                       : std::make_unique<TIconObject>(std::move(stored), ZeroPad(index, 5), FileName_);
    if (name)
        object->Member = name->Member;
    object->StoredWidth = object->Icon().Width();
    object->StoredHeight = object->Icon().Height();
    // What the list's Add would do first, done here: the fingerprint, then the size.
    object->TakeFingerprint();
    object->Kept = object->SharedIcon();
    TIconRemaker remaker;
    object->SetIcon(remaker.Remake(RemakeSourceOf(*object), Width_, Height_));
    return {index, name ? name->Order : 0, std::move(object), name != nullptr};
}

void TLoadCollection::ReadRecords(TCollectionReader& reader) {
    // The records are read in order here; their decoding, which costs far more, is shared out.
    TWorkPool pool(DefaultJobs(), "kw-load");
    const std::vector<TRecordName>& names = reader.Names();
    TBatch batch;
    batch.Begin = true;
    int64_t index = 1;
    bool ended = false;
    auto failAt = [&](std::exception_ptr error, int64_t record) {
        // The loading ends with this record; what came before stays in the list.
        TProblem problem = ProblemFromException(error, FileName_);
        problem.File = FileName_;
        problem.Record = record;
        Fail(std::move(problem));
        reader.Finish();
        batch.Records.push_back({record, 0, nullptr});
        Read_ = record;
        ended = true;
    };
    while (!ended && !reader.AtEnd() && !Terminated()) {
        std::vector<std::vector<uint8_t>> chunk;
        std::exception_ptr readError;
        while (chunk.size() < MaxBatchRecords && !reader.AtEnd()) {
            try {
                chunk.push_back(reader.NextBytes());
            } catch (...) {
                readError = std::current_exception();
                break;
            }
        }
        std::vector<TRecord> records(chunk.size());
        std::vector<std::exception_ptr> errors(chunk.size());
        pool.Run(chunk.size(), [&](size_t i) {
            const int64_t at = index + static_cast<int64_t>(i);
            const TRecordName* name =
                static_cast<size_t>(at) <= names.size() ? &names[static_cast<size_t>(at - 1)] : nullptr;
            try {
                records[i] = MakeRecord(chunk[i], at, name);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
        for (size_t i = 0; i < chunk.size() && !ended; ++i) {
            if (errors[i]) {
                failAt(errors[i], index + static_cast<int64_t>(i));
                break;
            }
            const TIconObject& object = *records[i].Object;
            batch.Cost += object.Icon().MemoryBytes();
            if (object.Kept != object.SharedIcon())
                batch.Cost += object.Kept->MemoryBytes();
            batch.Records.push_back(std::move(records[i]));
            Read_ = index + static_cast<int64_t>(i);
        }
        index += static_cast<int64_t>(chunk.size());
        if (readError && !ended)
            failAt(readError, index);
        Flush(batch);
    }
    // The update ends however the reading ended.
    batch.End = true;
    Flush(batch);
}

void TLoadCollection::Flush(TBatch& batch) {
    auto handed = std::make_shared<TBatch>(std::move(batch));
    batch = TBatch{};
    const uint64_t cost = handed->Cost + handed->Records.size() * sizeof(TRecord);
    Deliver([this, handed] { Apply(*handed); }, cost);
}

void TLoadCollection::Apply(TBatch& batch) {
    if (batch.Begin)
        List_.BeginUpdate();
    for (TRecord& record : batch.Records) {
        // The records read ahead of a stop, or of one whose add failed, are not the load's.
        if (AddError_ || Terminated())
            break;
        if (record.Object) {
            try {
                TIconObject* object = record.Object.get();
                if (List_.Add(std::move(record.Object))) {
                    ++Added_;
                    if (record.Named)
                        Orders_.emplace(object, record.Order);
                }
            } catch (...) {
                // The reading ends with this record, as a damaged one ends it.
                AddError_ = ProblemFromException(std::current_exception(), FileName_);
                AddError_->File = FileName_;
                AddError_->Record = record.Index;
                Terminate();
            }
        }
        if (OnProgress_)
            OnProgress_(RoundHalfEven(static_cast<long double>(record.Index) / PerCent_), nullptr);
    }
    if (batch.End) {
        RestoreSavedOrder();
        List_.EndUpdate();
    }
}

void TLoadCollection::RestoreSavedOrder() {
    // The list puts a new icon before those of an equal caption, so a run of equal captions came out in
    // the reverse of the order it was read in; the names say the order it had when it was saved.
    if (Orders_.empty())
        return;
    const int count = List_.Count();
    for (int first = 0; first < count;) {
        int end = first + 1;
        while (end < count && List_.Compare(*List_.Items(first), *List_.Items(end)) == 0)
            ++end;
        std::vector<int> places;
        std::vector<std::pair<uint32_t, const TIconObject*>> loaded;
        for (int i = first; i < end && end - first > 1; ++i)
            if (const auto it = Orders_.find(List_.Items(i)); it != Orders_.end()) {
                places.push_back(i);
                loaded.emplace_back(it->second, it->first);
            }
        std::sort(loaded.begin(), loaded.end());
        for (size_t k = 0; k < places.size(); ++k) {
            size_t j = k;
            while (List_.Items(places[j]) != loaded[k].second)
                ++j;
            List_.Exchange(places[k], places[j]);
        }
        first = end;
    }
    Orders_.clear();
}

} // namespace kw
