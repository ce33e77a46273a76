/*
 * Fills in TZ only when absent, then loads the zone.
 */
#include "platform/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace kw {

void NameLocalTimeZone() {
    if (std::getenv("TZ") == nullptr)
        setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

} // namespace kw
