// Helpers shared by the tests: temporary folders, fixture paths, files as bytes, simple icons.
#pragma once

#include "imaging/Bitmap.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace kw::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return Path_; }
    std::string operator/(const std::string& name) const { return (Path_ / name).string(); }

private:
    std::filesystem::path Path_;
};

// Points HOME and every XDG variable at folders inside a temporary folder, and puts them back.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::filesystem::path& Path() const { return Dir_.Path(); }

private:
    TempDir Dir_;
    std::vector<std::pair<std::string, std::string>> Saved_;
    std::vector<std::string> Unset_;
};

// Caps the size of any file this process writes (RLIMIT_FSIZE) with SIGXFSZ ignored, as the programs
// ignore it, so that a write past the cap fails with EFBIG; both are put back at the end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t SavedLimit_ = 0;
    void (*SavedHandler_)(int) = nullptr;
};

// A chain of depth folders named "d" under root, each holding an empty level.exe; removed again when
// it goes. Each step holds one descriptor, so that a chain deeper than a path may be long is made and
// removed.
class DeepChain {
public:
    DeepChain(const std::string& root, int depth);
    ~DeepChain();
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;
    // The path of the deepest folder.
    std::string Bottom() const;
    // Writes bytes into a file of the deepest folder.
    void WriteAtBottom(const std::string& name, const std::vector<uint8_t>& bytes) const;

    const std::string Root;
    const int Depth;
};

// Runs body in a child process; returns what body returned (the child's own failures as text).
std::string RunInChild(const std::function<std::string()>& body);

// Runs body in a child process that may open at most files descriptors (RLIM_INFINITY: as many as
// now); returns what body returned.
std::string RunWithFileLimit(rlim_t files, const std::function<std::string()>& body);

// How far body raises the peak memory a process holds (resident), run in a child process; none where
// the system does not tell or a sanitizer's own use would hide it.
std::optional<uint64_t> PeakMemoryGrowth(const std::function<void()>& body);

// Everything in a folder and its sub-folders, as sorted paths relative to it.
std::vector<std::string> Listing(const std::filesystem::path& folder);

std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A 32-bit colour plane filled with one colour, and an icon with it and an opaque mask.
TBitmap SolidPlane(int width, int height, TColor color);
TIcon SolidIcon(int width, int height, TColor color);
// An icon whose pixels depend on seed, so that different seeds give different fingerprints.
TIcon PatternIcon(int width, int height, uint32_t seed);

// Names a file on this system may have that a path routine may take apart wrongly: backslashes at
// either end and inside, a folder whose name ends in a backslash beside a file of the name the two
// would make if a backslash separated, line breaks and tabs, bytes that are no UTF-8 (an encoded
// surrogate, overlong forms, past U+10FFFF, a lone continuation byte), a dash in front, a name of 255
// bytes. Each "a/b" is a file b in a folder a. Every one ends in ".ico".
std::vector<std::string> HostileNames();

} // namespace kw::test
