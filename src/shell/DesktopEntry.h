// Links as freedesktop desktop entries: the text of an entry, the quoting of its Exec line, a file
// written whole or not at all, and the program's icon that the entries show.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kw {

struct TDesktopEntry {
    std::string Name;
    std::string Comment;
    std::string Exec; // already quoted, see ExecLine
    std::string Icon;
    std::string WorkingDirectory; // the entry's "Path"; none when empty
};

// One argument of an Exec line: quoted in double quotes when it holds a reserved character, with '"',
// '`', '$' and '\' escaped inside; every '%' doubled, since a single one starts a field code.
std::string QuoteExecArgument(std::string_view argument);
// The program quoted as one argument, then the argument text as it is (a command line of its own).
std::string ExecLine(std::string_view program, std::string_view arguments);
// A string value: '\' and the control characters newline, tab and carriage return escaped.
std::string EscapeStringValue(std::string_view value);
// The whole file: group "Desktop Entry", Type=Application and the keys above.
std::string DesktopEntryText(const TDesktopEntry& entry);

// Writes the bytes to a new file beside the target and renames it over the target, so a reader never
// sees half a file and a symbolic link at the target is replaced, not followed. Throws EKwError with
// message on failure.
void WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes,
                        std::filesystem::perms permissions, const std::string& message);

// The program's own icon as scalable image, and where it is installed:
// DATA/icons/hicolor/scalable/apps/kestrow.svg. Empty when there is no data folder.
std::string_view ProgramIconSvg();
std::filesystem::path ProgramIconPath();
// Writes the icon unless it is there already; its path, or empty when it could not be written.
std::filesystem::path InstallProgramIcon();

} // namespace kw
