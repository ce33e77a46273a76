// Collection reading: the header check, then records read one after another as the loader reads them,
// until the end or the first damaged record. Every record is read whatever the header says, so that
// the record reader is reached by most inputs.
#include "files/Collection.h"
#include "files/IconFile.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kw;
    (void)CheckCollectionHeader(ByteView(data, size));
    std::vector<uint8_t> bytes(data, data + size);
    TCollectionReader reader(std::make_unique<TMemoryStream>(bytes));
    try {
        if (reader.IsCollection())
            (void)reader.Record(3);
    } catch (const EKwError&) {
    }

    TMemoryStream stream(std::move(bytes));
    stream.Seek(size < CollectionHeaderSize ? size : CollectionHeaderSize);
    while (!stream.AtEnd()) {
        const uint64_t before = stream.Position();
        try {
            const TIcon icon = ReadIconImage(stream);
            if (icon.Color.Width() != 32 || icon.Mask.Height() != 32)
                __builtin_trap();
        } catch (const EKwError&) {
            break;
        }
        // Every record read moves the reading on: no input makes the loader loop.
        if (stream.Position() <= before)
            __builtin_trap();
    }
    return 0;
}
