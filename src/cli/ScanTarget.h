// A path given to kwscan, as its scanner takes it: a folder is walked through the masks, a file is
// scanned alone by its name taken as it is, never as a mask. The scan and the printed walk (--walk-only)
// share it, so that the walk names the files the scan reads.
#pragma once

#include "scanning/IconScanner.h"

#include <string>

namespace kw {

// Sets the scanner up as the window's scanner is (SetUpFilesScanner), for the path: a folder (folder
// true) with the masks and recursion given, or the one file; the archives the archive masks take are
// looked inside (none for none), their members chosen by the masks.
void AimScannerAt(TIconScanner& scanner, const std::string& path, bool folder, const std::string& masks,
                  bool recursive, const std::string& archiveMasks = {});

} // namespace kw
