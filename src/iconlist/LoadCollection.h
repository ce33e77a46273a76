// The worker that reads a collection file and adds its icons to the list, captioned by their position
// in the file ("00001", "00002", ...). Every add and every progress report is a step on the main thread.
#pragma once

#include "iconlist/IconList.h"
#include "platform/Thread.h"

#include <string>

namespace kw {

class TCollectionReader;

class TLoadCollection final : public TThread {
public:
    TLoadCollection(MainThread& main, TIconList& list, TIChangingEvent onProgress, std::string fileName);
    ~TLoadCollection() override;

    const std::string& FileName() const { return FileName_; }
    // Why the load ended early: the file could not be opened or read, or a record was damaged. Empty
    // when it read to the end, was stopped, or the file is no collection.
    const std::string& Error() const { return Error_; }
    // The records added to the list and the records read.
    int Added() const { return Added_; }
    int64_t RecordsRead() const { return Read_; }
    // Whether the file began as a collection, and the icon count its header announced (0 when not).
    bool IsCollection() const { return IsCollection_; }
    int32_t IconCount() const { return IconCount_; }

protected:
    void Execute() override;

private:
    void Run();
    void ReadRecords(TCollectionReader& reader, long double perCent);

    TIconList& List_;
    TIChangingEvent OnProgress_;
    std::string FileName_;
    std::string Error_;
    int Added_ = 0;
    int64_t Read_ = 0;
    bool IsCollection_ = false;
    int32_t IconCount_ = 0;
};

} // namespace kw
