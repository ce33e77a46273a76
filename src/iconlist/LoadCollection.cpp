#include "iconlist/LoadCollection.h"

#include "files/Collection.h"
#include "files/IconFile.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"
#include "platform/WorkPool.h"

#include <exception>

namespace kw {

namespace {

// Records read, decoded and handed over together.
constexpr size_t MaxBatchRecords = 256;

} // namespace

TLoadCollection::TLoadCollection(MainThread& main, TIconList& list, TIChangingEvent onProgress,
                                 std::string fileName)
    : TJob(main), List_(list), OnProgress_(std::move(onProgress)), FileName_(std::move(fileName)) {
    Name = "kw-load";
}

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

std::unique_ptr<TIconObject> TLoadCollection::MakeRecord(const std::vector<uint8_t>& bytes,
                                                         int64_t index) const {
    auto object = std::make_unique<TIconObject>(DIBToPlanes(ByteView(bytes.data(), bytes.size())),
                                                ZeroPad(index, 5), FileName_);
    object->StoredWidth = object->Icon().Width();
    object->StoredHeight = object->Icon().Height();
    // What the list's Add would do first, done here: the fingerprint, then the size.
    object->TakeFingerprint();
    if (object->Icon().Width() != Width_ || object->Icon().Height() != Height_) {
        TIcon resized = object->Icon();
        ResizeIcon(resized, Width_, Height_);
        object->SetIcon(std::move(resized));
    }
    return object;
}

void TLoadCollection::ReadRecords(TCollectionReader& reader) {
    // The records are read in order here; their decoding, which costs far more, is shared out.
    TWorkPool pool(DefaultJobs(), "kw-load");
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
        batch.Records.push_back({record, nullptr});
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
        auto make = [&](size_t i) {
            const int64_t at = index + static_cast<int64_t>(i);
            try {
                records[i] = {at, MakeRecord(chunk[i], at)};
            } catch (...) {
                errors[i] = std::current_exception();
            }
        };
        size_t first = 0;
        if (index == 1 && !chunk.empty()) {
            // The list takes the collection's size from the first record (made as it is stored, the size
            // being 0 × 0 until then), and the others are made at it.
            make(0);
            if (records[0].Object) {
                const TIconSize size = IconDimensions(records[0].Object->Icon());
                Width_ = size.Width;
                Height_ = size.Height;
            }
            first = 1;
        }
        pool.Run(chunk.size() - first, [&](size_t i) { make(first + i); });
        for (size_t i = 0; i < chunk.size() && !ended; ++i) {
            if (errors[i]) {
                failAt(errors[i], index + static_cast<int64_t>(i));
                break;
            }
            batch.Cost += records[i].Object->Icon().MemoryBytes();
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
                if (record.Index == 1)
                    List_.ChangeSize(Width_, Height_);
                if (List_.Add(std::move(record.Object)))
                    ++Added_;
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
    if (batch.End)
        List_.EndUpdate();
}

} // namespace kw
