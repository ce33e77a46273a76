/*
 * Turns the outcome of one file's extraction into at most one problem, and lists of problems into
 * report text. FileScanProblem first rules out a file that cannot be opened, then leaves the
 * verdict to ExtractionProblem. The report side escapes each field before joining them. Nothing is
 * shared between calls.
 */
#include "scanning/ScanProblem.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kw {

std::optional<TProblem> ExtractionProblem(const std::string& path, const TFileIcons& icons) {
    // The order of the tests is the precedence: a limit or memory error hides damaged icons, and
    // these hide the file's kind.
    if (icons.Error == TExtractError::OutputLimit)
        return KindProblem(TProblemKind::OutputLimit, path);
    if (icons.Error == TExtractError::OutOfMemory)
        return KindProblem(TProblemKind::OutOfMemory, path);
    std::vector<int> damaged;
    // The numbers kept are zero-based positions in Icons, so with only the second of three invalid
    // the list is {1}.
    for (size_t i = 0; i < icons.Icons.size(); ++i)
        if (!icons.Icons[i].Valid())
            damaged.push_back(static_cast<int>(i));
    if (!damaged.empty())
        return DamagedIconsProblem(path, damaged);
    if (!icons.IsIconSource)
        return KindProblem(icons.IsCursor ? TProblemKind::CursorFile : TProblemKind::NotIconFile, path);
    return std::nullopt;
}

bool IsArchiveNote(const TProblem& problem) {
    switch (problem.Kind) {
    case TProblemKind::MemberBytesLimit:
    case TProblemKind::ArchiveBytesLimit:
    case TProblemKind::ScanBytesLimit:
    case TProblemKind::ArchiveMembersLimit:
    case TProblemKind::CompressionRatioLimit:
    case TProblemKind::ArchiveDepthLimit:
    case TProblemKind::EncryptedMember:
        return true;
    // Kinds without a case count as notes only when they name a member.
    default:
        // An archive that cannot be read at all is a file that cannot be read.
        return !problem.Member.empty();
    }
}

std::optional<TProblem> FileScanProblem(const std::string& path, const TFileIcons& icons) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    if (!icons.IsIconSource && !icons.IsCursor && icons.Error == TExtractError::None) {
        // A file that gave no icon source may be one that could not be read at all.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return FileProblem(path, errno);
        ::close(fd);
    }
    return ExtractionProblem(path, icons);
}

TProblem ProblemFromReason(const std::string& path, const std::string& reason) {
    // Compares with the wording ProblemReason gives now, so both sides must word a kind alike;
    // otherwise the reason stays plain text.
    for (const TProblemKind kind : {TProblemKind::NotIconFile, TProblemKind::CursorFile})
        if (reason == ProblemReason(KindProblem(kind)))
            return KindProblem(kind, path);
    return OtherProblem(path, reason);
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
        // Escaping the backslash too keeps a typed \t (written \\t) distinct from a real tab
        // (written \t).
        case '\\':
            text += "\\\\";
            break;
        default:
            text += c;
        }
    }
}

} // namespace

std::string ScanReportLine(const std::string& path, const std::string& reason) {
    std::string line;
    AppendField(line, path);
    line += '\t';
    AppendField(line, reason);
    line += '\n';
    return line;
}

// Keeps the list's order and repeats; an empty list gives empty text.
std::string ScanReportText(const std::vector<TScanProblem>& problems) {
    std::string text;
    for (const TScanProblem& problem : problems)
        text += ScanReportLine(ProblemPlace(problem), ProblemReason(problem));
    return text;
}

} // namespace kw
