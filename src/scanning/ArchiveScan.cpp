/*
 * Walks an archive through VisitArchive and turns each member read, and each problem met, into one
 * TArchiveItem. The callbacks may run on several threads, so they number their items and append
 * them to one list under a mutex. Once the walk is over, the list is sorted back into the
 * archive's order, cut at the last entry the walk's stats count, and rid of problems that a later
 * item explains better. ReportArchiveItems then passes icons and problems to the caller's
 * handlers, moving the icons out of the items. One byte budget serves every Scan of the object.
 */
#include "scanning/ArchiveScan.h"

#include "imaging/Crc32.h"
#include "platform/FileSource.h"
#include "platform/MemberPath.h"
#include "scanning/ScanProblem.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

// Budget_ is built from Jobs_, so Jobs_ must stay declared before it. A jobs of 0 becomes 1, which
// gives the budget no extra threads; 4 gives it 3.
TArchiveScan::TArchiveScan(std::string_view archiveMasks, std::string_view memberMasks,
                           std::string_view excludeMasks, const TArchiveLimits& limits, uint64_t scanBytes,
                           int jobs)
    : Limits_(limits), Jobs_(std::max(jobs, 1)), Budget_(scanBytes, Jobs_ - 1) {
    ParseMaskList(Archives_, archiveMasks);
    ParseMaskList(Members_, memberMasks);
    ParseMaskList(Exclude_, excludeMasks);
}

bool TArchiveScan::IsArchive(std::string_view name) const {
    return MatchesAny(Archives_, name) && !MatchesAny(Exclude_, name);
}

bool TArchiveScan::IsMember(std::string_view name) const {
    return MatchesAny(Members_, name) && !MatchesAny(Exclude_, name);
}

std::vector<TArchiveItem> TArchiveScan::Scan(int fd, const std::string& path, int width, int height,
                                             const TExtractAllIconsFunc& extract,
                                             const std::function<bool()>& stopped) const {
    // The members may be read on several threads: each item is put in its place afterwards.
    std::mutex mutex;
    std::vector<std::pair<uint64_t, TArchiveItem>> found;
    uint64_t sequence = 0;
    const auto next = [&] {
        std::lock_guard lock(mutex);
        return sequence++;
    };
    const auto add = [&](uint64_t order, TArchiveItem item) {
        std::lock_guard lock(mutex);
        found.emplace_back(order, std::move(item));
    };
    TArchiveVisit visit;
    visit.Limits = Limits_;
    visit.Budget = &Budget_;
    visit.Stopped = stopped;
    visit.Jobs = Jobs_;
    visit.WantMember = [this](std::string_view name) { return IsMember(name); };
    visit.WantArchive = [this](std::string_view name) { return IsArchive(name); };
    // Holds the lock only to take a number and to append, so members can be extracted side by
    // side.
    visit.OnMember = [&](TArchiveMember& member) {
        // Its place is taken before it is read: what its reading meets (a cap) comes after its icons.
        const uint64_t order = next();
        TArchiveItem item;
        item.Ordinal = member.Ordinal;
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
        // An invalid icon gets 0 so that the fingerprints keep the icons' indexes.
        for (const TIcon& icon : item.Icons.Icons)
            item.Fingerprints.push_back(icon.Valid() ? BitmapFingerprint(0xFFFFFFFFu, icon.Color) : 0);
        add(order, std::move(item));
    };
    // Such an item carries no icons, which is what the pass after the sort looks for.
    visit.OnProblem = [&](const TProblem& problem, uint64_t ordinal) {
        TArchiveItem item;
        item.Ordinal = ordinal;
        item.Member = problem.Member;
        item.Problem = problem;
        add(next(), std::move(item));
    };
    const TArchiveStats stats = VisitArchive(fd, path, visit);
    // In the archive's order, each entry's items as its thread made them: the order one thread gives.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // For example, entry 2 numbered 0 and entry 1 numbered 1 and 3 come out as entry 1 (1),
        // entry 1 (3), entry 2 (0).
        return a.second.Ordinal != b.second.Ordinal ? a.second.Ordinal < b.second.Ordinal : a.first < b.first;
    });
    std::vector<TArchiveItem> items;
    items.reserve(found.size());
    // With Through at 5, an item of entry 6 that a thread had already added is dropped.
    for (auto& [order, item] : found)
        if (item.Ordinal <= stats.Through)
            items.push_back(std::move(item));
    // A member cut short by a cap or by damage is named for that, not as no icon file.
    for (size_t i = 0; i < items.size(); ++i) {
        std::optional<TProblem>& problem = items[i].Problem;
        if (!problem ||
            (problem->Kind != TProblemKind::NotIconFile && problem->Kind != TProblemKind::CursorFile))
            continue;
        // The sort put an entry's items side by side, so the search ends at the next ordinal. If
        // item 0 says a member is no icon file and item 1, for the same entry and member, brings a
        // problem without icons, item 0 loses its problem and item 1 keeps its own.
        for (size_t k = i + 1; k < items.size() && items[k].Ordinal == items[i].Ordinal; ++k)
            if (items[k].Problem && items[k].Member == items[i].Member && items[k].Icons.Icons.empty()) {
                problem.reset();
                break;
            }
    }
    return items;
}

std::vector<TArchiveItem> TArchiveScan::Scan(const std::string& path, int width, int height,
                                             const TExtractAllIconsFunc& extract) const {
    struct stat st {};
    const int fd = OpenRegularFile(path, st);
    // No problem is reported here: the caller gets the same empty list as for an archive in which
    // nothing was found.
    if (fd < 0)
        return {};
    std::vector<TArchiveItem> items = Scan(fd, path, width, height, extract);
    close(fd);
    return items;
}

void ReportArchiveItems(const std::string& path, std::vector<TArchiveItem>& items, const TDoIconFound& found,
                        const TFileProblemReport& problem) {
    for (TArchiveItem& item : items) {
        TFileIcons& icons = item.Icons;
        if (found && icons.Count > 0) {
            const std::string base = IconBaseName(std::string(MemberFileName(item.Member)));
            // Bounded by the icons actually held, so a larger Count cannot index past them.
            const size_t count = std::min(static_cast<size_t>(icons.Count), icons.Icons.size());
            for (size_t index = 0; index < count; ++index) {
                TIcon& icon = icons.Icons[index];
                // Skipped indexes are not closed up: for a member tool.exe whose icon 1 is
                // invalid, the captions are tool0 and tool2.
                if (!icon.Valid())
                    continue;
                TFoundIcon foundIcon{std::move(icon),
                                     base + std::to_string(index),
                                     path,
                                     static_cast<int>(index),
                                     0,
                                     {},
                                     {},
                                     {}};
                foundIcon.Member = item.Member;
                if (index < icons.StoredSizes.size())
                    foundIcon.Stored = icons.StoredSizes[index];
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
