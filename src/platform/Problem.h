// What kept a job from doing all it was asked, as a value: its kind, the file it concerns, the numbers of
// the icons or the record it lost, and the system's error code. The layer that shows a problem makes its
// text: kwscan in English (ProblemReason), the window in the user's language.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace kw {

enum class TProblemKind {
    FileError,    // a file or folder could not be opened, listed, created, read or written: Errno or Detail
    DamagedIcons, // icons of the file could not be made: Icons names them, More counts the rest
    OutputLimit,  // the file's icons would take more memory than one file may
    OutOfMemory,  // memory ran out
    InvalidImage, // bytes that should hold an icon image do not (a collection's Record)
    GraphicError, // the planes of an icon could not be obtained
    Other,        // Detail says what, in English
    // What a scan passed over, named so that the user learns of it; inside a folder no error.
    NotIconFile,      // the file is no program, library, icon file or bitmap, whatever its name
    CursorFile,       // the file is a cursor file (.cur, .ani), not an icon
    PseudoFileSystem, // a folder on a pseudo file system (Detail: its type) was not entered
    LinkedFolder,     // a symbolic link to a folder was not followed
    // An archive the scan looked inside: what kept it from giving all its members. The caps stop the
    // archive (the member alone for MemberBytesLimit) and keep the icons found before.
    MemberBytesLimit,      // a member would unpack to more than one member may
    ArchiveBytesLimit,     // the archive would unpack to more than one archive may
    ScanBytesLimit,        // the scan has unpacked all that one scan may
    ArchiveMembersLimit,   // the archive holds more members than one archive may
    CompressionRatioLimit, // the archive unpacks to more times its packed size than an archive may
    ArchiveDepthLimit,     // an archive inside archives deeper than are opened
    EncryptedMember,       // a member (or, with no Member, the archive's index) is encrypted
    UnsupportedArchive,    // a format or variant the archive reader does not read: Detail says which
    DamagedArchive,        // the archive, or a member, cannot be read on: Detail says why
};

struct TProblem {
    TProblemKind Kind = TProblemKind::Other;
    std::string File;
    // The member of the archive File it concerns (platform/MemberPath.h); empty for the file itself.
    std::string Member;
    std::vector<int> Icons;
    int More = 0;
    int Errno = 0;
    // The 1-based record of a collection, 0 for none.
    int64_t Record = 0;
    std::string Detail;

    friend bool operator==(const TProblem&, const TProblem&) = default;
};

// A problem of a kind with the file it concerns.
TProblem KindProblem(TProblemKind kind, const std::string& file = {});
// A problem told in English by detail alone.
TProblem OtherProblem(const std::string& file, const std::string& detail);
// Whether the problem only names what a scan passed over (a file that is no icon file, a folder not
// entered), which within a folder scan is no error.
bool IsScanNote(const TProblem& problem);
// A problem with the file and the system's error code (Detail when there is none).
TProblem FileProblem(const std::string& file, int errorCode, const std::string& detail = {});
// The damaged icons among count, by the numbers of those marked bad: at most eight named, the rest
// counted.
TProblem DamagedIconsProblem(const std::string& file, const std::vector<int>& damaged);

// Why, in English, without the file: "Permission denied", "damaged icons 0, 4", "record 3: Invalid
// image".
std::string ProblemReason(const TProblem& problem);
// The file, and the member inside it, as a user reads them: "tools.zip ▸ bin/app.exe".
std::string ProblemPlace(const TProblem& problem);
// The place and the reason, "PLACE: REASON"; the reason alone for a problem of no file.
std::string ProblemMessage(const TProblem& problem);

// The problem an exception stands for: the errors of the system by their kind (a file's error with its
// file and code), any other by its text. file is the file the work was on, for errors that name none.
TProblem ProblemFromException(std::exception_ptr error, const std::string& file = {});

} // namespace kw
