/*
 * Holds one output file in a fresh temporary folder until it is sent to a stream. The constructor
 * makes the folder and fixes the path, other code writes there, CopyTo then streams the bytes out,
 * and the destructor removes both.
 */
#include "cli/SpoolFile.h"

#include "platform/Errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace kw {

TSpoolFile::TSpoolFile(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) + "/kwscan-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer ended by a NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw EFileError(pattern, errno);
    Folder_ = buffer.data();
    Path_ = Folder_ + "/" + name;
}

// rmdir removes only an empty folder, so nothing but Path_ may be left in it.
TSpoolFile::~TSpoolFile() {
    ::unlink(Path_.c_str());
    ::rmdir(Folder_.c_str());
}

std::string TSpoolFile::CopyTo(std::ostream& out) const {
    std::ifstream in(Path_, std::ios::binary);
    if (!in)
        return Path_ + ": " + std::strerror(errno);
    std::vector<char> block(1 << 16);
    errno = 0;
    while (in && out.good()) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        out.write(block.data(), in.gcount());
    }
    out.flush();
    if (in.bad())
        return Path_ + ": read error";
    if (!out.good()) {
        // Still 0, as set before the loop, when the stream failed without a system error.
        const int error = errno;
        return std::string("standard output: ") + (error != 0 ? std::strerror(error) : "write error");
    }
    return {};
}

} // namespace kw
