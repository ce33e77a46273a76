// Text written into kwscan's JSON lines (the --json list and the shards' index).
#pragma once

#include <ostream>
#include <string>

namespace kw {

// Text as a JSON string; bytes that are not UTF-8 become U+FFFD.
void WriteJsonString(std::ostream& out, const std::string& text);

} // namespace kw
