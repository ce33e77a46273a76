// Text written into kwscan's lines: the JSON strings of --json and the shards' index, and the fields
// of --list and --images.
#pragma once

#include <ostream>
#include <string>

namespace kw {

// Text as a JSON string; bytes that are not UTF-8 become U+FFFD.
void WriteJsonString(std::ostream& out, const std::string& text);

// Text as a field of a tab-separated line: a tab, a line end or another control character never
// splits the record, and a backslash stays tellable from an escape.
void WriteListField(std::ostream& out, const std::string& text);

} // namespace kw
