/*
 * Resolves the user's folders by trying sources in turn: an environment variable, for the desktop
 * also user-dirs.dirs, then a fixed name below the home folder. ShellFolder maps a folder number
 * to DataHome, UserConfigHome or DesktopFolder, whose fallbacks lead down to HomeFolder. An empty
 * path means not found and is handed up before anything is joined to it. Nothing is cached, so a
 * call sees the environment as it is at that moment.
 */
#include "shell/ShellFolders.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kw {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path.
fs::path AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return fs::path(value).lexically_normal();
}

fs::path UnderHome(const char* sub) {
    const fs::path home = HomeFolder();
    // Joining to an empty home would give the relative path ".config", so the empty path goes back
    // as it is.
    return home.empty() ? home : home / sub;
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes.
fs::path DesktopFromUserDirs(const fs::path& home) {
    const fs::path config = UserConfigHome();
    if (config.empty())
        return {};
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    fs::path found;
    // The loop reads on after a match, so the last usable line wins; a file that cannot be opened
    // gives no lines and leaves found empty.
    while (std::getline(in, line)) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
        if (!text.starts_with(key))
            continue;
        text.remove_prefix(key.size());
        const size_t close = text.find('"');
        if (close == std::string_view::npos)
            continue;
        std::string value;
        for (size_t i = 0; i < close; ++i) {
            if (text[i] == '\\' && i + 1 < close)
                ++i;
            value += text[i];
        }
        if (value.starts_with("$HOME")) {
            if (home.empty())
                continue;
            // With home /home/ann, "$HOME/Desk" loses its first 5 characters and becomes
            // /home/ann/Desk.
            found = fs::path(home.string() + value.substr(5)).lexically_normal();
        } else if (!value.empty() && value[0] == '/') {
            found = fs::path(value).lexically_normal();
        }
    }
    return found;
}

// Paths compare by element, so "/home/ann/" and "/home/ann" differ until the last separator is
// gone; a lone "/" stays, being the root.
fs::path WithoutTrailingSeparator(fs::path p) {
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

fs::path HomeFolder() {
    // Only an unset or empty HOME leads on to the password database; a relative one gives the
    // empty path.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return home[0] == '/' ? fs::path(home).lexically_normal() : fs::path();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry is a success with a null result, hence both tests. pw_dir points
    // into buffer, which must live until the path is built.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/')
        return fs::path(result->pw_dir).lexically_normal();
    return {};
}

fs::path DataHome() {
    fs::path p = AbsoluteVariable("XDG_DATA_HOME");
    return p.empty() ? UnderHome(".local/share") : p;
}

fs::path UserConfigHome() {
    fs::path p = AbsoluteVariable("XDG_CONFIG_HOME");
    return p.empty() ? UnderHome(".config") : p;
}

fs::path DesktopFolder() {
    const fs::path home = HomeFolder();
    fs::path desktop = AbsoluteVariable("XDG_DESKTOP_DIR");
    if (desktop.empty())
        desktop = DesktopFromUserDirs(home);
    if (desktop.empty() && !home.empty())
        desktop = home / "Desktop";
    desktop = WithoutTrailingSeparator(desktop);
    // A user-dirs line of "$HOME/" arrives here as the home folder itself and gives no desktop.
    if (!desktop.empty() && desktop == WithoutTrailingSeparator(home))
        return {};
    return desktop;
}

fs::path SystemDesktopEntry(const char* fileName) {
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share";
    size_t from = 0;
    while (from <= dirs.size()) {
        // Without a further colon the piece runs to the end and from becomes size + 1, which ends
        // the loop: "/a:/b" has size 5 and takes from through 0, 3 and 6.
        const size_t colon = std::min(dirs.find(':', from), dirs.size());
        const std::string dir = dirs.substr(from, colon - from);
        from = colon + 1;
        if (dir.empty() || dir[0] != '/')
            continue; // only absolute folders count, as XDG says
        const fs::path entry = fs::path(dir) / "applications" / fileName;
        std::error_code ec;
        if (fs::is_regular_file(entry, ec))
            return entry;
    }
    return {};
}

bool IsBuildTreeProgram(const fs::path& executable) {
    if (executable.filename() != "kw")
        return false;
    fs::path folder = executable.parent_path();
    for (int level = 0; level < 5 && !folder.empty(); ++level) {
        std::error_code ec;
        if (fs::is_regular_file(folder / "CMakeCache.txt", ec))
            return true;
        // The root is its own parent, so the climb ends there instead of testing it again.
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    return false;
}

fs::path ShellFolder(int csidl) {
    auto under = [](const fs::path& base, const char* sub) { return base.empty() ? base : base / sub; };
    switch (csidl) {
    case CSIDL_STARTMENU:
        return under(DataHome(), "applications");
    case CSIDL_PROGRAMS:
        return under(DataHome(), "applications/Programs");
    case CSIDL_DESKTOPDIRECTORY:
        return DesktopFolder();
    case CSIDL_STARTUP:
        return under(UserConfigHome(), "autostart");
    case CSIDL_RECENT:
        return under(DataHome(), "Recent");
    default:
        return {};
    }
}

} // namespace kw
