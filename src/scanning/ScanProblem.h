// Why a scanned file gave fewer icons than it should, as the scan reports it: read short against a
// limit, out of memory, damaged icons, or not readable at all.
#pragma once

#include "extraction/IconExtract.h"
#include "platform/Problem.h"

#include <optional>
#include <string>
#include <vector>

namespace kw {

// A file the scan could not read whole, and why.
using TScanProblem = TProblem;

// What the extraction itself says of the file at path, none when every icon it holds came out: its
// error, else the numbers of the icons that were damaged, else, for a file that is no icon source, that
// it is a cursor file or no icon file at all.
std::optional<TProblem> ExtractionProblem(const std::string& path, const TFileIcons& icons);

// The problem the extraction gives for the file, none when it read the file whole or found it holds no
// icons: for a file that gave no icon source, why it cannot be opened when it cannot, else
// ExtractionProblem.
std::optional<TProblem> FileScanProblem(const std::string& path, const TFileIcons& icons);

// The problem a reason as ProblemReason words it stands for, as read back from a text that kept only the
// reason (a shard's, which names files only): a file that is no icon file or a cursor file by its English
// text, any other as told by the text.
TProblem ProblemFromReason(const std::string& path, const std::string& reason);
// Whether the problem is one an archive is named for rather than one that fails the file: a cap it
// reached, an encrypted member or index, or anything of a member inside it (a variant not read, damage).
// An archive that cannot be read at all is not.
bool IsArchiveNote(const TProblem& problem);

// One line of the report: the path, a tab, the reason and a line end, each field escaped as below.
std::string ScanReportLine(const std::string& path, const std::string& reason);
// The problems as tab-separated text, one "path TAB reason" line each (the reason in English; the path
// of a member's problem as MemberPlace writes it, "tools.zip ▸ bin/app.exe"); a tab,
// line end or backslash inside a field is written as \t, \n, \r or \\, so that every file stays one line.
std::string ScanReportText(const std::vector<TScanProblem>& problems);

} // namespace kw
