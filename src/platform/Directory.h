// A folder held open, so that files made by name inside it land in that folder even when its path is
// later changed to lead elsewhere (a folder renamed, or replaced by a link, during a long save).
#pragma once

#include <string>

namespace kw {

class TDirectory {
public:
    // Opens the folder at path (a link to a folder is followed once, here). Throws EFileError.
    explicit TDirectory(const std::string& path);
    ~TDirectory();
    TDirectory(const TDirectory&) = delete;
    TDirectory& operator=(const TDirectory&) = delete;

    int Fd() const { return Fd_; }
    // The path it was opened at, for messages; the folder may no longer be there.
    const std::string& Path() const { return Path_; }
    // Path joined with a name inside the folder.
    std::string PathOf(const std::string& name) const;

private:
    std::string Path_;
    int Fd_ = -1;
};

} // namespace kw
