// The local time zone named once for the whole run.
#pragma once

namespace kw {

// Names the local time zone in TZ when TZ is unset, as the C library would take it (/etc/localtime),
// so that the library reads the zone once instead of looking at /etc/localtime again at every
// conversion of a local time: libarchive converts the time of every member of a zip, and a zip of
// 15,000 members spent half its walk in those looks. Call in main, before any thread starts.
void NameLocalTimeZone();

} // namespace kw
