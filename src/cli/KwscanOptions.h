// kwscan's options, each defined once: its name, argument, short help (--help and the README), long
// help (the man page) and what the shell completes after it. The parser reads the same table, and
// kwscan-docs makes the options section of data/man/kwscan.1, data/kwscan.bash and the README's option
// list from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kw {

enum class TOptionId {
    Masks,
    NoRecursive,
    Level,
    Size,
    List,
    Json,
    Images,
    Save,
    Format,
    Background,
    Collection,
    Load,
    Jobs,
    Report,
    Quiet,
    FilesFrom,
    Null,
    WalkOnly,
    ShardOut,
    Walk,
    Merge,
    Help,
    Version,
};

// What the shell offers after an option that takes an argument.
enum class TCompletion {
    Typed,      // nothing: the value is typed
    Words,      // one of the option's words
    File,       // any file
    Folder,     // a folder
    Collection, // a .kw file
};

struct TOptionDef {
    TOptionId Id;
    std::string_view Name; // without the dashes
    char Short;            // the one-letter form, or 0
    // The argument's placeholder; empty for an option that takes none.
    std::string_view Argument;
    // One or two lines of plain text.
    std::string_view Help;
    // A paragraph for the man page: {WORD} is set in italics, --name in bold; otherwise plain text.
    std::string_view LongHelp;
    TCompletion Completion = TCompletion::Typed;
    // For TCompletion::Words: the values, separated by blanks, that the option takes.
    std::string_view Words = {};
};

std::span<const TOptionDef> KwscanOptions();
// The option an argument names: "--masks", "-h"; nothing for any other text.
const TOptionDef* FindKwscanOption(std::string_view argument);

// "--name ARG" or "-h, --help": how help and man page name an option.
std::string OptionSynopsis(const TOptionDef& option);

// What kwscan --help prints.
std::string KwscanHelpText();

// The generated texts, each exactly as its file holds it.
// The lines of data/man/kwscan.1 between KwscanManBegin and KwscanManEnd.
std::string KwscanManOptions();
// data/kwscan.bash, whole.
std::string KwscanBashCompletion();
// The lines of README.md between KwscanReadmeBegin and KwscanReadmeEnd.
std::string KwscanReadmeOptions();

inline constexpr std::string_view KwscanManBegin =
    R"(.\" The options below are made by kwscan-docs from src/cli/KwscanOptions.cpp; do not edit them.)";
inline constexpr std::string_view KwscanManEnd = R"(.\" The end of the options made by kwscan-docs.)";
inline constexpr std::string_view KwscanReadmeBegin =
    "<!-- kwscan's usage and options, made by kwscan-docs from src/cli/KwscanOptions.cpp -->";
inline constexpr std::string_view KwscanReadmeEnd = "<!-- the end of kwscan's options -->";

} // namespace kw
