// .ico files: one icon, the best image of the file, so the whole file is a single group.
#include "extraction/IconSource.h"

#include <algorithm>

namespace kw {

std::optional<TIconContainer> ReadIcoContainer(TByteSource& file) {
    const ByteView head = file.Read(0, 6);
    auto reserved = head.U16(0);
    auto type = head.U16(2);
    auto count = head.U16(4);
    if (!reserved || !type || !count || *reserved != 0 || *type != 1 || *count == 0)
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::IconFile;
    TIconGroup group;
    const size_t n = std::min<size_t>(*count, MaxImagesPerGroup);
    const ByteView directory = file.Read(6, n * 16);
    const uint64_t size = file.Size();
    for (size_t i = 0; i < n; ++i) {
        const uint64_t entry = i * 16;
        auto bytes = directory.U32(entry + 8);
        auto offset = directory.U32(entry + 12);
        if (!bytes || !offset)
            break; // a count larger than the directory the file holds
        if (*offset >= size || *bytes == 0)
            continue;
        // A size running past the end is clipped: the image describes its own size.
        group.Images.push_back({*offset, std::min<uint64_t>({*bytes, size - *offset, MaxImageBytes})});
        TStoredEntry stored;
        std::copy_n(directory.Data() + entry, stored.Head.size(), stored.Head.begin());
        stored.Bytes = *bytes;
        group.Entries.push_back(stored);
    }
    // The directory must at least describe one image, or the bytes are no icon file.
    if (group.Images.empty() && directory.Size() < 16)
        return std::nullopt;
    if (!group.Images.empty())
        container.Groups.push_back(std::move(group));
    return container;
}

std::optional<TIconContainer> ReadIcoContainer(ByteView file) {
    TMemorySource source(file);
    return ReadIcoContainer(source);
}

} // namespace kw
