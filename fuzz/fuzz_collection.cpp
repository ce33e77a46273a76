// Collection reading: the header check, then records read one after another as the loader reads them,
// until the end or the first damaged record. Every record is read whatever the header says, so that
// the record reader is reached by most inputs. Then the names table at the end, as the loader finds it:
// its parse over the input's end, and the reader's records and names, which must agree.
#include "files/Collection.h"
#include "files/IconFile.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TRecordsRead {
    int Records = 0;
    bool Damaged = false; // reading stopped at a damaged record, not at the end
};

TRecordsRead ReadRecords(const uint8_t* data, size_t size) {
    using namespace kw;
    TRecordsRead read;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    stream.Seek(size < CollectionHeaderSize ? size : CollectionHeaderSize);
    while (!stream.AtEnd()) {
        const uint64_t before = stream.Position();
        try {
            const TIcon icon = ReadIconImage(stream);
            // A record loads at its stored size, both planes alike, never above a record's limits.
            if (icon.Color.Width() != icon.Mask.Width() || icon.Color.Height() != icon.Mask.Height() ||
                icon.Mask.Width() > MaxRecordWidth || 2 * icon.Mask.Height() > MaxRecordHeaderHeight)
                __builtin_trap();
        } catch (const EKwError&) {
            read.Damaged = true;
            break;
        }
        ++read.Records;
        // Every record read moves the reading on: no input makes the loader loop.
        if (stream.Position() <= before)
            __builtin_trap();
    }
    return read;
}

struct TNamesRead {
    bool Table = false; // the records end before the input does, at a table's record head
    size_t Names = 0;
};

TNamesRead ReadNames(const uint8_t* data, size_t size) {
    using namespace kw;
    TNamesRead read;
    const TNamesTable table = ParseNamesTable(ByteView(data, size), size);
    if (table.RecordsEnd > size || (table.Names && table.Names->empty()))
        __builtin_trap();
    TCollectionReader reader(std::make_unique<TMemoryStream>(std::vector<uint8_t>(data, data + size)));
    const size_t names = reader.Names().size();
    // Names are taken only from a whole table the parse takes too, one a record up to it.
    if (names > 0 && (!table.Names || table.Names->size() != names))
        __builtin_trap();
    size_t records = 0;
    bool damaged = false;
    try {
        while (!reader.AtEnd()) {
            (void)reader.Next();
            ++records;
        }
    } catch (const EKwError&) {
        damaged = true;
    }
    // The records read to the table are the ones its names were counted against.
    if (names > 0 && !damaged && records != names)
        __builtin_trap();
    read.Table = reader.IsCollection() && reader.Stream().Position() < size;
    read.Names = names;
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kw;
    (void)CheckCollectionHeader(ByteView(data, size));
    TCollectionReader reader(std::make_unique<TMemoryStream>(std::vector<uint8_t>(data, data + size)));
    try {
        if (reader.IsCollection())
            (void)reader.Record(3);
    } catch (const EKwError&) {
    }
    (void)ReadRecords(data, size);
    (void)ReadNames(data, size);
    return 0;
}

// "count N" from the header (or "no header"), then the records read and whether a damaged one stopped
// them, then whether the reader met a names table and the names it took.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const auto count = kw::CheckCollectionHeader(kw::ByteView(data, size));
    const TRecordsRead read = ReadRecords(data, size);
    const TNamesRead names = ReadNames(data, size);
    return (count ? "count " + std::to_string(*count) : std::string("no header")) + ", records " +
           std::to_string(read.Records) + (read.Damaged ? ", then damaged" : "") +
           (names.Table ? ", table" : "") + (names.Names > 0 ? ", names " + std::to_string(names.Names) : "");
}
