// The results a modal dialog closes with, numbered as the program's callers compare them.
#pragma once

namespace kw {

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;

} // namespace kw
