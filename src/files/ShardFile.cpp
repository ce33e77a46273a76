/*
 * Writes and reads a shard: a head with a signature, an icon size and the id and file count of a
 * walk, then file records, each followed by the icon records it announces, then an end record with
 * the totals. Writer and reader both count down IconsDue_, which fixes the order: no file or end
 * record while icons are due, and no icon when none is. The writer gathers records in Pending_ and
 * passes them on in runs, so a shard is complete only after Finish. The reader throws EShardError
 * with the offset of the record that breaks a rule.
 */
#include "files/ShardFile.h"

#include "imaging/Crc32.h"
#include "platform/ByteReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kw {

namespace {

constexpr uint8_t FileTag = 'F';
constexpr uint8_t IconTag = 'I';
constexpr uint8_t EndTag = 'E';

// Builds one record in memory before any of it joins Pending_, so a text that is too long throws
// without leaving half a record behind. Numbers go low byte first: U32(258) appends 2, 1, 0, 0.
class TRecordBytes {
public:
    void U8(uint8_t v) { Bytes.push_back(v); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            Bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The length in bytes comes first, so "abc" takes 4 + 3 bytes. The limit is the one the reader
    // applies.
    void Text(const std::string& text) {
        if (text.size() > MaxShardText)
            throw EShardError("a text of " + std::to_string(text.size()) +
                              " bytes does not fit a shard record");
        U32(static_cast<uint32_t>(text.size()));
        Bytes.insert(Bytes.end(), text.begin(), text.end());
    }
    void Plane(const TBitmap& plane) {
        // An empty plane is nine zero bytes: width, height and bits. The reader takes this form
        // for a colour plane only.
        if (plane.Empty()) {
            U32(0);
            U32(0);
            U8(0);
            return;
        }
        U32(static_cast<uint32_t>(plane.Width()));
        U32(static_cast<uint32_t>(plane.Height()));
        U8(static_cast<uint8_t>(plane.BitsPerPixel()));
        const size_t bytes = plane.Stride() * static_cast<size_t>(plane.Height());
        Bytes.insert(Bytes.end(), plane.Bits().begin(), plane.Bits().begin() + static_cast<ptrdiff_t>(bytes));
    }
    std::vector<uint8_t> Bytes;
};

} // namespace

// Tested by both writer and reader, so an id that can be written can be read back. The ranges are
// spelled out, so the locale has no say in them.
bool IsWalkId(std::string_view id) {
    return !id.empty() && id.size() <= MaxWalkIdLength && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
               c == '_' || c == '-';
    });
}

TShardWriter::TShardWriter(std::unique_ptr<TStream> stream, int width, int height, const TShardWalk& walk)
    : Stream_(std::move(stream)), Walk_(walk) {
    if (!IsWalkId(walk.Id) || walk.Files > MaxWalkOrdinal)
        throw EShardError("no walk of a shard: \"" + walk.Id + "\" of " + std::to_string(walk.Files) +
                          " files");
    TRecordBytes head;
    head.Bytes.assign(ShardSignature.begin(), ShardSignature.end());
    head.U32(static_cast<uint32_t>(width));
    head.U32(static_cast<uint32_t>(height));
    head.Text(walk.Id);
    head.U64(walk.Files);
    // The head only waits in Pending_ here; the stream gets it with the first run.
    Append(head.Bytes);
}

// The size is tested after the whole record is added, so a run may exceed 1,048,576 bytes but
// never splits a record.
void TShardWriter::Append(const std::vector<uint8_t>& bytes) {
    Pending_.insert(Pending_.end(), bytes.begin(), bytes.end());
    // Records are small: they reach the stream in runs of a mebibyte.
    if (Pending_.size() >= (1u << 20))
        Flush();
}

void TShardWriter::Flush() {
    Stream_->Write(Pending_.data(), Pending_.size());
    Pending_.clear();
}

void TShardWriter::AddFile(const TShardFile& file) {
    if (IconsDue_ != 0)
        throw EShardError("a file record before the icons of the one before");
    if (file.Ordinal < 1 || file.Ordinal > Walk_.Files)
        throw EShardError("the file numbered " + std::to_string(file.Ordinal) + " is not in a walk of " +
                          std::to_string(Walk_.Files) + " files");
    TRecordBytes record;
    record.U8(FileTag);
    record.U64(file.Ordinal);
    record.Text(file.Path);
    record.Text(file.Failure);
    record.U8(static_cast<uint8_t>(file.State));
    record.U32(file.IconCount);
    Append(record.Bytes);
    // Set after the record is appended, so a record that throws while being built leaves no icons
    // due.
    IconsDue_ = file.IconCount;
    ++Files_;
}

uint32_t TShardWriter::AddIcon(uint32_t index, const std::string& caption, const TIcon& icon) {
    if (IconsDue_ == 0)
        throw EShardError("an icon record past the icons of its file");
    TRecordBytes record;
    record.U8(IconTag);
    record.U32(index);
    record.Text(caption);
    // Covers the colour plane alone, not the mask. The reader computes it again from the same
    // start value, so the two must change together.
    const uint32_t fingerprint = BitmapFingerprint(0xFFFFFFFFu, icon.Color);
    record.U32(fingerprint);
    record.U8(icon.IsIcon ? 1 : 0);
    record.U32(static_cast<uint32_t>(icon.HotSpotX));
    record.U32(static_cast<uint32_t>(icon.HotSpotY));
    record.Plane(icon.Color);
    record.Plane(icon.Mask);
    Append(record.Bytes);
    --IconsDue_;
    ++Icons_;
    return fingerprint;
}

// Without the end record a reader runs out of bytes after the last file and fails. Flush has to
// come before Close, as the last run is still in Pending_.
void TShardWriter::Finish() {
    if (IconsDue_ != 0)
        throw EShardError("the end record before the icons of the last file");
    TRecordBytes record;
    record.U8(EndTag);
    record.U64(Files_);
    record.U64(Icons_);
    Append(record.Bytes);
    Flush();
    Stream_->Close();
}

namespace {

// Reads exactly what a record announces, or tells that the shard is cut short there.
class TRecordReader {
public:
    // Start_ is taken at construction, so a new reader is made for each record, before its first
    // byte is read.
    explicit TRecordReader(TStream& stream) : Stream_(stream), Start_(stream.Position()) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw EShardError(what + " in the record at offset " + std::to_string(Start_));
    }
    void Bytes(void* buffer, size_t count) {
        if (Stream_.Read(buffer, count) != count)
            Fail("the shard ends");
    }
    uint8_t U8() {
        uint8_t v = 0;
        Bytes(&v, 1);
        return v;
    }
    uint32_t U32() {
        std::array<uint8_t, 4> b{};
        Bytes(b.data(), b.size());
        return *ByteView(b.data(), b.size()).U32(0);
    }
    uint64_t U64() {
        // The low half is read in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated.
        const uint64_t low = U32();
        return low | (static_cast<uint64_t>(U32()) << 32);
    }
    std::string Text() {
        // With the position past the end, std::min keeps the subtraction from wrapping: size 100
        // and position 120 leave 0 bytes, not a huge number.
        const uint32_t length = U32();
        // Checked against what is left before anything is allocated.
        if (length > MaxShardText || length > Stream_.Size() - std::min(Stream_.Size(), Stream_.Position()))
            Fail("a text of " + std::to_string(length) + " bytes");
        std::string text(length, '\0');
        Bytes(text.data(), text.size());
        return text;
    }
    // The plane, or with skip only its header checked and its rows passed over.
    TBitmap Plane(bool mask, bool skip) {
        // A stored value above the int32_t range turns negative here and fails the test for less
        // than 1.
        const auto width = static_cast<int32_t>(U32());
        const auto height = static_cast<int32_t>(U32());
        const uint8_t bits = U8();
        if (bits == 0 && width == 0 && height == 0 && !mask)
            return {};
        if ((bits != 1 && (mask || bits != 32)) || width < 1 || height < 1 || width > MaxBitmapSide ||
            height > MaxBitmapSide)
            Fail("a plane of " + std::to_string(width) + "x" + std::to_string(height) + " at " +
                 std::to_string(bits) + " bits");
        // The rows must be there before the plane is made.
        const auto w = static_cast<uint64_t>(width);
        // Rows have no padding: 33 pixels take 132 bytes at 32 bits and (33 + 7) / 8 = 5 bytes at
        // 1 bit. Skipping moves by this figure while reading takes Bits().size(), so the two must
        // agree for both to end at the same place.
        const uint64_t bytes = (bits == 32 ? w * 4 : (w + 7) / 8) * static_cast<uint64_t>(height);
        if (bytes > Stream_.Size() - std::min(Stream_.Size(), Stream_.Position()))
            Fail("the shard ends");
        if (skip) {
            Stream_.Seek(Stream_.Position() + bytes);
            return {};
        }
        TBitmap plane(width, height, bits);
        Bytes(plane.Bits().data(), plane.Bits().size());
        return plane;
    }

private:
    TStream& Stream_;
    uint64_t Start_;
};

} // namespace

TShardReader::TShardReader(std::unique_ptr<TStream> stream) : Stream_(std::move(stream)) {
    std::array<uint8_t, ShardSignature.size() + 8> head{};
    Stream_->Seek(0);
    const bool whole = Stream_->Read(head.data(), head.size()) == head.size();
    // Tested before the current signature so that an earlier shard gets a message of its own; a
    // stream shorter than the fixed head is simply not a shard.
    if (whole && std::memcmp(head.data(), FirstShardSignature.data(), FirstShardSignature.size()) == 0)
        throw EShardError("a shard of an earlier kwscan, which does not name its walk: make it again");
    if (!whole || std::memcmp(head.data(), ShardSignature.data(), ShardSignature.size()) != 0)
        throw EShardError("not a shard");
    const ByteView view(head.data(), head.size());
    Width_ = *view.I32(ShardSignature.size());
    Height_ = *view.I32(ShardSignature.size() + 4);
    if (Width_ < 1 || Height_ < 1 || Width_ > MaxBitmapSide || Height_ > MaxBitmapSide)
        throw EShardError("a shard of icons at " + std::to_string(Width_) + "x" + std::to_string(Height_));
    // The fixed part of the head has been consumed, so this starts at the walk's id and leaves the
    // stream at the first record.
    TRecordReader walk(*Stream_);
    Walk_.Id = walk.Text();
    Walk_.Files = walk.U64();
    if (!IsWalkId(Walk_.Id) || Walk_.Files > MaxWalkOrdinal)
        walk.Fail("no walk of a shard");
}

std::optional<TShardFile> TShardReader::NextFile() {
    // Icons the caller did not take are passed over first, since the next file record begins only
    // after them.
    while (IconsDue_ > 0)
        ReadIcon(true);
    if (Ended_)
        return std::nullopt;
    TRecordReader record(*Stream_);
    const uint8_t tag = record.U8();
    if (tag == EndTag) {
        const uint64_t files = record.U64();
        const uint64_t icons = record.U64();
        // Skipped icons count in Icons_ too, so the totals match however many icons the caller
        // took.
        if (files != Files_ || icons != Icons_)
            record.Fail("the counts of " + std::to_string(files) + " files and " + std::to_string(icons) +
                        " icons after " + std::to_string(Files_) + " and " + std::to_string(Icons_));
        if (!Stream_->AtEnd())
            record.Fail("bytes after the end");
        Ended_ = true;
        return std::nullopt;
    }
    if (tag != FileTag)
        record.Fail("no file record");
    TShardFile file;
    file.Ordinal = record.U64();
    file.Path = record.Text();
    file.Failure = record.Text();
    const uint8_t state = record.U8();
    file.IconCount = record.U32();
    if (file.Ordinal < 1 || file.Ordinal > Walk_.Files)
        record.Fail("the file numbered " + std::to_string(file.Ordinal) + " of a walk of " +
                    std::to_string(Walk_.Files) + " files");
    // A state other than 0 needs a failure text and must announce no icons. The range is tested
    // before the cast to the enum below.
    if (state > static_cast<uint8_t>(TShardFileState::Absent) ||
        (state != 0 && (file.Failure.empty() || file.IconCount != 0)))
        record.Fail("a file state of " + std::to_string(state));
    file.State = static_cast<TShardFileState>(state);
    if (file.IconCount > MaxShardIconsPerFile)
        record.Fail(std::to_string(file.IconCount) + " icons");
    IconsDue_ = file.IconCount;
    ++Files_;
    return file;
}

TShardIcon TShardReader::NextIcon() {
    return ReadIcon(false);
}

// Both ways check the tag, the kind and the plane headers; skip only leaves out the rows. A throw
// can leave the stream inside the record with IconsDue_ not yet lowered, so reading cannot simply
// go on from there.
TShardIcon TShardReader::ReadIcon(bool skip) {
    TRecordReader record(*Stream_);
    if (IconsDue_ == 0)
        record.Fail("no icon due");
    if (record.U8() != IconTag)
        record.Fail("no icon record");
    TShardIcon icon;
    icon.Index = record.U32();
    icon.Caption = record.Text();
    icon.Fingerprint = record.U32();
    const uint8_t isIcon = record.U8();
    if (isIcon > 1)
        record.Fail("an icon kind of " + std::to_string(isIcon));
    icon.Icon.IsIcon = isIcon == 1;
    icon.Icon.HotSpotX = static_cast<int32_t>(record.U32());
    icon.Icon.HotSpotY = static_cast<int32_t>(record.U32());
    icon.Icon.Color = record.Plane(false, skip);
    icon.Icon.Mask = record.Plane(true, skip);
    // A skipped icon has no colour plane in memory to compare.
    if (!skip && BitmapFingerprint(0xFFFFFFFFu, icon.Icon.Color) != icon.Fingerprint)
        record.Fail("a fingerprint that is not its colour plane's");
    --IconsDue_;
    ++Icons_;
    return icon;
}

// The position must be the start of an icon record with iconCount of them in a row from there;
// neither is checked here. Files_ and Icons_ stay as they are, so the totals in the end record
// suit a reading straight through, not one that jumps.
void TShardReader::SeekToIcons(uint64_t position, uint32_t iconCount) {
    Stream_->Seek(position);
    IconsDue_ = iconCount;
}

} // namespace kw
