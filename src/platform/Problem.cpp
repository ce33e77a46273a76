/*
 * Builds problem values and words them in English. The builders set the fields their kind uses and
 * leave the rest at their defaults, so a failure can be carried as plain data and worded later.
 * The text is made in layers: KindReason words the kind, ProblemReason puts the record before it,
 * and ProblemMessage puts the place before that. ProblemFromException turns a caught exception
 * into the same kind of value. Nothing here is kept between calls.
 */
#include "platform/Problem.h"

#include "platform/Errors.h"
#include "platform/MemberPath.h"

#include <cerrno>
#include <new>

namespace kw {

namespace {

// A file may hold thousands of damaged groups: the first few name it well enough.
constexpr size_t MaxNamedIcons = 8;

} // namespace

TProblem KindProblem(TProblemKind kind, const std::string& file) {
    TProblem problem;
    problem.Kind = kind;
    problem.File = file;
    return problem;
}

TProblem OtherProblem(const std::string& file, const std::string& detail) {
    TProblem problem = KindProblem(TProblemKind::Other, file);
    problem.Detail = detail;
    return problem;
}

// A kind not listed here counts as an error, so a new kind of note has to be added to this switch.
bool IsScanNote(const TProblem& problem) {
    switch (problem.Kind) {
    case TProblemKind::NotIconFile:
    case TProblemKind::CursorFile:
    case TProblemKind::PseudoFileSystem:
    case TProblemKind::LinkedFolder:
        return true;
    default:
        return false;
    }
}

// An errorCode of 0 means that detail holds the reason. When both are given, KindReason shows the
// system's text for the code and detail goes unseen.
TProblem FileProblem(const std::string& file, int errorCode, const std::string& detail) {
    TProblem problem;
    problem.Kind = TProblemKind::FileError;
    problem.File = file;
    problem.Errno = errorCode;
    problem.Detail = detail;
    return problem;
}

TProblem DamagedIconsProblem(const std::string& file, const std::vector<int>& damaged) {
    TProblem problem;
    problem.Kind = TProblemKind::DamagedIcons;
    problem.File = file;
    // Ten damaged icons give the first eight in Icons and 2 in More; three give all three and 0.
    // The order of the list is kept, and named never exceeds its size, so the subtraction below
    // cannot wrap.
    const size_t named = std::min(damaged.size(), MaxNamedIcons);
    problem.Icons.assign(damaged.begin(), damaged.begin() + static_cast<ptrdiff_t>(named));
    problem.More = static_cast<int>(damaged.size() - named);
    return problem;
}

namespace {

std::string KindReason(const TProblem& problem) {
    switch (problem.Kind) {
    case TProblemKind::FileError:
        // The condition of the ?: is the whole "code is set or Detail is empty", so Detail is
        // shown only when there is no code and there is a detail.
        return problem.Errno != 0 || problem.Detail.empty() ? SystemErrorText(problem.Errno) : problem.Detail;
    case TProblemKind::DamagedIcons: {
        std::string text =
            problem.Icons.size() == 1 && problem.More == 0 ? "damaged icon " : "damaged icons ";
        for (size_t i = 0; i < problem.Icons.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += std::to_string(problem.Icons[i]);
        }
        // With eight icons named and More at 2 the text ends in "6, 7 and 2 more" for icons 0 to
        // 7.
        if (problem.More > 0)
            text += " and " + std::to_string(problem.More) + " more";
        return text;
    }
    case TProblemKind::OutputLimit:
        return "damaged file: its icons would take more memory than one file may";
    case TProblemKind::OutOfMemory:
        return "out of memory";
    case TProblemKind::InvalidImage:
        return "Invalid image";
    case TProblemKind::GraphicError:
        return "Graphic error";
    case TProblemKind::NotIconFile:
        return "not an icon file";
    case TProblemKind::CursorFile:
        return "a cursor file, not an icon";
    case TProblemKind::PseudoFileSystem:
        return "a pseudo file system (" + problem.Detail + "), not entered";
    case TProblemKind::LinkedFolder:
        return "a linked folder, not followed";
    case TProblemKind::MemberBytesLimit:
        return "stopped: the member would unpack to more than one member may";
    case TProblemKind::ArchiveBytesLimit:
        return "stopped: the archive would unpack to more than one archive may";
    case TProblemKind::ScanBytesLimit:
        return "stopped: the scan has unpacked all that one scan may";
    case TProblemKind::ArchiveMembersLimit:
        return "stopped: the archive holds more members than one archive may";
    case TProblemKind::CompressionRatioLimit:
        return "stopped: the archive unpacks to more times its size than an archive may";
    case TProblemKind::ArchiveDepthLimit:
        return "not opened: an archive inside more archives than are opened";
    case TProblemKind::EncryptedMember:
        return "encrypted";
    case TProblemKind::UnsupportedArchive:
        return problem.Detail.empty() ? "unsupported archive" : "unsupported archive: " + problem.Detail;
    case TProblemKind::DamagedArchive:
        return problem.Detail.empty() ? "damaged archive" : "damaged archive: " + problem.Detail;
    // Other leaves the switch for the return below it. With no default label, a compiler can still
    // warn of a kind that has no text here.
    case TProblemKind::Other:
        break;
    }
    return problem.Detail;
}

} // namespace

std::string ProblemReason(const TProblem& problem) {
    // Records count from 1, so 0 stands for no record and adds no prefix.
    const std::string reason = KindReason(problem);
    return problem.Record > 0 ? "record " + std::to_string(problem.Record) + ": " + reason : reason;
}

std::string ProblemPlace(const TProblem& problem) {
    return MemberPlace(problem.File, problem.Member);
}

std::string ProblemMessage(const TProblem& problem) {
    const std::string reason = ProblemReason(problem);
    return problem.File.empty() ? reason : ProblemPlace(problem) + ": " + reason;
}

// error must hold an exception, since rethrowing a null pointer is undefined. Rethrowing gives the
// handlers the exception's real type; they are tried from the top, so std::exception has to stay
// below the more specific types or it would take std::bad_alloc too.
TProblem ProblemFromException(std::exception_ptr error, const std::string& file) {
    TProblem problem;
    problem.File = file;
    try {
        std::rethrow_exception(error);
    } catch (const EFileError& e) {
        // This replaces the whole value, so the path the exception carries wins over file. The
        // reason is passed on only when there is no code to word.
        problem = FileProblem(e.Path(), e.ErrorCode(), e.ErrorCode() == 0 ? e.Reason() : std::string());
    } catch (const EOutOfResources& e) {
        // A system call that failed for lack of memory is told the same way as std::bad_alloc
        // below.
        if (e.ErrorCode() == ENOMEM) {
            problem.Kind = TProblemKind::OutOfMemory;
        } else {
            problem.Kind = TProblemKind::Other;
            problem.Detail = e.what();
        }
    } catch (const std::bad_alloc&) {
        problem.Kind = TProblemKind::OutOfMemory;
    } catch (const EInvalidImage&) {
        problem.Kind = TProblemKind::InvalidImage;
    } catch (const EGraphicError&) {
        problem.Kind = TProblemKind::GraphicError;
    } catch (const std::exception& e) {
        problem.Kind = TProblemKind::Other;
        // An empty what() would leave a message with no reason in it.
        problem.Detail = *e.what() != '\0' ? e.what() : "Unknown error";
    } catch (...) {
        problem.Kind = TProblemKind::Other;
        problem.Detail = "Unknown error";
    }
    return problem;
}

} // namespace kw
