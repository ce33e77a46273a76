// The icons inside the archives a scan meets: each archive whose name the archive masks take is walked
// (archive/ArchiveReader.h), every member the file masks take is extracted as a file would be, and its
// icons are captioned from the member's own file name and carry the member apart from the archive's
// path. The scan's threads share one, and with it the scan's budget of bytes to unpack.
#pragma once

#include "archive/ArchiveReader.h"
#include "scanning/IconScanner.h"
#include "scanning/Mask.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// One member's icons, or a problem met between members (an encrypted member, a cap reached).
struct TArchiveItem {
    // The entry of the outermost archive it comes from.
    uint64_t Ordinal = 0;
    std::string Member;
    TFileIcons Icons;
    // The fingerprint of each icon's colour plane, in index order.
    std::vector<uint32_t> Fingerprints;
    std::optional<TProblem> Problem;
};

class TArchiveScan {
public:
    // Parses the masks (EInvalidMask): archiveMasks choose the archives, memberMasks the members read,
    // excludeMasks the names neither takes.
    // jobs: the threads an archive whose members are stored as they are may be read with, these beyond
    // the callers' shared by every archive of the scan.
    TArchiveScan(std::string_view archiveMasks, std::string_view memberMasks, std::string_view excludeMasks,
                 const TArchiveLimits& limits = {}, uint64_t scanBytes = DefaultScanArchiveBytes,
                 int jobs = 1);

    // Whether the name (a file's, not its folder's) is one of an archive to look inside, and one of a
    // member to read.
    bool IsArchive(std::string_view name) const;
    bool IsMember(std::string_view name) const;
    // Any thread: the icons of every member of the archive open as fd (kept by the caller) at a size,
    // each with its fingerprint, and the problems, in the archive's order. stopped ends the walk between
    // members.
    std::vector<TArchiveItem> Scan(int fd, const std::string& path, int width, int height,
                                   const TExtractAllIconsFunc& extract,
                                   const std::function<bool()>& stopped = {}) const;
    // The same for the archive at path; none when it is no regular file that can be opened.
    std::vector<TArchiveItem> Scan(const std::string& path, int width, int height,
                                   const TExtractAllIconsFunc& extract) const;

private:
    TMaskList Archives_;
    TMaskList Members_;
    TMaskList Exclude_;
    TArchiveLimits Limits_;
    int Jobs_;
    mutable TArchiveBudget Budget_;
};

// Hands on what an archive's scan found, in order: each valid icon to found, captioned with the member's
// base name and its index, with the archive's path as its owner and the member apart; each problem to
// problem.
void ReportArchiveItems(const std::string& path, std::vector<TArchiveItem>& items, const TDoIconFound& found,
                        const TFileProblemReport& problem);

} // namespace kw
