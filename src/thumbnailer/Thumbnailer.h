// kestrow-thumbnailer: the thumbnailer file managers run for programs, libraries, icon files and
// collections (data/kestrow.thumbnailer).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kw {

constexpr int DefaultThumbnailSize = 128;

// Runs `kestrow-thumbnailer [-s SIZE] INPUT OUTPUT` and returns the exit status: 0 when the PNG was
// written, 1 when the input has no icon or the output could not be written (nothing is left at OUTPUT
// then), 2 for a usage error. Messages go to err.
int RunThumbnailer(const std::vector<std::string>& args, std::ostream& err);

} // namespace kw
