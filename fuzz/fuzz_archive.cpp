// The archive reader over libarchive's reading of bytes in memory, with the caps scaled down so that a
// run stays quick: every member the masks take is read whole and its icons extracted, archives inside
// archives are walked, and nothing read may pass a cap.
#include "archive/ArchiveReader.h"
#include "extraction/IconExtract.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct TArchiveRead {
    bool Opened = false;
    int Members = 0;
    int Icons = 0;
    std::string Problems;
};

bool EndsWith(std::string_view name, std::string_view end) {
    return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
}

kw::TArchiveLimits FuzzLimits() {
    kw::TArchiveLimits limits;
    limits.MemberBytes = 1 << 20;
    limits.ArchiveBytes = 4 << 20;
    limits.Members = 1000;
    limits.RatioFloor = 1 << 20;
    return limits;
}

const char* KindName(kw::TProblemKind kind) {
    switch (kind) {
    case kw::TProblemKind::MemberBytesLimit:
        return "member-cap";
    case kw::TProblemKind::ArchiveBytesLimit:
        return "archive-cap";
    case kw::TProblemKind::ScanBytesLimit:
        return "scan-cap";
    case kw::TProblemKind::ArchiveMembersLimit:
        return "members-cap";
    case kw::TProblemKind::CompressionRatioLimit:
        return "ratio-cap";
    case kw::TProblemKind::ArchiveDepthLimit:
        return "depth-cap";
    case kw::TProblemKind::EncryptedMember:
        return "encrypted";
    case kw::TProblemKind::UnsupportedArchive:
        return "unsupported";
    case kw::TProblemKind::DamagedArchive:
        return "damaged";
    case kw::TProblemKind::OutOfMemory:
        return "out-of-memory";
    default:
        return "other";
    }
}

TArchiveRead ReadArchive(const uint8_t* data, size_t size) {
    const kw::TArchiveLimits limits = FuzzLimits();
    kw::TArchiveBudget budget(8 << 20);
    TArchiveRead read;
    kw::TArchiveVisit visit;
    visit.Limits = limits;
    visit.Budget = &budget;
    visit.WantMember = [](std::string_view name) {
        return EndsWith(name, ".exe") || EndsWith(name, ".dll") || EndsWith(name, ".ico");
    };
    visit.WantArchive = [](std::string_view name) {
        return EndsWith(name, ".zip") || EndsWith(name, ".7z") || EndsWith(name, ".tar") ||
               EndsWith(name, ".gz");
    };
    visit.OnMember = [&](kw::TArchiveMember& member) {
        ++read.Members;
        kw::TByteSource& bytes = *member.Bytes;
        if (bytes.Size() > kw::MaxMemberViewBytes)
            __builtin_trap();
        // Read whole, so that the member's cap is what stops it; a view never passes the end it tells.
        for (uint64_t at = 0; at < bytes.Size();) {
            const kw::ByteView view = bytes.Read(at, 64 * 1024);
            if (view.Empty())
                break;
            if (view.Size() > bytes.Size() - at)
                __builtin_trap();
            at += view.Size();
        }
        const kw::TFileIcons icons = kw::ExtractAllIcons(bytes, 24, 24);
        for (const kw::TIcon& icon : icons.Icons)
            read.Icons += icon.Valid() ? 1 : 0;
    };
    visit.OnProblem = [&](const kw::TProblem& problem, uint64_t) {
        if (!read.Problems.empty())
            read.Problems += ' ';
        read.Problems += KindName(problem.Kind);
    };
    kw::TMemorySource source(kw::ByteView(data, size));
    const kw::TArchiveStats stats = kw::VisitArchive(source, "fuzz", visit);
    read.Opened = stats.Opened;
    // What was unpacked stays within the archive's cap, and is what the scan's budget gave.
    if (stats.Unpacked > limits.ArchiveBytes || budget.Left() != (8u << 20) - stats.Unpacked ||
        stats.Members > limits.Members + 1)
        __builtin_trap();
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ReadArchive(data, size);
    return 0;
}

// "refused" when no archive is recognised, else the members read, the icons made of them and the
// problems named, in order.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const TArchiveRead read = ReadArchive(data, size);
    if (!read.Opened)
        return "refused";
    return "members " + std::to_string(read.Members) + ", icons " + std::to_string(read.Icons) +
           (read.Problems.empty() ? "" : ", " + read.Problems);
}
