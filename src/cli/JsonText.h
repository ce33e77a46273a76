// Text written into kwscan's lines: the JSON strings of --json and the shards' index, and the fields
// of --list and --images.
#pragma once

#include "imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kw {

// The length of the UTF-8 sequence at the start of text (RFC 3629: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF), or 0 when it begins with none.
size_t Utf8SequenceLength(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Text as a JSON string, always valid UTF-8: each run of bytes that is no UTF-8 sequence becomes one
// U+FFFD (a byte, or the start of a sequence that is cut short), as Unicode recommends.
void WriteJsonString(std::ostream& out, std::string_view text);

// A name (a caption, a path) as a JSON value from which its bytes come back: a string when it is valid
// UTF-8; else {"text": the string WriteJsonString makes, "bytes": its bytes in base64}, as ripgrep's
// JSON gives a path that is not UTF-8.
void WriteJsonName(std::ostream& out, std::string_view name);

// The fields every JSON line of an icon holds, between the braces the caller writes:
// "caption":…,"owner":…,"fingerprint":"8 hex digits","size":"WxH","depth":N (the depth it is written with).
void WriteJsonIconFields(std::ostream& out, std::string_view caption, std::string_view owner,
                         uint32_t fingerprint, const TIcon& icon);

// Text as a field of a tab-separated line: a tab, a line end or another control character never
// splits the record, and a backslash stays tellable from an escape.
void WriteListField(std::ostream& out, const std::string& text);

} // namespace kw
