/*
 * Builds member paths level by level and takes them apart again, for display or for the bare file
 * name.
 */
#include "platform/MemberPath.h"

namespace kw {

std::string JoinMemberLevel(std::string_view outer, std::string_view name) {
    std::string member(outer);
    if (!outer.empty())
        member += MemberLevelSeparator;
    member += name;
    return member;
}

// The views point into the caller's characters and must not outlive them.
std::vector<std::string_view> MemberLevels(std::string_view member) {
    std::vector<std::string_view> levels;
    if (member.empty())
        return levels;
    for (;;) {
        const size_t end = member.find(MemberLevelSeparator);
        // With no separator left, end is npos and substr takes the whole rest, the innermost
        // level.
        levels.push_back(member.substr(0, end));
        if (end == std::string_view::npos)
            return levels;
        member.remove_prefix(end + 1);
    }
}

std::string MemberPlace(std::string_view file, std::string_view member) {
    std::string place(file);
    for (const std::string_view level : MemberLevels(member)) {
        place += MemberPlaceSeparator;
        place += level;
    }
    return place;
}

std::string_view MemberFileName(std::string_view member) {
    const size_t level = member.rfind(MemberLevelSeparator);
    if (level != std::string_view::npos)
        member.remove_prefix(level + 1);
    // Searched after the outer levels are cut off, so a slash in an archive's own path cannot
    // match.
    const size_t slash = member.rfind('/');
    return slash == std::string_view::npos ? member : member.substr(slash + 1);
}

} // namespace kw
