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

namespace {

void AppendField(std::string& text, const std::string& field) {
    for (const char c : field) {
        switch (c) {
        case '\t':
            text += "\\t";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            text += c;
        }
    }
}

} // namespace

std::string ScanReportText(const std::vector<TScanProblem>& problems) {
    std::string text;
    for (const TScanProblem& problem : problems) {
        AppendField(text, problem.Path);
        text += '\t';
        AppendField(text, problem.Reason);
        text += '\n';
    }
    return text;
}

} // namespace kw
