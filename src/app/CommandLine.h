// kw's command line: the paths to open at start, --help and --version. It is read before the application
// object exists, so that the answers need no display; the options Qt takes for itself are passed over
// and left to Qt.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kw {

struct TCommandLine {
    enum TAction { caRun, caHelp, caVersion, caUsageError };
    TAction Action = caRun;
    // The folders, files and collections to open, in their order, as they were given.
    std::vector<std::string> Paths;
    // What was wrong, for caUsageError.
    std::string Error;
};

// The arguments after the program's name. "--" ends the options: every argument after it is a path.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Prints what help, version and a usage error answer, and returns the exit status (0, or 2 for a usage
// error); -1 for caRun, which prints nothing.
int AnswerCommandLine(const TCommandLine& line, std::ostream& out, std::ostream& err);

} // namespace kw
