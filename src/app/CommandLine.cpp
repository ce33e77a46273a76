/*
 * Turns the program's arguments into one TCommandLine and prints the answers that need no window.
 * ParseCommandLine goes through the arguments once, gathers paths, steps over Qt's options and
 * returns early on help, version or an error. AnswerCommandLine then turns the action into output
 * and an exit status.
 */
#include "app/CommandLine.h"

#include "core/VersionInfo.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kw {

namespace {

constexpr const char* HelpText =
    R"(Usage: kw [OPTIONS] [PATH...]

Opens the Kestrow window. Each folder or file given is scanned for icons with the current settings,
as Scan folder and Scan file do; a collection (.kw) is loaded. They are taken in their order.

Options:
  -h, --help     show this help and exit
  -V, --version  show the version and exit
  --             every argument after it is a path

The options of Qt programs (-platform, -style, -session and the others) are passed to Qt.
The icons of a folder can also be listed and saved without a window: see kwscan --help.
)";

// Qt's own options that take the next argument as their value, and those that take none. Qt accepts
// each with one dash or two, and the ones with a value also as "-option=value".
constexpr std::array<std::string_view, 14> QtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title"};
// Looked up with the dashes and any "=value" cut off, so "-reverse" and "--reverse" both match.
constexpr std::array<std::string_view, 6> QtFlags = {"reverse", "widgetcount", "nograb",
                                                     "dograb",  "sync",        "qmljsdebugger"};

template <size_t N> bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" names a file, as it does for most programs that take files.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.Paths.push_back(arg);
            continue;
        }
        // Tested before the option names: cut down to a name, "--" would be empty and be refused
        // as unknown.
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.Action = TCommandLine::caHelp;
            // The first answer wins: "--help --bogus" shows the help, while "--bogus --help" is a
            // usage error.
            return line;
        } else if (arg == "-V" || arg == "--version") {
            line.Action = TCommandLine::caVersion;
            return line;
        } else {
            std::string_view name(arg);
            name.remove_prefix(name.starts_with("--") ? 2 : 1);
            const size_t equals = name.find('=');
            // "-style=fusion" gives the name "style"; without "=", equals is npos and substr keeps
            // the whole name.
            const std::string_view bare = name.substr(0, equals);
            if (Contains(QtOptionsWithValue, bare)) {
                // For "-style fusion" i moves onto "fusion", so the loop's own step passes it and
                // it is not taken for a path. The value is not looked at: in "-title --help" the
                // "--help" is a title. When "-style" comes last, i reaches args.size() and the
                // error below is given; arg still refers to the option itself.
                if (equals == std::string_view::npos)
                    ++i; // its value
                if (i >= args.size()) {
                    line.Action = TCommandLine::caUsageError;
                    line.Error = "option " + arg + " needs a value";
                    return line;
                }
            } else if (!Contains(QtFlags, bare)) {
                line.Action = TCommandLine::caUsageError;
                line.Error = "unknown option " + arg;
                return line;
            }
        }
    }
    return line;
}

int AnswerCommandLine(const TCommandLine& line, std::ostream& out, std::ostream& err) {
    switch (line.Action) {
    case TCommandLine::caHelp:
        out << HelpText;
        return 0;
    case TCommandLine::caVersion:
        out << "kw (" << ProductTitle() << ") " << VersionNumber(false) << "\n";
        return 0;
    case TCommandLine::caUsageError:
        err << "kw: " << line.Error << "\n\n" << HelpText;
        return 2;
    case TCommandLine::caRun:
        break;
    }
    // Reached for caRun; a negative value cannot be confused with the exit statuses 0 and 2.
    return -1;
}

} // namespace kw
