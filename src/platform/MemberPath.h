// Where an icon lies inside an archive: the archive's own path and, apart from it, the member's path
// inside the archive. A member of an archive that lies inside another is named by the levels down to
// it, outermost first, joined by a NUL, which no member name can hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kw {

inline constexpr char MemberLevelSeparator = '\0';
// What a user reads between an archive and a member, and between the levels of nested archives.
inline constexpr std::string_view MemberPlaceSeparator = " \xe2\x96\xb8 "; // " ▸ "

// The member path of name inside the archive that outer names (none: the outermost archive).
std::string JoinMemberLevel(std::string_view outer, std::string_view name);
// The levels of a member path, outermost first; none for an empty one.
std::vector<std::string_view> MemberLevels(std::string_view member);
// The place as a user reads it: "Downloads/tools.zip ▸ bin/app.exe", each level of a nested archive
// after its own " ▸ "; the file alone when there is no member.
std::string MemberPlace(std::string_view file, std::string_view member);
// The member's own file name: its innermost level after the last "/" (a backslash is a character of a
// name, as everywhere).
std::string_view MemberFileName(std::string_view member);

} // namespace kw
