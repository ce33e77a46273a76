#include "platform/FileSource.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

TFileSource::~TFileSource() {
    if (Fd_ >= 0)
        close(Fd_);
}

bool TFileSource::Open(const std::string& path, uint64_t maxBytes) {
    struct stat st {};
    // Looked at before opening: opening a FIFO or a device can block or act on the device.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    Fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (Fd_ < 0)
        return false;
    // The path may have been swapped between the two looks.
    if (fstat(Fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(Fd_);
        Fd_ = -1;
        return false;
    }
    Size_ = std::min(static_cast<uint64_t>(st.st_size), maxBytes);
    if (Size_ > 0)
        ReadBlock(0, std::min(Size_, HeadBytes));
    return true;
}

bool TFileSource::ReadBlock(uint64_t offset, uint64_t length) {
    if (length == 0 || length > MaxReadBytes - BytesRead_)
        return false;
    TBlock block;
    block.Offset = offset;
    // No memory is not a short file: std::bad_alloc goes to the caller, which names the file.
    block.Bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
    BytesRead_ += length;
    const auto want = static_cast<size_t>(length);
    while (block.Size < want) {
        const ssize_t n = pread(Fd_, block.Bytes.get() + block.Size, want - block.Size,
                                static_cast<off_t>(offset + block.Size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The file is shorter than it was: from here on it is the shorter file.
            Size_ = std::min(Size_, offset + block.Size);
            break;
        }
        block.Size += static_cast<size_t>(n);
    }
    if (block.Size == 0)
        return false;
    // Kept in order of offset, so that a file whose tables scatter reads still finds each in log time.
    auto at = std::upper_bound(Blocks_.begin(), Blocks_.end(), offset,
                               [](uint64_t o, const TBlock& b) { return o < b.Offset; });
    Last_ = static_cast<size_t>(at - Blocks_.begin());
    Blocks_.insert(at, std::move(block));
    return true;
}

ByteView TFileSource::Read(uint64_t offset, uint64_t length) {
    if (offset >= Size_ || length == 0)
        return {};
    length = std::min(length, Size_ - offset);
    // The last block that starts at or before offset; blocks may overlap, and then a read is repeated.
    auto after = std::upper_bound(Blocks_.begin(), Blocks_.end(), offset,
                                  [](uint64_t o, const TBlock& b) { return o < b.Offset; });
    if (after != Blocks_.begin()) {
        const TBlock& b = *(after - 1);
        if (offset - b.Offset + length <= b.Size)
            return ByteView(b.Bytes.get() + (offset - b.Offset), static_cast<size_t>(length));
    }
    // Start at the page and read on a little, so that the next table or image needs no read of its own.
    const uint64_t start = offset & ~uint64_t{4095};
    const uint64_t end = std::min(Size_, std::max(offset + length, start + BlockBytes));
    if (!ReadBlock(start, end - start))
        return {};
    const TBlock& b = Blocks_[Last_];
    if (offset - b.Offset >= b.Size)
        return {};
    return ByteView(b.Bytes.get() + (offset - b.Offset),
                    static_cast<size_t>(std::min<uint64_t>(length, b.Size - (offset - b.Offset))));
}

} // namespace kw
