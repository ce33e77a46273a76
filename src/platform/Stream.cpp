#include "platform/Stream.h"

#include "platform/ByteReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

constexpr size_t ReadBufferSize = 64 * 1024;

} // namespace

// A short read has already moved the position by the bytes it got, and the error does not move it
// back.
void TStream::ReadBuffer(void* buffer, size_t count) {
    if (Read(buffer, count) != count)
        throw EStreamError("Stream read error");
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // Seek accepts a position past the end, so this test must come before the subtraction below,
    // which would wrap.
    if (Position_ >= Bytes_.size())
        return 0;
    const size_t n = std::min(count, Bytes_.size() - Position_);
    if (n > 0)
        std::memcpy(buffer, Bytes_.data() + Position_, n);
    Position_ += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0)
        return;
    uint64_t end = 0;
    // The sum is checked before it is used as a size. Writing past the end fills the gap with
    // zeros: with 4 bytes held and position 10, writing 2 bytes gives 12, of which bytes 4 to 9
    // are zero.
    if (!CheckedAdd(Position_, count, end) || end > Bytes_.max_size())
        throw EStreamError("Stream write error");
    if (end > Bytes_.size())
        Bytes_.resize(end);
    std::memcpy(Bytes_.data() + Position_, buffer, count);
    Position_ = end;
}

namespace {

// Splits a path into its folder and its last component; "" as the folder stands for the working one.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    // "a/b" gives "a" and "b", "/b" gives "/" and "b", and "a/" gives "a" and an empty name, which
    // Create refuses with EISDIR.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int OpenFolder(int at, const std::string& folder) {
    int fd = -1;
    do {
        fd = ::openat(at, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Named temporary files of this process, so that a termination signal that ends it removes them
// first. Slots are claimed and given up with atomics alone: the handler reads them at any moment.
constexpr int MaxTrackedTemporaries = 64;
constexpr size_t MaxTrackedName = 64;
struct TTrackedTemporary {
    // 0 free, 1 being filled, 2 a file to remove.
    std::atomic<int> State{0};
    int Folder = -1;
    char Name[MaxTrackedName] = {};
};
TTrackedTemporary TrackedTemporaries[MaxTrackedTemporaries];
std::atomic<bool> UnnamedTemporaries{true};
constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void RemoveTemporariesAndEnd(int signal) {
    for (TTrackedTemporary& slot : TrackedTemporaries)
        if (slot.State.load(std::memory_order_acquire) == 2)
            ::unlinkat(slot.Folder, slot.Name, 0);
    // The handler was reset to the default on entry: the signal, raised again, ends the process with it
    // once this returns.
    ::raise(signal);
}

// Only a signal that would end the process at once gets the handler: one the program handles or
// ignores keeps what it does.
void InstallTerminationHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : TerminationSignals) {
            struct sigaction old {};
            if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
                old.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = &RemoveTemporariesAndEnd;
            action.sa_flags = static_cast<int>(SA_RESETHAND);
            sigfillset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// The slot of a named temporary file, or -1 when all are taken (the file is then only cleared by the
// next write of its target).
int TrackTemporary(int folder, const std::string& name) {
    if (name.size() >= MaxTrackedName)
        return -1;
    InstallTerminationHandlers();
    for (int i = 0; i < MaxTrackedTemporaries; ++i) {
        TTrackedTemporary& slot = TrackedTemporaries[i];
        int expected = 0;
        if (!slot.State.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
            continue;
        slot.Folder = folder;
        std::memcpy(slot.Name, name.c_str(), name.size() + 1);
        slot.State.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void UntrackTemporary(int& slot) noexcept {
    if (slot >= 0)
        TrackedTemporaries[slot].State.store(0, std::memory_order_release);
    slot = -1;
}

// The names a temporary file of a target may have: hidden, short beside any name the folder can hold,
// and the same for the same target every time, so that the next write of it finds the ones a killed
// process left. A few per target, for writers of it at the same time.
constexpr int TemporariesPerTarget = 8;
std::string TemporaryName(const std::string& target, int slot) {
    uint32_t hash = 2166136261u;
    for (const char c : target)
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    char name[32];
    std::snprintf(name, sizeof name, ".kw-%08x-%d.tmp", hash, slot);
    return name;
}

// A name of no target's, for when every name of the target is taken.
std::string RandomTemporaryName() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random(std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32));
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint64_t bits = random() ^ counter.fetch_add(1);
    std::string name = ".kw-";
    for (int i = 0; i < 10; ++i, bits /= 36)
        name += digits[bits % 36];
    return name + ".tmp";
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer holds a lock on its temporary file from its making to its rename (the lock is the open
// file's, so a process that dies gives it up): one of ours that nobody holds is left over, and goes.
void RemoveStaleTemporaries(int folder, const std::string& target) {
    for (int slot = 0; slot < TemporariesPerTarget; ++slot) {
        const std::string name = TemporaryName(target, slot);
        const int fd =
            ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat open {};
        struct stat named {};
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(open, named))
            ::unlinkat(folder, name.c_str(), 0);
        ::close(fd);
    }
}

// Takes the writer's lock on a temporary file just made under name, and tells whether the name still
// leads to it (a clearing of stale files may have removed it between the two).
bool LockTemporary(int folder, const std::string& name, int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(open, named);
}

bool ProcFdAvailable() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

// Gives the unnamed file of fd a name in folder; fails with EEXIST when the name is taken.
int LinkUnnamed(int fd, int folder, const std::string& name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // Without /proc, a process that may read any folder can link the descriptor itself.
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

} // namespace

TFileStream::TFileStream(const std::string& path, TMode mode) : Path_(path) {
    // The system calls stop at the first NUL, so such a path would name a different file than the
    // string does.
    if (path.find('\0') != std::string::npos)
        throw EFileError(path, EINVAL);
    if (mode == TMode::OpenRead) {
        OpenForReading(AT_FDCWD, path);
        return;
    }
    const auto [folder, name] = SplitPath(path);
    Folder_ = OpenFolder(AT_FDCWD, folder);
    if (Folder_ < 0)
        throw EFileError(path, errno);
    Create(name, mode);
}

TFileStream::TFileStream(const TDirectory& folder, const std::string& name, TMode mode)
    : Path_(folder.PathOf(name)) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw EFileError(Path_, EINVAL);
    if (mode == TMode::OpenRead) {
        OpenForReading(folder.Fd(), name);
        return;
    }
    // The stream needs a descriptor of its own, because Create closes Folder_ when it follows a
    // link and Discard closes it at the end.
    Folder_ = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
    if (Folder_ < 0)
        throw EFileError(Path_, errno);
    Create(name, mode);
}

void TFileStream::OpenForReading(int folder, const std::string& name) {
    // Non-blocking open, so that a FIFO without a writer fails instead of waiting.
    int fd = -1;
    do {
        fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFileError(Path_, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw EFileError(Path_, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFileError(Path_, "not a regular file");
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // Stored only after the checks have passed: a throwing constructor runs no destructor, so the
    // failures above close the local descriptor themselves.
    Fd_ = fd;
    Size_ = static_cast<uint64_t>(st.st_size);
}

void TFileStream::Create(const std::string& name, TMode mode) {
    auto fail = [this](int error) {
        Discard();
        throw EFileError(Path_, error);
    };
    Name_ = name;
    if (Name_.empty())
        fail(EISDIR);
    struct stat st {};
    bool exists = false;
    for (int links = 0;; ++links) {
        exists = ::fstatat(Folder_, Name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            fail(errno);
        if (!exists || !S_ISLNK(st.st_mode))
            break;
        if (mode == TMode::CreateNoFollow || links == 40)
            fail(ELOOP);
        // The file the link leads to is the one replaced, and the link stays a link.
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(Folder_, Name_.c_str(), target.data(), target.size());
        if (length < 0)
            fail(errno);
        target.resize(static_cast<size_t>(length));
        const auto [linkFolder, linkName] = SplitPath(target);
        const int next =
            linkFolder.empty() ? ::fcntl(Folder_, F_DUPFD_CLOEXEC, 0) : OpenFolder(Folder_, linkFolder);
        if (next < 0)
            fail(errno);
        ::close(Folder_);
        Folder_ = next;
        Name_ = linkName;
        if (Name_.empty())
            fail(EISDIR);
    }
    // What a plain create would refuse is refused before anything is made.
    if (exists && S_ISDIR(st.st_mode))
        fail(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        Discard();
        throw EFileError(Path_, "not a regular file");
    }
    if (exists && ::faccessat(Folder_, Name_.c_str(), W_OK, AT_EACCESS) != 0)
        fail(errno);
    Writing_ = true;
    Replacing_ = exists;
    RemoveStaleTemporaries(Folder_, Name_);
    // An unnamed file, where the file system makes them, leaves nothing behind whatever ends the
    // process before it is linked in place.
    if (UnnamedTemporaries.load(std::memory_order_relaxed) && ProcFdAvailable()) {
        int fd = -1;
        do {
            fd = ::openat(Folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
            Fd_ = fd;
            Unnamed_ = true;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    for (int attempt = 0; attempt < 100 && Fd_ < 0; ++attempt) {
        const int slot = attempt % (TemporariesPerTarget + 1);
        std::string temp = slot < TemporariesPerTarget ? TemporaryName(Name_, slot) : RandomTemporaryName();
        int fd = -1;
        do {
            fd = ::openat(Folder_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 && LockTemporary(Folder_, temp, fd)) {
            Fd_ = fd;
            TempName_ = std::move(temp);
            Tracked_ = TrackTemporary(Folder_, TempName_);
        } else if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            fail(errno);
        }
    }
    if (Fd_ < 0)
        fail(EEXIST);
    // The lock goes with this second descriptor until the file is in place, past the close of the
    // first that reports the last write errors.
    LockFd_ = ::fcntl(Fd_, F_DUPFD_CLOEXEC, 0);
    if (LockFd_ < 0)
        fail(errno);
    if (exists && ::fchmod(Fd_, st.st_mode & 0777) != 0)
        fail(errno);
}

void TFileStream::Discard() noexcept {
    if (Fd_ >= 0)
        ::close(Fd_);
    Fd_ = -1;
    if (!TempName_.empty())
        ::unlinkat(Folder_, TempName_.c_str(), 0);
    TempName_.clear();
    UntrackTemporary(Tracked_);
    if (LockFd_ >= 0)
        ::close(LockFd_);
    LockFd_ = -1;
    if (Folder_ >= 0)
        ::close(Folder_);
    Folder_ = -1;
}

TFileStream::~TFileStream() {
    Discard();
}

void TFileStream::Close() {
    if (Fd_ < 0)
        return;
    if (!Writing_) {
        const int fd = Fd_;
        Fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw EFileError(Path_, errno);
        return;
    }
    auto fail = [this](int error) {
        Discard();
        throw EFileError(Path_, error);
    };
    if (WriteError_ != 0)
        fail(WriteError_);
    // Replacing a file, the new bytes reach the disk before the rename, so that a crash leaves the old
    // file or the new one, never an empty one. A new file has nothing to lose and is not synced: a save
    // of thousands of icons would otherwise wait on the disk for each.
    if (Replacing_ && ::fdatasync(Fd_) != 0)
        fail(errno);
    const int fd = Fd_;
    Fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
    if (Unnamed_) {
        // A new file takes its name at once; one that replaces another, or whose name was taken since,
        // gets a temporary name first and is renamed over it, as a named one is.
        int error = Replacing_ ? EEXIST : LinkUnnamed(LockFd_, Folder_, Name_);
        for (int slot = 0; error == EEXIST && slot < TemporariesPerTarget; ++slot) {
            std::string temp = TemporaryName(Name_, slot);
            error = LinkUnnamed(LockFd_, Folder_, temp);
            if (error == 0) {
                TempName_ = std::move(temp);
                Tracked_ = TrackTemporary(Folder_, TempName_);
            }
        }
        if (error != 0)
            fail(error);
    }
    if (!TempName_.empty()) {
        if (::renameat(Folder_, TempName_.c_str(), Folder_, Name_.c_str()) != 0)
            fail(errno);
        TempName_.clear();
    }
    // The rename itself made durable; a failure here loses nothing that was there before.
    if (Replacing_)
        ::fsync(Folder_);
    Discard();
}

void UseUnnamedTemporaryFiles(bool use) {
    UnnamedTemporaries.store(use, std::memory_order_relaxed);
}

size_t TFileStream::Read(void* buffer, size_t count) {
    if (Fd_ < 0 || Writing_)
        throw EFileError(Path_, EBADF);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        // Inside the buffer: copy from it.
        if (Position_ >= BufferStart_ && Position_ < BufferStart_ + BufferFill_) {
            const size_t at = Position_ - BufferStart_;
            const size_t n = std::min(count - done, BufferFill_ - at);
            std::memcpy(out + done, Buffer_.data() + at, n);
            done += n;
            Position_ += n;
            continue;
        }
        if (Position_ >= Size_)
            break;
        if (Buffer_.empty())
            Buffer_.resize(ReadBufferSize);
        ssize_t got = 0;
        do {
            // Reading at an explicit offset leaves Seek free of system calls. After a full
            // 65536-byte fill from 0, a seek to 100 is served from the buffer, and one to 70000
            // refills it from there.
            got = ::pread(Fd_, Buffer_.data(), Buffer_.size(), static_cast<off_t>(Position_));
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            throw EFileError(Path_, errno);
        BufferStart_ = Position_;
        BufferFill_ = static_cast<size_t>(got);
        if (got == 0)
            break; // the file is shorter than it was
    }
    return done;
}

void TFileStream::Write(const void* buffer, size_t count) {
    if (Fd_ < 0 || !Writing_)
        throw EFileError(Path_, EBADF);
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(Fd_, in + done, count - done, static_cast<off_t>(Position_));
        if (put < 0 && errno == EINTR)
            continue;
        // Zero bytes taken counts as a full device; retrying it could loop forever.
        if (put <= 0) {
            WriteError_ = put < 0 ? errno : ENOSPC;
            throw EFileError(Path_, WriteError_);
        }
        done += static_cast<size_t>(put);
        Position_ += static_cast<uint64_t>(put);
        // Seeking back to rewrite earlier bytes must not shrink the size: after 100 bytes, 4
        // rewritten at 0 leave it at 100.
        Size_ = std::max(Size_, Position_);
    }
}

void TFileStream::Seek(uint64_t position) {
    // The offset type of the system calls is signed, so a larger position would turn negative.
    if (position > static_cast<uint64_t>(INT64_MAX))
        throw EFileError(Path_, EINVAL);
    Position_ = position;
}

TFailingStream::TFailingStream(uint64_t writeLimit, std::vector<uint8_t> contents, uint64_t readLimit)
    : Inner_(std::move(contents)), WriteLimit_(writeLimit), ReadLimit_(readLimit) {}

size_t TFailingStream::Read(void* buffer, size_t count) {
    const uint64_t left = ReadLimit_ - ReadCount_;
    // With a limit of 10 and 8 bytes read, asking for 4 reads up to 2 and then throws. Asking
    // beyond the limit throws even if the contents end earlier.
    if (count > left) {
        ReadCount_ += Inner_.Read(buffer, static_cast<size_t>(left));
        throw EFileError("failing device", EIO);
    }
    const size_t n = Inner_.Read(buffer, count);
    ReadCount_ += n;
    return n;
}

void TFailingStream::Write(const void* buffer, size_t count) {
    // The limit counts bytes written, not the size reached, so overwriting after a Seek uses it up
    // too. With a limit of 100 and 90 written, a write of 20 stores 10 and throws.
    const uint64_t left = WriteLimit_ - Written_;
    if (count > left) {
        Inner_.Write(buffer, static_cast<size_t>(left));
        Written_ = WriteLimit_;
        throw EFileError("failing device", ENOSPC);
    }
    Inner_.Write(buffer, count);
    Written_ += count;
}

} // namespace kw
