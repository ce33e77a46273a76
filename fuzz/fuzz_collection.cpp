// Collection reading: the header check, then records read one after another as the loader reads them,
// until the end or the first damaged record. Every record is read whatever the header says, so that
// the record reader is reached by most inputs.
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
    return 0;
}

// "count N" from the header (or "no header"), then the records read and whether a damaged one stopped them.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const auto count = kw::CheckCollectionHeader(kw::ByteView(data, size));
    const TRecordsRead read = ReadRecords(data, size);
    return (count ? "count " + std::to_string(*count) : std::string("no header")) + ", records " +
           std::to_string(read.Records) + (read.Damaged ? ", then damaged" : "");
}
