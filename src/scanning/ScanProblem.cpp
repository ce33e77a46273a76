#include "scanning/ScanProblem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kw {

std::string FileScanProblem(const std::string& path, const TFileIcons& icons) {
    if (icons.Error != TExtractError::None)
        return ExtractErrorText(icons.Error);
    if (icons.IsIconSource)
        return {};
    // A file that gave no icon source may be one that could not be read at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return {};
}

} // namespace kw
