// The folder routines of the save dialog, which the shortcuts use too; header-only and free of Qt, so
// that the core can include them. Paths use "/".
#pragma once

#include "platform/Errors.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace kw {

// True when path names an existing folder (a link to a folder counts).
inline bool FolderExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// True when path names something that exists and is no folder.
inline bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

// Up to and including the last "/"; empty when there is none.
inline std::string FolderPart(const std::string& path) {
    const size_t at = path.rfind('/');
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// After the last "/".
inline std::string NamePart(const std::string& path) {
    const size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Creates the folder and every missing parent. The recursion ends at the root or at a folder that
// exists; a path that runs out of parents without reaching the root (a bare relative name) fails with
// "Unable to create directory". A folder that cannot be made is not reported here: the caller looks.
inline void CreateFolderPath(std::string path) {
    if (path.empty())
        throw EKwError("Unable to create directory");
    if (path.back() == '/')
        path.pop_back();
    if (path.empty() || FolderExists(path))
        return;
    const std::string parent = FolderPart(path);
    if (parent != path)
        CreateFolderPath(parent);
    std::error_code ec;
    std::filesystem::create_directory(path, ec);
}

} // namespace kw
