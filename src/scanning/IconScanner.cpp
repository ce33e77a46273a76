#include "scanning/IconScanner.h"

#include "platform/FileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kw {

namespace {

TFileIcons PlatformExtractAll(const std::string& path, int width, int height) {
    return ExtractAllIcons(path, width, height);
}
using TPlatformExtractAll = TFileIcons (*)(const std::string&, int, int);

struct TIconWork final : TScanWork {
    TFileIcons Icons;
    // A regular file was found there and opened, or tried.
    bool Read = false;
    int OpenError = 0;
    // Why the file could not be read whole (FileScanProblem), or empty.
    std::string Problem;
};

// Every valid icon of the file to found, in index order, captioned with the base name and the index.
void ReportIcons(const std::string& path, TFileIcons& icons, const TDoIconFound& found,
                 const std::function<bool()>& dropped) {
    if (icons.Count < 1)
        return;
    const std::string base = IconBaseName(path);
    const size_t count = std::min(static_cast<size_t>(icons.Count), icons.Icons.size());
    for (size_t index = 0; index < count; ++index) {
        if (!icons.Icons[index].Valid() || (dropped && dropped()))
            continue;
        found(std::move(icons.Icons[index]), base + std::to_string(index), path, static_cast<int>(index));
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

void TIconScanner::IgnoreIcon(TIcon, const std::string&, const std::string&, int) {}

int DefaultScanJobs() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 8u));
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
    : TScanThread(scanner), OnIconFound(scanner.OnIconFound), OnFileRead(scanner.OnFileRead),
      OnFileProblem(scanner.OnFileProblem), IconWidth(scanner.IconWidth), IconHeight(scanner.IconHeight),
      ExtractAll(scanner.ExtractAll), Jobs_(std::max(1, scanner.Jobs)) {
    const auto* call = ExtractAll.target<TPlatformExtractAll>();
    ReadsFiles_ = call != nullptr && *call == &PlatformExtractAll;
}

bool TIconScanThread::WantsWork(const TScanItem& item, bool& deferStat) const {
    deferStat = ReadsFiles_;
    return OnIconFound && ExtractAll &&
           (item.Type == DT_REG || item.Type == DT_LNK || item.Type == DT_UNKNOWN);
}

void ReportFileIcons(const std::string& path, int width, int height, const TExtractAllIconsFunc& extract,
                     const TDoIconFound& found, const std::function<bool()>& dropped,
                     const TFileProblemReport& problem) {
    auto report = [&](const std::string& reason) {
        if (problem && !reason.empty())
            problem(path, reason);
    };
    // A FIFO, socket or device is never opened: it could block the scan or change the device.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    TFileIcons icons;
    try {
        icons = extract(path, width, height);
    } catch (const std::exception& error) {
        // A file that cannot be read for icons is skipped, not the scan.
        report(error.what());
        return;
    }
    const std::string problemText = FileScanProblem(path, icons);
    ReportIcons(path, icons, found, dropped);
    report(problemText);
}

void TIconScanThread::DoWork(TScanItem& item, int dirFd) {
    auto work = std::make_unique<TIconWork>();
    const char* name = item.Entry.Name.c_str();
    struct stat st {};
    if (!ReadsFiles_) {
        // A FIFO, socket or device is never opened: it could block the scan or change the device.
        if (fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
            work->Read = true;
            const std::string path = JoinPath(*item.Folder, item.Entry.Name);
            try {
                work->Icons = ExtractAll(path, IconWidth, IconHeight);
                work->Problem = FileScanProblem(path, work->Icons);
            } catch (const std::exception& error) {
                // A file that cannot be read for icons is skipped, not the scan.
                work->Icons = {};
                work->Problem = error.what();
            }
        }
        item.Work = std::move(work);
        return;
    }
    constexpr int Flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    if (item.StatPending) {
        // A regular entry by the listing: its descriptor tells the status the report gives.
        fd = openat(dirFd, name, Flags);
        if (fd >= 0 && fstat(fd, &st) == 0) {
            FillSearchRec(item.Entry, st);
        } else {
            work->OpenError = errno;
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
            work->OpenError = errno;
        else if (fstat(fd, &st) != 0)
            st.st_mode = 0;
    }
    work->Read = !item.Dropped && (fd < 0 ? work->OpenError != 0 : S_ISREG(st.st_mode));
    if (fd >= 0 && !S_ISREG(st.st_mode)) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        // One source per thread, so that file after file reuses its buffers.
        thread_local TFileSource file;
        try {
            file.Adopt(fd, static_cast<uint64_t>(st.st_size), MaxExtractFileBytes);
            work->Icons = ExtractAllIcons(file, IconWidth, IconHeight);
        } catch (const std::bad_alloc&) {
            work->Icons = {};
            work->Icons.Error = TExtractError::OutOfMemory;
        }
        file.Close();
    }
    // The file was opened here, so only the extraction's error or the open's tells what went wrong.
    if (work->OpenError != 0)
        work->Problem = std::strerror(work->OpenError);
    else if (work->Read)
        work->Problem = ExtractionProblem(work->Icons);
    item.Work = std::move(work);
}

bool TIconScanThread::EndsBatch(const TScanItem& item) const {
    const auto* work = static_cast<const TIconWork*>(item.Work.get());
    return work != nullptr && work->Icons.Count > 0;
}

uint64_t TIconScanThread::WorkBytes(const TScanItem& item) const {
    const auto* work = static_cast<const TIconWork*>(item.Work.get());
    if (work == nullptr)
        return 0;
    // The colour plane and the mask of each icon made.
    uint64_t bytes = 0;
    for (const TIcon& icon : work->Icons.Icons)
        if (icon.Valid())
            bytes += static_cast<uint64_t>(icon.Width()) * static_cast<uint64_t>(icon.Height()) * 5;
    return bytes;
}

void TIconScanThread::DeliverWork(TScanItem& item) {
    auto& work = static_cast<TIconWork&>(*item.Work);
    const std::string path = JoinPath(*item.Folder, item.Entry.Name);
    if (OnFileRead && work.Read)
        OnFileRead(path, work.Icons, work.OpenError);
    ReportIcons(path, work.Icons, OnIconFound, [this] { return ReportsDropped(); });
    ReportProblem(path, work.Problem);
}

void TIconScanThread::ReportProblem(const std::string& path, const std::string& reason) {
    if (reason.empty() || !OnFileProblem || ReportsDropped())
        return;
    Synchronize([&] {
        if (!ReportsDropped())
            OnFileProblem(path, reason);
    });
}

} // namespace kw
