/*
 * Opens a folder once and holds its descriptor until destruction; the path is kept beside it as
 * text for building names and is not opened again.
 */
#include "platform/Directory.h"

#include "platform/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kw {

TDirectory::TDirectory(const std::string& path) : Path_(path) {
    // c_str() would end at the NUL, so a shorter path would be opened instead.
    if (path.find('\0') != std::string::npos)
        throw EFileError(path, EINVAL);
    const char* name = path.empty() ? "." : path.c_str();
    int fd = -1;
    do {
        fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFileError(path, errno);
    Fd_ = fd;
}

TDirectory::~TDirectory() {
    ::close(Fd_);
}

std::string TDirectory::PathOf(const std::string& name) const {
    if (Path_.empty())
        return name;
    return Path_.back() == '/' ? Path_ + name : Path_ + "/" + name;
}

} // namespace kw
