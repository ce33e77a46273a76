/*
 * Gives the tests surroundings that clean up after themselves, and helpers for files, icons and
 * child processes. The classes change something in their constructor and undo it in their
 * destructor, so the life of the object is the life of the change. Environment variables and the
 * file size limit belong to the whole process, so such objects have to be nested and not
 * overlapped. What cannot be undone, such as dropped rights or a lowered hard limit, goes through
 * RunInChild, which forks, runs a body and hands back its string through a pipe.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kw::test {

// mkdtemp replaces the X's in the string itself, so the pattern is the real path afterwards. It
// creates the folder in the same step, open to the owner alone.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    Path_ = pattern;
}

// The form with an error code is used because a destructor must not throw; a folder that cannot be
// removed is left behind.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
}

// Points the home and XDG variables into one temporary folder, creating each target first so that
// code under test finds it there.
TempHome::TempHome() {
    const std::pair<const char*, const char*> vars[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"XDG_DESKTOP_DIR", "home/Desktop"},
        {"XDG_CONFIG_DIRS", "etc/xdg"},
        {"XDG_DATA_DIRS", "usr/share"},
    };
    for (const auto& [name, sub] : vars) {
        // A variable that was not set is noted apart from one that was set but empty, since the
        // destructor has to remove the first and restore the second.
        if (const char* old = std::getenv(name))
            Saved_.emplace_back(name, old);
        else
            Unset_.emplace_back(name);
        const auto path = Dir_.Path() / sub;
        std::filesystem::create_directories(path);
        // The runtime folder must be the user's alone, or Qt and other users of it refuse it.
        if (std::string_view(name) == "XDG_RUNTIME_DIR")
            std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        setenv(name, path.c_str(), 1);
    }
}

// The variables are put back before the member Dir_ is destroyed, so they do not point at a
// removed folder.
TempHome::~TempHome() {
    for (const auto& [name, value] : Saved_)
        setenv(name.c_str(), value.c_str(), 1);
    for (const auto& name : Unset_)
        unsetenv(name.c_str());
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    SavedLimit_ = limit.rlim_cur;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG, which code under test can handle.
    SavedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers the soft limit alone; a lowered hard limit could not be raised again without
    // privileges.
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot cap the file size");
}

// The limit goes back first and the signal handler second, so that no write meets the cap with the
// default action in force.
FileSizeLimit::~FileSizeLimit() {
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = SavedLimit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SavedHandler_);
}

// Paths are relative to the folder and include sub-folders, sorted because the iterator's order is
// not fixed.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string FixturePath(const std::string& name) {
    return std::string(KESTROW_FIXTURES) + "/" + name;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TBitmap SolidPlane(int width, int height, TColor color) {
    TBitmap plane(width, height, 32);
    plane.Fill(color);
    return plane;
}

TIcon SolidIcon(int width, int height, TColor color) {
    TIcon icon;
    icon.Color = SolidPlane(width, height, color);
    icon.Mask = TBitmap(width, height, 1);
    return icon;
}

// The same seed gives the same pixels each time, so a test can rebuild the expected icon instead
// of storing it.
TIcon PatternIcon(int width, int height, uint32_t seed) {
    TIcon icon;
    icon.Color = TBitmap(width, height, 32);
    icon.Mask = TBitmap(width, height, 1);
    uint32_t state = seed * 2654435761u + 12345u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top byte is set in the pixel alone; the state keeps its own, so the sequence is
            // not disturbed.
            icon.Color.SetPixel32(x, y, state | 0xFF000000u);
        }
    return icon;
}

} // namespace kw::test

namespace kw::test {

namespace {

// The deepest folder of a chain, opened name by name; -1 when it is not there.
int OpenBottom(const std::string& root, int depth) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

} // namespace

// Goes down relative to the folder just opened, so no system call is given a path longer than one
// name. One folder is open between steps, however deep the chain is.
DeepChain::DeepChain(const std::string& root, int depth) : Root(root), Depth(depth) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < Depth && fd >= 0; ++level) {
        mkdirat(fd, "d", 0755);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        close(openat(fd, "level.exe", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    close(fd);
}

DeepChain::~DeepChain() {
    int fd = open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int level = 0;
    // Goes down as far as the chain exists and counts the levels, so a chain cut short is removed
    // too.
    for (; level < Depth; ++level) {
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0)
            break;
        close(fd);
        fd = next;
    }
    for (; level > 0; --level) {
        // Whatever a test put in a folder goes with it.
        if (DIR* dir = fdopendir(dup(fd))) {
            // closedir also closes the descriptor it was opened on, hence the dup: fd is still
            // needed for the removals and for the step up.
            while (const dirent* e = readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != ".." &&
                    std::string(e->d_name) != "d")
                    unlinkat(fd, e->d_name, 0);
            closedir(dir);
        }
        // A folder is removed by its name in its parent, so the parent is opened from inside it
        // first. With two levels, the inner "d" goes first and the outer one after it; files in
        // the root are left alone.
        const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
        unlinkat(fd, "d", AT_REMOVEDIR);
    }
    close(fd);
}

// For comparing with reported paths. At great depth the text is too long to open, which is why
// files there are made by WriteAtBottom.
std::string DeepChain::Bottom() const {
    std::string path = Root;
    for (int level = 0; level < Depth; ++level)
        path += "/d";
    return path;
}

void DeepChain::WriteAtBottom(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const int dir = OpenBottom(Root, Depth);
    const int fd = openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    close(fd);
    close(dir);
}

// A child that dies before writing yields an empty string, because the exit status is collected
// but not passed on.
std::string RunInChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const std::string out = body();
        const ssize_t written = write(pipeFds[1], out.data(), out.size());
        // _exit leaves out the exit handlers and buffered output that the child has copied from
        // the test program.
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // The parent's copy of the writing end has to be closed, or the read below would never see the
    // end of the data.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t got = 0;
    // Reads to the end before waiting. The other way round, a child with more output than the pipe
    // holds would block in write while the parent waited for it.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return out;
}

// Sets the soft and hard limit inside the child, so the test program keeps its own. RLIM_INFINITY
// stands for leaving the limit unchanged.
std::string RunWithFileLimit(rlim_t files, const std::function<std::string()>& body) {
    return RunInChild([&] {
        const struct rlimit limit { files, files };
        return files != RLIM_INFINITY && setrlimit(RLIMIT_NOFILE, &limit) != 0 ? std::string("no limit")
                                                                               : body();
    });
}

namespace {

#if defined(__SANITIZE_THREAD__)
// GCC announces the sanitizer by this macro and Clang through __has_feature, so both are asked.
constexpr bool ThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool ThreadSanitized = true;
#else
constexpr bool ThreadSanitized = false;
#endif
#else
constexpr bool ThreadSanitized = false;
#endif

// A line of /proc/self/status in bytes ("VmHWM:   13592 kB"); 0 when there is none.
uint64_t StatusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    // stoull skips the blanks and stops at " kB", so the line in the example gives 13592 * 1024 =
    // 13918208.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field))) * 1024;
    return 0;
}

} // namespace

// Runs the body in a child, so that memory it keeps does not stay with the tests that follow. No
// value is returned when the peak cannot be read or the child dies early.
std::optional<uint64_t> PeakMemoryGrowth(const std::function<void()>& body) {
    if (ThreadSanitized) // its allocator and shadow add tens of megabytes to the peak of any body
        return std::nullopt;
    const std::string out = RunInChild([&] {
        // The peak is set back to what the process holds now, so that only body's own use counts.
        std::ofstream("/proc/self/clear_refs") << "5";
        const uint64_t before = StatusBytes("VmHWM:");
        body();
        const uint64_t after = StatusBytes("VmHWM:");
        // The smaller value is subtracted so that a peak read lower than before gives 0 and does
        // not wrap round.
        return before == 0 || after == 0 ? std::string() : std::to_string(after - std::min(after, before));
    });
    if (out.empty())
        return std::nullopt;
    return std::stoull(out);
}

// Several names come in pairs that differ only if a backslash is an ordinary character, and others
// are not valid UTF-8. "lone\x80" is split from the rest because the c after it would be read as
// another hex digit. The last two are 255 bytes long, the most Linux allows for a name: 251 + 4,
// and 2 + 246 + 3 + 4.
std::vector<std::string> HostileNames() {
    return {
        "\\evil.ico",
        "evil.ico",
        "fold\\/x.ico",
        "fold\\x.ico",
        "mid\\dle.ico",
        "end.ico\\.ico",
        "line\nbreak.ico",
        "tab\tand\rcr.ico",
        "surrogate\xed\xa0\x80.ico",
        "overlong\xe0\x80\x9f\xc0\xaf.ico",
        "past\xf4\x90\x80\x80.ico",
        "lone\x80"
        "continuation.ico",
        "latin1-\xe9t\xe9.ico",
        "valid-\xd0\x98\xe2\x82\xac\xf0\x9f\x98\x80.ico",
        "-dash.ico",
        " spaced .ico",
        "*.ico",
        std::string(251, 'n') + ".ico",
        "\xd0\x98" + std::string(246, 'u') + "\xe2\x82\xac.ico",
    };
}

} // namespace kw::test
