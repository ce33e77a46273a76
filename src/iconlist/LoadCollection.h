// The worker that reads a collection file and adds its icons to the list, with the captions and owners
// of its names table, or captioned by their position in the file ("00001", "00002", ...) and owned by
// the file when it has none. It decodes each record at its stored size, fingerprints it and
// makes it at the list's size on its own thread, and hands them to the main thread in batches, where each
// is added and its progress reported in turn. The list keeps its size; the stored image is what every
// later size is made from.
#pragma once

#include "iconlist/IconList.h"
#include "iconlist/Remake.h"
#include "platform/Job.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kw {

class TCollectionReader;
struct TRecordName;

class TLoadCollection final : public TJob {
public:
    TLoadCollection(MainThread& main, TIconList& list, TIChangingEvent onProgress, std::string fileName);
    ~TLoadCollection() override;

    const std::string& FileName() const { return FileName_; }
    // Why the load ended early: the file could not be opened or read, or a record was damaged or
    // could not be added (its Record set). None when it read to the end, was stopped, or the file is no
    // collection. Main thread, once the job has ended.
    std::optional<TProblem> LoadError() const { return AddError_ ? AddError_ : Error(); }
    // The records added to the list and the records read.
    int Added() const { return Added_; }
    int64_t RecordsRead() const { return Read_; }
    // Whether the file began as a collection, and the icon count its header announced (0 when not).
    bool IsCollection() const { return IsCollection_; }
    int32_t IconCount() const { return IconCount_; }

protected:
    void Run() override;

private:
    // A record read, made ready for the list; none for a record that ended the reading.
    struct TRecord {
        int64_t Index;  // its place in the file, from 1
        uint32_t Order; // with its name: its place in the order of the list it was saved from
        std::unique_ptr<TIconObject> Object;
        bool Named = false;
    };
    struct TBatch {
        std::vector<TRecord> Records;
        bool Begin = false; // the list's update begins
        bool End = false;   // and ends
        uint64_t Cost = 0;
    };
    void ReadRecords(TCollectionReader& reader);
    // Any thread: the record's icon object at the list's size, fingerprinted as stored, with its name
    // when the collection has names.
    TRecord MakeRecord(const std::vector<uint8_t>& bytes, int64_t index, const TRecordName* name) const;
    void Flush(TBatch& batch);
    // Main thread.
    void Apply(TBatch& batch);
    // Main thread, at the end: the icons of equal captions that came with names in the order they had.
    void RestoreSavedOrder();

    TIconList& List_;
    TIChangingEvent OnProgress_;
    std::string FileName_;
    long double PerCent_ = 0;
    // The list's size when the load began, which the worker makes the records at.
    int Width_ = 0;
    int Height_ = 0;
    int Added_ = 0;
    int64_t Read_ = 0;
    bool IsCollection_ = false;
    int32_t IconCount_ = 0;
    // Main thread: an add failed, and the reading ends.
    std::optional<TProblem> AddError_;
    // Main thread: the order of each icon added with its name.
    std::unordered_map<const TIconObject*, uint32_t> Orders_;
};

} // namespace kw
