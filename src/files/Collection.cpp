/*
 * Writes and reads a collection: a fixed-size header with an icon count, the records back to back,
 * and after them an optional names table. A writer calls BeginCollection, then
 * AppendCollectionRecord for each icon, and AppendCollectionNames last, because the table is found
 * from the end of the file. TCollectionReader checks the header and looks for that table when it
 * is built, then stands at the first record. Next, NextBytes and Record share its stream position
 * and Index_, and RecordsEnd_ marks where records stop. Names read from the table are provisional
 * until FindNames has matched them against the records.
 */
#include "files/Collection.h"

#include "files/IconFile.h"
#include "imaging/Crc32.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

constexpr uint16_t NamesMarkWord = 0x574B; // "KW"
constexpr std::string_view NamesSignature{"KW Names", 8};
constexpr std::string_view NamesTailSignature{"KWnt", 4};

void Append16(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first, like the other numbers in the header and the table.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendText(std::vector<uint8_t>& out, std::string_view text) {
    // The length field has 16 bits and anything above them is dropped, so callers pass text
    // through CutName first.
    Append16(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The record head that ends the records: what no record starts with.
std::array<uint8_t, NamesMarkSize> NamesMark() {
    // The size and offset fields hold plausible values, so code that steps over records by these
    // two fields accepts the mark as a record of 22 + 40 bytes. Only the first word, stored as K
    // then W, tells it apart.
    std::array<uint8_t, NamesMarkSize> mark{};
    mark[0] = static_cast<uint8_t>(NamesMarkWord);
    mark[1] = static_cast<uint8_t>(NamesMarkWord >> 8);
    mark[6 + 8] = static_cast<uint8_t>(BitmapInfoHeaderSize); // image size 40
    mark[6 + 12] = static_cast<uint8_t>(IconImageHeadSize);   // image offset 22
    return mark;
}

// text cut to at most MaxNameBytes, never inside a UTF-8 character.
std::string_view CutName(std::string_view text) {
    if (text.size() <= MaxNameBytes)
        return text;
    // text[end] is the first byte to be cut off. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so it moves back to that character's lead byte, which is
    // dropped too. A two-byte character lying across the limit thus costs one extra byte.
    size_t end = MaxNameBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

uint32_t StandardCrc32(ByteView bytes) {
    // The running value starts as all ones and is inverted at the end. Writer and reader both come
    // through here, so their checksums agree.
    return UpdateCrc32(0xFFFFFFFFu, bytes.Data(), bytes.Size()) ^ 0xFFFFFFFFu;
}

// Reads exactly count entries or gives nothing at all. The caller must have bounded count already,
// since memory is reserved for it before the first byte is looked at.
std::optional<std::vector<TRecordName>> ParseNamesBody(ByteView body, uint32_t count, uint32_t version) {
    std::vector<TRecordName> names;
    names.reserve(count);
    std::vector<bool> placed(count, false);
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TRecordName name;
        const auto order = body.U32(at);
        // With count entries, each below count and none repeated, the orders form a permutation.
        // For count 3, the orders 2, 0, 1 pass, while 0, 0, 1 and any 3 are refused.
        if (!order || *order >= count || placed[*order])
            return std::nullopt;
        placed[*order] = true;
        name.Order = *order;
        at += 4;
        std::string* texts[] = {&name.Caption, &name.Owner, &name.Member};
        // An older table has no third text, and Member then stays empty.
        for (std::string* text : std::span(texts, version >= NamesMemberVersion ? 3 : 2)) {
            const auto length = body.U16(at);
            if (!length || *length > MaxNameBytes)
                return std::nullopt;
            const auto bytes = body.Sub(at + 2, *length);
            if (!bytes)
                return std::nullopt;
            text->assign(reinterpret_cast<const char*>(bytes->Data()), bytes->Size());
            at += 2 + uint64_t{*length};
        }
        names.push_back(std::move(name));
    }
    // Bytes left over mean that the count and the body disagree, so the names are not used.
    if (at != body.Size())
        return std::nullopt;
    return names;
}

} // namespace

std::array<uint8_t, CollectionHeaderSize> CollectionHeader(int32_t iconCount) {
    std::array<uint8_t, CollectionHeaderSize> header{};
    std::memcpy(header.data(), CollectionSignature.data(), CollectionSignature.size());
    const auto count = static_cast<uint32_t>(iconCount);
    for (size_t i = 0; i < 4; ++i)
        header[CollectionCountOffset + i] = static_cast<uint8_t>(count >> (8 * i));
    return header;
}

std::optional<int32_t> CheckCollectionHeader(ByteView bytes) {
    const std::span<const uint8_t> signature(reinterpret_cast<const uint8_t*>(CollectionSignature.data()),
                                             CollectionSignature.size());
    if (!bytes.StartsWith(signature))
        return std::nullopt;
    // Zero is refused as well as negative counts, so a header written with a total of 0 does not
    // read back as a collection.
    const auto count = bytes.I32(CollectionCountOffset);
    if (!count || *count <= 0)
        return std::nullopt;
    return count;
}

std::optional<int32_t> ReadCollectionHeader(TStream& stream) {
    std::array<uint8_t, CollectionHeaderSize> header{};
    size_t got = 0;
    try {
        stream.Seek(0);
        got = stream.Read(header.data(), header.size());
    } catch (const EKwError&) {
        return std::nullopt;
    }
    // Records start at 132 whatever the header holds; a shorter file holds none.
    stream.Seek(CollectionHeaderSize);
    // Only the bytes that arrived are passed on, so a short file fails the checks instead of being
    // judged by the array's zero filling.
    return CheckCollectionHeader(ByteView(header.data(), got));
}

void WriteCollectionHeader(TStream& stream, int32_t total) {
    // Writes where the stream stands. To replace the header of an existing file, the caller must
    // seek to 0 first.
    const auto header = CollectionHeader(total);
    stream.Write(header.data(), header.size());
}

std::unique_ptr<TFileStream> BeginCollection(const std::string& fileName, int32_t total) {
    auto stream = std::make_unique<TFileStream>(fileName, TFileStream::TMode::Create);
    WriteCollectionHeader(*stream, total);
    return stream;
}

void AppendCollectionRecord(TStream& stream, const TIcon& icon) {
    WriteIconImage(stream, icon);
}

// Gives the whole table or nothing: an empty result means no names, too many of them, or a table
// over the size limit, and AppendCollectionNames then writes nothing.
std::vector<uint8_t> CollectionNamesTable(const std::vector<TRecordName>& names) {
    if (names.empty() || names.size() > MaxNamedRecords)
        return {};
    // One name with a Member is enough to give every entry the third text, since the version
    // applies to the whole table.
    const bool members =
        std::any_of(names.begin(), names.end(), [](const TRecordName& n) { return !n.Member.empty(); });
    std::vector<uint8_t> body;
    for (const TRecordName& name : names) {
        Append32(body, name.Order);
        AppendText(body, CutName(name.Caption));
        AppendText(body, CutName(name.Owner));
        if (members)
            AppendText(body, CutName(name.Member));
        // Checked after each entry, so that the body outgrows the limit by one entry at most
        // before the work is given up.
        if (body.size() > MaxNamesTableBytes)
            return {};
    }
    // Counts everything from the mark to the tail signature. The reader subtracts this number from
    // the file size to find where the table starts.
    const uint64_t total = NamesMarkSize + NamesHeadSize + body.size() + NamesTailSize;
    if (total > MaxNamesTableBytes)
        return {};
    std::vector<uint8_t> table;
    table.reserve(static_cast<size_t>(total));
    const auto mark = NamesMark();
    table.insert(table.end(), mark.begin(), mark.end());
    table.insert(table.end(), NamesSignature.begin(), NamesSignature.end());
    Append32(table, members ? NamesMemberVersion : NamesVersion);
    Append32(table, static_cast<uint32_t>(names.size()));
    Append32(table, static_cast<uint32_t>(body.size()));
    // Covers the body alone; the head's fields are checked one by one when read.
    Append32(table, StandardCrc32(ByteView(body.data(), body.size())));
    table.insert(table.end(), body.begin(), body.end());
    Append32(table, static_cast<uint32_t>(total));
    table.insert(table.end(), NamesTailSignature.begin(), NamesTailSignature.end());
    return table;
}

void AppendCollectionNames(TStream& stream, const std::vector<TRecordName>& names) {
    const std::vector<uint8_t> table = CollectionNamesTable(names);
    if (!table.empty())
        stream.Write(table.data(), table.size());
}

bool IsNamesMark(ByteView bytes) {
    const auto mark = NamesMark();
    return bytes.StartsWith(mark);
}

// tail is the last part of a file of size bytes. The result has two stages: RecordsEnd moves once
// the tail and the mark agree, and Names is filled only if the head, checksum and body hold as
// well. With a size of 1000 and a length of 200, the records end at 800 even when the names are
// unreadable.
TNamesTable ParseNamesTable(ByteView tail, uint64_t size) {
    TNamesTable table;
    table.RecordsEnd = size;
    constexpr uint64_t Least = NamesMarkSize + NamesHeadSize + NamesTailSize;
    if (tail.Size() < NamesTailSize || tail.Size() > size)
        return table;
    const uint64_t tailAt = tail.Size() - NamesTailSize;
    const std::span<const uint8_t> tailSignature(reinterpret_cast<const uint8_t*>(NamesTailSignature.data()),
                                                 NamesTailSignature.size());
    const auto length = tail.U32(tailAt);
    // The order matters: length is held to tail.Size(), itself at most size, before the
    // subtraction, which therefore cannot wrap. The same bound makes the Sub below succeed.
    if (!tail.StartsWith(tailSignature, tailAt + 4) || !length || *length < Least || *length > tail.Size() ||
        size - *length < CollectionHeaderSize)
        return table;
    const ByteView whole = *tail.Sub(tail.Size() - *length, *length);
    if (!IsNamesMark(whole))
        return table;
    // The records end here whatever the rest holds.
    table.RecordsEnd = size - *length;
    const std::span<const uint8_t> signature(reinterpret_cast<const uint8_t*>(NamesSignature.data()),
                                             NamesSignature.size());
    const auto version = whole.U32(NamesMarkSize + 8);
    const auto count = whole.U32(NamesMarkSize + 12);
    const auto bodyLength = whole.U32(NamesMarkSize + 16);
    const auto crc = whole.U32(NamesMarkSize + 20);
    // Requiring the body length to be exactly what the mark, head and tail leave over is what lets
    // the body be taken below without a further check.
    if (!whole.StartsWith(signature, NamesMarkSize) || !version ||
        (*version != NamesVersion && *version != NamesMemberVersion) || !count || *count == 0 ||
        *count > MaxNamedRecords || !bodyLength || *bodyLength != *length - Least || !crc)
        return table;
    const ByteView body = *whole.Sub(NamesMarkSize + NamesHeadSize, *bodyLength);
    if (StandardCrc32(body) != *crc)
        return table;
    table.Names = ParseNamesBody(body, *count, *version);
    return table;
}

TNamesTable ReadNamesTable(TStream& stream) {
    const uint64_t size = stream.Size();
    const uint64_t want = std::min<uint64_t>(size, MaxNamesTableBytes);
    TNamesTable none;
    none.RecordsEnd = size;
    // Also keeps the subtraction of NamesTailSize below from wrapping on a tiny file.
    if (size < CollectionHeaderSize + NamesMarkSize + NamesHeadSize + NamesTailSize)
        return none;
    try {
        // The tail first: only a table that says how long it is is read whole.
        std::array<uint8_t, NamesTailSize> tail{};
        stream.Seek(size - NamesTailSize);
        stream.ReadBuffer(tail.data(), tail.size());
        const auto length = ByteView(tail.data(), tail.size()).U32(0);
        // The length comes from the file, so it is held to both the file size and
        // MaxNamesTableBytes before memory is taken for it. The tail signature is left to
        // ParseNamesTable.
        if (!length || *length > want || *length < NamesTailSize)
            return none;
        std::vector<uint8_t> bytes(*length);
        stream.Seek(size - *length);
        stream.ReadBuffer(bytes.data(), bytes.size());
        return ParseNamesTable(ByteView(bytes.data(), bytes.size()), size);
    } catch (const EKwError&) {
        return none;
    }
}

bool IsCollectionPath(const std::string& path) {
    struct stat st {};
    // Checked before opening, so that a FIFO or a device found at the path is not opened at all.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const std::string_view name(path);
    if (name.size() >= 3) {
        // The ending .kw, in either case, is enough; the content is not read then.
        const std::string_view suffix = name.substr(name.size() - 3);
        if (suffix[0] == '.' && (suffix[1] == 'k' || suffix[1] == 'K') &&
            (suffix[2] == 'w' || suffix[2] == 'W'))
            return true;
    }
    // O_NONBLOCK: should the file be swapped for a FIFO after the stat, the open does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The path may have changed since the stat, so the file actually opened is checked again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char head[CollectionSignature.size()];
    size_t got = 0;
    // A read may return fewer bytes than asked. End of file or an error ends the loop, and a
    // partial signature is no match.
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == sizeof head && std::string_view(head, got) == CollectionSignature;
}

int32_t CollectionIconCount(const std::string& path) {
    TFileStream file(path, TFileStream::TMode::OpenRead);
    // Zero stands for a file that is no collection; an error from opening it is not caught here.
    return ReadCollectionHeader(file).value_or(0);
}

TCollectionReader::TCollectionReader(const std::string& path)
    : TCollectionReader(std::make_unique<TFileStream>(path, TFileStream::TMode::OpenRead)) {}

TCollectionReader::TCollectionReader(std::unique_ptr<TStream> stream) : Stream_(std::move(stream)) {
    IconCount_ = ReadCollectionHeader(*Stream_);
    RecordsEnd_ = Stream_->Size();
    if (IsCollection()) {
        const TNamesTable table = ReadNamesTable(*Stream_);
        RecordsEnd_ = table.RecordsEnd;
        if (table.Names)
            Names_ = std::move(*table.Names);
        // Looking for the table moved the stream, and the first Next must start at the first
        // record.
        Stream_->Seek(CollectionHeaderSize);
    }
}

// Goes by position, not by the header's icon count. It may lower RecordsEnd_ when it meets a mark,
// and it puts the stream back where it was.
bool TCollectionReader::AtEnd() {
    if (!IsCollection())
        return true;
    const uint64_t at = Stream_->Position();
    if (at >= RecordsEnd_)
        return true;
    // A table whose tail is damaged is still where the records end.
    if (RecordsEnd_ - at >= NamesMarkSize) {
        std::array<uint8_t, NamesMarkSize> head{};
        try {
            if (Stream_->Read(head.data(), head.size()) == head.size() &&
                IsNamesMark(ByteView(head.data(), head.size())))
                RecordsEnd_ = at;
        } catch (const EKwError&) {
            // The record's own reading will meet the error.
        }
        Stream_->Seek(at);
    }
    return at >= RecordsEnd_;
}

void TCollectionReader::FindNames() {
    // Set before the work, so that names once dropped are not looked for again.
    NamesLooked_ = true;
    if (Names_.empty())
        return;
    // Each record ends where its entry says; the records must fill the file up to the table, one a name.
    const uint64_t position = Stream_->Position();
    size_t records = 0;
    uint64_t at = CollectionHeaderSize;
    try {
        // Stops one record past the number of names: with 3 names, a fourth record already proves
        // the mismatch.
        while (at < RecordsEnd_ && records <= Names_.size()) {
            std::array<uint8_t, IconImageHeadSize> head{};
            Stream_->Seek(at);
            Stream_->ReadBuffer(head.data(), head.size());
            const ByteView view(head.data(), head.size());
            const uint32_t size = *view.U32(6 + 8);
            const uint32_t offset = *view.U32(6 + 12);
            uint64_t end = 0;
            // The two minimums make each step move forward, so the walk must end. A record at 132
            // with offset 22 and size 1000 puts the next one at 1154.
            if (offset < IconImageHeadSize || size < BitmapInfoHeaderSize || !CheckedAdd(at, offset, end) ||
                !CheckedAdd(end, size, end) || end > RecordsEnd_)
                break;
            ++records;
            at = end;
        }
    } catch (const EKwError&) {
        // Names_ is not empty here, so zero records cannot match and the names are dropped.
        records = 0;
    }
    Stream_->Seek(position);
    // One missing or extra record leaves it unknown which name belongs where, so all of them go.
    if (at != RecordsEnd_ || records != Names_.size())
        Names_.clear();
}

// The first call walks the records, then restores the position, so it can come between calls of
// Next.
const std::vector<TRecordName>& TCollectionReader::Names() {
    if (!NamesLooked_)
        FindNames();
    return Names_;
}

TIcon TCollectionReader::Next() {
    if (AtEnd())
        throw EInvalidImage();
    try {
        TIcon icon = ReadIconImage(*Stream_);
        ++Index_;
        return icon;
    } catch (...) {
        // After a failed record the start of the next one is unknown. Moving to the end makes
        // AtEnd true, so a loop over the records stops.
        Finish();
        throw;
    }
}

// Shares the position and Index_ with Next, so the two can be mixed, each call taking the
// following record.
std::vector<uint8_t> TCollectionReader::NextBytes() {
    if (AtEnd())
        throw EInvalidImage();
    try {
        std::vector<uint8_t> bytes = ReadIconImageBytes(*Stream_);
        ++Index_;
        return bytes;
    } catch (...) {
        Finish();
        throw;
    }
}

// index counts from 1. Each call walks from the first record, so its cost grows with index;
// afterwards Next goes on with the record after it.
TIcon TCollectionReader::Record(int64_t index) {
    if (!IsCollection() || index < 1)
        throw EInvalidImage();
    try {
        Stream_->Seek(CollectionHeaderSize);
        Index_ = 1;
        // Each record ends where its entry says its image ends; nothing before it needs decoding.
        for (; Index_ < index; ++Index_) {
            const uint64_t start = Stream_->Position();
            std::array<uint8_t, IconImageHeadSize> head{};
            Stream_->ReadBuffer(head.data(), head.size());
            const ByteView view(head.data(), head.size());
            const uint32_t size = *view.U32(6 + 8);
            const uint32_t offset = *view.U32(6 + 12);
            uint64_t end = 0;
            // The bound here is the whole file. A walk that reaches or passes RecordsEnd_ is
            // refused by AtEnd when Next is called.
            if (offset < IconImageHeadSize || size < BitmapInfoHeaderSize ||
                !CheckedAdd(start, offset, end) || !CheckedAdd(end, size, end) || end > Stream_->Size())
                throw EInvalidImage();
            Stream_->Seek(end);
        }
    } catch (...) {
        Finish();
        throw;
    }
    return Next();
}

void TCollectionReader::Finish() {
    // The stream's end is never before RecordsEnd_, so AtEnd holds from here on, until Record
    // seeks back.
    Stream_->Seek(Stream_->Size());
}

} // namespace kw
