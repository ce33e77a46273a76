#include "platform/Stream.h"

#include "platform/ByteReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

constexpr size_t ReadBufferSize = 64 * 1024;

} // namespace

void TStream::ReadBuffer(void* buffer, size_t count) {
    if (Read(buffer, count) != count)
        throw EStreamError("Stream read error");
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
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
    if (!CheckedAdd(Position_, count, end) || end > Bytes_.max_size())
        throw EStreamError("Stream write error");
    if (end > Bytes_.size())
        Bytes_.resize(end);
    std::memcpy(Bytes_.data() + Position_, buffer, count);
    Position_ = end;
}

TFileStream::TFileStream(const std::string& path, TMode mode) : Path_(path) {
    if (path.find('\0') != std::string::npos)
        throw EFileError(path, EINVAL);
    // Non-blocking open, so that a FIFO without a writer or reader fails instead of waiting.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode == TMode::OpenRead) {
        flags |= O_RDONLY;
    } else {
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        if (mode == TMode::CreateNoFollow)
            flags |= O_NOFOLLOW;
        Writing_ = true;
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFileError(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw EFileError(path, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFileError(path, "not a regular file");
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    Fd_ = fd;
    Size_ = Writing_ ? 0 : static_cast<uint64_t>(st.st_size);
}

TFileStream::~TFileStream() {
    if (Fd_ >= 0)
        ::close(Fd_);
}

void TFileStream::Close() {
    if (Fd_ < 0)
        return;
    const int fd = Fd_;
    Fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw EFileError(Path_, errno);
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
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw EFileError(Path_, errno);
        }
        if (put == 0)
            throw EFileError(Path_, ENOSPC);
        done += static_cast<size_t>(put);
        Position_ += static_cast<uint64_t>(put);
        Size_ = std::max(Size_, Position_);
    }
}

void TFileStream::Seek(uint64_t position) {
    if (position > static_cast<uint64_t>(INT64_MAX))
        throw EFileError(Path_, EINVAL);
    Position_ = position;
}

TFailingStream::TFailingStream(uint64_t writeLimit, std::vector<uint8_t> contents, uint64_t readLimit)
    : Inner_(std::move(contents)), WriteLimit_(writeLimit), ReadLimit_(readLimit) {}

size_t TFailingStream::Read(void* buffer, size_t count) {
    const uint64_t left = ReadLimit_ - ReadCount_;
    if (count > left) {
        ReadCount_ += Inner_.Read(buffer, static_cast<size_t>(left));
        throw EFileError("failing device", EIO);
    }
    const size_t n = Inner_.Read(buffer, count);
    ReadCount_ += n;
    return n;
}

void TFailingStream::Write(const void* buffer, size_t count) {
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
