#include "scanning/Scanner.h"

#include "platform/Drives.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t DateTimeEpochDays = -25569;

bool WantsDrive(TScanDrives drives, TDriveType type) {
    switch (type) {
    case TDriveType::dtRemovable:
        return drives.Contains(TScanDrive::sdFloppy);
    case TDriveType::dtFixed:
        return drives.Contains(TScanDrive::sdHard);
    case TDriveType::dtRemote:
        return drives.Contains(TScanDrive::sdNetwork);
    case TDriveType::dtCDROM:
        return drives.Contains(TScanDrive::sdCDROM);
    case TDriveType::dtRAMDisk:
        return drives.Contains(TScanDrive::sdRAM);
    case TDriveType::dtUnknown:
    case TDriveType::dtNoRootDir:
        break;
    }
    return false;
}

std::string AbsolutePath(const std::string& path) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string result(resolved);
        std::free(resolved);
        return result;
    }
    return path;
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    const bool leading = !name.empty() && (name[0] == '\\' || name[0] == '/');
    const std::string_view rest = leading ? std::string_view(name).substr(1) : std::string_view(name);
    if (folder.empty())
        return std::string(rest);
    std::string result = folder;
    if (folder.back() != '\\' && folder.back() != '/')
        result += '/';
    result += rest;
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days = DaysFromCivil(year, month, day) - DateTimeEpochDays;
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    const auto whole = static_cast<double>(days);
    return days < 0 ? whole - time : whole + time;
}

TDateTime LastWriteDateTime(int64_t unixSeconds) {
    const time_t t = unixSeconds;
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return static_cast<double>(unixSeconds) / 86400.0 - static_cast<double>(DateTimeEpochDays);
    const int year = local.tm_year + 1900;
    int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    // A DOS date holds the time in two-second steps.
    if (year >= 1980 && year <= 2107)
        second &= ~1;
    return EncodeDateTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

// TScanThread

TScanThread::TScanThread(const TBaseScanner& scanner)
    : TThread(scanner.Main()), OnFileFound(scanner.OnFileFound), OnProcess(scanner.OnProcess),
      OnFolderError(scanner.OnFolderError), Directory(scanner.Directory), Files(scanner.Files),
      ExcludeFiles(scanner.ExcludeFiles), AttrMask(scanner.AttributesToMask(scanner.Attributes)),
      ExcludeAttrMask(scanner.AttributesToMask(scanner.ExcludeAttributes)),
      ExcludeFolders(scanner.ExcludeFolders), Recursive(scanner.Recursive),
      ScanStrategy(scanner.ScanStrategy), ScanDrives(scanner.ScanDrives), MountTable(scanner.MountTable) {
    Priority = scanner.Priority;
}

TScanThread::~TScanThread() {
    // The walk uses this object's members: it must end before they go.
    TerminateAndWait();
}

void TScanThread::Execute() {
    ErrorCode = 0;
    try {
        RunScan();
    } catch (...) {
        ErrorCode = -1;
    }
}

void TScanThread::RunScan() {
    struct FreeLists {
        TScanThread& Thread;
        ~FreeLists() {
            Thread.Include_.clear();
            Thread.Exclude_.clear();
        }
    } freeLists{*this};
    const bool oneFile = ScanStrategy == TScanStrategy::ssSpecifiedFile;
    if (!oneFile)
        ParseMaskList(Include_, Files);
    ParseMaskList(Exclude_, ExcludeFiles);
    if (oneFile ? Files.empty() : Include_.empty())
        return;
    switch (ScanStrategy) {
    case TScanStrategy::ssGlobal:
        WalkDrives();
        break;
    case TScanStrategy::ssSpecifiedDisk:
        WalkDisk();
        break;
    case TScanStrategy::ssSpecifiedDir:
        WalkFolder(Directory, 0, true);
        break;
    case TScanStrategy::ssSpecifiedFile:
        WalkFile(Directory, Files);
        break;
    }
}

void TScanThread::WalkDrives() {
    // Like the walk over drive letters, this does not look at the stop request between drives: each
    // remaining drive's listing ends before its first entry.
    for (const TMountPoint& mount : ReadMountTable(MountTable)) {
        if (WantsDrive(ScanDrives, DriveTypeOf(mount)))
            WalkFolder(mount.Path, 0, true);
    }
}

void TScanThread::WalkDisk() {
    const std::string root = MountPointOf(ReadMountTable(MountTable), AbsolutePath(Directory));
    WalkFolder(root.empty() ? Directory : root, 0, true);
}

bool TScanThread::IsExcluded(std::string_view name) const {
    return MatchesAny(Exclude_, name);
}

bool TScanThread::IsWanted(std::string_view name, bool isFolder) const {
    if (IsExcluded(name))
        return false;
    return isFolder || MatchesAny(Include_, name);
}

void TScanThread::WalkFolder(const std::string& folder, dev_t device, bool isStart) {
    if (ErrorCode != 0)
        return;
    CurrentPath = folder;
    Synchronize([this] { NotifyProcess(); });
    // A path the system cannot take is skipped like any folder that cannot be listed.
    if (folder.size() >= PATH_MAX) {
        FolderError(folder, ENAMETOOLONG);
        return;
    }
    // A link to a folder is never entered; the folder a scan starts at may be one.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isStart ? 0 : O_NOFOLLOW);
    const int fd = open(folder.c_str(), flags);
    if (fd < 0) {
        FolderError(folder, errno);
        return;
    }
    struct stat folderStat {};
    if (fstat(fd, &folderStat) != 0) {
        FolderError(folder, errno);
        close(fd);
        return;
    }
    if (!isStart && folderStat.st_dev != device) {
        close(fd);
        return;
    }
    device = folderStat.st_dev;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        FolderError(folder, errno);
        close(fd);
        return;
    }
    const int dirFd = dirfd(dir.get());
    while (!Terminated()) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                FolderError(folder, errno);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        VisitEntry(folder, dirFd, device, name, entry->d_type, false);
    }
}

void TScanThread::WalkFile(const std::string& folder, const std::string& name) {
    if (ErrorCode != 0)
        return;
    CurrentPath = folder;
    Synchronize([this] { NotifyProcess(); });
    // A name with a "/" names no entry of the folder itself.
    if (folder.size() >= PATH_MAX || name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat folderStat {};
    if (fstat(fd, &folderStat) == 0 && !Terminated())
        VisitEntry(folder, fd, folderStat.st_dev, name.c_str(), DT_UNKNOWN, true);
    close(fd);
}

void TScanThread::VisitEntry(const std::string& folder, int dirFd, dev_t device, const char* name,
                             unsigned char type, bool chosen) {
    // The entry's own status, fetched only when the listing's type is not enough.
    struct stat st {};
    bool haveStat = false;
    bool statFailed = false;
    auto statEntry = [&] {
        if (!haveStat && !statFailed) {
            haveStat = fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            statFailed = !haveStat;
        }
        return haveStat;
    };
    bool isFolder = type == DT_DIR;
    bool isRegular = type == DT_REG;
    if (type == DT_UNKNOWN) {
        if (!statEntry())
            return;
        isFolder = S_ISDIR(st.st_mode);
        isRegular = S_ISREG(st.st_mode);
    }
    int32_t attr =
        (name[0] == '.' ? faHiddenBit : 0) | (isFolder ? faDirectoryBit : 0) | (isRegular ? faArchiveBit : 0);
    if ((AttrMask & faReadOnlyBit) != 0) {
        if (!statEntry())
            return;
        if ((st.st_mode & S_IWUSR) == 0)
            attr |= faReadOnlyBit;
    }

    const bool nameWanted = chosen ? !IsExcluded(name) : IsWanted(name, isFolder);
    if ((attr & AttrMask) == AttrMask && nameWanted && statEntry()) {
        FoundEntry.Name = name;
        FoundEntry.Attr = (name[0] == '.' ? faHiddenBit : 0) | (S_ISDIR(st.st_mode) ? faDirectoryBit : 0) |
                          (S_ISREG(st.st_mode) ? faArchiveBit : 0) |
                          ((st.st_mode & S_IWUSR) == 0 ? faReadOnlyBit : 0);
        FoundEntry.Size = static_cast<uint64_t>(st.st_size);
        FoundEntry.LastWriteTime = st.st_mtim.tv_sec;
        FoundEntry.Mode = st.st_mode;
        CurrentPath = folder;
        if (ErrorCode == 0)
            FileFound();
    }

    if (!chosen && Recursive && isFolder && !(ExcludeFolders && IsExcluded(name)) && statEntry() &&
        S_ISDIR(st.st_mode) && st.st_dev == device)
        WalkFolder(JoinPath(folder, name), device, false);
}

void TScanThread::FileFound() {
    Synchronize([this] { NotifyFileFound(); });
}

void TScanThread::FolderError(const std::string& folder, int errorCode) {
    if (OnFolderError)
        Synchronize([&] {
            if (!ReportsDropped())
                OnFolderError(folder, errorCode);
        });
}

void TScanThread::NotifyFileFound() {
    if (!OnFileFound || ReportsDropped())
        return;
    const auto size = static_cast<uint32_t>(FoundEntry.Size & 0xFFFFFFFFu);
    ++FileCount;
    TotalSize += size;
    OnFileFound(FoundEntry.Name, CurrentPath, FoundEntry.Attr, static_cast<int32_t>(size),
                LastWriteDateTime(FoundEntry.LastWriteTime));
}

void TScanThread::NotifyProcess() {
    if (OnProcess && !ReportsDropped())
        OnProcess(FileCount, TotalSize, CurrentPath, 0, 0);
}

// TBaseScanner

TBaseScanner::TBaseScanner(MainThread& main) : Main_(main) {
    OnProcess = [this](uint32_t count, uint32_t size, const std::string& current, uint32_t currentSize,
                       uint32_t currentPos) { HandleProcess(count, size, current, currentSize, currentPos); };
    OnFileFound = [this](const std::string& name, const std::string& path, int32_t attr, int32_t size,
                         TDateTime dateTime) { HandleFileFound(name, path, attr, size, dateTime); };
}

TBaseScanner::~TBaseScanner() {
    if (ScanThread) {
        ScanThread->DropReports();
        ScanThread->Terminate();
        ScanThread.reset();
    }
}

void TBaseScanner::HandleProcess(uint32_t, uint32_t, const std::string&, uint32_t, uint32_t) {}

void TBaseScanner::HandleFileFound(const std::string&, const std::string&, int32_t, int32_t, TDateTime) {}

std::unique_ptr<TScanThread> TBaseScanner::CreateScanThread() {
    return std::make_unique<TScanThread>(*this);
}

void TBaseScanner::BeginScan() {
    if (ScanThread)
        return;
    ScanThread = CreateScanThread();
    ScanThread->OnTerminate = [this] { ScanThreadDone(); };
    ScanThread->Priority = Priority;
    ScanThread->Start();
}

void TBaseScanner::StopScan() {
    if (ScanThread)
        ScanThread->Terminate();
}

int32_t TBaseScanner::AttributesToMask(TFileAttributes attributes) const {
    return static_cast<int32_t>(attributes.Bits() & 0x3Fu);
}

void TBaseScanner::ScanThreadDone() {
    // The worker is released after the handler, also when the handler throws.
    struct Release {
        std::unique_ptr<TScanThread>& Thread;
        ~Release() { Thread.reset(); }
    } release{ScanThread};
    if (OnProcessDone)
        OnProcessDone(ScanThread->FileCount, ScanThread->TotalSize);
}

} // namespace kw
