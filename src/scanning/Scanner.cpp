#include "scanning/Scanner.h"

#include "platform/Drives.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kw {

namespace {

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
    // Only "/" separates here: a backslash is a character of a name like any other.
    const bool leading = !name.empty() && name[0] == '/';
    const std::string_view rest = leading ? std::string_view(name).substr(1) : std::string_view(name);
    if (folder.empty())
        return std::string(rest);
    std::string result = folder;
    if (folder.back() != '/')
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

struct TFolderHandle {
    TFolderHandle(int fd, std::atomic<int>& live) : Fd(fd), Live(live) {
        Live.fetch_add(1, std::memory_order_relaxed);
    }
    ~TFolderHandle() {
        close(Fd);
        Live.fetch_sub(1, std::memory_order_relaxed);
    }
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    const int Fd;
    std::atomic<int>& Live;
};

// Reports wait here for their turn, in walk order, while a pool does the work of found entries, and go
// to the main thread in batches with their work done. The pool takes the work in runs of neighbouring
// entries, and each side wakes the other only when it sleeps, so that small files cost no hand-off of
// their own.
class TScanPipeline {
public:
    TScanPipeline(TScanThread& thread, int jobs) : T_(thread), Jobs_(jobs) {
        if (Jobs_ > 1)
            for (int i = 0; i < Jobs_; ++i)
                Pool_.emplace_back([this] { PoolMain(); });
    }
    ~TScanPipeline() {
        {
            std::lock_guard lock(Mutex_);
            Stopping_ = true;
        }
        Work_.notify_all();
        for (auto& thread : Pool_)
            thread.join();
    }
    TScanPipeline(const TScanPipeline&) = delete;
    TScanPipeline& operator=(const TScanPipeline&) = delete;

    std::shared_ptr<TFolderHandle> Handle(int fd) { return std::make_shared<TFolderHandle>(fd, Live_); }
    int LiveFolders() const { return Live_.load(std::memory_order_relaxed); }

    // Worker: queues a report; wantsWork: its work is started (on the pool) or done (here) first.
    void Emit(std::unique_ptr<TScanItem> item, bool wantsWork) {
        if (Pending_.empty())
            Oldest_ = Clock::now();
        if (wantsWork && Jobs_ > 1) {
            item->Ready = false;
            item->Pooled = true;
            Run_.push_back(item.get());
            ++Unfinished_;
            if (Run_.size() >= RunSize_)
                SubmitRun();
        } else if (wantsWork) {
            RunWork(*item);
            item->WorkBytes = T_.WorkBytes(*item);
        }
        Pending_.push_back(std::move(item));
        Pump(false);
        while (Pending_.size() >= MaxPending || Unfinished_ >= Window_)
            Pump(true);
    }

    // Worker: every report still waiting.
    void Finish() {
        while (!Pending_.empty())
            Pump(true);
    }

private:
    using Clock = std::chrono::steady_clock;
    // Reports wait at most this long for more to go with them, so that progress keeps flowing.
    static constexpr auto MaxDelay = std::chrono::milliseconds(20);
    static constexpr size_t MaxBatch = 256;
    static constexpr size_t MaxPending = 1024;
    // Entries handed to a thread of the pool at once, at most.
    static constexpr size_t RunItems = 8;
    // What the work done ahead of the reports may hold, roughly.
    static constexpr uint64_t MaxHeldBytes = 16ull << 20;
    // What a report costs the main thread's queue beside its work.
    static constexpr uint64_t ItemCost = 256;

    void SubmitRun() {
        if (Run_.empty())
            return;
        bool wake = false;
        {
            std::lock_guard lock(Mutex_);
            Runs_.push_back(std::move(Run_));
            wake = Idle_ > 0;
        }
        Run_.clear();
        if (wake)
            Work_.notify_one();
    }

    void RunWork(TScanItem& item) {
        try {
            T_.DoWork(item, item.Dir ? item.Dir->Fd : -1);
        } catch (...) {
            // An entry whose work fails is reported without it, as a damaged file is.
            item.Work.reset();
        }
    }

    void PoolMain() {
        const auto tid = static_cast<id_t>(syscall(SYS_gettid));
        setpriority(PRIO_PROCESS, tid, NiceValue(T_.Priority));
        pthread_setname_np(pthread_self(), "kw-read");
        std::vector<TScanItem*> run;
        for (;;) {
            {
                std::unique_lock lock(Mutex_);
                ++Idle_;
                Work_.wait(lock, [&] { return Stopping_ || !Runs_.empty(); });
                --Idle_;
                if (Stopping_)
                    return;
                run = std::move(Runs_.front());
                Runs_.pop_front();
            }
            for (TScanItem* item : run) {
                RunWork(*item);
                item->WorkBytes = T_.WorkBytes(*item);
                bool wake = false;
                {
                    std::lock_guard lock(Mutex_);
                    item->Ready = true;
                    wake = Waiting_ == item;
                }
                if (wake)
                    Done_.notify_one();
            }
        }
    }

    // Hands the next batch over when it is due; wait: waits for the next report's work and hands over
    // whatever is ready.
    void Pump(bool wait) {
        if (wait)
            SubmitRun();
        for (;;) {
            {
                std::unique_lock lock(Mutex_, std::defer_lock);
                if (Jobs_ > 1)
                    lock.lock();
                if (wait && Jobs_ > 1 && !Pending_.empty() && !Pending_.front()->Ready) {
                    Waiting_ = Pending_.front().get();
                    Done_.wait(lock, [&] { return Pending_.front()->Ready; });
                    Waiting_ = nullptr;
                }
                // The head already looked at is ready: only what follows is looked at.
                while (Scanned_ < Pending_.size() && Scanned_ < MaxBatch && Pending_[Scanned_]->Ready)
                    ++Scanned_;
            }
            const size_t n = Scanned_;
            if (n == 0)
                return;
            if (!(wait || n == MaxBatch || Clock::now() - Oldest_ >= MaxDelay))
                return;
            Report(n);
            if (wait)
                return;
        }
    }

    void Report(size_t n) {
        Scanned_ = 0;
        auto batch = std::make_shared<std::vector<std::unique_ptr<TScanItem>>>();
        batch->reserve(n);
        uint64_t cost = 0;
        for (size_t i = 0; i < n; ++i) {
            std::unique_ptr<TScanItem>& item = Pending_[i];
            // The folder's descriptor is the walk's business, not the report's.
            item->Dir.reset();
            if (item->Pooled) {
                --Unfinished_;
                ++Delivered_;
                DeliveredBytes_ += item->WorkBytes;
            }
            cost += ItemCost + item->WorkBytes;
            batch->push_back(std::move(item));
        }
        Pending_.erase(Pending_.begin(), Pending_.begin() + static_cast<ptrdiff_t>(n));
        T_.Deliver([thread = &T_, batch] { thread->ReportBatch(*batch); }, cost);
        // As far ahead as MaxHeldBytes of work like the work so far, at least an entry a thread.
        const auto jobs = static_cast<size_t>(Jobs_);
        const uint64_t each = DeliveredBytes_ / std::max<uint64_t>(Delivered_, 1);
        if (Delivered_ >= jobs)
            Window_ =
                std::clamp<size_t>(each == 0 ? jobs * 4 * RunItems : static_cast<size_t>(MaxHeldBytes / each),
                                   jobs, jobs * 4 * RunItems);
        RunSize_ = std::clamp<size_t>(Window_ / (jobs * 4), 1, RunItems);
        if (!Pending_.empty())
            Oldest_ = Clock::now();
    }

    // Counts the folder descriptors open, the walk's and those the work waiting holds.
    std::atomic<int> Live_{0};
    TScanThread& T_;
    const int Jobs_;
    std::deque<std::unique_ptr<TScanItem>> Pending_;
    size_t Scanned_ = 0;
    Clock::time_point Oldest_{};
    // The run of work being gathered, and the work handed to the pool and not yet reported.
    std::vector<TScanItem*> Run_;
    size_t Unfinished_ = 0;
    // How far the pool may work ahead, and in runs of how many entries: little until the work so far
    // tells how much it holds.
    size_t Window_ = static_cast<size_t>(Jobs_) * 2;
    size_t RunSize_ = 1;
    uint64_t Delivered_ = 0;
    uint64_t DeliveredBytes_ = 0;
    // The pool: runs of work not started yet, in walk order.
    std::mutex Mutex_;
    std::condition_variable Work_;
    std::condition_variable Done_;
    std::deque<std::vector<TScanItem*>> Runs_;
    int Idle_ = 0;
    TScanItem* Waiting_ = nullptr; // the report the walk sleeps for
    bool Stopping_ = false;
    std::vector<std::thread> Pool_;
};

// A folder of the walk: its descriptor (none while closed for want of descriptors), the path the walk
// spells for it, and its listing, read whole when it is entered.
struct TWalkFolder {
    std::shared_ptr<TFolderHandle> Dir;
    std::shared_ptr<const std::string> Path;
    std::string Name; // in its parent
    dev_t Device = 0;
    ino_t Inode = 0;
    std::vector<char> Listing;
    size_t Next = 0;
    size_t End = 0;
    // The error that cut the listing short, reported after the entries read before it; 0 for none.
    int ListError = 0;
};

namespace {

// Reads the whole listing of fd into the frame; what cannot be read ends it, its error kept.
void ReadListing(TWalkFolder& frame, int fd) {
    constexpr size_t Step = 32 * 1024;
    frame.Next = 0;
    frame.End = 0;
    frame.ListError = 0;
    for (;;) {
        if (frame.Listing.size() < frame.End + Step)
            frame.Listing.resize(frame.End + Step);
        const ssize_t n = getdents64(fd, frame.Listing.data() + frame.End, Step);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            frame.ListError = errno;
        if (n <= 0)
            return;
        frame.End += static_cast<size_t>(n);
    }
}

bool SameFolder(int fd, const TWalkFolder& frame) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == frame.Device && st.st_ino == frame.Inode;
}

constexpr int SubFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

} // namespace

void FillSearchRec(TSearchRec& entry, const struct stat& st) {
    const char* name = entry.Name.c_str();
    entry.Attr = (name[0] == '.' ? faHiddenBit : 0) | (S_ISDIR(st.st_mode) ? faDirectoryBit : 0) |
                 (S_ISREG(st.st_mode) ? faArchiveBit : 0) | ((st.st_mode & S_IWUSR) == 0 ? faReadOnlyBit : 0);
    entry.Size = static_cast<uint64_t>(st.st_size);
    entry.LastWriteTime = st.st_mtim.tv_sec;
    entry.Mode = st.st_mode;
}

// TScanThread

TScanThread::TScanThread(const TBaseScanner& scanner)
    : TJob(scanner.Main()), OnFileFound(scanner.OnFileFound), OnProcess(scanner.OnProcess),
      OnFolderError(scanner.OnFolderError), OnFolderNote(scanner.OnFolderNote), Directory(scanner.Directory),
      Files(scanner.Files), ExcludeFiles(scanner.ExcludeFiles),
      AttrMask(scanner.AttributesToMask(scanner.Attributes)),
      ExcludeAttrMask(scanner.AttributesToMask(scanner.ExcludeAttributes)),
      ExcludeFolders(scanner.ExcludeFolders), Recursive(scanner.Recursive),
      ScanStrategy(scanner.ScanStrategy), ScanDrives(scanner.ScanDrives), MountTable(scanner.MountTable) {
    Priority = scanner.Priority;
    Name = "kw-scan";
}

TScanThread::~TScanThread() {
    // The walk uses this object's members: it must end before they go.
    TerminateAndWait();
}

void TScanThread::Run() {
    try {
        RunScan();
    } catch (...) {
        Failed_.store(true, std::memory_order_relaxed);
        throw;
    }
}

void TScanThread::RunScan() {
    struct FreeLists {
        TScanThread& Thread;
        ~FreeLists() {
            Thread.Include_.clear();
            Thread.Exclude_.clear();
            Thread.Pipeline_.reset();
        }
    } freeLists{*this};
    const bool oneFile = ScanStrategy == TScanStrategy::ssSpecifiedFile;
    if (!oneFile)
        ParseMaskList(Include_, Files);
    ParseMaskList(Exclude_, ExcludeFiles);
    if (oneFile ? Files.empty() : Include_.empty())
        return;
    Pipeline_ = std::make_unique<TScanPipeline>(*this, std::max(1, Jobs()));
    switch (ScanStrategy) {
    case TScanStrategy::ssGlobal:
        WalkDrives();
        break;
    case TScanStrategy::ssSpecifiedDisk:
        WalkDisk();
        break;
    case TScanStrategy::ssSpecifiedDir:
        WalkFolder(Directory);
        break;
    case TScanStrategy::ssSpecifiedFile:
        WalkFile(Directory, Files);
        break;
    }
    Pipeline_->Finish();
}

void TScanThread::WalkDrives() {
    // Like the walk over drive letters, this does not look at the stop request between drives: each
    // remaining drive's listing ends before its first entry. A file system mounted at two places is
    // one drive, walked at the first.
    std::vector<std::pair<dev_t, ino_t>> walked;
    for (const TMountPoint& mount : ReadMountTable(MountTable)) {
        if (!WantsDrive(ScanDrives, DriveTypeOf(mount)))
            continue;
        struct stat st {};
        if (stat(mount.Path.c_str(), &st) == 0) {
            const std::pair<dev_t, ino_t> root{st.st_dev, st.st_ino};
            if (std::find(walked.begin(), walked.end(), root) != walked.end())
                continue;
            walked.push_back(root);
        }
        WalkFolder(mount.Path);
    }
}

void TScanThread::WalkDisk() {
    const std::string root = MountPointOf(ReadMountTable(MountTable), AbsolutePath(Directory));
    WalkFolder(root.empty() ? Directory : root);
}

bool TScanThread::IsExcluded(std::string_view name) const {
    return MatchesAny(Exclude_, name);
}

bool TScanThread::IsWanted(std::string_view name, bool isFolder) const {
    if (IsExcluded(name))
        return false;
    return isFolder || MatchesAny(Include_, name) || AlsoWanted(name);
}

bool TScanThread::MatchesFiles(std::string_view name) const {
    return ScanStrategy == TScanStrategy::ssSpecifiedFile || MatchesAny(Include_, name);
}

void TScanThread::WalkFolder(const std::string& folder) {
    if (ErrorCode() != 0)
        return;
    auto root = std::make_shared<const std::string>(folder);
    {
        auto item = std::make_unique<TScanItem>();
        item->Root = true;
        item->Folder = root;
        Pipeline_->Emit(std::move(item), false);
    }
    // The folder a scan starts at may be a link; no link below it is ever entered.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        EmitFolderError(root, errno, true, false);
        return;
    }
    struct stat folderStat {};
    if (fstat(fd, &folderStat) != 0) {
        EmitFolderError(root, errno, true, false);
        close(fd);
        return;
    }
    // The descriptors the walk may hold: a share of what the process may open, the rest left to the
    // files read meanwhile.
    struct rlimit limit {};
    size_t budget = 32;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto room = static_cast<int64_t>(limit.rlim_cur) - 16 - 2 * Jobs();
        budget = static_cast<size_t>(std::clamp<int64_t>(room / 2, 2, 32));
    }

    std::vector<TWalkFolder> frames(1);
    frames[0].Dir = Pipeline_->Handle(fd);
    frames[0].Path = root;
    frames[0].Device = folderStat.st_dev;
    frames[0].Inode = folderStat.st_ino;
    ReadListing(frames[0], fd);
    size_t top = 0;

    // Closes the descriptors of the folders above the one listed, shallowest first, until the walk
    // holds fewer than it may; all: every one of them, and the work still holding any is finished.
    auto release = [&](bool all) {
        for (size_t i = 0; i < top && (all || static_cast<size_t>(Pipeline_->LiveFolders()) >= budget); ++i)
            frames[i].Dir.reset();
        if (all || static_cast<size_t>(Pipeline_->LiveFolders()) >= budget)
            Pipeline_->Finish();
    };
    // Opens a folder, making room when descriptors run short.
    auto openFolder = [&](int dirFd, const char* name, int flags) {
        if (static_cast<size_t>(Pipeline_->LiveFolders()) >= budget)
            release(false);
        int child = openat(dirFd, name, flags);
        if (child < 0 && (errno == EMFILE || errno == ENFILE)) {
            release(true);
            child = openat(dirFd, name, flags);
        }
        return child;
    };
    // A descriptor of frames[i] again, from the nearest folder above it still open, name by name, each
    // checked to be the folder it was; -1 when the tree has changed under it.
    auto reopen = [&](size_t i) {
        size_t from = i + 1;
        while (from > 0 && !frames[from - 1].Dir)
            --from;
        int at = -1;
        if (from == 0) {
            at = openFolder(AT_FDCWD, frames[0].Path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            from = 1;
            if (at >= 0 && !SameFolder(at, frames[0])) {
                close(at);
                return -1;
            }
        } else {
            at = dup(frames[from - 1].Dir->Fd);
        }
        for (size_t k = from; k <= i && at >= 0; ++k) {
            const int next = openFolder(at, frames[k].Name.c_str(), SubFolderFlags);
            close(at);
            at = next;
            if (at >= 0 && !SameFolder(at, frames[k])) {
                close(at);
                at = -1;
            }
        }
        return at;
    };

    for (;;) {
        TWalkFolder& frame = frames[top];
        if (Terminated() || frame.Next >= frame.End) {
            // As a listing read entry by entry would have: its error once the entries before it are
            // walked, unless the walk was stopped first.
            if (frame.ListError != 0 && !Terminated())
                EmitFolderError(frame.Path, frame.ListError, false, true);
            frame.ListError = 0;
            if (top == 0)
                break;
            TWalkFolder& parent = frames[top - 1];
            if (!parent.Dir) {
                // The way back up is the cheapest way to the parent; a tree changed meanwhile needs the
                // long way, and a parent that is gone ends its branch.
                int up = openFolder(frame.Dir->Fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (up >= 0 && !SameFolder(up, parent)) {
                    close(up);
                    up = -1;
                }
                frame.Dir.reset();
                if (up < 0)
                    up = reopen(top - 1);
                if (up >= 0)
                    parent.Dir = Pipeline_->Handle(up);
                else
                    parent.Next = parent.End;
            }
            frame.Dir.reset();
            frame.Path.reset();
            --top;
            continue;
        }
        const auto* entry = reinterpret_cast<const struct dirent64*>(frame.Listing.data() + frame.Next);
        frame.Next += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        auto path = VisitEntry(frame, name, entry->d_type, false);
        if (!path)
            continue;
        // A folder to enter: the walk goes on in it.
        const int child = openFolder(frame.Dir->Fd, name, SubFolderFlags);
        if (child < 0) {
            EmitFolderError(path, errno, false, false);
            continue;
        }
        struct stat childStat {};
        if (fstat(child, &childStat) != 0) {
            EmitFolderError(path, errno, false, false);
            close(child);
            continue;
        }
        // The folder opened must be the one looked at, and none the walk is already inside (a bind mount
        // of a folder above it would lead round for ever).
        bool loop = childStat.st_dev != NextDevice_ || childStat.st_ino != NextInode_;
        for (size_t i = 0; i <= top && !loop; ++i)
            loop = frames[i].Device == childStat.st_dev && frames[i].Inode == childStat.st_ino;
        if (loop) {
            close(child);
            continue;
        }
        if (frames.size() <= top + 1)
            frames.emplace_back();
        TWalkFolder& next = frames[top + 1];
        next.Dir = Pipeline_->Handle(child);
        next.Path = std::move(path);
        next.Name = name;
        next.Device = childStat.st_dev;
        next.Inode = childStat.st_ino;
        ReadListing(next, child);
        ++top;
    }
}

void TScanThread::WalkFile(const std::string& folder, const std::string& name) {
    if (ErrorCode() != 0)
        return;
    auto path = std::make_shared<const std::string>(folder);
    {
        auto item = std::make_unique<TScanItem>();
        item->Root = true;
        item->Folder = path;
        Pipeline_->Emit(std::move(item), false);
    }
    // A name with a "/" names no entry of the folder itself.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat folderStat {};
    if (fstat(fd, &folderStat) != 0 || Terminated()) {
        close(fd);
        return;
    }
    TWalkFolder frame;
    frame.Dir = Pipeline_->Handle(fd);
    frame.Path = path;
    frame.Device = folderStat.st_dev;
    VisitEntry(frame, name.c_str(), DT_UNKNOWN, true);
}

std::shared_ptr<const std::string> TScanThread::VisitEntry(const TWalkFolder& frame, const char* name,
                                                           unsigned char type, bool chosen) {
    const int dirFd = frame.Dir->Fd;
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
            return nullptr;
        isFolder = S_ISDIR(st.st_mode);
        isRegular = S_ISREG(st.st_mode);
        type = isFolder ? DT_DIR : isRegular ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    int32_t attr =
        (name[0] == '.' ? faHiddenBit : 0) | (isFolder ? faDirectoryBit : 0) | (isRegular ? faArchiveBit : 0);
    if ((AttrMask & faReadOnlyBit) != 0) {
        if (!statEntry())
            return nullptr;
        if ((st.st_mode & S_IWUSR) == 0)
            attr |= faReadOnlyBit;
    }

    bool first = true;
    const bool nameWanted = chosen ? !IsExcluded(name) : IsWanted(name, isFolder);
    if ((attr & AttrMask) == AttrMask && nameWanted) {
        auto item = std::make_unique<TScanItem>();
        item->Kind = TScanItem::TKind::Found;
        item->Folder = frame.Path;
        item->Dir = frame.Dir;
        item->Type = type;
        item->Entry.Name = name;
        bool deferStat = false;
        const bool wantsWork = WantsWork(*item, deferStat);
        if (haveStat || !(wantsWork && deferStat && type == DT_REG)) {
            if (statEntry())
                FillSearchRec(item->Entry, st);
            else
                item.reset();
        } else {
            item->StatPending = true;
        }
        if (item) {
            item->Checked = true;
            first = false;
            Pipeline_->Emit(std::move(item), wantsWork);
        }
    }

    if (chosen || !Recursive || (ExcludeFolders && IsExcluded(name)))
        return nullptr;
    if (type == DT_LNK) {
        // A link is never followed; one that leads to a folder is named, as a folder not walked.
        struct stat target {};
        if (fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            EmitNote(KindProblem(TProblemKind::LinkedFolder, JoinPath(*frame.Path, name)), frame.Path, first);
        return nullptr;
    }
    if (!isFolder || !statEntry() || !S_ISDIR(st.st_mode))
        return nullptr;
    if (st.st_dev != frame.Device && !EntersMount(frame, name, st, first))
        return nullptr;
    NextDevice_ = st.st_dev;
    NextInode_ = st.st_ino;
    auto path = std::make_shared<const std::string>(JoinPath(*frame.Path, name));
    auto item = std::make_unique<TScanItem>();
    item->Folder = path;
    item->Checked = first;
    Pipeline_->Emit(std::move(item), false);
    return path;
}

bool TScanThread::EntersMount(const TWalkFolder& frame, const char* name, const struct stat& st,
                              bool checked) {
    // A drive's walk leaves the drives below it to their own walks.
    if (ScanStrategy != TScanStrategy::ssSpecifiedDir)
        return false;
    const std::pair<dev_t, ino_t> root{st.st_dev, st.st_ino};
    if (std::find(MountsEntered_.begin(), MountsEntered_.end(), root) != MountsEntered_.end())
        return false;
    const int fd = openat(frame.Dir->Fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true; // the opening proper will say why it cannot be entered
    const std::string path = JoinPath(*frame.Path, name);
    if (!MountsRead_) {
        Mounts_ = ReadMountTable(MountTable);
        MountsRead_ = true;
    }
    const std::string pseudo = PseudoFileSystemOf(fd, AbsolutePath(path), Mounts_);
    close(fd);
    if (!pseudo.empty()) {
        TProblem note = KindProblem(TProblemKind::PseudoFileSystem, path);
        note.Detail = pseudo;
        EmitNote(std::move(note), frame.Path, checked);
        return false;
    }
    MountsEntered_.push_back(root);
    return true;
}

void TScanThread::EmitNote(TProblem note, const std::shared_ptr<const std::string>& folder, bool checked) {
    auto item = std::make_unique<TScanItem>();
    item->Kind = TScanItem::TKind::Note;
    item->Checked = checked;
    item->Folder = folder;
    item->Note = std::make_shared<const TProblem>(std::move(note));
    Pipeline_->Emit(std::move(item), false);
}

void TScanThread::NotifyFolderNote(const TProblem& note) {
    if (OnFolderNote)
        OnFolderNote(note);
}

void TScanThread::ReportBatch(std::span<const std::unique_ptr<TScanItem>> items) {
    for (const std::unique_ptr<TScanItem>& pointer : items) {
        TScanItem& item = *pointer;
        if (Failed_.load(std::memory_order_relaxed))
            return;
        // As the walk would have: the stop request read before each listed entry, the entry at hand
        // finished, the walk into a folder announced even after a stop.
        if (item.Checked)
            SkipEntry_ = Terminated();
        if ((!item.Root && SkipEntry_) || item.Dropped)
            continue;
        CurrentPath = *item.Folder;
        try {
            if (item.Kind == TScanItem::TKind::Process) {
                NotifyProcess();
            } else if (item.Kind == TScanItem::TKind::FolderError) {
                NotifyFolderError(*item.Folder, item.ErrorCode);
            } else if (item.Kind == TScanItem::TKind::Note) {
                NotifyFolderNote(*item.Note);
            } else {
                FoundEntry = item.Entry;
                NotifyFileFound();
                if (item.Work)
                    DeliverWork(item);
            }
        } catch (...) {
            // A handler's error ends the scan as an error of the walk does: the walk stops, and nothing
            // more is reported.
            Failed_.store(true, std::memory_order_relaxed);
            Terminate();
            return;
        }
    }
}

void TScanThread::EmitFolderError(const std::shared_ptr<const std::string>& folder, int errorCode, bool root,
                                  bool checked) {
    auto item = std::make_unique<TScanItem>();
    item->Kind = TScanItem::TKind::FolderError;
    item->Root = root;
    item->Checked = checked;
    item->Folder = folder;
    item->ErrorCode = errorCode;
    Pipeline_->Emit(std::move(item), false);
}

void TScanThread::NotifyFolderError(const std::string& folder, int errorCode) {
    if (OnFolderError)
        OnFolderError(folder, errorCode);
}

void TScanThread::NotifyFileFound() {
    if (!OnFileFound)
        return;
    const auto size = static_cast<uint32_t>(FoundEntry.Size & 0xFFFFFFFFu);
    ++FileCount;
    TotalSize += size;
    OnFileFound(FoundEntry.Name, CurrentPath, FoundEntry.Attr, static_cast<int32_t>(size),
                LastWriteDateTime(FoundEntry.LastWriteTime));
}

void TScanThread::NotifyProcess() {
    if (OnProcess)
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
    // The worker's reports still to come are dropped with it.
    ScanThread.reset();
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
