// PE32 and PE32+ resource trees: type → name → language, read to exactly three levels, so that a
// tree pointing back at itself or an ancestor can never make us loop. Only the headers, the tables
// walked and the group directories are read here; the images are read when they are decoded.
#include "extraction/IconSource.h"

#include <algorithm>

namespace kw {

namespace {

constexpr uint32_t RtIcon = 3;
constexpr uint32_t RtGroupIcon = 14;
constexpr uint32_t HighBit = 0x80000000u;
constexpr size_t MaxSections = 96 * 8; // far beyond any loader's limit, still a bound
// The optional header's fields we read all lie in its first 240 bytes (PE32+ with 16 directories).
constexpr uint64_t OptionalHeaderBytes = 240;

struct TSection {
    uint32_t VirtualAddress = 0;
    uint32_t RawSize = 0;
    uint32_t RawPointer = 0;
};

struct TEntry {
    uint32_t Name = 0; // an id, or HighBit | offset of the name
    uint32_t Target = 0;
};

// The entries of one resource table, as many as the tree holds, named ones first as stored.
struct TTable {
    ByteView Entries;
    size_t Count = 0;
    TEntry operator[](size_t i) const { return {*Entries.U32(i * 8), *Entries.U32(i * 8 + 4)}; }
};

class TPeImage {
public:
    explicit TPeImage(TByteSource& file) : File_(file) {}

    bool Parse(bool& hasResources) {
        hasResources = false;
        auto lfanew = File_.Read(0, 64).U32(0x3C);
        if (!lfanew)
            return false;
        const uint64_t pe = *lfanew;
        const ByteView nt = File_.Read(pe, 24 + OptionalHeaderBytes);
        static constexpr uint8_t Signature[] = {'P', 'E', 0, 0};
        if (!nt.StartsWith(Signature))
            return false;
        auto sections = nt.U16(6);
        auto optSize = nt.U16(20);
        auto magic = nt.U16(24);
        if (!sections || !optSize || !magic)
            return false;
        uint64_t dirs = 0; // offsets from the optional header
        uint64_t countField = 0;
        if (*magic == 0x10B) {
            dirs = 96;
            countField = 92;
        } else if (*magic == 0x20B) {
            dirs = 112;
            countField = 108;
        } else {
            return false;
        }
        auto headers = nt.U32(24 + 60);
        auto rvaCount = nt.U32(24 + countField);
        if (!headers || !rvaCount)
            return false;
        SizeOfHeaders_ = *headers;
        const uint64_t sectionTable = pe + 24 + *optSize;
        const size_t n = std::min<size_t>(*sections, MaxSections);
        const ByteView table = File_.Read(sectionTable, n * 40);
        // A header is usable once its first 24 bytes are there (the last field read ends there).
        const size_t present = table.Size() < 24 ? 0 : std::min(n, (table.Size() - 24) / 40 + 1);
        Sections_.reserve(present);
        for (size_t i = 0; i < present; ++i)
            Sections_.push_back({*table.U32(i * 40 + 12), *table.U32(i * 40 + 16), *table.U32(i * 40 + 20)});
        // The data directories are counted by NumberOfRvaAndSizes and must lie inside the optional header.
        const uint64_t resourceDir = dirs + 2 * 8;
        if (*rvaCount <= 2 || resourceDir + 8 > *optSize)
            return true;
        auto rva = nt.U32(24 + resourceDir);
        auto size = nt.U32(24 + resourceDir + 4);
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

    // Where the bytes at an RVA lie, up to the end of what holds it in the file.
    std::optional<TImageRange> MapRva(uint32_t rva) const {
        const uint64_t size = File_.Size();
        if (rva < SizeOfHeaders_) {
            if (rva > size)
                return std::nullopt;
            return TImageRange{rva, size - rva};
        }
        for (const TSection& s : Sections_) {
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.RawSize) {
                const uint64_t offset = static_cast<uint64_t>(rva - s.VirtualAddress) + s.RawPointer;
                const uint64_t end = static_cast<uint64_t>(s.RawPointer) + s.RawSize;
                if (offset > size)
                    return std::nullopt;
                return TImageRange{offset, std::min(size - offset, end - offset)};
            }
        }
        return std::nullopt;
    }

    // Where the data of a data entry lies, clipped to the file; nothing for an empty resource.
    std::optional<TImageRange> Data(uint32_t entry) {
        const ByteView e = TreeRead(entry, 8);
        auto rva = e.U32(0);
        auto size = e.U32(4);
        if (!rva || !size || *size == 0)
            return std::nullopt;
        auto range = MapRva(*rva);
        if (!range || range->Length == 0)
            return std::nullopt;
        range->Length = std::min<uint64_t>({*size, range->Length, MaxImageBytes});
        return range;
    }

    TTable Table(uint32_t offset) {
        const ByteView head = TreeRead(offset, 16);
        auto named = head.U16(12);
        auto ids = head.U16(14);
        if (!named || !ids)
            return {};
        const size_t n = std::min<size_t>(size_t{*named} + *ids, MaxResourceEntries);
        const ByteView entries = TreeRead(uint64_t{offset} + 16, n * 8);
        return {entries, std::min(n, entries.Size() / 8)};
    }

    // Follows a name-level entry to the data entry of its first language.
    std::optional<uint32_t> FirstLanguage(uint32_t target) {
        if ((target & HighBit) == 0)
            return target; // a data entry straight under the name: take it as the only language
        const TTable languages = Table(target & ~HighBit);
        for (size_t i = 0; i < languages.Count; ++i) {
            const TEntry lang = languages[i];
            if ((lang.Target & HighBit) == 0)
                return lang.Target;
            // A fourth level is no resource; the next language may still be one.
        }
        return std::nullopt;
    }

    std::optional<TTable> TypeTable(uint32_t type) {
        const TTable types = Table(0);
        for (size_t i = 0; i < types.Count; ++i) {
            const TEntry t = types[i];
            if (t.Name == type) {
                if ((t.Target & HighBit) == 0)
                    return std::nullopt;
                return Table(t.Target & ~HighBit);
            }
        }
        return std::nullopt;
    }

    ByteView Read(const TImageRange& range) { return File_.Read(range.Offset, range.Length); }

private:
    // Bytes of the resource tree; its offsets count from its start and stay inside what holds it.
    ByteView TreeRead(uint64_t offset, uint64_t length) {
        if (offset >= Tree_.Length)
            return {};
        return File_.Read(Tree_.Offset + offset, std::min(length, Tree_.Length - offset));
    }

    TByteSource& File_;
    TImageRange Tree_;
    uint32_t SizeOfHeaders_ = 0;
    std::vector<TSection> Sections_;
};

} // namespace

std::optional<TIconContainer> ReadPeContainer(TByteSource& file) {
    static constexpr uint8_t Mz[] = {'M', 'Z'};
    if (!file.Read(0, 2).StartsWith(Mz))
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

    const auto groups = pe.TypeTable(RtGroupIcon);
    if (!groups)
        return container;
    const TTable icons = pe.TypeTable(RtIcon).value_or(TTable{});
    // RT_ICON ids sorted once, so that each group entry is found in log time.
    std::vector<TEntry> iconIndex;
    iconIndex.reserve(icons.Count);
    for (size_t i = 0; i < icons.Count; ++i)
        if ((icons[i].Name & HighBit) == 0)
            iconIndex.push_back(icons[i]);
    // Stored id order is the common case, and then there is nothing to sort.
    auto byId = [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; };
    if (!std::is_sorted(iconIndex.begin(), iconIndex.end(), byId))
        std::stable_sort(iconIndex.begin(), iconIndex.end(), byId);
    auto imageById = [&](uint16_t id) -> std::optional<TImageRange> {
        auto it = std::lower_bound(iconIndex.begin(), iconIndex.end(), uint32_t{id},
                                   [](const TEntry& e, uint32_t v) { return e.Name < v; });
        if (it == iconIndex.end() || it->Name != id)
            return std::nullopt;
        auto entry = pe.FirstLanguage(it->Target);
        if (!entry)
            return std::nullopt;
        return pe.Data(*entry);
    };

    const size_t n = std::min(groups->Count, MaxGroupsPerFile);
    container.Groups.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const TEntry g = (*groups)[i];
        TIconGroup group;
        if (auto entry = pe.FirstLanguage(g.Target))
            if (auto range = pe.Data(*entry))
                group = ReadGroupDirectory(pe.Read(*range), imageById);
        group.Id = (g.Name & HighBit) ? -1 : static_cast<int32_t>(g.Name & 0xFFFF);
        container.Groups.push_back(std::move(group));
    }
    return container;
}

std::optional<TIconContainer> ReadPeContainer(ByteView file) {
    TMemorySource source(file);
    return ReadPeContainer(source);
}

} // namespace kw
