/*
 * Loads a collection on a worker thread, while every touch of the list goes through Synchronize to
 * the main thread. Execute calls Run, which opens the reader, leaves quietly if the file is no
 * collection, and brackets ReadRecords between BeginUpdate and EndUpdate. Each record passes from
 * the reader into a new list object, and a failure at any stage ends up as text in Error_.
 */
#include "iconlist/LoadCollection.h"

#include "files/Collection.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"

namespace kw {

TLoadCollection::TLoadCollection(MainThread& main, TIconList& list, TIChangingEvent onProgress,
                                 std::string fileName)
    : TThread(main), List_(list), OnProgress_(std::move(onProgress)), FileName_(std::move(fileName)) {}

// Waits here because the running thread still uses this object's members, which are destroyed
// right after this body.
TLoadCollection::~TLoadCollection() {
    TerminateAndWait();
}

void TLoadCollection::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        Error_ = e.what();
    }
}

void TLoadCollection::Run() {
    std::unique_ptr<TCollectionReader> reader;
    try {
        reader = std::make_unique<TCollectionReader>(FileName_);
    } catch (const std::exception& e) {
        Error_ = e.what();
        return;
    }
    if (!reader->IsCollection())
        return;
    IsCollection_ = true;
    IconCount_ = reader->IconCount();
    // Records per one percent. With 200 icons it is 2, so record 3 gives 1.5 and is reported as 2,
    // while record 1 gives 0.5 and is reported as 0.
    const long double perCent = static_cast<long double>(reader->IconCount()) / 100.0L;
    Synchronize([&] { List_.BeginUpdate(); });
    try {
        ReadRecords(*reader, perCent);
    } catch (const std::exception& e) {
        Error_ = e.what();
    }
    // The update ends however the reading ended.
    Synchronize([&] { List_.EndUpdate(); });
}

void TLoadCollection::ReadRecords(TCollectionReader& reader, long double perCent) {
    int64_t index = 1;
    auto reportProgress = [&] {
        OnProgress_(RoundHalfEven(static_cast<long double>(index) / perCent), nullptr);
    };
    while (!reader.AtEnd() && !Terminated()) {
        bool reported = false;
        try {
            TIcon icon = reader.Next();
            if (index == 1) {
                Synchronize([&] {
                    // The list takes the collection's size; its view draws at the list's size.
                    const TIconSize size = IconDimensions(icon);
                    List_.ChangeSize(size.Width, size.Height);
                });
            }
            // The add and the record's progress report share one hand-off, in that order.
            std::exception_ptr addError;
            // An exception from the add is carried back to the worker in addError, so the progress
            // report still runs after a failed add.
            Synchronize([&] {
                try {
                    auto object =
                        std::make_unique<TIconObject>(std::move(icon), ZeroPad(index, 5), FileName_);
                    if (List_.Add(std::move(object)))
                        ++Added_;
                } catch (...) {
                    addError = std::current_exception();
                }
                reported = true;
                if (OnProgress_)
                    reportProgress();
            });
            if (addError)
                std::rethrow_exception(addError);
        } catch (const std::exception& e) {
            // The loading ends with this record; what came before stays in the list.
            Error_ = FileName_ + ": record " + std::to_string(index) + ": " + e.what();
            reader.Finish();
        }
        // Reached when the record failed before its hand-off, for example in Next, so that it
        // still gets its progress report.
        if (OnProgress_ && !reported)
            Synchronize(reportProgress);
        // A record that failed counts as read too, but not in Added_.
        Read_ = index;
        ++index;
    }
}

} // namespace kw
