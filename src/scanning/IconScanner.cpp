#include "scanning/IconScanner.h"

#include "imaging/Crc32.h"
#include "platform/FileSource.h"
#include "platform/MemberPath.h"
#include "platform/WorkPool.h"
#include "scanning/ArchiveScan.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kw {

namespace {

TFileIcons PlatformExtractAll(TByteSource& file, const std::string&, int width, int height) {
    return ExtractAllIcons(file, width, height);
}

struct TIconWork final : TScanWork {
    TFileIcons Icons;
    // The fingerprint of each icon's colour plane, in index order.
    std::vector<uint32_t> Fingerprints;
    // Why the file could not be read whole, if it could not.
    std::optional<TProblem> Problem;
    // The file as it was read.
    TFileStamp Stamp;
    // For an archive: its members' icons and its problems, in its order.
    std::vector<TArchiveItem> Archive;
};

// Every valid icon of the file to found, in index order, captioned with the base name and the index.
void ReportIcons(const std::string& path, TFileIcons& icons, const std::vector<uint32_t>& fingerprints,
                 const TFileStamp& stamp, const TDoIconFound& found) {
    if (icons.Count < 1 || !found)
        return;
    const std::string base = IconBaseName(path);
    const size_t count = std::min(static_cast<size_t>(icons.Count), icons.Icons.size());
    for (size_t index = 0; index < count; ++index) {
        TIcon& icon = icons.Icons[index];
        if (!icon.Valid())
            continue;
        TFoundIcon foundIcon{
            std::move(icon), base + std::to_string(index), path, static_cast<int>(index), 0, {}, stamp, {}};
        if (index < icons.StoredSizes.size())
            foundIcon.Stored = icons.StoredSizes[index];
        foundIcon.Fingerprint = index < fingerprints.size()
                                    ? fingerprints[index]
                                    : BitmapFingerprint(0xFFFFFFFFu, foundIcon.Icon.Color);
        found(foundIcon);
    }
}

} // namespace

TIconScanner::TIconScanner(MainThread& main) : TBaseScanner(main) {
    Files = DefaultIconMasks;
    OnIconFound = &TIconScanner::IgnoreIcon;
    ExtractAll = &PlatformExtractAll;
}

std::unique_ptr<TScanThread> TIconScanner::CreateScanThread() {
    return std::make_unique<TIconScanThread>(*this);
}

void TIconScanner::IgnoreIcon(TFoundIcon&) {}

int DefaultScanJobs() {
    return DefaultJobs();
}

std::string IconBaseName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(0, name.find(name.substr(dot)));
}

TIconScanThread::TIconScanThread(const TIconScanner& scanner)
    : TScanThread(scanner), OnIconFound(scanner.OnIconFound), OnFileProblem(scanner.OnFileProblem),
      IconWidth(scanner.IconWidth), IconHeight(scanner.IconHeight), ExtractAll(scanner.ExtractAll),
      Jobs_(std::max(1, scanner.Jobs)), ArchiveFiles(scanner.ArchiveFiles), MemberFiles(scanner.MemberFiles),
      ArchiveLimits(scanner.ArchiveLimits), ScanArchiveBytes(scanner.ScanArchiveBytes) {}

TIconScanThread::~TIconScanThread() {
    // The walk's pool reads the archive masks: it must end before they go.
    TerminateAndWait();
}

void TIconScanThread::RunScan() {
    // Also without an icon handler: the walk reports the archives (kwscan --walk-only).
    if (!ArchiveFiles.empty()) {
        const std::string& members =
            !MemberFiles.empty() || ScanStrategy == TScanStrategy::ssSpecifiedFile ? MemberFiles : Files;
        Archives_ = std::make_unique<TArchiveScan>(ArchiveFiles, members.empty() ? DefaultIconMasks : members,
                                                   ExcludeFiles, ArchiveLimits, ScanArchiveBytes, Jobs_);
    }
    TScanThread::RunScan();
}

bool TIconScanThread::AlsoWanted(std::string_view name) const {
    return Archives_ && Archives_->IsArchive(name);
}

bool TIconScanThread::WantsWork(const TScanItem& item, bool& deferStat) const {
    deferStat = true;
    return OnIconFound && ExtractAll &&
           (item.Type == DT_REG || item.Type == DT_LNK || item.Type == DT_UNKNOWN);
}

void ReportFileIcons(const std::string& path, int width, int height, const TExtractFileFunc& extract,
                     const TDoIconFound& found, const TFileProblemReport& problem) {
    // A FIFO, socket or device is never opened: it could block the scan or change the device.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    TFileIcons icons;
    try {
        icons = extract(path, width, height);
    } catch (...) {
        // A file that cannot be read for icons is skipped, not the scan.
        if (problem)
            problem(ProblemFromException(std::current_exception(), path));
        return;
    }
    const std::optional<TProblem> fileProblem = FileScanProblem(path, icons);
    ReportIcons(path, icons, {}, FileStampOf(st), found);
    if (problem && fileProblem)
        problem(*fileProblem);
}

void TIconScanThread::DoWork(TScanItem& item, int dirFd) {
    auto work = std::make_unique<TIconWork>();
    const char* name = item.Entry.Name.c_str();
    struct stat st {};
    constexpr int Flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    int openError = 0;
    if (item.StatPending) {
        // A regular entry by the listing: its descriptor tells the status the report gives.
        fd = openat(dirFd, name, Flags);
        if (fd >= 0 && fstat(fd, &st) == 0) {
            FillSearchRec(item.Entry, st);
        } else {
            openError = errno;
            if (fd >= 0)
                close(fd);
            fd = -1;
            if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                FillSearchRec(item.Entry, st);
            else
                item.Dropped = true;
        }
    } else if (fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
        fd = openat(dirFd, name, Flags);
        // The path may have been swapped meanwhile.
        if (fd < 0)
            openError = errno;
        else if (fstat(fd, &st) != 0)
            st.st_mode = 0;
    }
    const bool read = !item.Dropped && (fd < 0 ? openError != 0 : S_ISREG(st.st_mode));
    if (fd >= 0 && !S_ISREG(st.st_mode)) {
        close(fd);
        fd = -1;
    }
    const std::string path = JoinPath(*item.Folder, item.Entry.Name);
    // A file the masks take is read for its own icons, an archive the archive masks take is looked
    // inside; a self-extracting program may be both.
    const bool archive = fd >= 0 && Archives_ && Archives_->IsArchive(item.Entry.Name);
    if (archive) {
        work->Archive =
            Archives_->Scan(fd, path, IconWidth, IconHeight, ExtractAll, [this] { return Terminated(); });
        if (!MatchesFiles(item.Entry.Name)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        // One source per thread, so that file after file reuses its buffers.
        thread_local TFileSource file;
        try {
            work->Stamp = FileStampOf(st);
            file.Adopt(fd, static_cast<uint64_t>(st.st_size), MaxExtractFileBytes);
            work->Icons = ExtractAll(file, path, IconWidth, IconHeight);
        } catch (const std::bad_alloc&) {
            work->Icons = {};
            work->Icons.Error = TExtractError::OutOfMemory;
        } catch (...) {
            // A file that cannot be read for icons is skipped, not the scan.
            work->Icons = {};
            work->Problem = ProblemFromException(std::current_exception(), path);
        }
        file.Close();
    }
    // The file was opened here, so only the extraction's error or the open's tells what went wrong. An
    // archive is not named as no icon file: what its reader says of it stands.
    if (openError != 0)
        work->Problem = FileProblem(path, openError);
    else if (read && !work->Problem && (!archive || fd >= 0 || MatchesFiles(item.Entry.Name)))
        work->Problem = ExtractionProblem(path, work->Icons);
    if (archive && work->Problem &&
        (work->Problem->Kind == TProblemKind::NotIconFile || work->Problem->Kind == TProblemKind::CursorFile))
        work->Problem.reset();
    // The list would fingerprint each icon as it takes it; that is done here, off the main thread.
    work->Fingerprints.reserve(work->Icons.Icons.size());
    for (const TIcon& icon : work->Icons.Icons)
        work->Fingerprints.push_back(icon.Valid() ? BitmapFingerprint(0xFFFFFFFFu, icon.Color) : 0);
    item.Work = std::move(work);
}

uint64_t TIconScanThread::WorkBytes(const TScanItem& item) const {
    const auto* work = static_cast<const TIconWork*>(item.Work.get());
    if (work == nullptr)
        return 0;
    uint64_t bytes = 0;
    for (const TIcon& icon : work->Icons.Icons)
        if (icon.Valid())
            bytes += icon.MemoryBytes();
    for (const TArchiveItem& member : work->Archive)
        for (const TIcon& icon : member.Icons.Icons)
            if (icon.Valid())
                bytes += icon.MemoryBytes();
    return bytes;
}

void TIconScanThread::DeliverWork(TScanItem& item) {
    auto& work = static_cast<TIconWork&>(*item.Work);
    const std::string path = JoinPath(*item.Folder, item.Entry.Name);
    ReportIcons(path, work.Icons, work.Fingerprints, work.Stamp, OnIconFound);
    if (work.Problem && OnFileProblem)
        OnFileProblem(*work.Problem);
    ReportArchiveItems(path, work.Archive, OnIconFound, OnFileProblem);
}

} // namespace kw
