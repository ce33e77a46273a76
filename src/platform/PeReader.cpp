// PE32 and PE32+ resource trees: type → name → language, read to exactly three levels, so that a
// tree pointing back at itself or an ancestor can never make us loop.
#include "platform/IconSource.h"

#include <algorithm>

namespace kw {

namespace {

constexpr uint32_t RtIcon = 3;
constexpr uint32_t RtGroupIcon = 14;
constexpr uint32_t HighBit = 0x80000000u;
constexpr size_t MaxSections = 96 * 8; // far beyond any loader's limit, still a bound

struct TSection {
    uint32_t VirtualAddress = 0;
    uint32_t RawSize = 0;
    uint32_t RawPointer = 0;
};

class TPeImage {
public:
    explicit TPeImage(ByteView file) : File_(file) {}

    bool Parse(bool& hasResources) {
        hasResources = false;
        auto lfanew = File_.U32(0x3C);
        if (!lfanew)
            return false;
        const uint64_t pe = *lfanew;
        static constexpr uint8_t Signature[] = {'P', 'E', 0, 0};
        if (!File_.StartsWith(Signature, pe))
            return false;
        auto sections = File_.U16(pe + 6);
        auto optSize = File_.U16(pe + 20);
        const uint64_t opt = pe + 24;
        auto magic = File_.U16(opt);
        if (!sections || !optSize || !magic)
            return false;
        uint64_t dirs = 0;
        uint64_t countField = 0;
        if (*magic == 0x10B) {
            dirs = opt + 96;
            countField = opt + 92;
        } else if (*magic == 0x20B) {
            dirs = opt + 112;
            countField = opt + 108;
        } else {
            return false;
        }
        auto headers = File_.U32(opt + 60);
        auto rvaCount = File_.U32(countField);
        if (!headers || !rvaCount)
            return false;
        SizeOfHeaders_ = *headers;
        const uint64_t sectionTable = opt + *optSize;
        const size_t n = std::min<size_t>(*sections, MaxSections);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t s = sectionTable + i * 40;
            auto va = File_.U32(s + 12);
            auto rawSize = File_.U32(s + 16);
            auto rawPtr = File_.U32(s + 20);
            if (!va || !rawSize || !rawPtr)
                break;
            Sections_.push_back({*va, *rawSize, *rawPtr});
        }
        // The data directories are counted by NumberOfRvaAndSizes and must lie inside the optional header.
        const uint64_t resourceDir = dirs + 2 * 8;
        if (*rvaCount <= 2 || resourceDir + 8 > sectionTable)
            return true;
        auto rva = File_.U32(resourceDir);
        auto size = File_.U32(resourceDir + 4);
        if (!rva || !size)
            return false;
        if (*rva == 0)
            return true;
        auto tree = MapRva(*rva);
        if (!tree)
            return false;
        Tree_ = *tree;
        hasResources = true;
        return true;
    }

    // The bytes at an RVA up to the end of what holds it in the file.
    std::optional<ByteView> MapRva(uint32_t rva) const {
        if (rva < SizeOfHeaders_)
            return File_.From(rva);
        for (const TSection& s : Sections_) {
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.RawSize) {
                const uint64_t offset = static_cast<uint64_t>(rva - s.VirtualAddress) + s.RawPointer;
                const uint64_t end = static_cast<uint64_t>(s.RawPointer) + s.RawSize;
                auto rest = File_.From(offset);
                if (!rest)
                    return std::nullopt;
                const uint64_t length = std::min<uint64_t>(rest->Size(), end - offset);
                return rest->Sub(0, length);
            }
        }
        return std::nullopt;
    }

    // The data of a data entry, clipped to what the file holds; nothing for an empty resource.
    std::optional<ByteView> Data(uint32_t entry) const {
        auto rva = Tree_.U32(entry);
        auto size = Tree_.U32(entry + 4);
        if (!rva || !size || *size == 0)
            return std::nullopt;
        auto bytes = MapRva(*rva);
        if (!bytes || bytes->Empty())
            return std::nullopt;
        return bytes->Sub(0, std::min<uint64_t>(*size, bytes->Size()));
    }

    struct TEntry {
        uint32_t Name = 0; // an id, or HighBit | offset of the name
        uint32_t Target = 0;
    };
    // The entries of the table at offset, as many as the tree holds, named ones first as stored.
    std::vector<TEntry> Table(uint32_t offset) const {
        std::vector<TEntry> entries;
        auto named = Tree_.U16(uint64_t{offset} + 12);
        auto ids = Tree_.U16(uint64_t{offset} + 14);
        if (!named || !ids)
            return entries;
        const size_t n = std::min<size_t>(size_t{*named} + *ids, MaxResourceEntries);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t e = uint64_t{offset} + 16 + i * 8;
            auto name = Tree_.U32(e);
            auto target = Tree_.U32(e + 4);
            if (!name || !target)
                break;
            entries.push_back({*name, *target});
        }
        return entries;
    }

    // Follows a name-level entry to the data entry of its first language.
    std::optional<uint32_t> FirstLanguage(uint32_t target) const {
        if ((target & HighBit) == 0)
            return target; // a data entry straight under the name: take it as the only language
        for (const TEntry& lang : Table(target & ~HighBit)) {
            if ((lang.Target & HighBit) == 0)
                return lang.Target;
            // A fourth level is no resource; the next language may still be one.
        }
        return std::nullopt;
    }

    bool TypeTable(uint32_t type, std::vector<TEntry>& names) const {
        for (const TEntry& t : Table(0)) {
            if (t.Name == type) {
                if ((t.Target & HighBit) == 0)
                    return false;
                names = Table(t.Target & ~HighBit);
                return true;
            }
        }
        return false;
    }

private:
    ByteView File_;
    ByteView Tree_;
    uint32_t SizeOfHeaders_ = 0;
    std::vector<TSection> Sections_;
};

} // namespace

// Resolves the icon images named by a GRPICONDIR through a lookup of RT_ICON ids.
template <typename Lookup>
TIconGroup ReadGroupDirectory(ByteView group, Lookup&& imageById) {
    TIconGroup result;
    auto reserved = group.U16(0);
    auto type = group.U16(2);
    auto count = group.U16(4);
    if (!reserved || !type || !count || *reserved != 0 || *type != 1)
        return result;
    const size_t n = std::min<size_t>(*count, MaxImagesPerGroup);
    for (size_t i = 0; i < n; ++i) {
        auto id = group.U16(6 + i * 14 + 12);
        if (!id)
            break;
        if (auto image = imageById(*id))
            result.Images.push_back(*image);
    }
    return result;
}

std::optional<TIconContainer> ReadPeContainer(ByteView file) {
    static constexpr uint8_t Mz[] = {'M', 'Z'};
    if (!file.StartsWith(Mz))
        return std::nullopt;
    TPeImage pe(file);
    bool hasResources = false;
    if (!pe.Parse(hasResources)) {
        // An MZ file that is not a readable PE: a program all the same when it is no NE either.
        return std::nullopt;
    }
    TIconContainer container;
    container.Kind = TSourceKind::Program;
    if (!hasResources)
        return container;

    std::vector<TPeImage::TEntry> groups;
    std::vector<TPeImage::TEntry> icons;
    if (!pe.TypeTable(RtGroupIcon, groups))
        return container;
    pe.TypeTable(RtIcon, icons);
    // RT_ICON ids sorted once, so that each group entry is found in log time.
    std::vector<std::pair<uint32_t, uint32_t>> iconIndex;
    iconIndex.reserve(icons.size());
    for (const auto& e : icons)
        if ((e.Name & HighBit) == 0)
            iconIndex.emplace_back(e.Name, e.Target);
    std::stable_sort(iconIndex.begin(), iconIndex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto imageById = [&](uint16_t id) -> std::optional<ByteView> {
        auto it = std::lower_bound(iconIndex.begin(), iconIndex.end(), uint32_t{id},
                                   [](const auto& e, uint32_t v) { return e.first < v; });
        if (it == iconIndex.end() || it->first != id)
            return std::nullopt;
        auto entry = pe.FirstLanguage(it->second);
        if (!entry)
            return std::nullopt;
        return pe.Data(*entry);
    };

    const size_t n = std::min(groups.size(), MaxGroupsPerFile);
    container.Groups.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        TIconGroup group;
        if (auto entry = pe.FirstLanguage(groups[i].Target))
            if (auto bytes = pe.Data(*entry))
                group = ReadGroupDirectory(*bytes, imageById);
        group.Id = (groups[i].Name & HighBit) ? -1 : static_cast<int32_t>(groups[i].Name & 0xFFFF);
        container.Groups.push_back(std::move(group));
    }
    return container;
}

// Shared with the NE reader.
TIconGroup ReadNeGroupDirectory(ByteView group, const std::vector<std::pair<uint16_t, ByteView>>& icons) {
    return ReadGroupDirectory(group, [&](uint16_t id) -> std::optional<ByteView> {
        auto it = std::lower_bound(icons.begin(), icons.end(), id,
                                   [](const auto& e, uint16_t v) { return e.first < v; });
        if (it == icons.end() || it->first != id)
            return std::nullopt;
        return it->second;
    });
}

} // namespace kw
