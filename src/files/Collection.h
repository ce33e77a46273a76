// Collection files (.kw): a 132-byte header announcing an icon count, then icon images one after
// another, exactly as WriteIconImage writes them, to the end of the file.
#pragma once

#include "imaging/Bitmap.h"
#include "platform/ByteReader.h"
#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

constexpr size_t CollectionHeaderSize = 132;
// "KW Collection" and CR LF.
constexpr std::string_view CollectionSignature{"KW Collection\r\n", 15};
constexpr size_t CollectionCountOffset = 16;

// The header announcing iconCount icons: the signature, a zero byte, the count, 112 zero bytes.
std::array<uint8_t, CollectionHeaderSize> CollectionHeader(int32_t iconCount);

// The icon count when the bytes (the first up to 132 of a file) start a collection: the exact
// signature and a count above 0. None otherwise, also for bytes too short to hold the count.
std::optional<int32_t> CheckCollectionHeader(ByteView bytes);

// Reads up to 132 bytes from the start of the stream and checks them; leaves the stream at the first
// record (offset 132, or the end of a shorter stream). A read error gives none.
std::optional<int32_t> ReadCollectionHeader(TStream& stream);

// Writes the header at the stream's position.
void WriteCollectionHeader(TStream& stream, int32_t total);

// Starts the collection file and writes its header for total icons. The file replaces any file of the
// name only when the stream is closed; a failure, or a stream dropped unclosed, leaves that file as it was.
std::unique_ptr<TFileStream> BeginCollection(const std::string& fileName, int32_t total);

// Appends the icon as the next record: WriteIconImage, without a length prefix.
void AppendCollectionRecord(TStream& stream, const TIcon& icon);

// The header's icon count, or 0 when the file is no collection or cannot be read. A file that cannot be
// opened throws EFileError.
int32_t CollectionIconCount(const std::string& path);

// Whether a path named to be opened is a collection to load rather than a file to scan: a regular file
// (through links) that begins with the signature, or whose name ends in ".kw" in either case, so that
// one that is damaged is reported as a collection. Never opens anything but a regular file.
bool IsCollectionPath(const std::string& path);

// Reads a collection record by record.
class TCollectionReader {
public:
    // Opens the file (EFileError when it cannot be opened) and checks its header.
    explicit TCollectionReader(const std::string& path);
    explicit TCollectionReader(std::unique_ptr<TStream> stream);

    bool IsCollection() const { return IconCount_.has_value(); }
    // The header's count: what to scale progress by. 0 for no collection.
    int32_t IconCount() const { return IconCount_.value_or(0); }
    // Whether no record is left. A file that is no collection has none.
    bool AtEnd() const { return !IsCollection() || Stream_->AtEnd(); }
    // The 1-based position in the file of the record Next reads.
    int64_t Index() const { return Index_; }

    // Reads the next record at the standard icon size. A damaged record throws (EInvalidImage, or the
    // stream's error) and leaves the reader at the end, so that the reading ends there.
    TIcon Next();
    // The same without the decoding: the next record's image bytes, for DIBToPlanes, which may run on
    // another thread.
    std::vector<uint8_t> NextBytes();
    // Reads the record at a 1-based position, walking the records before it by their entries.
    // EInvalidImage when there is no such record or one before it is damaged.
    TIcon Record(int64_t index);
    // Moves to the end: no more records are read.
    void Finish();

    TStream& Stream() { return *Stream_; }

private:
    std::unique_ptr<TStream> Stream_;
    std::optional<int32_t> IconCount_;
    int64_t Index_ = 1;
};

} // namespace kw
