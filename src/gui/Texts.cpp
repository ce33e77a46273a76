/*
 * Turns keys, counts and problem records into the strings the windows show. Texts are looked up at
 * each call, with the built-in English as fallback, and no translated string is kept here. For a
 * problem, the kind's text is chosen first, then the record number is put in front of it, then the
 * place; a file error goes through the error code table on the way. Counted texts take their
 * plural form first and get their arguments filled in afterwards.
 */
#include "gui/Texts.h"

#include "lang/Multilingual.h"
#include "lang/Plural.h"
#include "platform/Errors.h"

#include <QStringList>
#include <cerrno>

namespace kw {

QString TranslatedText(const char* key, const char* builtIn) {
    return QString::fromStdString(TranslateString(key, builtIn));
}

QString TranslatedText(const char* key, const char* builtIn, const QString& argument) {
    return QString::fromStdString(FormatTranslated(TranslateString(key, builtIn), argument.toStdString()));
}

// The search goes on behind each inserted argument, so a "%s" inside an argument is never taken
// for a placeholder. With "%s of %s" and the arguments "%s" and "7", the first goes in at 0, the
// search resumes at 2 and the result is "%s of 7".
QString WithArguments(QString text, const QStringList& arguments) {
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        // Arguments left over when the text has no more placeholders are dropped; placeholders
        // left over when the arguments run out stay in the text as "%s".
        if (at < 0)
            break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

QString CountedText(const char* key, int64_t count, const char* builtInOne, const char* builtInOther,
                    const QStringList& more) {
    // The count both selects the form and fills its first "%s": "%s of %s icons" with count 3 and
    // more {"10"} gives "3 of 10 icons". A translated form that leaves the count out would
    // therefore show it in the place of the next argument.
    const QString text = QString::fromStdString(TranslateCount(key, count, builtInOne, builtInOther));
    return WithArguments(text, QStringList{QString::number(count)} + more);
}

namespace {

// The system's text for an error code in the loaded language: the common ones have keys of their own,
// the others keep the system's English.
QString ErrorCodeText(int code) {
    // Codes are matched by their errno names because the numbers behind them differ between
    // systems. A new entry needs its own key, and its English text is what shows while the loaded
    // language lacks that key.
    static const struct {
        int Code;
        const char* Key;
        const char* BuiltIn;
    } Texts[] = {
        {EPERM, "sErrPerm", "Operation not permitted"},
        {ENOENT, "sErrNoEnt", "No such file or directory"},
        {EIO, "sErrIO", "Input/output error"},
        {ENOMEM, "sErrNoMem", "Cannot allocate memory"},
        {EACCES, "sErrAccess", "Permission denied"},
        {EEXIST, "sErrExist", "File exists"},
        {ENOTDIR, "sErrNotDir", "Not a directory"},
        {EISDIR, "sErrIsDir", "Is a directory"},
        {EINVAL, "sErrInvalid", "Invalid argument"},
        {EMFILE, "sErrMFile", "Too many open files"},
        {EFBIG, "sErrFBig", "File too large"},
        {ENOSPC, "sErrNoSpace", "No space left on device"},
        {EROFS, "sErrROFS", "Read-only file system"},
        {ENAMETOOLONG, "sErrNameTooLong", "File name too long"},
        {ELOOP, "sErrLoop", "Too many levels of symbolic links"},
        {EDQUOT, "sErrQuota", "Disk quota exceeded"},
    };
    for (const auto& text : Texts)
        if (text.Code == code)
            return TranslatedText(text.Key, text.BuiltIn);
    return QString::fromStdString(SystemErrorText(code));
}

// Gives the bare reason, without record or file, which the two functions below put in front of it.
QString KindText(const TProblem& problem) {
    // The switch has no default label, so a compiler that checks enum switches can report a kind
    // added without a case here. Other, and a value that matches no case, end at the plain Detail
    // below the switch.
    switch (problem.Kind) {
    case TProblemKind::FileError:
        // A non-zero error code wins over Detail, which is then not shown. Detail is used only
        // with code 0, and when both are missing the text is the system's for code 0.
        return problem.Errno != 0 || problem.Detail.empty() ? ErrorCodeText(problem.Errno)
                                                            : QString::fromStdString(problem.Detail);
    case TProblemKind::DamagedIcons: {
        QStringList numbers;
        for (const int icon : problem.Icons)
            numbers << QString::number(icon);
        // The singular needs exactly one number and nothing left out: icons {3} with More 0 give
        // "damaged icon 3", but {3} with More 2 give "damaged icons 3 and 2 more".
        QString text = problem.Icons.size() == 1 && problem.More == 0
                           ? TranslatedText("sProbDamagedIcon", "damaged icon %s", numbers.join(", "))
                           : TranslatedText("sProbDamagedIcons", "damaged icons %s", numbers.join(", "));
        if (problem.More > 0)
            text += " " + TranslatedText("sProbMoreIcons", "and %s more", QString::number(problem.More));
        return text;
    }
    // The limit kinds below have fixed texts; a Detail set on such a problem does not reach the
    // user.
    case TProblemKind::OutputLimit:
        return TranslatedText("sProbOutputLimit",
                              "damaged file: its icons would take more memory than one file may");
    case TProblemKind::OutOfMemory:
        return TranslatedText("sProbOutOfMemory", "out of memory");
    case TProblemKind::InvalidImage:
        return TranslatedText("sProbInvalidImage", "Invalid image");
    case TProblemKind::GraphicError:
        return TranslatedText("sProbGraphicError", "Graphic error");
    case TProblemKind::NotIconFile:
        return TranslatedText("sProbNotIconFile", "not an icon file");
    case TProblemKind::CursorFile:
        return TranslatedText("sProbCursorFile", "a cursor file, not an icon");
    case TProblemKind::PseudoFileSystem:
        return TranslatedText("sProbPseudoFs", "a pseudo file system (%s), not entered",
                              QString::fromStdString(problem.Detail));
    case TProblemKind::LinkedFolder:
        return TranslatedText("sProbLinkedFolder", "a linked folder, not followed");
    case TProblemKind::MemberBytesLimit:
        return TranslatedText("sProbMemberLimit",
                              "stopped: the member would unpack to more than one member may");
    case TProblemKind::ArchiveBytesLimit:
        return TranslatedText("sProbArchiveLimit",
                              "stopped: the archive would unpack to more than one archive may");
    case TProblemKind::ScanBytesLimit:
        return TranslatedText("sProbScanLimit", "stopped: the scan has unpacked all that one scan may");
    case TProblemKind::ArchiveMembersLimit:
        return TranslatedText("sProbMembersLimit",
                              "stopped: the archive holds more members than one archive may");
    case TProblemKind::CompressionRatioLimit:
        return TranslatedText("sProbRatioLimit",
                              "stopped: the archive unpacks to more times its size than an archive may");
    case TProblemKind::ArchiveDepthLimit:
        return TranslatedText("sProbDepthLimit",
                              "not opened: an archive inside more archives than are opened");
    case TProblemKind::EncryptedMember:
        return TranslatedText("sProbEncrypted", "encrypted");
    case TProblemKind::UnsupportedArchive:
    case TProblemKind::DamagedArchive: {
        // libarchive's own words stay as it gives them, in English.
        const QString kind = problem.Kind == TProblemKind::UnsupportedArchive
                                 ? TranslatedText("sProbUnsupportedArchive", "unsupported archive")
                                 : TranslatedText("sProbDamagedArchive", "damaged archive");
        // The colon is added only with a Detail, so that a bare kind does not end in ": ".
        return problem.Detail.empty() ? kind : kind + ": " + QString::fromStdString(problem.Detail);
    }
    case TProblemKind::Other:
        break;
    }
    return QString::fromStdString(problem.Detail);
}

} // namespace

QString ProblemReasonText(const TProblem& problem) {
    const QString reason = KindText(problem);
    // Record numbers count from 1 here; 0 or less means that the problem belongs to no single
    // record. Record 4 with an invalid image gives "record 4: Invalid image".
    if (problem.Record <= 0)
        return reason;
    return TranslatedText("sProbRecord", "record %s", QString::number(problem.Record)) + ": " + reason;
}

QString ProblemMessageText(const TProblem& problem) {
    const QString reason = ProblemReasonText(problem);
    // Whether a place is shown depends on File alone; without one the message is the same as the
    // reason.
    return problem.File.empty() ? reason : QString::fromStdString(ProblemPlace(problem)) + ": " + reason;
}

} // namespace kw
