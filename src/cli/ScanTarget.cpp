/*
 * Aims a scanner at one path by first giving it the files scanner's settings and then overriding
 * whatever depends on the path, so nothing from an earlier aim may be set before this call.
 */
#include "cli/ScanTarget.h"

#include "core/Settings.h"

#include <filesystem>

namespace kw {

void AimScannerAt(TIconScanner& scanner, const std::string& path, bool folder, const std::string& masks,
                  bool recursive, const std::string& archiveMasks) {
    SetUpFilesScanner(scanner);
    scanner.ExcludeFiles.clear();
    scanner.ArchiveFiles = archiveMasks;
    scanner.MemberFiles = masks;
    if (folder) {
        scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
        scanner.Directory = path;
        scanner.Files = masks;
        scanner.Recursive = recursive;
    } else {
        const std::filesystem::path p(path);
        // A bare name such as "a.ico" has no parent path and is sought in the current folder.
        scanner.Directory = p.has_parent_path() ? p.parent_path().string() : ".";
        scanner.Files = p.filename().string();
        scanner.ScanStrategy = TScanStrategy::ssSpecifiedFile;
        scanner.Recursive = false;
    }
}

} // namespace kw
