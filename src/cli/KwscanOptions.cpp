#include "cli/KwscanOptions.h"

#include <array>
#include <sstream>
#include <vector>

namespace kw {

namespace {

using enum TOptionId;

constexpr std::array<TOptionDef, 26> Options = {{
    {Masks, "masks", 0, "LIST", R"(mask list (default "*.exe;*.dll;*.ico;*.icl;*.bmp"))",
     R"(The mask list, masks separated by semicolons (default "*.exe;*.dll;*.ico;*.icl;*.bmp"). It chooses the files of a folder walked; a file named is read whatever its name.)"},
    {NoRecursive, "no-recursive", 0, "", "do not enter sub-folders of a folder given",
     "Do not enter sub-folders of a folder given."},
    {Archives, "archives", 0, "",
     "look inside the archives the archive masks take (the default): the members the masks take are read, "
     "each icon owned by the archive, with its member apart",
     "Look inside the archives and disk images the archive masks take (the default), and inside the "
     "archives in them to three levels: their members the masks take are read as files are, each caption "
     "made from the member's name. An icon of a member has the archive as its owner and the member's path "
     "in a field of its own (--list: a sixth field; --json: \"member\"); the report names the archive and "
     "the member after it. An archive that reaches a cap (256 MiB unpacked per member, 4 GiB per archive, "
     "16 GiB per scan, 100000 members, 100 times its own size) is named with it and keeps the icons found "
     "before; encrypted members and variants that cannot be read are named too, and fail no run."},
    {NoArchives, "no-archives", 0, "", "do not look inside archives",
     "Do not look inside archives: an archive the masks do not take is not read at all."},
    {ArchiveMasks, "archive-masks", 0, "LIST",
     "mask list of the archives looked inside (default: *.zip; *.7z; *.cab; *.iso; *.tar; *.tar.gz; *.tgz; "
     "*.tar.xz; *.tar.bz2; *.tar.zst; *.rar)",
     "The mask list of the archives looked inside, masks separated by semicolons (default: *.zip; *.7z; "
     "*.cab; *.iso; *.tar; *.tar.gz; *.tgz; *.tar.xz; *.tar.bz2; *.tar.zst; *.rar): among the files of a "
     "folder walked, a file named, and the members of an archive."},
    {Level, "level", 0, "N", "duplicate analysis 0..9 (default 9: compare with every icon; 0: keep all)",
     "Duplicate analysis 0..9 (default 9: every icon is compared; 0: duplicates are kept)."},
    {Size, "size", 0, "SIZE",
     "icon size N (for N x N) or WxH, 10..256 each (default 32): icons are extracted, and a collection's "
     "records made, at it",
     "The icon size, {N} for {N} \u00d7 {N} or {W}x{H}, each side 10..256 (default 32): icons are extracted "
     "at it, and the records of a collection loaded are made at it from their images as stored."},
    {List, "list", 0, "",
     "print the final list, one line per icon in list order: caption TAB owner TAB fingerprint TAB "
     "WxH TAB colour depth, and TAB member for an icon of an archive's member; in a caption, owner or "
     "member a tab, line feed and carriage return are written \\t, \\n and \\r, a backslash \\\\ and any "
     "other control character \\xHH",
     "Print the final list, one line per icon in list order: caption, owner, fingerprint, WxH and colour "
     "depth, separated by tabs, and for an icon of an archive's member a sixth field, the member's path "
     "in the archive (the owner), the paths of the archives inside it before it, each ended by \\x00. In "
     "a caption, owner or member a tab, line feed and carriage return are written \\t, \\n and \\r, a "
     "backslash \\\\ and any other control character \\xHH."},
    {Json, "json", 0, "",
     "the same as JSON lines, with the same fields (with --images: the images'); a caption or owner "
     "that is not valid UTF-8 is {\"text\": ..., \"bytes\": BASE64}, its exact bytes",
     "The same as JSON lines, with the same fields (the member as \"member\", after \"owner\"); with "
     "--images, the images' rows as JSON lines. The lines are always valid UTF-8: a caption, owner or "
     "member that is not is an object whose \"bytes\" are its exact bytes in base64 and whose \"text\" is "
     "the string with U+FFFD for them."},
    {Images, "images", 0, "",
     "print every image stored in each icon's group instead: caption TAB owner TAB image number "
     "TAB WxH TAB depth TAB png or bmp TAB bytes TAB offset in the file, one line per image",
     "Print, instead of the list, every image stored in the group of each icon of the list, as icotool "
     "--list lists an icon file's: one line per image with the icon's caption and owner, the image's number "
     "in "
     "its group (from 1), its size WxH and colour depth from its own header, png or bmp, and the bytes it "
     "takes and where they begin in the file, separated by tabs (fields escaped as with --list), and for an "
     "icon of an archive's member the member, whose bytes the offset is in, read again from the archive. "
     "An icon of a bitmap or of a collection has no stored group and no line."},
    {Save, "save", 0, "DIR", "save every icon as a separate file in DIR (created when missing)",
     "Save every icon as a separate file in {DIR} (created when missing). Standard output cannot take "
     "them: a folder named - is written ./-.",
     TCompletion::Folder},
    {Format, "format", 0, "FORMAT",
     "for --save (default ico): ico, bmp, png (with alpha), or group (each icon's whole group from "
     "its file, every size and depth, as one .ico)",
     "The file format for --save (default ico): ico, bmp, png (keeps the alpha), or group (each icon's "
     "whole group from its file, every size and depth, as one .ico).",
     TCompletion::Words, "ico bmp png group"},
    {Background, "background", 0, "RRGGBB", "background of .bmp files (default 808080)",
     "The background of .bmp files, six hexadecimal digits (default 808080)."},
    {Collection, "collection", 0, "FILE",
     R"(save every icon into one collection file ("-": standard output))",
     "Save every icon into one collection file; - writes it to standard output. After the records it "
     "holds a table of each icon's caption and source, which a load gives back.",
     TCompletion::Collection},
    {Load, "load", 0, "FILE.kw", "load the collection FILE.kw instead of scanning",
     "Load the icons of the collection {FILE.kw} instead of scanning, whatever its name or content; a "
     "collection named as a {PATH} is loaded too.",
     TCompletion::Collection},
    {Jobs, "jobs", 0, "N", "threads that read the files (default: the number of processors, at most 8)",
     "Threads that read the files (default: the number of processors, at most 8). The list is the same "
     "for every {N}."},
    {Report, "report", 0, "FILE",
     R"(write the files not read whole or with damaged icons, the files that are no icon files and the folders not entered, "path TAB reason" lines ("-": standard output))",
     "Write the files that could not be read whole, or that hold damaged icons, one {PATH}<TAB>{REASON} "
     "line each; a damaged icon is named by its number (\"damaged icon 3\"); - writes them to standard "
     "output. The files that are no icon files (\"not an icon file\", \"a cursor file, not an icon\"), "
     "the kernel's file systems mounted below a folder (proc, sysfs, ...), which are not entered, and the "
     "links to folders, which are not followed, are written too.",
     TCompletion::File},
    {Quiet, "quiet", 0, "", "no progress and no summary", "No progress and no summary."},
    {FilesFrom, "files-from", 0, "FILE",
     R"(scan the files listed in FILE too, one a line ("-": standard input))",
     "Scan the files listed in {FILE} too, one a line; - reads them from standard input. A line "
     "{ORDINAL}<TAB>{PATH} gives the file's number in the walk, for --shard-out: a whole number from 1 to "
     "999999999999999999; a line whose number is none (0, -5, twenty digits) is refused by its number.",
     TCompletion::File},
    {Null, "null", 0, "", "NUL after each entry of the --files-from list and of the walk, not newline",
     "Entries of the --files-from list, and of the walk printed, end with a NUL byte instead of a newline."},
    {WalkOnly, "walk-only", 0, "", "print the walk instead of scanning: ORDINAL TAB PATH for every file",
     "Print the walk instead of scanning: {ORDINAL}<TAB>{PATH} for every file the scan would read, with "
     "the same masks, recursion and link rules. A collection named is refused: it is loaded, not walked."},
    {ShardOut, "shard-out", 0, "DIR",
     "scan the files of --files-from (ORDINAL TAB PATH lines) into a shard in DIR: every icon found, "
     "without duplicate analysis",
     "Scan the files of --files-from and write every icon found, without duplicate analysis, into a shard "
     "in {DIR}: icons.kwr (the icons bit for bit, with captions, owners and file numbers) and index.jsonl "
     "(the same as JSON lines).",
     TCompletion::Folder},
    {Walk, "walk", 0, "ID:FILES",
     "for --shard-out: the walk the list is a part of, as --walk-only names it (without it the list is a "
     "whole walk); --merge takes one whole walk only",
     "For --shard-out: the walk the list is a part of, its id and file count as --walk-only says them; "
     "without it the list is a whole walk. --merge refuses shards that do not make one whole walk, naming "
     "the files no shard holds or the shard of another walk."},
    {Merge, "merge", 0, "", "the paths are shard folders: their icons go through the list as one scan's",
     "The paths are shard folders: their icons go through the icon list, in walk order, as one scan's "
     "do; --size must be the one the shards were made at."},
    {Help, "help", 'h', "", "show this help and exit", "Show the help and exit."},
    {Version, "version", 'V', "", "show the version and exit", "Show the version and exit."},
}};

constexpr std::string_view Usage =
    R"(Usage: kwscan [OPTIONS] PATH...         scan files and folders for icons, and load collections
       kwscan [OPTIONS] --load FILE.kw  load a collection instead of scanning
       kwscan [OPTIONS] --merge DIR...  merge shard folders instead of scanning
)";

// Filled to the help's width when printed.
constexpr std::string_view Description =
    "A file is scanned alone; a folder is walked; a collection (a file that begins as one, or whose name "
    "ends in .kw) is loaded. The paths go into one list in their order: the icons of programs and "
    "libraries (PE and NE), icon files, icon libraries, bitmaps and collections, kept in caption order, "
    "duplicates dropped by the duplicate analysis. \"-\" as the FILE of an output is standard output.";

constexpr std::string_view ExitStatus =
    "Exit status: 0 success; 1 an output could not be written (a save goes on with the other icons), a "
    "path named is no file or folder that can be read, a file named is no icon file (or a cursor file), "
    "or a collection to load could not be read whole; 2 a usage error or an invalid mask. Files and "
    "sub-folders of a folder that cannot be read are counted (and named with --list and --json) and "
    "never stop the run; files of a folder that are no icon files are counted, and they, the kernel's "
    "file systems (proc, sysfs, ...) mounted below it and the links to folders, which are not followed, "
    "are named by --report; none of them fails the run.";

constexpr size_t HelpWidth = 100;
constexpr size_t HelpColumn = 23;

// Words of text filled into lines of at most width columns, the first after prefix, the others
// indented to the prefix's width.
std::string Fill(std::string_view prefix, std::string_view text, size_t indent, size_t width) {
    std::string out(prefix);
    size_t column = out.size();
    bool first = true;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        if (!first && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out + '\n';
}

std::string OptionsBlock() {
    std::string out;
    for (const TOptionDef& option : Options) {
        std::string name = "  " + OptionSynopsis(option);
        name.append(name.size() + 2 <= HelpColumn ? HelpColumn - name.size() : 2, ' ');
        out += Fill(name, option.Help, HelpColumn, HelpWidth);
    }
    return out;
}

// Text as roff reads it: dashes and backslashes taken literally; with markup, {WORD} in italics and
// --name in bold.
std::string Roff(std::string_view text, bool markup = true) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\e";
        } else if (!markup) {
            out += c == '-' ? std::string("\\-") : std::string(1, c);
        } else if (c == '{') {
            const size_t close = text.find('}', i);
            out += "\\fI" + Roff(text.substr(i + 1, close - i - 1), false) + "\\fR";
            i = close;
        } else if (c == '-' && text.substr(i, 2) == "--" && i + 2 < text.size() && text[i + 2] >= 'a' &&
                   text[i + 2] <= 'z') {
            size_t end = i + 2;
            while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-'))
                ++end;
            out += "\\fB" + Roff(text.substr(i, end - i), false) + "\\fR";
            i = end - 1;
        } else if (c == '-') {
            out += "\\-";
        } else if (text.substr(i, 2) == "\u00d7") {
            out += "\\(mu";
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A paragraph as man page source: each sentence on lines of its own, as roff spaces sentences by their
// line ends.
std::string RoffParagraph(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(". ", start);
        while (end != std::string_view::npos &&
               (end + 2 >= text.size() || text[end + 2] < 'A' || text[end + 2] > 'Z'))
            end = text.find(". ", end + 1);
        const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        // Filled to the width of the source; a line that begins with a dot or an apostrophe would be a
        // request.
        std::istringstream lines(Fill("", Roff(text.substr(start, stop - start)), 0, HelpWidth));
        for (std::string line; std::getline(lines, line);)
            out += (!line.empty() && (line[0] == '.' || line[0] == '\'') ? "\\&" : "") + line + '\n';
        start = stop == text.size() ? stop : stop + 1;
    }
    return out;
}

} // namespace

std::span<const TOptionDef> KwscanOptions() {
    return Options;
}

const TOptionDef* FindKwscanOption(std::string_view argument) {
    for (const TOptionDef& option : Options) {
        if (argument.size() == 2 && argument[0] == '-' && option.Short != 0 && argument[1] == option.Short)
            return &option;
        if (argument.size() > 2 && argument.substr(0, 2) == "--" && argument.substr(2) == option.Name)
            return &option;
    }
    return nullptr;
}

std::string OptionSynopsis(const TOptionDef& option) {
    std::string text;
    if (option.Short != 0)
        text += std::string("-") + option.Short + ", ";
    text += "--";
    text += option.Name;
    if (!option.Argument.empty()) {
        text += ' ';
        text += option.Argument;
    }
    return text;
}

std::string KwscanHelpText() {
    std::string text(Usage);
    text += '\n';
    text += Fill("", Description, 0, HelpWidth);
    text += "\nOptions:\n";
    text += OptionsBlock();
    text += '\n';
    text += Fill("", ExitStatus, 0, HelpWidth);
    return text;
}

std::string KwscanManOptions() {
    std::string out;
    for (const TOptionDef& option : Options) {
        out += ".TP\n";
        const std::string name = "\\-\\-" + Roff(option.Name, false);
        if (option.Short != 0)
            out += std::string(".BR \\-") + option.Short + " \", \" " + name + "\n";
        else if (option.Argument.empty())
            out += ".B " + name + "\n";
        else
            out += ".BI " + name + " \" " + Roff(option.Argument, false) + "\"\n";
        out += RoffParagraph(option.LongHelp);
    }
    return out;
}

std::string KwscanBashCompletion() {
    std::vector<std::string> typed, files, folders, collections;
    std::string words, names;
    for (const TOptionDef& option : Options) {
        const std::string name = "--" + std::string(option.Name);
        names += (names.empty() ? "" : " ") + name;
        if (option.Argument.empty())
            continue;
        switch (option.Completion) {
        case TCompletion::Typed:
            typed.push_back(name);
            break;
        case TCompletion::Words:
            words += "    " + name + ")\n        COMPREPLY=($(compgen -W '" + std::string(option.Words) +
                     "' -- \"$cur\"))\n        return\n        ;;\n";
            break;
        case TCompletion::File:
            files.push_back(name);
            break;
        case TCompletion::Folder:
            folders.push_back(name);
            break;
        case TCompletion::Collection:
            collections.push_back(name);
            break;
        }
    }
    const auto alternatives = [](const std::vector<std::string>& list) {
        std::string text;
        for (const std::string& name : list)
            text += (text.empty() ? "" : " | ") + name;
        return text;
    };
    const auto branch = [&](const std::vector<std::string>& list, const std::string& body) {
        return list.empty() ? std::string() : "    " + alternatives(list) + ")\n" + body + "        ;;\n";
    };
    std::string out = "# bash completion for kwscan, Kestrow's command-line scanner.\n"
                      "# Made by kwscan-docs from src/cli/KwscanOptions.cpp; do not edit.\n"
                      "_kwscan() {\n"
                      "    local cur prev words cword split\n"
                      "    _init_completion -s || return\n"
                      "\n"
                      "    case \"$prev\" in\n";
    out += branch(typed, "        return\n");
    out += words;
    out += branch(folders, "        _filedir -d\n        return\n");
    out += branch(collections, "        _filedir kw\n        return\n");
    out += branch(files, "        _filedir\n        return\n");
    out += "    esac\n"
           "    $split && return\n"
           "\n"
           "    if [[ \"$cur\" == -* ]]; then\n";
    out += Fill("        COMPREPLY=($(compgen -W '", names, 12, HelpWidth);
    out.pop_back();
    out += "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    _filedir\n"
           "} && complete -F _kwscan kwscan\n";
    return out;
}

std::string KwscanReadmeOptions() {
    std::string block(Usage);
    // The README names the command without "Usage: ", in the column of the lines under it.
    std::string out = "```\n";
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);)
        out +=
            (line.rfind("Usage: ", 0) == 0 ? line.substr(7) : line.substr(std::min<size_t>(7, line.size()))) +
            '\n';
    out += OptionsBlock();
    out += "```\n";
    return out;
}

} // namespace kw
