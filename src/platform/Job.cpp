/*
 * An exception from Run becomes the job's Error, unless Fail set one before.
 */
#include "platform/Job.h"

#include <exception>

namespace kw {

void TJob::Execute() {
    try {
        Run();
    } catch (...) {
        Fail(ProblemFromException(std::current_exception()));
    }
}

} // namespace kw
