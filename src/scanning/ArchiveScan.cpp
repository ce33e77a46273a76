#include "scanning/ArchiveScan.h"

#include "imaging/Crc32.h"
#include "platform/MemberPath.h"
#include "scanning/ScanProblem.h"

#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

TArchiveScan::TArchiveScan(std::string_view archiveMasks, std::string_view memberMasks,
                           std::string_view excludeMasks, const TArchiveLimits& limits, uint64_t scanBytes)
    : Limits_(limits), Budget_(scanBytes) {
    ParseMaskList(Archives_, archiveMasks);
    ParseMaskList(Members_, memberMasks);
    ParseMaskList(Exclude_, excludeMasks);
}

bool TArchiveScan::IsArchive(std::string_view name) const {
    return MatchesAny(Archives_, name) && !MatchesAny(Exclude_, name);
}

std::vector<TArchiveItem> TArchiveScan::Scan(int fd, const std::string& path, int width, int height,
                                             const TExtractAllIconsFunc& extract,
                                             const std::function<bool()>& stopped) const {
    std::vector<TArchiveItem> items;
    TArchiveVisit visit;
    visit.Limits = Limits_;
    visit.Budget = &Budget_;
    visit.Stopped = stopped;
    visit.WantMember = [this](std::string_view name) {
        return MatchesAny(Members_, name) && !MatchesAny(Exclude_, name);
    };
    visit.WantArchive = [this](std::string_view name) { return IsArchive(name); };
    visit.OnMember = [&](TArchiveMember& member) {
        TArchiveItem item;
        item.Member = member.Path;
        try {
            item.Icons = extract(*member.Bytes, MemberPlace(path, member.Path), width, height);
        } catch (const std::bad_alloc&) {
            item.Icons = {};
            item.Icons.Error = TExtractError::OutOfMemory;
        } catch (...) {
            // A member that cannot be read for icons is passed over, not the archive.
            item.Icons = {};
            item.Problem = ProblemFromException(std::current_exception(), path);
        }
        if (!item.Problem)
            item.Problem = ExtractionProblem(path, item.Icons);
        if (item.Problem) {
            item.Problem->File = path;
            item.Problem->Member = member.Path;
        }
        item.Fingerprints.reserve(item.Icons.Icons.size());
        for (const TIcon& icon : item.Icons.Icons)
            item.Fingerprints.push_back(icon.Valid() ? BitmapFingerprint(0xFFFFFFFFu, icon.Color) : 0);
        items.push_back(std::move(item));
    };
    visit.OnProblem = [&](const TProblem& problem) {
        TArchiveItem item;
        item.Member = problem.Member;
        item.Problem = problem;
        items.push_back(std::move(item));
    };
    VisitArchive(fd, path, visit);
    return items;
}

std::vector<TArchiveItem> TArchiveScan::Scan(const std::string& path, int width, int height,
                                             const TExtractAllIconsFunc& extract) const {
    struct stat st {};
    // Looked at before opening: opening a FIFO or a device can block or act on the device.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    std::vector<TArchiveItem> items;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        items = Scan(fd, path, width, height, extract);
    close(fd);
    return items;
}

void ReportArchiveItems(const std::string& path, std::vector<TArchiveItem>& items, const TDoIconFound& found,
                        const TFileProblemReport& problem) {
    for (TArchiveItem& item : items) {
        TFileIcons& icons = item.Icons;
        if (found && icons.Count > 0) {
            const std::string base = IconBaseName(std::string(MemberFileName(item.Member)));
            const size_t count = std::min(static_cast<size_t>(icons.Count), icons.Icons.size());
            for (size_t index = 0; index < count; ++index) {
                TIcon& icon = icons.Icons[index];
                if (!icon.Valid())
                    continue;
                TFoundIcon foundIcon{
                    std::move(icon), base + std::to_string(index), path, static_cast<int>(index), 0, {}};
                foundIcon.Member = item.Member;
                foundIcon.Fingerprint = index < item.Fingerprints.size()
                                            ? item.Fingerprints[index]
                                            : BitmapFingerprint(0xFFFFFFFFu, foundIcon.Icon.Color);
                found(foundIcon);
            }
        }
        if (problem && item.Problem)
            problem(*item.Problem);
    }
}

} // namespace kw
