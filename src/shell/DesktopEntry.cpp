/*
 * Turns the fields of a link into desktop entry text and replaces files by way of a temporary one.
 * A command line is escaped in two layers: QuoteExecArgument and ExecLine quote it for the
 * launcher, then DesktopEntryText escapes the result once more as a string value.
 * WriteFileReplacing reports a failure by exception, which InstallProgramIcon turns into an empty
 * path, so a missing icon does not stop its caller. No state is kept between calls.
 */
#include "shell/DesktopEntry.h"

#include "platform/Errors.h"
#include "shell/ShellFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace fs = std::filesystem;

// An empty argument becomes "" so that it still counts as one. A '%' alone does not cause quoting:
// 50% gives 50%%, while 50% off gives "50%% off" because of the space.
std::string QuoteExecArgument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quote)
        out += '"';
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

std::string ExecLine(std::string_view program, std::string_view arguments) {
    std::string line = QuoteExecArgument(program);
    if (!arguments.empty()) {
        line += ' ';
        line += arguments;
    }
    return line;
}

// Exec values arrive here already quoted, so their backslashes double: a$b is quoted as "a\$b" and
// stands in the file as "a\\$b". A reader undoes the two layers in the opposite order.
std::string EscapeStringValue(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string DesktopEntryText(const TDesktopEntry& entry) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    // Escaping here keeps each value on one line; a newline inside a name cannot start a key of
    // its own.
    auto key = [&text](std::string_view name, std::string_view value) {
        text += name;
        text += '=';
        text += EscapeStringValue(value);
        text += '\n';
    };
    key("Name", entry.Name);
    if (!entry.Comment.empty())
        key("Comment", entry.Comment);
    key("Exec", entry.Exec);
    if (!entry.Icon.empty())
        key("Icon", entry.Icon);
    if (!entry.WorkingDirectory.empty())
        key("Path", entry.WorkingDirectory);
    text += "Terminal=false\n";
    return text;
}

void WriteFileReplacing(const fs::path& file, std::string_view bytes, fs::perms permissions,
                        const std::string& message) {
    // The temporary file lies in the target's folder because rename cannot cross file systems.
    // mkostemp overwrites the six X in place, so temp holds the real name afterwards.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw EKwError(message);
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is repeated from the same offset. A write of zero bytes counts as
        // failure, which keeps the loop from spinning; a short write just advances done.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // mkostemp creates the file for the owner alone; fchmod sets the wanted bits exactly, whatever
    // the umask, before the file appears under its final name.
    ok = ok && ::fchmod(fd, static_cast<mode_t>(permissions)) == 0;
    // close stands on the left of && so that the descriptor is released even after an earlier
    // failure, and its own error still prevents the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw EKwError(message);
    }
}

// The literal begins right after the parenthesis because an XML declaration must be the first
// thing in the file. InstallProgramIcon compares these bytes with the installed file, so a changed
// drawing is written anew.
std::string_view ProgramIconSvg() {
    // A sheet of four icon cells under a lens.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="4" y="4" width="44" height="44" rx="6" fill="#2f5d8a"/>
  <rect x="10" y="10" width="14" height="14" rx="2" fill="#f2c14e"/>
  <rect x="28" y="10" width="14" height="14" rx="2" fill="#e4572e"/>
  <rect x="10" y="28" width="14" height="14" rx="2" fill="#76b041"/>
  <rect x="28" y="28" width="14" height="14" rx="2" fill="#ffffff"/>
  <circle cx="40" cy="40" r="13" fill="none" stroke="#1b1b1b" stroke-width="5"/>
  <line x1="49" y1="49" x2="60" y2="60" stroke="#1b1b1b" stroke-width="7" stroke-linecap="round"/>
</svg>
)";
}

fs::path ProgramIconPath() {
    const fs::path data = DataHome();
    return data.empty() ? data : data / "icons/hicolor/scalable/apps/kestrow.svg";
}

fs::path InstallProgramIcon() {
    const fs::path path = ProgramIconPath();
    if (path.empty())
        return path;
    {
        std::ifstream in(path, std::ios::binary);
        const std::string present{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in && present == ProgramIconSvg())
            return path;
    }
    try {
        std::error_code ec;
        // The error is not looked at: without the folder, WriteFileReplacing cannot create its
        // temporary file and throws.
        fs::create_directories(path.parent_path(), ec);
        WriteFileReplacing(path, ProgramIconSvg(),
                           fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read,
                           "icon");
    } catch (const EKwError&) {
        return {};
    }
    return path;
}

} // namespace kw
