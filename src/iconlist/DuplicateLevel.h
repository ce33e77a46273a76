// The "Dup Analysis Level" setting as the icon list's depth of duplicate analysis.
#pragma once

#include <algorithm>

namespace kw {

// 9 minus the level: level 9 compares a new icon with every icon (0), level 0 with none (9). A level
// outside 0 to 9 analyses as far as the nearest level does.
constexpr int NamePrefixLengthForLevel(int level) {
    return 9 - std::clamp(level, 0, 9);
}

} // namespace kw
