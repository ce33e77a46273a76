// Shard reading as the merge reads it: the header, then every file record and the icon records of each,
// until the end record or the first damaged record.
#include "files/ShardFile.h"
#include "platform/Errors.h"
#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TShardRead {
    bool Shard = false;
    int Files = 0;
    int Icons = 0;
    bool Damaged = false; // reading stopped at a damaged record, not at the end record
};

TShardRead ReadShard(const uint8_t* data, size_t size) {
    using namespace kw;
    TShardRead read;
    try {
        TShardReader reader(std::make_unique<TMemoryStream>(std::vector<uint8_t>(data, data + size)));
        read.Shard = true;
        while (auto file = reader.NextFile()) {
            ++read.Files;
            for (uint32_t i = 0; i < file->IconCount; ++i) {
                const uint64_t before = reader.Position();
                const TShardIcon icon = reader.NextIcon();
                // Every icon has its mask, both planes within the system's limits.
                if (icon.Icon.Mask.Empty() || icon.Icon.Mask.BitsPerPixel() != 1 ||
                    icon.Icon.Mask.Width() > MaxBitmapSide || icon.Icon.Color.Width() > MaxBitmapSide)
                    __builtin_trap();
                // Every record read moves the reading on.
                if (reader.Position() <= before)
                    __builtin_trap();
                ++read.Icons;
            }
        }
    } catch (const EKwError&) {
        read.Damaged = read.Shard;
    }
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ReadShard(data, size);
    return 0;
}

// "no shard", or the files and icons read and whether a damaged record stopped them.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const TShardRead read = ReadShard(data, size);
    if (!read.Shard)
        return "no shard";
    return "files " + std::to_string(read.Files) + ", icons " + std::to_string(read.Icons) +
           (read.Damaged ? ", then damaged" : "");
}
