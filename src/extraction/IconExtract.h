// Icon extraction from programs, libraries, icon files, icon libraries and bitmaps, recognised by
// their content: PE32 and PE32+, NE (and NE icon libraries), .ico and .bmp.
#pragma once

#include "imaging/Bitmap.h"
#include "imaging/IconImaging.h"
#include "platform/ByteReader.h"
#include "platform/ByteSource.h"
#include "platform/FileSource.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kw {

// The size icons are made at unless a caller asks for another.
constexpr int StandardIconSize = 32;
// The most of one file that is looked at; resources beyond it are not found.
constexpr uint64_t MaxExtractFileBytes = uint64_t{1} << 30;

// The most one file's icons may take, counted as colour planes of the size asked for: a small file
// whose groups all share one tiny image, or a one-pixel-high strip, would otherwise make gigabytes at
// a large size. At 256 × 256 it is 1024 icons, at 72 × 72 more than a file may hold.
constexpr uint64_t MaxOutputBytesPerFile = 256ull << 20;

// Why a file gave fewer icons than it holds, other than damaged groups and images, which are only
// left out.
enum class TExtractError {
    None,
    OutputLimit, // its icons would take more than MaxOutputBytesPerFile
    OutOfMemory, // memory ran out while the file was read or its icons made
};
// The reason as a user reads it after the file's name.
std::string ExtractErrorText(TExtractError error);

// Every icon of one file at one size, from one parse.
struct TFileIcons {
    // Whether the file is a program, library, icon file, icon library or bitmap at all.
    bool IsIconSource = false;
    // A cursor file (.cur, .ani): no icon source, and named as what it is.
    bool IsCursor = false;
    // The number of icons the file holds: 0 when none or no icon source.
    int Count = 0;
    // Count entries in index order. An entry that could not be made (a damaged group or image) is an
    // invalid icon (no mask); the others still come out.
    std::vector<TIcon> Icons;
    // For each icon, the size of the image it was made from (0 × 0 for one not made).
    std::vector<TIconSize> StoredSizes;
    // Set when the file could not be read to its end: the icons made before the limit was reached or
    // memory ran out stay, the others are invalid, and the file is named as a damaged one is.
    TExtractError Error = TExtractError::None;
};

// Parses the file once and makes every icon of it at width × height. Only regular files are opened;
// a file that cannot be read gives no icon source. A size outside 1 … MaxBitmapSide gives the count
// with invalid icons.
TFileIcons ExtractAllIcons(const std::string& path, int width = StandardIconSize,
                           int height = StandardIconSize);
// The same over bytes in memory.
TFileIcons ExtractAllIcons(ByteView bytes, int width = StandardIconSize, int height = StandardIconSize);
// The same over a source, such as a file opened by the caller, within an output limit (the file's own
// unless told).
TFileIcons ExtractAllIcons(TByteSource& file, int width, int height,
                           uint64_t maxOutputBytes = MaxOutputBytesPerFile);

// The number of icons the source holds, as ExtractAllIcons counts them, from its headers alone.
int IconCountOf(TByteSource& file);

// The shell's contract for one index.
enum class TExtractStatus {
    Count,         // index −1: Count holds the number of icons
    Icon,          // Icon holds a new icon
    NoIcon,        // there is no such icon (the handle 0)
    NotIconSource, // the file is not a program, library or icon file (the handle 1)
};
struct TExtractResult {
    TExtractStatus Status = TExtractStatus::NoIcon;
    int Count = 0;
    TIcon Icon;
};
// index −1 gives the count; index n gives the n-th icon at width × height, or NoIcon, or NotIconSource.
// Throws std::bad_alloc when memory runs out, which would otherwise pass for a missing icon.
TExtractResult ExtractIconA(const std::string& path, int index, int width = StandardIconSize,
                            int height = StandardIconSize);

// The first 8 bytes of an image's directory entry as stored: width, height, colour count, reserved,
// planes and bit count (the same layout in a group resource and in an .ico file).
using TGroupEntry = std::array<uint8_t, 8>;

// A file read again for some of its icons, at any size: its container is read once, and each icon asked
// for is made as ExtractAllIcons makes it. For re-making icons from the file they were scanned from.
class TIconFileReader {
public:
    TIconFileReader();
    ~TIconFileReader();
    TIconFileReader(const TIconFileReader&) = delete;
    TIconFileReader& operator=(const TIconFileReader&) = delete;

    // Opens the regular file at path when its size and last-write time are still those of stamp (looked
    // at on the descriptor opened), and reads its container; false when it cannot be opened, has changed
    // or is no icon source.
    bool Open(const std::string& path, const TFileStamp& stamp);
    void Close();
    bool IsOpen() const;
    // The index-th icon of the file at width × height, the icon ExtractAllIcons makes of it at that size;
    // an invalid icon when there is none or it cannot be made. Throws std::bad_alloc when memory runs out.
    TIcon Icon(int index, int width, int height);

private:
    struct TState;
    std::unique_ptr<TState> State_;
};

// One image of an icon group as its source holds it.
struct TGroupImage {
    TGroupEntry Entry{};
    std::vector<uint8_t> Bytes; // unchanged, a PNG-compressed image included
    uint64_t Offset = 0;        // where Bytes begin in the file
};
// The most a group's images may take together; a larger group is not read.
constexpr uint64_t MaxGroupImageBytes = 64ull << 20;

// The images of the index-th icon of a file, counted as ExtractAllIcons counts them, read again from
// the file in directory order. Empty when the file has no such group: no icon source, a bitmap, an
// index past its icons, a group with no image found, one larger than MaxGroupImageBytes, or an image
// that can no longer be read whole. Throws std::bad_alloc when memory runs out.
std::vector<TGroupImage> ReadGroupImages(const std::string& path, int index);
// The same from a source, and from the member of the archive at path that the member path names
// (platform/MemberPath.h), read again from the archive (the file itself for no member); the offsets are
// then the member's.
std::vector<TGroupImage> ReadGroupImages(TByteSource& file, int index);
std::vector<TGroupImage> ReadGroupImages(const std::string& path, const std::string& member, int index);

} // namespace kw
