// .ico files: one icon, the best image of the file, so the whole file is a single group.
#include "platform/IconSource.h"

#include <algorithm>

namespace kw {

std::optional<TIconContainer> ReadIcoContainer(ByteView file) {
    auto reserved = file.U16(0);
    auto type = file.U16(2);
    auto count = file.U16(4);
    if (!reserved || !type || !count || *reserved != 0 || *type != 1 || *count == 0)
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::IconFile;
    TIconGroup group;
    const size_t n = std::min<size_t>(*count, MaxImagesPerGroup);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t entry = 6 + i * 16;
        auto bytes = file.U32(entry + 8);
        auto offset = file.U32(entry + 12);
        if (!bytes || !offset)
            break; // a count larger than the directory the file holds
        auto rest = file.From(*offset);
        if (!rest || rest->Empty() || *bytes == 0)
            continue;
        // A size running past the end is clipped: the image describes its own size.
        group.Images.push_back(*rest->Sub(0, std::min<uint64_t>(*bytes, rest->Size())));
    }
    // The directory must at least describe one image, or the bytes are no icon file.
    if (group.Images.empty() && !file.Has(6, 16))
        return std::nullopt;
    if (!group.Images.empty())
        container.Groups.push_back(std::move(group));
    return container;
}

} // namespace kw
