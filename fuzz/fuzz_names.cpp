// The walk over hostile names: a name (or "folder/name") from any bytes is made as a file in a folder of
// its own and walked; the walk must report it under its own name, and its folder and name must join to
// its own path, whatever backslashes, line breaks or bytes that are no UTF-8 it holds. The pure path
// routines are checked on the way: JoinPath, IconBaseName and the shortening of file names.
#include "files/IconFile.h"
#include "platform/Thread.h"
#include "scanning/IconScanner.h"
#include "scanning/Scanner.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TName {
    std::string Folder; // empty: the file lies in the root itself
    std::string Name;
};

bool IsName(const std::string& name) {
    return !name.empty() && name.size() <= kw::MaxFileNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The input as a name, or as a folder and a name at its first "/"; none when it is neither.
bool ParseName(const uint8_t* data, size_t size, TName& out) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t slash = text.find('/');
    out.Folder = slash == std::string::npos ? "" : text.substr(0, slash);
    out.Name = slash == std::string::npos ? text : text.substr(slash + 1);
    return IsName(out.Name) && (slash == std::string::npos || IsName(out.Folder));
}

const std::string& Root() {
    static const std::string root = [] {
        std::string path = "/tmp/kestrow-fuzz-names-XXXXXX";
        if (::mkdtemp(path.data()) == nullptr)
            std::abort();
        return path;
    }();
    // Every file made is removed after its walk: the folder is empty at the end, and goes before the
    // name above does.
    [[maybe_unused]] static const int removed = std::atexit([] { ::rmdir(Root().c_str()); });
    return root;
}

// Makes the file, walks the root and gives how many entries were found that are the file, under its
// name and at the path their folder and name join to; -1 when the file cannot be made.
int WalkName(const TName& name) {
    const std::string folder = name.Folder.empty() ? Root() : kw::JoinPath(Root(), name.Folder);
    if (!name.Folder.empty() && ::mkdir(folder.c_str(), 0700) != 0)
        return -1;
    const std::string path = kw::JoinPath(folder, name.Name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat made {};
    if (fd < 0 || ::fstat(fd, &made) != 0)
        return -1;
    ::close(fd);
    int found = 0;
    int others = 0;
    {
        kw::PumpedMainThread main;
        kw::TBaseScanner scanner(main);
        scanner.Directory = Root();
        scanner.ScanStrategy = kw::TScanStrategy::ssSpecifiedDir;
        scanner.Attributes = {};
        scanner.OnFileFound = [&](const std::string& entry, const std::string& in, int32_t attr, int32_t,
                                  kw::TDateTime) {
            if ((attr & kw::faDirectoryBit) != 0)
                return;
            struct stat st {};
            const std::string joined = kw::JoinPath(in, entry);
            if (entry == name.Name && ::lstat(joined.c_str(), &st) == 0 && st.st_ino == made.st_ino &&
                st.st_dev == made.st_dev)
                ++found;
            else
                ++others;
        };
        bool done = false;
        scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
        scanner.BeginScan();
        main.PumpUntil([&] { return done; });
    }
    ::unlink(path.c_str());
    if (!name.Folder.empty())
        ::rmdir(folder.c_str());
    return others == 0 ? found : -2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TName name;
    if (!ParseName(data, size, name))
        return 0;
    // The name is the last component of any path joined from it, and gives that path's base name.
    const std::string joined = kw::JoinPath("/folder", name.Name);
    if (joined != "/folder/" + name.Name || kw::IconBaseName(joined) != kw::IconBaseName(name.Name))
        std::abort();
    const std::string fitted = kw::FitFileName(name.Name, " (12).png");
    if (fitted.size() > kw::MaxFileNameBytes || !fitted.ends_with(" (12).png") ||
        name.Name.compare(0, fitted.size() - 9, fitted, 0, fitted.size() - 9) != 0)
        std::abort();
    if (WalkName(name) == 0 || WalkName(name) == -2)
        std::abort();
    return 0;
}

// "no name", or how the walk found the file, with the base name a caption begins with.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    TName name;
    if (!ParseName(data, size, name))
        return "no name";
    const int found = WalkName(name);
    std::string base;
    for (const char c : kw::IconBaseName(name.Name)) {
        const auto u = static_cast<uint8_t>(c);
        if (u < 0x21 || u >= 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            base += hex;
        } else {
            base += c;
        }
    }
    return (found == 1 ? std::string("walked as itself") : "walked " + std::to_string(found) + " times") +
           ", base name \"" + base + "\"";
}
