/*
 * Turns the outcome of reading a file's icons into a short reason, and a list of such reasons into
 * line-based text. An empty reason means there is nothing to report, so FileScanProblem takes the
 * extraction's verdict first and probes the file itself only when that is empty. No state is kept
 * between calls.
 */
#include "scanning/ScanProblem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kw {

std::string ExtractionProblem(const TFileIcons& icons) {
    if (icons.Error != TExtractError::None)
        return ExtractErrorText(icons.Error);
    // A file may hold thousands of damaged groups: the first few name the file well enough.
    constexpr size_t MaxNamed = 8;
    std::vector<size_t> damaged;
    size_t damagedCount = 0;
    for (size_t i = 0; i < icons.Icons.size(); ++i) {
        if (icons.Icons[i].Valid())
            continue;
        if (damaged.size() < MaxNamed)
            damaged.push_back(i);
        // Counts past the numbers kept: with 11 damaged icons, eight are listed and the text ends
        // in " and 3 more".
        ++damagedCount;
    }
    if (damaged.empty())
        return {};
    std::string text = damaged.size() == 1 ? "damaged icon " : "damaged icons ";
    for (size_t i = 0; i < damaged.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(damaged[i]);
    }
    if (damagedCount > damaged.size())
        text += " and " + std::to_string(damagedCount - damaged.size()) + " more";
    return text;
}

std::string FileScanProblem(const std::string& path, const TFileIcons& icons) {
    if (std::string problem = ExtractionProblem(icons); !problem.empty())
        return problem;
    if (icons.IsIconSource)
        return {};
    // A file that gave no icon source may be one that could not be read at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; errno is read before
    // another call can change it.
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
        // Without this case, a backslash followed by "t" would read the same as an escaped tab.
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
        // Separators are added raw, after escaping, so a reader can split on them first and
        // unescape afterwards.
        text += '\t';
        AppendField(text, problem.Reason);
        text += '\n';
    }
    return text;
}

} // namespace kw
