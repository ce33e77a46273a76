// Shard files: the icons one part of a scan found, before any duplicate analysis, each with the file it
// came from and that file's ordinal in the whole walk, so that a merge can hand them to a list exactly as
// the one scan would have. Icons are kept plane by plane as the extraction made them, bit for bit. A
// shard names the walk it is a part of (an id and the walk's file count): a merge takes only shards of
// one walk that hold every one of its files; the ordinals of its file records are its part of the walk.
//
// Layout (little-endian): the 16-byte signature, the width and height the icons were extracted at, the
// walk (u32 length + id, u64 files); then for every file a file record followed by the icon records of
// its icons; then an end record with the number of files and icons.
//   file: 'F', u64 ordinal, u32 length + path, u32 length + failure (empty when the file was read),
//         u8 state (0 scanned, 1 nothing at the path), u32 icons
//   icon: 'I', u32 index, u32 length + caption, u32 fingerprint, u8 is-icon, i32 hot spot x, i32 y,
//         colour plane, mask plane; a plane is i32 width, i32 height, u8 bits per pixel (1 or 32,
//         or 0 for a colour plane of none) and its rows as TBitmap holds them
//   end:  'E', u64 files, u64 icons
#pragma once

#include "imaging/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

constexpr std::string_view ShardSignature{"KW Shard 2\r\n\x1a\0\0\0", 16};
// The signature of the shards made before shards named their walk: refused with a word of why.
constexpr std::string_view FirstShardSignature{"KW Shard 1\r\n\x1a\0\0\0", 16};
// Caps on what one record may announce.
constexpr uint32_t MaxShardText = 1u << 20;
constexpr uint32_t MaxShardIconsPerFile = 1u << 20;
// Ordinals run from 1 to this (eighteen digits); a walk id is 1 to 64 letters, digits, ".", "_" or "-".
constexpr uint64_t MaxWalkOrdinal = 999999999999999999ull;
constexpr size_t MaxWalkIdLength = 64;

// A shard that is no shard, damaged or cut short. The text says where.
class EShardError : public EKwError {
public:
    using EKwError::EKwError;
};

// Whether the id can name a walk.
bool IsWalkId(std::string_view id);

// The walk a shard is a part of.
struct TShardWalk {
    std::string Id;
    uint64_t Files = 0;
    friend bool operator==(const TShardWalk&, const TShardWalk&) = default;
};

// What became of a listed file.
enum class TShardFileState : uint8_t {
    Read,   // scanned as a walk's entry is; Failure says why when it was read in part or not at all
    Absent, // nothing at its path (Failure says why): it fails a run, as a path named that is missing does
};

struct TShardFile {
    uint64_t Ordinal = 0;
    std::string Path;
    // Why the file could not be read to its end, as the scan reports it; empty when it was.
    std::string Failure;
    uint32_t IconCount = 0;
    TShardFileState State = TShardFileState::Read;
};

struct TShardIcon {
    uint32_t Index = 0;
    std::string Caption;
    // BitmapFingerprint of the colour plane, as the list computes it on adding.
    uint32_t Fingerprint = 0;
    TIcon Icon;
};

class TShardWriter {
public:
    // Writes the header at once. EShardError for a walk id IsWalkId refuses or more files than ordinals.
    TShardWriter(std::unique_ptr<TStream> stream, int width, int height, const TShardWalk& walk);
    // A file record, its ordinal within the walk's; exactly file.IconCount AddIcon calls follow it.
    void AddFile(const TShardFile& file);
    // An icon record; the fingerprint is computed here, and given back.
    uint32_t AddIcon(uint32_t index, const std::string& caption, const TIcon& icon);
    // The end record, then the stream is closed (a created file is put in place).
    void Finish();

    // Where the next record starts.
    uint64_t Position() const { return Stream_->Position() + Pending_.size(); }

private:
    void Append(const std::vector<uint8_t>& bytes);
    void Flush();

    std::unique_ptr<TStream> Stream_;
    TShardWalk Walk_;
    std::vector<uint8_t> Pending_;
    uint64_t Files_ = 0;
    uint64_t Icons_ = 0;
    uint32_t IconsDue_ = 0;
};

class TShardReader {
public:
    // Reads and checks the header; EShardError when the stream holds no shard.
    explicit TShardReader(std::unique_ptr<TStream> stream);

    int Width() const { return Width_; }
    int Height() const { return Height_; }
    const TShardWalk& Walk() const { return Walk_; }

    // The next file record, with the icon records of the one before passed over (their headers read,
    // their planes left unread and unchecked); none at the end record, which must close the stream and
    // agree with the records read. EShardError for anything else, an ordinal outside the walk's among it.
    std::optional<TShardFile> NextFile();
    // The next icon record of the current file, its fingerprint checked against its colour plane.
    TShardIcon NextIcon();
    // Where the next record starts, and a move back to such a place (to read a file's icons again
    // after the file record at that place has been read: the icons due are given).
    uint64_t Position() const { return Stream_->Position(); }
    void SeekToIcons(uint64_t position, uint32_t iconCount);

private:
    TShardIcon ReadIcon(bool skip);

    std::unique_ptr<TStream> Stream_;
    int Width_ = 0;
    int Height_ = 0;
    TShardWalk Walk_;
    uint64_t Files_ = 0;
    uint64_t Icons_ = 0;
    uint32_t IconsDue_ = 0;
    bool Ended_ = false;
};

} // namespace kw
