// NE resource tables of 16-bit programs and of .icl icon libraries. The table and the group
// directories are read here; the images are read when they are decoded.
#include "extraction/IconSource.h"

#include <algorithm>

namespace kw {

namespace {

constexpr uint16_t NeGroupIcon = 0x800E;
constexpr uint16_t NeIcon = 0x8003;
constexpr uint16_t MaxAlignShift = 24;

// Where a resource's bytes lie. Most writers shift the length like the offset; some wrote it in
// bytes. Take whichever fits the file, else the rest of the file: the data describes its own size
// anyway.
std::optional<TImageRange> ResourceRange(uint64_t fileSize, uint16_t offset, uint16_t length,
                                         uint16_t shift) {
    const uint64_t start = uint64_t{offset} << shift;
    if (start >= fileSize || length == 0)
        return std::nullopt;
    const uint64_t rest = fileSize - start;
    const uint64_t shifted = uint64_t{length} << shift;
    uint64_t size = rest;
    if (shifted <= rest)
        size = shifted;
    else if (length <= rest)
        size = length;
    return TImageRange{start, std::min(size, MaxImageBytes)};
}

struct TNameInfo {
    uint16_t Offset, Length, Id;
};

} // namespace

std::optional<TIconContainer> ReadNeContainer(TByteSource& file) {
    static constexpr uint8_t Mz[] = {'M', 'Z'};
    static constexpr uint8_t Ne[] = {'N', 'E'};
    const ByteView dos = file.Read(0, 64);
    if (!dos.StartsWith(Mz))
        return std::nullopt;
    auto lfanew = dos.U32(0x3C);
    if (!lfanew)
        return std::nullopt;
    const uint64_t ne = *lfanew;
    const ByteView header = file.Read(ne, 0x28);
    if (!header.StartsWith(Ne))
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::Program;
    auto rsrc = header.U16(0x24);
    auto restab = header.U16(0x26);
    if (!rsrc || !restab || *rsrc >= *restab)
        return container;
    const uint64_t table = ne + *rsrc;
    auto shift = file.Read(table, 2).U16(0);
    if (!shift || *shift > MaxAlignShift)
        return container;

    std::vector<TNameInfo> groups;
    std::vector<std::pair<uint16_t, TImageRange>> icons;
    uint64_t at = table + 2;
    size_t entries = 0;
    const uint64_t fileSize = file.Size();
    while (entries < MaxResourceEntries) {
        const ByteView type = file.Read(at, 8);
        auto typeId = type.U16(0);
        auto count = type.U16(2);
        if (!typeId || *typeId == 0 || !count)
            break;
        at += 8;
        const size_t n = std::min<size_t>(*count, MaxResourceEntries - entries);
        const ByteView names = file.Read(at, n * 12);
        for (size_t i = 0; i < n; ++i, ++entries, at += 12) {
            auto offset = names.U16(i * 12);
            auto length = names.U16(i * 12 + 2);
            auto id = names.U16(i * 12 + 6);
            if (!offset || !length || !id) {
                entries = MaxResourceEntries; // the table runs past the file: stop reading it
                break;
            }
            if (*typeId == NeGroupIcon) {
                groups.push_back({*offset, *length, *id});
            } else if (*typeId == NeIcon && (*id & 0x8000)) {
                if (auto range = ResourceRange(fileSize, *offset, *length, *shift))
                    icons.emplace_back(static_cast<uint16_t>(*id & 0x7FFF), *range);
            }
        }
        ++entries; // a type block counts too, so that empty blocks cannot run on unbounded
    }
    std::stable_sort(icons.begin(), icons.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto imageById = [&](uint16_t id) -> std::optional<TImageRange> {
        auto it = std::lower_bound(icons.begin(), icons.end(), id,
                                   [](const auto& e, uint16_t v) { return e.first < v; });
        if (it == icons.end() || it->first != id)
            return std::nullopt;
        return it->second;
    };

    const size_t n = std::min(groups.size(), MaxGroupsPerFile);
    container.Groups.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        TIconGroup group;
        if (auto range = ResourceRange(fileSize, groups[i].Offset, groups[i].Length, *shift))
            group = ReadGroupDirectory(file.Read(range->Offset, range->Length), imageById);
        group.Id = (groups[i].Id & 0x8000) ? (groups[i].Id & 0x7FFF) : -1;
        container.Groups.push_back(std::move(group));
    }
    return container;
}

std::optional<TIconContainer> ReadNeContainer(ByteView file) {
    TMemorySource source(file);
    return ReadNeContainer(source);
}

} // namespace kw
