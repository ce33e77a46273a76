// The base of the workers that start, report and end alike: the scan, the list's operations and the
// collection load. A job starts suspended, is cancelled by its terminate flag, hands its results and its
// progress to the main thread in batches (Deliver), and ends with a typed result: what stopped it early
// as a problem, none when it ran to its end or was cancelled.
#pragma once

#include "platform/Problem.h"
#include "platform/Thread.h"

#include <optional>

namespace kw {

class TJob : public TThread {
public:
    using TThread::TThread;

    void Cancel() { Terminate(); }
    bool Cancelled() const { return Terminated(); }
    // What ended the run early; read on the main thread once the job has ended (in its end handler).
    const std::optional<TProblem>& Error() const { return Error_; }

protected:
    // The job's work on its own thread. An exception ends it and becomes its Error.
    virtual void Run() = 0;
    void Execute() final;
    // Worker: the problem that ends the run; the first one stays.
    void Fail(TProblem problem) {
        if (!Error_)
            Error_ = std::move(problem);
    }

private:
    std::optional<TProblem> Error_;
};

} // namespace kw
