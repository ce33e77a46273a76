#include "cli/Kwscan.h"

#include "cli/JsonText.h"
#include "cli/ScanTarget.h"
#include "cli/Shards.h"
#include "core/Settings.h"
#include "core/VersionInfo.h"
#include "files/OutputFile.h"
#include "iconlist/IconList.h"
#include "iconlist/LoadCollection.h"
#include "iconlist/Remake.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "scanning/IconScanner.h"
#include "scanning/Mask.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace kw {

namespace {

constexpr const char* HelpText =
    R"(Usage: kwscan [OPTIONS] PATH...        scan files and folders for icons
       kwscan [OPTIONS] --load FILE.kw  load a collection instead of scanning
       kwscan [OPTIONS] --merge DIR...  merge shard folders instead of scanning

A file is scanned alone; a folder is walked. Icons of programs and libraries (PE and NE), icon files,
icon libraries and bitmaps are kept in caption order, duplicates dropped by the duplicate analysis.

Options:
  --masks LIST         mask list (default "*.exe;*.dll;*.ico;*.icl;*.bmp")
  --no-recursive       do not enter sub-folders of a folder given
  --level N            duplicate analysis 0..9 (default 9: compare with every icon; 0: keep all)
  --size WxH           icon size, 10..256 each (default 32x32): icons are extracted, and the
                       records of a collection loaded are made, at it
  --list               print the final list, one line per icon in list order:
                       caption TAB owner TAB fingerprint TAB WxH TAB colour depth; in a caption
                       or owner a tab, line feed and carriage return are written \t, \n and \r,
                       a backslash \\ and any other control character \xHH
  --json               the same as JSON lines, with the same fields
  --save DIR           save every icon as a separate file in DIR (created when missing)
  --format FORMAT      for --save (default ico): ico, bmp, png (with alpha), or group (each icon's
                       whole group from its file, every size and depth, as one .ico)
  --background RRGGBB  background of .bmp files (default 808080)
  --collection FILE    save every icon into one collection file
  --jobs N             extraction threads (default: the number of processors, at most 8)
  --report FILE        write the files not read whole or with damaged icons, the files that are no icon
                       files and the folders not entered, "path TAB reason" lines
  --quiet              no progress and no summary
  --files-from FILE    scan the files listed in FILE too, one a line ("-": standard input)
  --null               the list of --files-from, and the walk, with NUL after each entry, not newline
  --walk-only          print the walk instead of scanning: ORDINAL TAB PATH for every file
  --shard-out DIR      scan the files of --files-from (ORDINAL TAB PATH lines) into a shard in DIR:
                       every icon found, without duplicate analysis
  --merge              the paths are shard folders: their icons go through the list as one scan's
  -h, --help           show this help and exit
  -V, --version        show the version and exit

Exit status: 0 success; 1 an output could not be written (a save goes on with the other icons), a
path named is no file or folder that can be read, a file named is no icon file (or a cursor file), or
the collection to load could not be read whole; 2 a usage error or an invalid mask. Files and
sub-folders of a folder that cannot be read are counted (and named with --list and --json) and never
stop the run; files of a folder that are no icon files are counted, and they, the kernel's file systems
(proc, sysfs, ...) mounted below it and the links to folders, which are not followed, are named by
--report; none of them fails the run.
)";

struct TOptions {
    std::vector<std::string> Paths;
    std::string Load;
    std::string Masks = DefaultIconMasks;
    bool Recursive = true;
    int Level = 9;
    int Width = StandardIconSize;
    int Height = StandardIconSize;
    bool List = false;
    bool Json = false;
    std::string Save;
    uint8_t Format = 0;
    TColor Background = RGB(0x80, 0x80, 0x80);
    std::string Collection;
    std::string Report;
    int Jobs = 1;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    TShardOptions Shards;
};

class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::optional<int> ParseInt(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions o;
    o.Jobs = DefaultScanJobs();
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            o.Paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw EUsage("option " + arg + " needs a value");
            return args[++i];
        };
        auto flag = [&] {
            if (inlineValue)
                throw EUsage("option " + arg + " takes no value");
        };
        if (arg == "-h" || arg == "--help") {
            flag();
            o.Help = true;
        } else if (arg == "-V" || arg == "--version") {
            flag();
            o.Version = true;
        } else if (arg == "--masks") {
            o.Masks = value();
        } else if (arg == "--no-recursive") {
            flag();
            o.Recursive = false;
        } else if (arg == "--level") {
            const auto n = ParseInt(value());
            if (!n || *n < 0 || *n > 9)
                throw EUsage("--level takes a whole number from 0 to 9");
            o.Level = *n;
        } else if (arg == "--size") {
            const std::string v = value();
            const auto x = v.find_first_of("xX");
            const auto w = x == std::string::npos ? std::nullopt : ParseInt(v.substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : ParseInt(v.substr(x + 1));
            if (!w || !h || *w < 10 || *w > 256 || *h < 10 || *h > 256)
                throw EUsage("--size takes WxH with each side from 10 to 256, such as 48x48");
            o.Width = *w;
            o.Height = *h;
        } else if (arg == "--list") {
            flag();
            o.List = true;
        } else if (arg == "--json") {
            flag();
            o.Json = true;
        } else if (arg == "--save") {
            o.Save = value();
            if (o.Save.empty())
                throw EUsage("--save needs a folder");
        } else if (arg == "--format") {
            const std::string v = value();
            if (v == "ico")
                o.Format = sfIcon;
            else if (v == "bmp")
                o.Format = sfBitmap;
            else if (v == "png")
                o.Format = sfPng;
            else if (v == "group")
                o.Format = sfGroup;
            else
                throw EUsage("--format takes ico, bmp, png or group");
        } else if (arg == "--background") {
            std::string v = value();
            if (!v.empty() && v[0] == '#')
                v.erase(0, 1);
            unsigned rgb = 0;
            auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), rgb, 16);
            if (v.size() != 6 || ec != std::errc() || ptr != v.data() + v.size())
                throw EUsage("--background takes six hexadecimal digits RRGGBB, such as 808080");
            o.Background = RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb));
        } else if (arg == "--collection") {
            o.Collection = value();
            if (o.Collection.empty())
                throw EUsage("--collection needs a file name");
        } else if (arg == "--load") {
            o.Load = value();
            if (o.Load.empty())
                throw EUsage("--load needs a file name");
        } else if (arg == "--jobs") {
            const auto n = ParseInt(value());
            if (!n || *n < 1 || *n > 1024)
                throw EUsage("--jobs takes a whole number from 1 to 1024");
            o.Jobs = *n;
        } else if (arg == "--report") {
            o.Report = value();
            if (o.Report.empty())
                throw EUsage("--report needs a file name");
        } else if (arg == "--quiet") {
            flag();
            o.Quiet = true;
        } else if (arg == "--files-from") {
            o.Shards.FilesFrom = value();
            if (o.Shards.FilesFrom.empty())
                throw EUsage("--files-from needs a file name");
        } else if (arg == "--null") {
            flag();
            o.Shards.Null = true;
        } else if (arg == "--walk-only") {
            flag();
            o.Shards.WalkOnly = true;
        } else if (arg == "--merge") {
            flag();
            o.Shards.Merge = true;
        } else if (arg == "--shard-out") {
            o.Shards.ShardOut = value();
            if (o.Shards.ShardOut.empty())
                throw EUsage("--shard-out needs a folder");
        } else {
            throw EUsage("unknown option " + arg);
        }
    }
    if (o.Help || o.Version)
        return o;
    if (!o.Load.empty() && !o.Paths.empty())
        throw EUsage("--load takes no paths to scan");
    if (auto problem = ShardOptionsProblem(o.Shards, !o.Load.empty(), !o.Paths.empty(),
                                           o.List || o.Json || !o.Save.empty() || !o.Collection.empty()))
        throw EUsage(*problem);
    if (o.Load.empty() && o.Paths.empty() && o.Shards.FilesFrom.empty())
        throw EUsage("no path to scan");
    if (o.List && o.Json)
        throw EUsage("--list and --json cannot be used together");
    return o;
}

// Text as a field of a --list line: a tab, a line end or another control character never splits the
// record, and a backslash stays tellable from an escape.
void WriteListField(std::ostream& out, const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out << "\\\\";
        } else if (c == '\t') {
            out << "\\t";
        } else if (c == '\n') {
            out << "\\n";
        } else if (c == '\r') {
            out << "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out << buffer;
        } else {
            out << ch;
        }
    }
}

// One line of progress, rewritten in place at most ten times a second.
class TProgress {
public:
    TProgress(std::ostream& err, bool enabled) : Err_(err), Enabled_(enabled) {}
    void Show(const std::string& text, bool force = false) {
        if (!Enabled_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - Last_ < std::chrono::milliseconds(100))
            return;
        Last_ = now;
        std::string line = text;
        if (line.size() > 100)
            line = "..." + line.substr(line.size() - 97);
        Err_ << "\r\033[K" << line << std::flush;
        Shown_ = true;
    }
    void Clear() {
        if (Shown_)
            Err_ << "\r\033[K" << std::flush;
        Shown_ = false;
    }

private:
    std::ostream& Err_;
    bool Enabled_;
    bool Shown_ = false;
    std::chrono::steady_clock::time_point Last_{};
};

struct TCounts {
    uint64_t Files = 0;
    std::atomic<uint64_t> Found{0};
    uint64_t Unreadable = 0;
    uint64_t NotIconFiles = 0;
};

class TRun {
public:
    TRun(const TOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal)
        : O_(options), Out_(out), Err_(err), Progress_(err, errIsTerminal && !options.Quiet) {
        List_.SetMainThread(&Main_);
        List_.SetNamePrefixLength(NamePrefixLengthForLevel(O_.Level));
        List_.SetIconSizeWithoutResize(O_.Width, O_.Height);
    }

    int Execute();

private:
    void ScanPath(const std::string& path);
    void RunScanner(TIconScanner& scanner);
    bool Load();
    // Prints the list; false, with the reason said, when the output took it only in part.
    bool PrintList();
    bool WriteOutputs();
    bool WriteReport();
    // A file or folder that could not be read. One named on the command line is always reported, and
    // fails the run; one found in a folder is named only beside a list.
    void NoteUnreadable(const TProblem& problem, bool named) {
        ++Counts_.Unreadable;
        Problems_.push_back(problem);
        if (named)
            PathFailed_ = true;
        if (named || O_.List || O_.Json) {
            Progress_.Clear();
            Err_ << "kwscan: cannot read " << problem.File << ": " << ProblemReason(problem) << "\n";
        }
    }
    void NoteUnreadable(const std::string& path, const std::string& reason, bool named) {
        NoteUnreadable(OtherProblem(path, reason), named);
    }
    // What the scan found: a file that could not be read, or what it passed over (a file that is no icon
    // file, a folder not entered), which is counted and reported but fails the run only when named.
    void NoteProblem(const TProblem& problem, bool named) {
        if (!IsScanNote(problem)) {
            NoteUnreadable(problem, named);
            return;
        }
        Problems_.push_back(problem);
        if (named) {
            PathFailed_ = true;
            Progress_.Clear();
            Err_ << "kwscan: " << ProblemMessage(problem) << "\n";
        } else if (problem.Kind == TProblemKind::NotIconFile || problem.Kind == TProblemKind::CursorFile) {
            ++Counts_.NotIconFiles;
        }
    }
    // The files passed over as no icon files, for the summary: nothing when there were none. The folders
    // not entered are named by --report only, since the walk a merge follows does not carry them.
    std::string PassedOver() const {
        std::string text;
        if (Counts_.NotIconFiles > 0)
            text += ", " + std::to_string(Counts_.NotIconFiles) + " files are not icon files";
        return text;
    }
    // Every icon of the list, in the order a grid of 64 columns would save them all: rows from the
    // bottom up, each from left to right.
    TIconIds EveryIcon() const { return GridOrderIds(List_, {0, 0, 63, (List_.Count() - 1) / 64}, 64); }

    const TOptions& O_;
    std::ostream& Out_;
    std::ostream& Err_;
    TProgress Progress_;
    // The main thread adds what the workers hand over in batches, and sleeps between them.
    PumpedMainThread Main_;
    TIconList List_;
    TCounts Counts_;
    std::vector<TScanProblem> Problems_;
    std::string Current_;
    bool PathFailed_ = false;
    bool LoadFailed_ = false;
};

void TRun::RunScanner(TIconScanner& scanner) {
    bool done = false;
    scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
    scanner.BeginScan();
    if (!scanner.IsScanning())
        return;
    Main_.PumpUntil([&] {
        Progress_.Show(std::to_string(Counts_.Files) + " files, " + std::to_string(List_.Count()) +
                       " icons kept: " + Current_);
        return done;
    });
}

void TRun::ScanPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        NoteUnreadable(FileProblem(path, errno), true);
        return;
    }
    // A FIFO or a device is never read: its bytes are no file's, and a FIFO would wait for a writer.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        NoteUnreadable(path, "not a regular file", true);
        return;
    }
    // The scan: the files are read on the scanner's threads; what they give is counted and added here.
    TIconScanner scanner(Main_);
    AimScannerAt(scanner, path, S_ISDIR(st.st_mode), O_.Masks, O_.Recursive);
    // Icons are extracted at the list's size, so that adding them makes no second copy.
    scanner.IconWidth = List_.IconWidth();
    scanner.IconHeight = List_.IconHeight();
    scanner.OnFileFound = [&](const std::string& name, const std::string& folder, int32_t attr, int32_t,
                              TDateTime) {
        // With no attribute asked, folders are reported too; they are not files scanned.
        if ((attr & faDirectoryBit) != 0)
            return;
        ++Counts_.Files;
        Current_ = JoinPath(folder, name);
    };
    scanner.OnIconFound = [&](TFoundIcon& icon) {
        ++Counts_.Found;
        List_.Add(FoundIconObject(icon));
    };
    // A file read short or with damaged icons is named, and so is one that could not be opened; the
    // file named, or the folder named itself, failing fails the run, what lies inside a folder does not.
    const bool folder = S_ISDIR(st.st_mode);
    scanner.OnFolderError = [&](const std::string& failed, int errorCode) {
        NoteUnreadable(FileProblem(failed, errorCode), !folder || failed == path);
    };
    scanner.OnFileProblem = [&](const TProblem& problem) {
        NoteProblem(problem, !folder || problem.File == path);
    };
    scanner.OnFolderNote = [&](const TProblem& note) { NoteProblem(note, false); };
    // The walk and the list stay in walk order; only the reading of the files is shared out.
    scanner.Jobs = O_.Jobs;
    RunScanner(scanner);
}

bool TRun::Load() {
    TLoadCollection loader(
        Main_, List_,
        [&](int percent, TIconObject*) {
            Progress_.Show("loading " + O_.Load + ": " + std::to_string(percent) + "%");
        },
        O_.Load);
    bool ended = false;
    loader.OnTerminate = [&] { ended = true; };
    loader.Start();
    Main_.PumpUntil([&] { return ended; });
    Counts_.Found = static_cast<uint64_t>(List_.Count());
    const std::optional<TProblem> problem = loader.LoadError();
    std::string error = problem ? ProblemMessage(*problem) : std::string();
    if (error.empty() && !loader.IsCollection())
        error = O_.Load + ": not an icon collection";
    else if (error.empty() && loader.RecordsRead() < loader.IconCount())
        error = O_.Load + ": the file ends after " + std::to_string(loader.RecordsRead()) + " of its " +
                std::to_string(loader.IconCount()) + " records";
    if (!error.empty()) {
        LoadFailed_ = true;
        Progress_.Clear();
        Err_ << "kwscan: " << error << "\n";
        return false;
    }
    return true;
}

bool TRun::PrintList() {
    char fingerprint[16];
    errno = 0;
    for (int i = 0; i < List_.Count() && Out_.good(); ++i) {
        const TIconObject* object = List_.Items(i);
        std::snprintf(fingerprint, sizeof fingerprint, "%08x", object->Fingerprint);
        const int w = object->Icon().Width();
        const int h = object->Icon().Height();
        const int depth = WrittenDepth(object->Icon());
        if (O_.Json) {
            Out_ << "{\"caption\":";
            WriteJsonString(Out_, object->Caption());
            Out_ << ",\"owner\":";
            WriteJsonString(Out_, object->Owner);
            Out_ << ",\"fingerprint\":\"" << fingerprint << "\",\"size\":\"" << w << 'x' << h
                 << "\",\"depth\":" << depth << "}\n";
        } else {
            WriteListField(Out_, object->Caption());
            Out_ << '\t';
            WriteListField(Out_, object->Owner);
            Out_ << '\t' << fingerprint << '\t' << w << 'x' << h << '\t' << depth << '\n';
        }
    }
    Out_.flush();
    if (Out_.good())
        return true;
    // The stream keeps no reason; the failed write was the last call to set one.
    const int error = errno;
    Err_ << "kwscan: cannot write the list to standard output: "
         << (error != 0 ? std::strerror(error) : "write error") << "\n";
    return false;
}

bool TRun::WriteOutputs() {
    bool ok = true;
    auto report = [&](const TOperationResult& result) {
        if (result.Error) {
            Err_ << "kwscan: " << ProblemMessage(*result.Error) << "\n";
            ok = false;
        }
        for (const TProblem& e : result.WriteErrors) {
            Err_ << "kwscan: " << ProblemMessage(e) << "\n";
            ok = false;
        }
    };
    List_.OnOperationDone = report;
    if (!O_.Save.empty() && List_.Count() > 0) {
        std::error_code ec;
        std::filesystem::create_directories(O_.Save, ec);
        if (ec) {
            Err_ << "kwscan: " << O_.Save << ": " << ec.message() << "\n";
            ok = false;
        } else {
            Progress_.Show("saving " + std::to_string(List_.Count()) + " icons to " + O_.Save, true);
            List_.SaveIcons(EveryIcon(), O_.Format, O_.Save, false, O_.Background);
            Main_.PumpUntil([&] { return !List_.OperationRunning(); });
        }
    }
    if (!O_.Collection.empty()) {
        Progress_.Show("writing " + O_.Collection, true);
        std::error_code ec;
        if (List_.Count() == 0) {
            Err_ << "kwscan: no icons to write into " << O_.Collection << "\n";
        } else if (LoadFailed_ && std::filesystem::equivalent(O_.Load, O_.Collection, ec)) {
            // The part that could be read would replace the whole, records past the damage with it.
            Err_ << "kwscan: " << O_.Collection << ": not written over with the part of it that was loaded\n";
            ok = false;
        } else {
            List_.SaveToCollection(EveryIcon(), O_.Collection, false);
            Main_.PumpUntil([&] { return !List_.OperationRunning(); });
        }
    }
    Progress_.Clear();
    return ok;
}

bool TRun::WriteReport() {
    if (O_.Report.empty())
        return true;
    try {
        TFileStream file(O_.Report, TFileStream::TMode::Create);
        const std::string text = ScanReportText(Problems_);
        file.Write(text.data(), text.size());
        file.Close();
    } catch (const EKwError& e) {
        Err_ << "kwscan: " << e.what() << "\n";
        return false;
    }
    return true;
}

int TRun::Execute() {
    bool readOk = true;
    if (!O_.Load.empty()) {
        readOk = Load();
    } else if (O_.Shards.Merge) {
        const TMergeEvents counted{[&](const std::string&) { ++Counts_.Files; }, [&] { ++Counts_.Found; },
                                   [&](const std::string& file, const std::string& reason) {
                                       NoteProblem(ProblemFromReason(file, reason), false);
                                   }};
        List_.BeginUpdate();
        const bool merged = MergeShards(O_.Paths, List_, counted, Err_);
        List_.EndUpdate();
        if (!merged)
            return 1;
    } else {
        List_.BeginUpdate();
        for (const auto& path : O_.Paths)
            ScanPath(path);
        List_.EndUpdate();
    }
    Progress_.Clear();
    bool written = WriteOutputs();
    if (!WriteReport())
        written = false;
    if ((O_.List || O_.Json) && !PrintList())
        written = false;
    Out_.flush();
    if (!O_.Quiet) {
        if (O_.Load.empty())
            Err_ << "kwscan: " << Counts_.Files << " files scanned, " << Counts_.Found.load()
                 << " icons found, " << List_.Count() << " icons kept, " << Counts_.Unreadable
                 << " files could not be read" << PassedOver() << "\n";
        else
            Err_ << "kwscan: " << List_.Count() << " icons loaded from " << O_.Load << "\n";
    }
    return readOk && written && !PathFailed_ && Out_.good() ? 0 : 1;
}

} // namespace

int RunKwscan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool errIsTerminal) {
    TOptions options;
    try {
        options = ParseOptions(args);
        if (!options.Help && !options.Version) {
            TMaskList masks;
            ParseMaskList(masks, options.Masks);
        }
    } catch (const EUsage& e) {
        err << "kwscan: " << e.what() << "\nTry 'kwscan --help' for more information.\n";
        return 2;
    } catch (const EInvalidMask& e) {
        err << "kwscan: " << e.what() << "\n";
        return 2;
    }
    if (options.Help) {
        out << HelpText;
        return 0;
    }
    if (options.Version) {
        out << "kwscan (" << ProductTitle() << ") " << VersionNumber(false) << "\n";
        return 0;
    }
    std::vector<TListedFile> listed;
    try {
        if (!options.Shards.FilesFrom.empty())
            listed = ReadFileList(options.Shards.FilesFrom, options.Shards.Null);
    } catch (const EKwError& e) {
        err << "kwscan: cannot read " << e.what() << "\n";
        return 1;
    }
    if (!options.Shards.ShardOut.empty())
        return WriteShard(listed, options.Shards.ShardOut, options.Width, options.Height, options.Jobs,
                          options.Quiet, err);
    for (const auto& file : listed)
        options.Paths.push_back(file.Path);
    if (options.Shards.WalkOnly)
        return PrintWalk(options.Paths, options.Masks, options.Recursive, options.Shards.Null, out, err);
    TRun run(options, out, err, errIsTerminal);
    return run.Execute();
}

} // namespace kw
