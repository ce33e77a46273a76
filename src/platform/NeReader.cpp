// NE resource tables of 16-bit programs and of .icl icon libraries.
#include "platform/IconSource.h"

#include <algorithm>

namespace kw {

TIconGroup ReadNeGroupDirectory(ByteView group, const std::vector<std::pair<uint16_t, ByteView>>& icons);

namespace {

constexpr uint16_t NeGroupIcon = 0x800E;
constexpr uint16_t NeIcon = 0x8003;
constexpr uint16_t MaxAlignShift = 24;

// A resource's bytes. Most writers shift the length like the offset; some wrote it in bytes. Take
// whichever fits the file, else the rest of the file: the data describes its own size anyway.
std::optional<ByteView> ResourceBytes(ByteView file, uint16_t offset, uint16_t length, uint16_t shift) {
    const uint64_t start = uint64_t{offset} << shift;
    auto rest = file.From(start);
    if (!rest || rest->Empty() || length == 0)
        return std::nullopt;
    const uint64_t shifted = uint64_t{length} << shift;
    if (shifted <= rest->Size())
        return rest->Sub(0, shifted);
    if (length <= rest->Size())
        return rest->Sub(0, length);
    return rest;
}

} // namespace

std::optional<TIconContainer> ReadNeContainer(ByteView file) {
    static constexpr uint8_t Mz[] = {'M', 'Z'};
    static constexpr uint8_t Ne[] = {'N', 'E'};
    if (!file.StartsWith(Mz))
        return std::nullopt;
    auto lfanew = file.U32(0x3C);
    if (!lfanew || !file.StartsWith(Ne, *lfanew))
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::Program;
    const uint64_t ne = *lfanew;
    auto rsrc = file.U16(ne + 0x24);
    auto restab = file.U16(ne + 0x26);
    if (!rsrc || !restab || *rsrc >= *restab)
        return container;
    const uint64_t table = ne + *rsrc;
    auto shift = file.U16(table);
    if (!shift || *shift > MaxAlignShift)
        return container;

    struct TNameInfo {
        uint16_t Offset, Length, Id;
    };
    std::vector<TNameInfo> groups;
    std::vector<std::pair<uint16_t, ByteView>> icons;
    uint64_t at = table + 2;
    size_t entries = 0;
    while (entries < MaxResourceEntries) {
        auto typeId = file.U16(at);
        auto count = file.U16(at + 2);
        if (!typeId || *typeId == 0 || !count)
            break;
        at += 8;
        for (uint16_t i = 0; i < *count && entries < MaxResourceEntries; ++i, ++entries, at += 12) {
            auto offset = file.U16(at);
            auto length = file.U16(at + 2);
            auto id = file.U16(at + 6);
            if (!offset || !length || !id) {
                entries = MaxResourceEntries; // the table runs past the file: stop reading it
                break;
            }
            if (*typeId == NeGroupIcon) {
                groups.push_back({*offset, *length, *id});
            } else if (*typeId == NeIcon && (*id & 0x8000)) {
                if (auto bytes = ResourceBytes(file, *offset, *length, *shift))
                    icons.emplace_back(static_cast<uint16_t>(*id & 0x7FFF), *bytes);
            }
        }
        ++entries; // a type block counts too, so that empty blocks cannot run on unbounded
    }
    std::stable_sort(icons.begin(), icons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const size_t n = std::min(groups.size(), MaxGroupsPerFile);
    container.Groups.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        TIconGroup group;
        if (auto bytes = ResourceBytes(file, groups[i].Offset, groups[i].Length, *shift))
            group = ReadNeGroupDirectory(*bytes, icons);
        group.Id = (groups[i].Id & 0x8000) ? (groups[i].Id & 0x7FFF) : -1;
        container.Groups.push_back(std::move(group));
    }
    return container;
}

} // namespace kw
