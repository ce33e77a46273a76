// The picture a file manager shows for a program, a library, an icon file or a collection: the icon
// the file would show, as straight RGBA, at the largest size the file holds that is not above the
// size asked for.
#pragma once

#include "files/PngFile.h"
#include "imaging/Bitmap.h"
#include "platform/ByteSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kw {

// The largest side a thumbnail may be asked for; no icon image is larger than this.
constexpr int MaxThumbnailSide = 1024;

// For a program or library the first icon group that can be read, for an icon file its one group,
// for a collection its first record. From the group, the largest image whose sides are both within
// size (the deepest of equal sizes) at its own size; when every image is larger, the smallest of them
// scaled by area to fit within size × size. Nothing for a file without icons, a bitmap, or a size
// outside 1 … MaxThumbnailSide.
std::optional<TRgbaImage> MakeThumbnail(TByteSource& file, int size);
std::optional<TRgbaImage> MakeThumbnail(const std::string& path, int size);

} // namespace kw
