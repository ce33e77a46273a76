// Collection files (.kw): a 132-byte header announcing an icon count, then icon images one after
// another, exactly as WriteIconImage writes them, to the end of the file, or to a table of the records'
// names.
//
// The names table keeps what a record cannot hold: each record's caption and owner and its place in the
// order of the list it was saved from. It follows the last record and ends the file:
//   a record head that no reader takes for a record: reserved word 0x574B ("KW") where every record
//   has 0, type 0, image count 0, an entry of zeros but for its image size 40 and image offset 22,
//   then 40 zero bytes where the image's bitmap header would be (size 0, width 0, bit count 0): 62 bytes;
//   the table's head: "KW Names" (8 bytes), version (u32, 1 or 2), record count n (u32), body length (u32),
//   standard CRC-32 of the body (u32);
//   the body, per record in record order: u32 place in the list's order (0 to n − 1, each once),
//   u16 length and the caption, u16 length and the owner, as the list holds them (UTF-8), and in version
//   2 (a table that names an archive's member for some record) u16 length and the member;
//   the tail: the table's length from its record head to the end of the file (u32), and "KWnt".
// A reader of the records alone stops at the table's record head as at a damaged record, with the
// records before it read; this reader stops there without one, and takes the names only when every
// length, count and the CRC agree with the records.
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

// A record's caption and owner, and where it stood in the list's order among the records saved.
struct TRecordName {
    std::string Caption;
    std::string Owner;
    uint32_t Order = 0;
    // For an icon of an archive's member, the member (platform/MemberPath.h); empty for any other.
    std::string Member;
    friend bool operator==(const TRecordName&, const TRecordName&) = default;
};

constexpr size_t NamesMarkSize = 62;
constexpr size_t NamesHeadSize = 24;
constexpr size_t NamesTailSize = 8;
constexpr uint32_t NamesVersion = 1;
// A table that names a member of an archive for any record: each record's owner is followed by u16
// length and the member (empty for none). A table with no member is written as version 1, which the
// readers of that version take as they always did; they take a version 2 table for none.
constexpr uint32_t NamesMemberVersion = 2;
// Caps on a table: bytes of one caption or owner (longer texts are cut when written), records, bytes.
constexpr size_t MaxNameBytes = 4096;
constexpr uint32_t MaxNamedRecords = 1u << 22;
constexpr uint64_t MaxNamesTableBytes = 64ull << 20;

// The table of names (one a record, in record order; their orders a permutation of 0 … n − 1), all of
// it from the record head to the tail; empty when it would pass MaxNamesTableBytes or MaxNamedRecords.
std::vector<uint8_t> CollectionNamesTable(const std::vector<TRecordName>& names);
// Appends it at the stream's position, after the last record; nothing for no names.
void AppendCollectionNames(TStream& stream, const std::vector<TRecordName>& names);
// Whether the bytes begin with the table's record head.
bool IsNamesMark(ByteView bytes);

// What the end of a collection says of its names table: where the records end (the table's record
// head, or the end of the bytes when none is found there), and the names when the table is whole and of
// this version; none when it is damaged or of a later version.
struct TNamesTable {
    uint64_t RecordsEnd = 0;
    std::optional<std::vector<TRecordName>> Names;
};
// tail: the last bytes of a stream of size bytes, at most the largest table.
TNamesTable ParseNamesTable(ByteView tail, uint64_t size);
TNamesTable ReadNamesTable(TStream& stream);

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
    // Whether no record is left: the end of the file, or the names table, also a damaged one, met.
    // A file that is no collection has none.
    bool AtEnd();

    // The names of the records, in record order, when the file ends in a whole names table whose count
    // agrees with its records (walked by their entries up to the table); empty otherwise.
    const std::vector<TRecordName>& Names();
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
    void FindNames();

    std::unique_ptr<TStream> Stream_;
    std::optional<int32_t> IconCount_;
    int64_t Index_ = 1;
    uint64_t RecordsEnd_ = 0;
    bool NamesLooked_ = false;
    std::vector<TRecordName> Names_;
};

} // namespace kw
