// Archives and disk images looked inside for the files they hold, through libarchive (zip, 7z, cab,
// iso9660, tar with its compressions, rar, xar, lha, cpio). An archive is walked once, member by
// member in its own order; only the members asked for are unpacked, each as far as its reader reads
// it, and archives inside archives are walked to a depth. Caps bound what an archive can make us
// unpack, since archives are where bombs live; a cap reached is named and the members read before it
// stand.
#pragma once

#include "platform/ByteSource.h"
#include "platform/Problem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kw {

struct TArchiveLimits {
    // Bytes one member may unpack to; of what it unpacks to, the readers read only as much as they
    // would of a file.
    uint64_t MemberBytes = 256ull << 20;
    // Bytes one archive may unpack to, its members and the archives inside it together, those unpacked
    // only to be passed over included.
    uint64_t ArchiveBytes = 4ull << 30;
    // Members (entries of every kind) one archive may hold, those of the archives inside it included.
    uint64_t Members = 100000;
    // How many times the bytes read of it an archive may unpack to, once it has unpacked RatioFloor.
    uint64_t Ratio = 100;
    uint64_t RatioFloor = 64ull << 20;
    // The levels of archives opened, the outermost being the first.
    int Depth = 3;
};

// The most of one member that is looked at, as of a file: what lies beyond it is not read.
inline constexpr uint64_t MaxMemberViewBytes = 1ull << 30;
// What the archives of one scan may unpack to together unless told otherwise.
inline constexpr uint64_t DefaultScanArchiveBytes = 16ull << 30;

// The bytes the archives of one scan may still unpack to, shared by the threads that read them, and the
// threads beyond its own an archive may read its members with.
class TArchiveBudget {
public:
    explicit TArchiveBudget(uint64_t bytes = DefaultScanArchiveBytes, int helpers = 0)
        : Left_(bytes), Helpers_(helpers) {}
    // Takes bytes from what is left; false, taking nothing, when less is left.
    bool Take(uint64_t bytes);
    // Gives back bytes taken and not unpacked.
    void Give(uint64_t bytes) { Left_.fetch_add(bytes, std::memory_order_relaxed); }
    uint64_t Left() const { return Left_.load(std::memory_order_relaxed); }
    // Takes up to wanted of the helper threads free, and gives them back.
    int TakeHelpers(int wanted);
    void GiveHelpers(int helpers) { Helpers_.fetch_add(helpers, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> Left_;
    std::atomic<int> Helpers_;
};

// A member being read: valid until the visit's OnMember returns.
struct TArchiveMember {
    // Its member path (platform/MemberPath.h): its path in its archive, after the levels of the archives
    // it lies in.
    std::string Path;
    // Its size as the archive gives it (0 when it gives none), and its last-write time.
    uint64_t Size = 0;
    int64_t LastWriteTime = 0;
    // Its bytes, unpacked as far as they are read.
    TByteSource* Bytes = nullptr;
    // The entry of the outermost archive it is, or lies in, counted from 1 in the archive's order.
    uint64_t Ordinal = 0;
};

struct TArchiveVisit {
    // Which members are read, by their file names (the file masks).
    std::function<bool(std::string_view fileName)> WantMember;
    // Which members are archives to walk in turn, by their file names (the archive masks).
    std::function<bool(std::string_view fileName)> WantArchive;
    // Each member read, in the archive's order; a member both read and walked is read first.
    std::function<void(TArchiveMember& member)> OnMember;
    // What kept the archive from giving all its members, in the order met, with the entry of the
    // outermost archive it was met at (0 before the first); File is the path the visit was given, Member
    // the member path where it was met (empty for the archive itself).
    std::function<void(const TProblem& problem, uint64_t ordinal)> OnProblem;
    // Asked between members: true ends the walk there.
    std::function<bool()> Stopped;
    TArchiveLimits Limits;
    // The scan's, shared with its other archives; none for no cap beyond the archive's.
    TArchiveBudget* Budget = nullptr;
    // Threads an archive read from a descriptor may read its members with. With more than one, the
    // members of an archive that stores them as they are (iso9660, a tar or cpio not compressed) may be
    // read on that many threads at once (with the budget's helpers, when there is a budget), when
    // reading them all cannot reach a cap: OnMember and OnProblem then run on any of them, at once, and
    // their ordinals give the order a walk on one thread gives.
    int Jobs = 1;
    // What the members read must hold together to be worth more than one thread.
    uint64_t ParallelBytes = 1 << 20;
};

struct TArchiveStats {
    // The outermost archive was recognised as one.
    bool Opened = false;
    // Entries walked, bytes unpacked and bytes read of the outermost archive, every level counted.
    uint64_t Members = 0;
    uint64_t Unpacked = 0;
    uint64_t Packed = 0;
    // What a walk on one thread gives ends with the entry of this ordinal: what the threads handed on
    // after it is to be dropped.
    uint64_t Through = UINT64_MAX;
};

// Walks the archive open as fd (a regular file; the caller keeps it), which path names.
TArchiveStats VisitArchive(int fd, const std::string& path, const TArchiveVisit& visit);
// Walks the archive the source holds.
TArchiveStats VisitArchive(TByteSource& bytes, const std::string& path, const TArchiveVisit& visit);

// Reads the member of the archive at path that the member path names (through the archives it lies in,
// whatever their names), and hands its bytes to use. False when there is no such member or it cannot
// be read: encrypted, past the depth, or past a cap before it.
bool ReadArchiveMember(const std::string& path, std::string_view member,
                       const std::function<void(TByteSource& bytes)>& use, const TArchiveLimits& limits = {});

} // namespace kw
