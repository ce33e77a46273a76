// .ico files: one icon, the best image of the file, so the whole file is a single group. A PNG file is
// taken as an icon file of one image, as icon readers take a PNG named .ico; a cursor file is told apart,
// so that it can be named as one.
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

std::optional<TIconContainer> ReadPngContainer(TByteSource& file) {
    static constexpr uint8_t Signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const ByteView head = file.Read(0, ImageHeaderBytes);
    if (!head.StartsWith(Signature))
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::IconFile;
    TIconGroup group;
    group.Images.push_back({0, std::min(file.Size(), MaxImageBytes)});
    // The directory entry an .ico file would give the image: its sides (0 for 256 and more), no palette,
    // one plane of 32 bits.
    TStoredEntry entry;
    if (const auto info = ReadImageInfo(head)) {
        entry.Head[0] = static_cast<uint8_t>(info->Width >= 256 ? 0 : info->Width);
        entry.Head[1] = static_cast<uint8_t>(info->Height >= 256 ? 0 : info->Height);
    }
    entry.Head[4] = 1;
    entry.Head[6] = 32;
    entry.Bytes = static_cast<uint32_t>(group.Images[0].Length);
    group.Entries.push_back(entry);
    container.Groups.push_back(std::move(group));
    return container;
}

std::optional<TIconContainer> ReadCursorContainer(TByteSource& file) {
    const ByteView head = file.Read(0, 22);
    static constexpr uint8_t Riff[] = {'R', 'I', 'F', 'F'};
    static constexpr uint8_t Acon[] = {'A', 'C', 'O', 'N'};
    auto reserved = head.U16(0);
    auto type = head.U16(2);
    auto count = head.U16(4);
    // A cursor directory with at least one whole entry, or an animated cursor's RIFF form.
    const bool cursor =
        reserved && type && count && *reserved == 0 && *type == 2 && *count > 0 && head.Size() >= 22;
    if (!cursor && !(head.StartsWith(Riff) && head.StartsWith(Acon, 8)))
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::Cursor;
    return container;
}

std::optional<TIconContainer> ReadIcoContainer(ByteView file) {
    TMemorySource source(file);
    return ReadIcoContainer(source);
}

} // namespace kw
