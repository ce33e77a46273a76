#include "platform/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

TMappedFile::~TMappedFile() {
    if (Data_)
        munmap(Data_, Size_);
}

bool TMappedFile::Open(const std::string& path, uint64_t maxBytes) {
    struct stat st {};
    // Looked at before opening: opening a FIFO or a device can block or act on the device.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    // The path may have been swapped between the two looks.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return false;
    }
    FileSize_ = static_cast<uint64_t>(st.st_size);
    const uint64_t length = std::min(FileSize_, maxBytes);
    if (length > 0 && length <= ReadLimit) {
        Small_.resize(static_cast<size_t>(length));
        size_t done = 0;
        while (done < Small_.size()) {
            const ssize_t n = pread(fd, Small_.data() + done, Small_.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the file shrank meanwhile: keep what was read
            done += static_cast<size_t>(n);
        }
        Small_.resize(done);
    } else if (length > 0) {
        void* data = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return false;
        }
        Data_ = data;
        Size_ = static_cast<size_t>(length);
    }
    close(fd);
    return true;
}

} // namespace kw
