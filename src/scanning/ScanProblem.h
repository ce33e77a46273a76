// Why a scanned file gave fewer icons than it should, as the scan reports it: read short against a
// limit, out of memory, damaged icons, or not readable at all.
#pragma once

#include "extraction/IconExtract.h"

#include <string>
#include <vector>

namespace kw {

// A file the scan could not read whole, and why.
struct TScanProblem {
    std::string Path;
    std::string Reason;
    friend bool operator==(const TScanProblem&, const TScanProblem&) = default;
};

// What the extraction itself says of the file, empty when every icon it holds came out: its error, else
// the numbers of the icons that were damaged ("damaged icon 3", "damaged icons 0, 4").
std::string ExtractionProblem(const TFileIcons& icons);

// The reason the extraction gives for the file, empty when it read the file whole or found it holds no
// icons: ExtractionProblem, else, for a file that is no icon source, why it cannot be opened.
std::string FileScanProblem(const std::string& path, const TFileIcons& icons);

// The problems as tab-separated text, one "path TAB reason" line each; a tab, line end or backslash
// inside a field is written as \t, \n, \r or \\, so that every file stays one line.
std::string ScanReportText(const std::vector<TScanProblem>& problems);

} // namespace kw
