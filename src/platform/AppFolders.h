// The folders the program uses on Linux: its executable's folder, the home folder and its configuration
// folder.
#pragma once

#include <filesystem>
#include <string>

namespace kw {

// The folder of the running executable (from /proc/self/exe); the current folder when it is unknown.
std::filesystem::path ExecutableFolder();
// The folder the scan and save dialogs offer before the user has chosen one: the home folder ($HOME,
// else the password database's), the executable's folder when no home is known.
std::filesystem::path HomeOrExecutableFolder();
// A folder as the program shows and stores it: with one trailing "/".
std::string WithTrailingSeparator(const std::filesystem::path& folder);
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (HOME from the password database
// when unset). Empty when no home is known: nothing is then read or written relative to the current folder.
std::filesystem::path ConfigHome();
// ConfigHome()/kestrow: the folder of kw.ini; empty when ConfigHome is.
std::filesystem::path KestrowConfigFolder();

} // namespace kw
