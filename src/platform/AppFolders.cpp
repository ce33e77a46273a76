/*
 * Works out the program's folders from what the system reports: the /proc link for the executable,
 * the environment for home and configuration, and the password database when HOME is unset or
 * empty. An empty path stands for an unknown home. ConfigHome and KestrowConfigFolder pass it on
 * unchanged, because joining a name to it would give a relative path.
 */
#include "platform/AppFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kw {

namespace fs = std::filesystem;

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return exe.parent_path();
    return fs::current_path(ec);
}

std::string WithTrailingSeparator(const fs::path& folder) {
    std::string text = folder.string();
    // Stops at one character so that the root stays "/"; "/a//" becomes "/a/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text != "/")
        text += '/';
    return text;
}

namespace {

// $HOME, else the password database's home; empty when neither names an absolute folder.
fs::path HomeFolderPath() {
    const char* home = std::getenv("HOME");
    std::string homeText = home != nullptr ? home : "";
    if (homeText.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* result = nullptr;
        // A return of 0 with a null result means the user has no entry. pw_dir points into buffer,
        // so it is copied here.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
            result != nullptr && result->pw_dir != nullptr)
            homeText = result->pw_dir;
    }
    // A relative HOME ends here as unknown; the password database is not asked in its place.
    if (homeText.empty() || homeText[0] != '/')
        return {};
    return fs::path(homeText);
}

} // namespace

fs::path ConfigHome() {
    // The XDG rules: a relative XDG_CONFIG_HOME is invalid and is ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return fs::path(config);
    const fs::path home = HomeFolderPath();
    return home.empty() ? home : home / ".config";
}

fs::path HomeOrExecutableFolder() {
    const fs::path home = HomeFolderPath();
    return home.empty() ? ExecutableFolder() : home;
}

fs::path KestrowConfigFolder() {
    const fs::path home = ConfigHome();
    return home.empty() ? home : home / "kestrow";
}

} // namespace kw
