// kwscan: the command-line tool. It scans files and folders (or loads a collection) into an icon list
// with the same scanner, duplicate analysis and list operations as the desktop program, then prints,
// saves or collects the icons.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kw {

// Runs kwscan with the arguments after the program name; returns the exit code (0 success; 1 an
// output could not be written whole, or a path named or the collection could not be read whole; 2 a
// usage error or an invalid mask). Progress goes to err only when errIsTerminal.
int RunKwscan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal);

} // namespace kw
