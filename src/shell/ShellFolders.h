// The user's shell folders on a freedesktop system, found through the XDG variables. Every answer is an
// absolute path, or empty when the folder cannot be found; nothing is ever taken relative to the current
// folder.
#pragma once

#include <filesystem>

namespace kw {

// The shell's numbers of the folders that hold links.
inline constexpr int CSIDL_PROGRAMS = 2;
inline constexpr int CSIDL_STARTUP = 7;
inline constexpr int CSIDL_RECENT = 8;
inline constexpr int CSIDL_STARTMENU = 11;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;

// $HOME when absolute, else the home of the password database; empty when none is known.
std::filesystem::path HomeFolder();
// $XDG_DATA_HOME when absolute, else HOME/.local/share.
std::filesystem::path DataHome();
// $XDG_CONFIG_HOME when absolute, else HOME/.config.
std::filesystem::path UserConfigHome();
// $XDG_DESKTOP_DIR when absolute, else the XDG_DESKTOP_DIR line of user-dirs.dirs, else HOME/Desktop.
// A desktop that is the home folder itself counts as none (xdg-user-dirs' way of switching it off).
std::filesystem::path DesktopFolder();

// The folder for one of the numbers above:
//   Start Menu = DATA/applications, Programs = DATA/applications/Programs, Desktop = DesktopFolder(),
//   StartUp = CONFIG/autostart, Recent = DATA/Recent. Empty for any other number.
std::filesystem::path ShellFolder(int csidl);

// The menu entry an installed package gives every user: the first regular file of that name in the
// applications folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share); empty when there is none.
inline constexpr const char* SystemDesktopEntryName = "org.kestrow.Kestrow.desktop";
std::filesystem::path SystemDesktopEntry(const char* fileName = SystemDesktopEntryName);

// Whether the executable is the program as a CMake build left it: named "kw", in a folder with a
// CMakeCache.txt in it or in one of its four nearest parents.
bool IsBuildTreeProgram(const std::filesystem::path& executable);

} // namespace kw
