// An output file bound for standard output: written under a private temporary folder by the code that
// writes files, then copied to the stream and removed with its folder.
#pragma once

#include <ostream>
#include <string>

namespace kw {

class TSpoolFile {
public:
    // Makes the folder under $TMPDIR (or /tmp), readable by its owner alone; EFileError when it cannot.
    explicit TSpoolFile(const std::string& name);
    ~TSpoolFile();
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    // Where to write the file.
    const std::string& Path() const { return Path_; }
    // Copies the file, when it was written, to out; the reason when it could not be read or out took
    // it only in part, else empty.
    std::string CopyTo(std::ostream& out) const;

private:
    std::string Folder_;
    std::string Path_;
};

} // namespace kw
