// The user's collation (LC_COLLATE), case-sensitive, as strcoll gives it.
#pragma once

#include <string>

namespace kw {

// Negative, zero or positive as a sorts before, with or after b.
int CollateCompare(const std::string& a, const std::string& b);

// A key whose byte order is the collation order of the text (strxfrm): comparing two keys with
// CompareCollationKeys gives the sign CollateCompare gives for their texts.
std::string CollationKey(const std::string& text);
int CompareCollationKeys(const std::string& a, const std::string& b);

} // namespace kw
