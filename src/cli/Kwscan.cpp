/*
 * Carries out one kwscan command, from its arguments to its exit status. ParseOptions turns the
 * arguments into a TOptions; RunKwscan then answers help, version, shard and walk requests itself
 * and gives the other work to a TRun. TRun first fills one TIconList from scanned paths, loaded
 * collections or merged shards, and after that saves, reports and prints from it. Background work
 * hands its results over through Main_, which TRun pumps until the work has ended. A file that
 * cannot be read does not stop the run: it is recorded, and may turn the exit status from 0 to 1,
 * while refused arguments give 2.
 */
#include "cli/Kwscan.h"

#include "cli/ImageRows.h"
#include "cli/JsonText.h"
#include "cli/KwscanOptions.h"
#include "cli/ScanTarget.h"
#include "cli/Shards.h"
#include "cli/SpoolFile.h"
#include "core/Settings.h"
#include "core/VersionInfo.h"
#include "files/Collection.h"
#include "files/OutputFile.h"
#include "iconlist/IconList.h"
#include "iconlist/LoadCollection.h"
#include "iconlist/Remake.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"
#include "platform/Stream.h"
#include "scanning/IconScanner.h"
#include "scanning/Mask.h"

#include <algorithm>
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

// What the arguments ask for, with defaults for what they leave out. ParseOptions replaces the
// default of Jobs before it reads any argument. Collections is filled by RunKwscan instead and may
// be shorter than Paths, since the files of a list are appended to Paths without an entry of their
// own.
struct TOptions {
    std::vector<std::string> Paths;
    std::string Load;
    std::string Masks = DefaultIconMasks;
    bool Recursive = true;
    bool Archives = true;
    std::string ArchiveMasks = DefaultArchiveMasks;
    int Level = 9;
    int Width = StandardIconSize;
    int Height = StandardIconSize;
    bool List = false;
    bool Json = false;
    bool Images = false;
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
    // Beside each path named: whether it is a collection to load rather than a path to scan.
    std::vector<bool> Collections;
};

// The archive masks the scanner takes: none without archives.
std::string LookedInside(const TOptions& options) {
    return options.Archives ? options.ArchiveMasks : std::string();
}

// Thrown for arguments that cannot be accepted. RunKwscan catches it, adds the hint about --help
// and returns 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// 12k leaves ptr short of the end, and a value too large for int sets ec. A minus sign is
// accepted, so callers check the range themselves.
std::optional<int> ParseInt(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

// N for N x N, or WxH.
std::optional<std::pair<int, int>> ParseSize(const std::string& text) {
    // The first x splits the text: 48x32 gives 48 and 32. 48x fails because its second half is
    // empty, and 48x32x16 because 32x16 is no number. The permitted range is left to the caller.
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) {
        const auto n = ParseInt(text);
        return n ? std::optional(std::pair{*n, *n}) : std::nullopt;
    }
    const auto w = ParseInt(text.substr(0, x));
    const auto h = ParseInt(text.substr(x + 1));
    return w && h ? std::optional(std::pair{*w, *h}) : std::nullopt;
}

// Options and paths may be mixed in any order, and when an option with a value is repeated, the
// last value stands. Each argument is judged by itself in the loop; rules that involve several
// options wait until all of them are known.
TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions o;
    o.Jobs = DefaultScanJobs();
    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone dash and an empty argument count as paths, and after a double dash so does text
        // that begins with a dash.
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            o.Paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        // Long options alone are split at an equals sign, and at the first one, so a value may
        // contain more of them. The name has to be cut off before the lookup: --size=48 is looked
        // up as --size.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        const TOptionDef* option = FindKwscanOption(arg);
        if (option == nullptr)
            throw EUsage("unknown option " + arg);
        std::string v;
        // An option without an argument refuses even an empty value after the equals sign, because
        // inlineValue is then set although its text is empty.
        if (option->Argument.empty()) {
            if (inlineValue)
                throw EUsage("option " + arg + " takes no value");
        } else if (inlineValue) {
            v = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value whatever it looks like, even when it begins
            // with a dash, and the loop then steps past it.
            v = args[++i];
        } else {
            throw EUsage("option " + arg + " needs a value");
        }
        // An output that cannot go to standard output takes "-" for no name of its own.
        const auto folder = [&](const char* what) {
            if (v.empty())
                throw EUsage(arg + " needs a folder");
            if (v == "-")
                throw EUsage(arg + " writes " + what +
                             " into a folder, which standard output cannot take; "
                             "a folder named - is ./-");
            return v;
        };
        // Unlike folder, this lets a lone dash through, because --collection and --report take it
        // for standard output.
        const auto fileName = [&] {
            if (v.empty())
                throw EUsage(arg + " needs a file name");
            return v;
        };
        switch (option->Id) {
        case TOptionId::Help:
            o.Help = true;
            break;
        case TOptionId::Version:
            o.Version = true;
            break;
        case TOptionId::Masks:
            o.Masks = v;
            break;
        case TOptionId::NoRecursive:
            o.Recursive = false;
            break;
        // Archives are on by default, so this has an effect only after an earlier argument has
        // turned them off.
        case TOptionId::Archives:
            o.Archives = true;
            break;
        case TOptionId::NoArchives:
            o.Archives = false;
            break;
        case TOptionId::ArchiveMasks:
            o.ArchiveMasks = v;
            break;
        case TOptionId::Level: {
            const auto n = ParseInt(v);
            if (!n || *n < 0 || *n > 9)
                throw EUsage("--level takes a whole number from 0 to 9");
            o.Level = *n;
            break;
        }
        case TOptionId::Size: {
            const auto size = ParseSize(v);
            if (!size || size->first < 10 || size->first > 256 || size->second < 10 || size->second > 256)
                throw EUsage(
                    "--size takes N (for N x N) or WxH, each side from 10 to 256, such as 48 or 48x48");
            o.Width = size->first;
            o.Height = size->second;
            break;
        }
        case TOptionId::List:
            o.List = true;
            break;
        case TOptionId::Json:
            o.Json = true;
            break;
        case TOptionId::Images:
            o.Images = true;
            break;
        case TOptionId::Save:
            o.Save = folder("separate files");
            break;
        case TOptionId::Format:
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
            break;
        case TOptionId::Background: {
            // The leading # is optional, and just one is dropped.
            if (!v.empty() && v[0] == '#')
                v.erase(0, 1);
            unsigned rgb = 0;
            auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), rgb, 16);
            // The length is checked apart because from_chars would be content with FF; the pointer
            // check refuses 12345G, where reading stops at the G.
            if (v.size() != 6 || ec != std::errc() || ptr != v.data() + v.size())
                throw EUsage("--background takes six hexadecimal digits RRGGBB, such as 808080");
            // FF8000 becomes 0xFF8000; shifting by 16 and 8 and cutting to a byte gives red 255,
            // green 128 and blue 0.
            o.Background = RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb));
            break;
        }
        case TOptionId::Collection:
            o.Collection = fileName();
            break;
        case TOptionId::Load:
            o.Load = fileName();
            break;
        case TOptionId::Jobs: {
            const auto n = ParseInt(v);
            if (!n || *n < 1 || *n > 1024)
                throw EUsage("--jobs takes a whole number from 1 to 1024");
            o.Jobs = *n;
            break;
        }
        case TOptionId::Report:
            o.Report = fileName();
            break;
        case TOptionId::Quiet:
            o.Quiet = true;
            break;
        case TOptionId::FilesFrom:
            o.Shards.FilesFrom = fileName();
            break;
        case TOptionId::Null:
            o.Shards.Null = true;
            break;
        case TOptionId::WalkOnly:
            o.Shards.WalkOnly = true;
            break;
        case TOptionId::Merge:
            o.Shards.Merge = true;
            break;
        case TOptionId::ShardOut:
            o.Shards.ShardOut = folder("a shard");
            break;
        case TOptionId::Walk:
            o.Shards.Walk = v;
            break;
        }
    }
    // Help and version return before the rules on combinations, so they need no path. An unknown
    // option or a bad value has thrown by now even beside them.
    if (o.Help || o.Version)
        return o;
    if (!o.Load.empty() && !o.Paths.empty())
        throw EUsage("--load takes no paths to scan");
    const bool printed = o.List || o.Json || o.Images;
    // Asked before the test for a missing path, so that a wrong mixture of shard options gets its
    // own message first.
    if (auto problem = ShardOptionsProblem(o.Shards, !o.Load.empty(), !o.Paths.empty(),
                                           printed || !o.Save.empty() || !o.Collection.empty()))
        throw EUsage(*problem);
    // A file list counts as a source here although RunKwscan reads it later.
    if (o.Load.empty() && o.Paths.empty() && o.Shards.FilesFrom.empty())
        throw EUsage("no path to scan");
    if (o.List && o.Json)
        throw EUsage("--list and --json cannot be used together");
    // Standard output takes one of them, or their bytes would be mixed.
    std::vector<std::string> toStandardOutput;
    // The three printing switches make one writer between them: --images with --json prints the
    // image rows as JSON lines, so the two do not clash.
    if (printed)
        toStandardOutput.push_back(o.Images ? "--images" : o.Json ? "--json" : "--list");
    if (o.Collection == "-")
        toStandardOutput.push_back("--collection -");
    if (o.Report == "-")
        toStandardOutput.push_back("--report -");
    if (toStandardOutput.size() > 1)
        throw EUsage(toStandardOutput[0] + " and " + toStandardOutput[1] +
                     " both write to standard output; give one of them a file");
    return o;
}

// One line of progress, rewritten in place at most ten times a second.
class TProgress {
public:
    TProgress(std::ostream& err, bool enabled) : Err_(err), Enabled_(enabled) {}
    void Show(const std::string& text, bool force = false) {
        if (!Enabled_)
            return;
        const auto now = std::chrono::steady_clock::now();
        // WriteOutputs forces its lines, since it shows each of them once and a line dropped by
        // the time limit would not come again.
        if (!force && now - Last_ < std::chrono::milliseconds(100))
            return;
        Last_ = now;
        std::string line = text;
        // A line that wraps could not be rewritten, because a carriage return goes back no further
        // than the start of the last row. The end is kept, as it holds the file's name: 3 dots and
        // 97 bytes make 100.
        if (line.size() > 100)
            line = "..." + line.substr(line.size() - 97);
        // The carriage return goes to the start of the row and the escape sequence erases it, so a
        // short text leaves no tail of a longer one.
        Err_ << "\r\033[K" << line << std::flush;
        Shown_ = true;
    }
    void Clear() {
        // With nothing shown no escape sequence is written, so callers may clear before any
        // message, even when progress is turned off.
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

// Found counts the icons as they are handed over, apart from the list's own count, which the
// summary gives as kept. Unreadable takes in folders and named paths that failed, not just files.
struct TCounts {
    uint64_t Files = 0;
    std::atomic<uint64_t> Found{0};
    uint64_t Unreadable = 0;
    uint64_t NotIconFiles = 0;
};

// The state of one run: the sources fill List_, Counts_ and Problems_, and the writers read them
// afterwards. The options and both streams are held by reference, so they must outlive the object.
class TRun {
public:
    TRun(const TOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal)
        : O_(options), Out_(out), Err_(err), Progress_(err, errIsTerminal && !options.Quiet) {
        // The list is set up before any icon arrives. ScanPath copies the icon size from it to the
        // scanner, so the size has to be settled by then.
        List_.SetMainThread(&Main_);
        List_.SetNamePrefixLength(NamePrefixLengthForLevel(O_.Level));
        List_.SetIconSizeWithoutResize(O_.Width, O_.Height);
    }

    int Execute();

private:
    // listed: the path came from --files-from, a walk's file, so that what it passes over is counted as a
    // folder's entry is, not a path named.
    void ScanPath(const std::string& path, bool listed = false);
    void RunScanner(TIconScanner& scanner);
    bool Load(const std::string& path);
    // Prints the list; false, with the reason said, when the output took it only in part.
    bool PrintList();
    // The rows of the images stored in the icon's group; false when the group could not be read.
    bool PrintImages(const TIconObject& object);
    bool WriteOutputs();
    // The list's collection into the file named, or through a spool file to standard output.
    bool WriteCollection();
    bool WriteReport();
    // A file or folder that could not be read. One named on the command line is always reported, and
    // fails the run; one found in a folder is named only beside a list.
    void NoteUnreadable(const TProblem& problem, bool named) {
        ++Counts_.Unreadable;
        Problems_.push_back(problem);
        // Once set, this stays set for the run, so one failed path is enough for Execute to return
        // 1.
        if (named)
            PathFailed_ = true;
        if (named || O_.List || O_.Json) {
            // Without clearing first, the message would be appended to the progress line on the
            // same row.
            Progress_.Clear();
            Err_ << "kwscan: cannot read " << ProblemPlace(problem) << ": " << ProblemReason(problem) << "\n";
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
        // Entered here for notes alone; NoteUnreadable makes its own entry, so a problem is in the
        // report once.
        Problems_.push_back(problem);
        if (named) {
            PathFailed_ = true;
            Progress_.Clear();
            // A named path gets a message of its own and is therefore left out of the count of
            // files passed over.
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
    // Declared after Main_, and so destroyed before it, because the list was given the address of
    // Main_.
    TIconList List_;
    TCounts Counts_;
    // Problems and notes in the order they were met, kept for WriteReport.
    std::vector<TScanProblem> Problems_;
    // The file the scanner reported last, shown in the progress line.
    std::string Current_;
    bool PathFailed_ = false;
    // The collections loaded, and those read only in part.
    std::vector<std::string> Loaded_;
    std::vector<std::string> LoadFailed_;
};

// Starts the scan and does not return until it has ended. The scanner's callbacks refer to locals
// of this function and of ScanPath, so returning sooner would leave them without their variables.
void TRun::RunScanner(TIconScanner& scanner) {
    bool done = false;
    scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
    scanner.BeginScan();
    // With no scan running, done might never be set, and the wait below would not end.
    if (!scanner.IsScanning())
        return;
    Main_.PumpUntil([&] {
        // The test for the end also redraws the progress line; TProgress limits how often that
        // reaches the terminal.
        Progress_.Show(std::to_string(Counts_.Files) + " files, " + std::to_string(List_.Count()) +
                       " icons kept: " + Current_);
        return done;
    });
}

void TRun::ScanPath(const std::string& path, bool listed) {
    // stat follows symbolic links, so a link to a folder is scanned as that folder. Failing here
    // fails the run for a path from a list as well as for one typed.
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
    AimScannerAt(scanner, path, S_ISDIR(st.st_mode), O_.Masks, O_.Recursive, LookedInside(O_));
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
        // Counted before the icon is added, so the number does not depend on whether the list
        // keeps it.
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
        // A problem fails the run when it concerns the path itself and is neither an archive note
        // nor, for a listed path, a scan note. A listed file that is no icon file is thus merely
        // counted, while a read error in it still fails the run.
        NoteProblem(problem, (!folder || problem.File == path) && !(listed && IsScanNote(problem)) &&
                                 !IsArchiveNote(problem));
    };
    // Notes about folders do not fail the run, not even one about the folder named.
    scanner.OnFolderNote = [&](const TProblem& note) { NoteProblem(note, false); };
    // The walk and the list stay in walk order; only the reading of the files is shared out.
    scanner.Jobs = O_.Jobs;
    RunScanner(scanner);
}

// Loads one collection into the list and waits for the loader. After false the run goes on:
// Execute still writes and prints what the list holds, and returns 1 at the end.
bool TRun::Load(const std::string& path) {
    TLoadCollection loader(
        Main_, List_,
        [&](int percent, TIconObject*) {
            Progress_.Show("loading " + path + ": " + std::to_string(percent) + "%");
        },
        path);
    bool ended = false;
    loader.OnTerminate = [&] { ended = true; };
    loader.Start();
    Main_.PumpUntil([&] { return ended; });
    // Noted before the outcome is known, because the summary compares the number of collections
    // tried with the number of paths.
    Loaded_.push_back(path);
    Counts_.Found += static_cast<uint64_t>(loader.Added());
    const std::optional<TProblem> problem = loader.LoadError();
    std::string error = problem ? ProblemMessage(*problem) : std::string();
    // One reason is reported, the first that applies: the loader's error, then a file that is no
    // collection, then one that ends early, such as after 7 of its 10 records.
    if (error.empty() && !loader.IsCollection())
        error = path + ": not an icon collection";
    else if (error.empty() && loader.RecordsRead() < loader.IconCount())
        error = path + ": the file ends after " + std::to_string(loader.RecordsRead()) + " of its " +
                std::to_string(loader.IconCount()) + " records";
    if (!error.empty()) {
        LoadFailed_.push_back(path);
        Progress_.Clear();
        Err_ << "kwscan: " << error << "\n";
        return false;
    }
    return true;
}

// Prints one line per icon in the list's own order, which is not the grid order used for saving.
// With --images an icon gives a line for each stored image instead.
bool TRun::PrintList() {
    char fingerprint[16];
    // Cleared so that a value left by some earlier call is not given as the reason for a failed
    // write.
    errno = 0;
    // Stopping at the first failed write spares the rest of the list and keeps further calls from
    // changing errno.
    for (int i = 0; i < List_.Count() && Out_.good(); ++i) {
        const TIconObject* object = List_.Items(i);
        if (O_.Images) {
            if (!PrintImages(*object))
                return false;
            continue;
        }
        std::snprintf(fingerprint, sizeof fingerprint, "%08x", object->Fingerprint);
        const int w = object->Icon().Width();
        const int h = object->Icon().Height();
        const int depth = WrittenDepth(object->Icon());
        if (O_.Json) {
            Out_ << '{';
            WriteJsonIconFields(Out_, object->Caption(), object->Owner, object->Fingerprint, object->Icon(),
                                object->Member);
            Out_ << "}\n";
        } else {
            WriteListField(Out_, object->Caption());
            Out_ << '\t';
            WriteListField(Out_, object->Owner);
            Out_ << '\t' << fingerprint << '\t' << w << 'x' << h << '\t' << depth;
            // The last column is present just for icons that have a member, so a line has five
            // fields or six.
            if (!object->Member.empty()) {
                Out_ << '\t';
                WriteListField(Out_, object->Member);
            }
            Out_ << '\n';
        }
    }
    // Buffered text may fail only when it is flushed, so this has to come before the stream's
    // state is asked.
    Out_.flush();
    if (Out_.good())
        return true;
    // The stream keeps no reason; the failed write was the last call to set one.
    const int error = errno;
    Err_ << "kwscan: cannot write the list to standard output: "
         << (error != 0 ? std::strerror(error) : "write error") << "\n";
    return false;
}

bool TRun::PrintImages(const TIconObject& object) {
    // A negative index means there is no group to read; the icon prints no rows, and that is not a
    // failure.
    if (object.SourceIndex < 0)
        return true;
    try {
        // The rows are complete before the first one is written, so running out of memory while
        // reading the group leaves no partial set in the output.
        WriteImageRows(Out_, object.Caption(), object.Owner,
                       ImageRows(ReadGroupImages(object.Owner, object.Member, object.SourceIndex)), O_.Json,
                       object.Member);
    } catch (const std::bad_alloc&) {
        Err_ << "kwscan: " << object.Owner << ": out of memory\n";
        return false;
    }
    return true;
}

// Saves the separate files first and the collection second. A failure in the first does not keep
// the second from being tried; ok remembers it.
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
    // An empty list makes no folder and is no failure.
    if (!O_.Save.empty() && List_.Count() > 0) {
        std::error_code ec;
        // A folder that is already there is not an error, so ec tells of a real failure.
        std::filesystem::create_directories(O_.Save, ec);
        if (ec) {
            Err_ << "kwscan: " << O_.Save << ": " << ec.message() << "\n";
            ok = false;
        } else {
            Progress_.Show("saving " + std::to_string(List_.Count()) + " icons to " + O_.Save, true);
            List_.SaveIcons(EveryIcon(), O_.Format, O_.Save, false, O_.Background);
            // Waits for the save to end, so that writing the collection does not start while the
            // list is still busy.
            Main_.PumpUntil([&] { return !List_.OperationRunning(); });
        }
    }
    if (!O_.Collection.empty()) {
        Progress_.Show("writing " + O_.Collection, true);
        std::error_code ec;
        // Having nothing to write is said but leaves ok as it is, so it does not fail the run.
        if (List_.Count() == 0) {
            Err_ << "kwscan: no icons to write into "
                 << (O_.Collection == "-" ? std::string("standard output") : O_.Collection) << "\n";
        } else if (std::any_of(LoadFailed_.begin(), LoadFailed_.end(), [&](const std::string& loaded) {
                       // equivalent compares the files themselves, so a.kw and ./a.kw count as the
                       // same. Passing ec makes it return false instead of throwing when the
                       // target does not exist yet, and the collection is then written as usual.
                       return std::filesystem::equivalent(loaded, O_.Collection, ec);
                   })) {
            // The part that could be read would replace the whole, records past the damage with it.
            Err_ << "kwscan: " << O_.Collection << ": not written over with the part of it that was loaded\n";
            ok = false;
        } else {
            // The call stands first because, with ok on the left, a failed save would skip the
            // collection altogether.
            ok = WriteCollection() && ok;
        }
    }
    Progress_.Clear();
    return ok;
}

bool TRun::WriteCollection() {
    // Holds a value only for standard output. It lives to the end of the function, so the file is
    // still there when CopyTo reads it.
    std::optional<TSpoolFile> spool;
    if (O_.Collection == "-") {
        try {
            spool.emplace("collection.kw");
        } catch (const EKwError& e) {
            Err_ << "kwscan: cannot make a temporary folder for the collection: " << e.what() << "\n";
            return false;
        }
    }
    bool written = true;
    // Puts the former handler back on every way out. The temporary one writes to the local
    // variable written, so it must not stay on the list after this function has returned.
    struct TRestore {
        TIconList& List;
        decltype(TIconList::OnOperationDone) Handler;
        ~TRestore() { List.OnOperationDone = std::move(Handler); }
    } restore{List_, List_.OnOperationDone};
    // Stands in for the handler WriteOutputs set, because the outcome is needed here to decide
    // whether the spool file is copied.
    List_.OnOperationDone = [&](const TOperationResult& result) {
        written = !result.Error && result.WriteErrors.empty();
        if (result.Error)
            Err_ << "kwscan: " << ProblemMessage(*result.Error) << "\n";
        for (const TProblem& e : result.WriteErrors)
            Err_ << "kwscan: " << ProblemMessage(e) << "\n";
    };
    List_.SaveToCollection(EveryIcon(), spool ? spool->Path() : O_.Collection, false);
    Main_.PumpUntil([&] { return !List_.OperationRunning(); });
    // A named file is finished at this point. After a failed write the spool file is not copied,
    // so standard output gets none of a partial collection.
    if (!spool || !written)
        return written;
    if (std::string error = spool->CopyTo(Out_); !error.empty()) {
        Err_ << "kwscan: cannot write the collection to " << error << "\n";
        return false;
    }
    return true;
}

// A report that was not asked for counts as written. It holds what Problems_ has gathered, so it
// has to come after the sources have been read.
bool TRun::WriteReport() {
    if (O_.Report.empty())
        return true;
    if (O_.Report == "-") {
        errno = 0;
        Out_ << ScanReportText(Problems_) << std::flush;
        if (Out_.good())
            return true;
        const int error = errno;
        Err_ << "kwscan: cannot write the report to standard output: "
             << (error != 0 ? std::strerror(error) : "write error") << "\n";
        return false;
    }
    try {
        TFileStream file(O_.Report, TFileStream::TMode::Create);
        const std::string text = ScanReportText(Problems_);
        file.Write(text.data(), text.size());
        // Closed inside the try, so that an error thrown on closing is reported like one from
        // writing.
        file.Close();
    } catch (const EKwError& e) {
        Err_ << "kwscan: " << e.what() << "\n";
        return false;
    }
    return true;
}

// Fills the list from one kind of source, then writes in a fixed order: separate files,
// collection, report, printed list, summary. Each writer runs even if the one before it failed,
// and the failures are joined in the exit status.
int TRun::Execute() {
    bool readOk = true;
    if (!O_.Load.empty()) {
        readOk = Load(O_.Load);
    } else if (O_.Shards.Merge) {
        // These callbacks feed the same counters and problem list as a scan does, so the report
        // and the summary need no case of their own for a merge.
        const TMergeEvents counted{
            [&](const std::string&) { ++Counts_.Files; }, [&] { ++Counts_.Found; },
            [&](const std::string& file, const std::string& reason, bool named) {
                NoteProblem(ProblemFromReason(file, reason), named);
            },
            [&](const std::string& file, const std::string& member, const std::string& reason) {
                // The problem is rebuilt from the file and the reason alone, so the member has to
                // be set afterwards.
                TProblem problem = ProblemFromReason(file, reason);
                problem.Member = member;
                NoteProblem(problem, false);
            }};
        List_.BeginUpdate();
        const bool merged = MergeShards(O_.Paths, List_, counted, Err_);
        List_.EndUpdate();
        // A failed merge ends the run before any output, unlike a path that fails to scan. The
        // list's update is closed first.
        if (!merged)
            return 1;
    } else {
        List_.BeginUpdate();
        // In their order, as the window opens them: a collection is loaded, any other path scanned.
        for (size_t i = 0; i < O_.Paths.size(); ++i) {
            // Paths beyond the end of Collections came from a file list. With 2 paths named and 3
            // listed, 0 and 1 have an entry, while 2 to 4 are scanned and marked as listed. Load
            // stands left of readOk, so a collection is still loaded after an earlier one failed.
            if (i < O_.Collections.size() && O_.Collections[i])
                readOk = Load(O_.Paths[i]) && readOk;
            else
                ScanPath(O_.Paths[i], !O_.Shards.FilesFrom.empty() && i >= O_.Collections.size());
        }
        List_.EndUpdate();
    }
    Progress_.Clear();
    bool written = WriteOutputs();
    if (!WriteReport())
        written = false;
    if ((O_.List || O_.Json || O_.Images) && !PrintList())
        written = false;
    Out_.flush();
    if (!O_.Quiet) {
        // True when every source was a collection; --load adds one because its file is not among
        // Paths. Two paths that are both collections give 2 == 2, while one collection beside one
        // scanned path gives 1 == 2 and so the longer summary.
        const bool onlyLoaded =
            !Loaded_.empty() && Loaded_.size() == O_.Paths.size() + (O_.Load.empty() ? 0 : 1);
        if (onlyLoaded && Loaded_.size() == 1)
            Err_ << "kwscan: " << List_.Count() << " icons loaded from " << Loaded_[0] << "\n";
        else if (onlyLoaded)
            Err_ << "kwscan: " << List_.Count() << " icons loaded from " << Loaded_.size()
                 << " collections\n";
        else
            Err_ << "kwscan: " << Counts_.Files << " files scanned, "
                 << (Loaded_.empty() ? "" : std::to_string(Loaded_.size()) + " collections loaded, ")
                 << Counts_.Found.load() << " icons found, " << List_.Count() << " icons kept, "
                 << Counts_.Unreadable << " files could not be read" << PassedOver() << "\n";
    }
    // Files that failed inside a folder appear in the summary but not in this test; a named path
    // that failed does, through PathFailed_. The flush above lets good() see late write errors.
    return readOk && written && !PathFailed_ && Out_.good() ? 0 : 1;
}

} // namespace

// The steps go from cheap to costly: arguments and masks are checked before any file is read, and
// the requests that need no TRun return before one is made. The result is the exit status: 2 for
// refused arguments, 1 for a failure while working.
int RunKwscan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool errIsTerminal) {
    TOptions options;
    try {
        options = ParseOptions(args);
        if (!options.Help && !options.Version) {
            // Parsed for the errors alone, and the result is dropped. A bad mask is so refused at
            // the start, even one for archives that will not be looked into.
            TMaskList masks;
            ParseMaskList(masks, options.Masks);
            ParseMaskList(masks, options.ArchiveMasks);
        }
    } catch (const EUsage& e) {
        err << "kwscan: " << e.what() << "\nTry 'kwscan --help' for more information.\n";
        return 2;
    } catch (const EInvalidMask& e) {
        err << "kwscan: " << e.what() << "\n";
        return 2;
    }
    if (options.Help) {
        out << KwscanHelpText();
        return 0;
    }
    if (options.Version) {
        out << "kwscan (" << ProductTitle() << ") " << VersionNumber(false) << "\n";
        return 0;
    }
    TFileList listed;
    try {
        if (!options.Shards.FilesFrom.empty())
            listed = ReadFileList(options.Shards.FilesFrom, options.Shards.Null);
    } catch (const EListError& e) {
        // This error brings a complete message, while the other kind below is given its beginning
        // here.
        err << "kwscan: " << e.what() << "\n";
        return 1;
    } catch (const EKwError& e) {
        err << "kwscan: cannot read " << e.what() << "\n";
        return 1;
    }
    // A shard is made from the listed files directly, so this returns before they are added to
    // Paths.
    if (!options.Shards.ShardOut.empty())
        return WriteShard(listed, options.Shards.Walk, options.Shards.ShardOut, options.Width, options.Height,
                          options.Jobs, options.Quiet, err, {options.Masks, LookedInside(options)});
    // The paths named that are collections are loaded; the files of a list are only ever scanned.
    if (!options.Shards.Merge) {
        // Adds one entry per named path, so that both vectors share their indices. Under --merge
        // the paths are shards, and Collections stays empty.
        for (const std::string& path : options.Paths) {
            options.Collections.push_back(IsCollectionPath(path));
            if (options.Collections.back() && options.Shards.WalkOnly) {
                err << "kwscan: " << path
                    << " is a collection, which is loaded, not walked\nTry 'kwscan --help' for more "
                       "information.\n";
                return 2;
            }
        }
    }
    // Added behind the named paths and after the test for collections; TRun tells them apart by
    // their index.
    for (const auto& file : listed.Files)
        options.Paths.push_back(file.Path);
    if (options.Shards.WalkOnly)
        return PrintWalk(options.Paths, options.Masks, options.Recursive, options.Shards.Null, options.Quiet,
                         out, err, LookedInside(options));
    // The run keeps a reference to options, which is complete by now and is not changed again.
    TRun run(options, out, err, errIsTerminal);
    return run.Execute();
}

} // namespace kw
