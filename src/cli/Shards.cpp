/*
 * Lets one scan be done in parts and joined again in the order a single scan would give. PrintWalk
 * numbers the files a scan would read, ReadFileList takes in that list or a piece of it,
 * WriteShard extracts the icons of the listed files into a records file and an index, and
 * MergeShards turns the records of all the parts into one icon list. The ordinals from the walk
 * order the merge and reveal files that are doubled or absent. The walk's id, a hash of the
 * printed bytes, and its file count show whether shards belong together.
 */
#include "cli/Shards.h"

#include "cli/JsonText.h"
#include "cli/Prefetcher.h"
#include "cli/ScanTarget.h"
#include "core/Settings.h"
#include "files/ShardFile.h"
#include "imaging/IconImaging.h"
#include "platform/Directory.h"
#include "scanning/ArchiveScan.h"
#include "scanning/IconScanner.h"
#include "scanning/ScanProblem.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace kw {

namespace {

void WriteText(TStream& stream, const std::string& text) {
    stream.Write(text.data(), text.size());
}

// The ordinal an entry's text before its tab gives: none when the text is no number at all (the entry
// is then a path), EListError when it is a number that is no ordinal.
std::optional<uint64_t> EntryOrdinal(std::string_view text, const std::string& where) {
    // The sign is dropped only to recognise a number: "-5" and "+5" count as numbers, so they
    // reach the check below and are refused there instead of being taken for paths.
    const std::string_view digits =
        !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
    // Text such as "my" from a path "my<tab>file", or nothing at all before the tab, makes the
    // whole entry a path.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A size that differs from text's means there was a sign. Digits too many for 64 bits come
    // back as an error in ec, so an overflow is refused as well as 0.
    if (digits.size() != text.size() || ec != std::errc() || end != digits.data() + digits.size() ||
        value < 1 || value > MaxWalkOrdinal)
        throw EListError(where + ": the ordinal " + std::string(text) + " is not a whole number from 1 to " +
                         std::to_string(MaxWalkOrdinal));
    return value;
}

// "ID:FILES" as --walk gives it.
std::optional<TShardWalk> ParseWalk(const std::string& text) {
    // Splitting at the last colon leaves any earlier one in the id, for IsWalkId to judge.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    TShardWalk walk{text.substr(0, colon), 0};
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, walk.Files);
    // The number must fill the rest of the text: "abc:12x" stops at the x and is refused, as is
    // "abc:" with no digits. A count of 0 is accepted, since a walk may find no files.
    if (!IsWalkId(walk.Id) || first == last || ec != std::errc() || end != last ||
        walk.Files > MaxWalkOrdinal)
        return std::nullopt;
    return walk;
}

std::string WalkText(const TShardWalk& walk) {
    return "the walk " + walk.Id + " of " + std::to_string(walk.Files) + " files";
}

// The runs of ordinals from 1 to files that are not in sorted, as "3 to 4, 7", the first few of them.
std::string MissingRuns(const std::vector<uint64_t>& sorted, uint64_t files) {
    // Runs past this many are only counted, so that the message stays short when many files are
    // missing.
    constexpr size_t MaxNamed = 8;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    size_t more = 0;
    uint64_t expected = 1;
    const auto add = [&](uint64_t from, uint64_t to) {
        if (runs.size() < MaxNamed)
            runs.emplace_back(from, to);
        else
            ++more;
    };
    // Needs ascending ordinals without duplicates. With 1, 2, 5, 6 and files 7, the 5 arrives
    // while 3 is expected and adds the run 3 to 4; after the 6, expected is 7.
    for (const uint64_t ordinal : sorted) {
        if (ordinal > expected)
            add(expected, ordinal - 1);
        expected = ordinal + 1;
    }
    // The gap after the last ordinal has no later one to reveal it: in the example, 7 is added
    // here. With sorted empty, the whole of 1 to files is one run.
    if (expected <= files)
        add(expected, files);
    std::string text;
    for (const auto& [from, to] : runs) {
        if (!text.empty())
            text += ", ";
        text += from == to ? std::to_string(from) : std::to_string(from) + " to " + std::to_string(to);
    }
    if (more > 0)
        text += " and " + std::to_string(more) + " more runs";
    return text;
}

} // namespace

// Returns the message for the first conflict found, or nothing when the options agree. The order
// matters where several apply: --merge is judged first, so the later checks need not consider it
// with --shard-out or --files-from.
std::optional<std::string> ShardOptionsProblem(const TShardOptions& shards, bool load, bool paths,
                                               bool outputs) {
    if (shards.Merge && (load || shards.WalkOnly || !shards.ShardOut.empty() || !shards.FilesFrom.empty()))
        return "--merge takes shard folders alone, without --load, --walk-only, --shard-out or --files-from";
    if (shards.Merge && !paths)
        return "--merge needs the shard folders to merge";
    if (shards.WalkOnly && (load || outputs || !shards.ShardOut.empty()))
        return "--walk-only prints the walk alone, without --load, --shard-out or an output";
    if (!shards.ShardOut.empty() && (load || outputs))
        return "--shard-out writes every icon found, without --load or an output: merge the shards for those";
    if (!shards.ShardOut.empty() && paths)
        return "--shard-out takes its files from --files-from alone";
    if (!shards.ShardOut.empty() && shards.FilesFrom.empty())
        return "--shard-out needs --files-from";
    if (!shards.Walk.empty() && shards.ShardOut.empty())
        return "--walk goes with --shard-out";
    // WriteShard dereferences ParseWalk's result without testing it, so a malformed --walk has to
    // be stopped here.
    if (!shards.Walk.empty() && !ParseWalk(shards.Walk))
        return "--walk takes ID:FILES, the walk's id (1 to 64 letters, digits, '.', '_' or '-') and its file "
               "count, as --walk-only says them";
    if (!shards.FilesFrom.empty() && load)
        return "--files-from and --load cannot be used together";
    if (shards.Null && shards.FilesFrom.empty() && !shards.WalkOnly)
        return "--null goes with --files-from or --walk-only";
    return std::nullopt;
}

// Folds every byte, separators included, into a 64-bit hash. PrintWalk computes the same hash
// piece by piece while printing, with the same start value and multiplier; change one and the
// other must follow, or a whole list read back no longer has the id its walk announced.
std::string WalkId(std::string_view walk) {
    uint64_t hash = 14695981039346656037ull;
    // The cast keeps a byte above 127 from being sign-extended where char is signed, which would
    // make the id differ between platforms.
    for (const char c : walk)
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    // Sixteen hex digits, padded with zeros, so that ids are all of one length.
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Reads the whole input before splitting it, because the id covers all its bytes. Entries are
// either "ORDINAL<tab>PATH", as PrintWalk writes them, or plain paths; with null they end in a
// zero byte, so a path may contain a newline. Throws EFileError when the input cannot be read and
// EListError for a bad ordinal.
TFileList ReadFileList(const std::string& name, bool null) {
    TFileList list;
    std::string text;
    if (name == "-") {
        list.Name = "standard input";
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad())
            throw EFileError(list.Name, errno);
    } else {
        list.Name = name;
        std::ifstream in(name, std::ios::binary);
        if (!in)
            throw EFileError(name, errno);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw EFileError(name, errno);
    }
    // Equals the id PrintWalk gave only if the list is its complete output. A piece of it hashes
    // differently, which is why a part has to be told its walk by --walk.
    list.Id = WalkId(text);
    const char separator = null ? '\0' : '\n';
    uint64_t line = 0;
    for (size_t start = 0; start < text.size();) {
        // The last entry may lack its separator; it then runs to the end of the text.
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view entry(text.data() + start, end - start);
        start = end + 1;
        ++line;
        if (entry.empty())
            continue;
        TListedFile file;
        file.Line = line;
        const size_t tab = entry.find('\t');
        const std::optional<uint64_t> ordinal =
            tab == std::string_view::npos
                ? std::nullopt
                : EntryOrdinal(entry.substr(0, tab),
                               list.Name + ": " + (null ? "entry " : "line ") + std::to_string(line));
        if (ordinal) {
            file.Ordinal = *ordinal;
            // Only the first tab separates, so a path with tabs of its own stays whole.
            file.Path = entry.substr(tab + 1);
        } else {
            // Numbered by its place among the files kept, not by its line: b in the example above
            // gets 2.
            file.Ordinal = list.Files.size() + 1;
            file.Path = entry;
        }
        list.Files.push_back(std::move(file));
    }
    return list;
}

// Writes the numbered list to out and everything else to err, so that out can be piped or saved as
// the list. A path that cannot be read is named and passed over, and the result is then 1 though
// the rest is still printed.
int PrintWalk(const std::vector<std::string>& paths, const std::string& masks, bool recursive, bool null,
              bool quiet, std::ostream& out, std::ostream& err, const std::string& archiveMasks) {
    PumpedMainThread main;
    uint64_t ordinal = 0;
    uint64_t hash = 14695981039346656037ull;
    int code = 0;
    int writeError = 0;
    std::string entry;
    for (const auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            err << "kwscan: cannot read " << path << ": " << std::strerror(errno) << "\n";
            code = 1;
            continue;
        }
        // The scanner set up as kwscan's scan sets it up for the path, so that it reports the same files.
        TIconScanner scanner(main);
        AimScannerAt(scanner, path, S_ISDIR(st.st_mode), masks, recursive, archiveMasks);
        // The walk alone: archives are reported by their names, not opened.
        scanner.OnIconFound = nullptr;
        scanner.OnFileFound = [&](const std::string& name, const std::string& folder, int32_t attr, int32_t,
                                  TDateTime) {
            // Folders are reported too, but take no ordinal.
            if ((attr & faDirectoryBit) != 0)
                return;
            // The count runs on across all the paths, so ordinals are unique in the whole walk.
            // The entry is built in full first, because the hash must cover exactly the bytes
            // written.
            entry = std::to_string(++ordinal) + '\t' + JoinPath(folder, name) + (null ? '\0' : '\n');
            for (const char c : entry)
                hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
            // After a failed write nothing more is attempted, which keeps writeError at the reason
            // for the first failure.
            if (!out.good())
                return;
            errno = 0;
            out << entry;
            if (!out.good())
                writeError = errno;
        };
        bool done = false;
        scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
        scanner.BeginScan();
        // Waits only when a scan is under way: done is set by OnProcessDone alone. The handlers
        // refer to locals of this loop, so the scan must be over before the iteration ends.
        if (scanner.IsScanning())
            main.PumpUntil([&] { return done; });
    }
    // Output still in the buffer may fail only now, for instance on a full disk, so the flush is
    // checked as the writes are.
    if (out.good()) {
        errno = 0;
        out.flush();
        if (!out.good())
            writeError = errno;
    }
    if (!out.good()) {
        // The stream keeps no reason; the failed write was the last call to set one.
        err << "kwscan: cannot write the walk to standard output: "
            << (writeError != 0 ? std::strerror(writeError) : "write error") << "\n";
        return 1;
    }
    // The id and count are in the form --walk takes, ready to be passed to each part.
    if (!quiet) {
        char id[24];
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(hash));
        err << "kwscan: a walk of " << ordinal << " files, id " << id
            << ": give each part's --shard-out run --walk " << id << ':' << ordinal << "\n";
    }
    return code;
}

// Writes, for each listed file in list order, its record and then its icons, with matching JSON
// lines in the index. Returns 1 when the shard could not be written, the ordinals are wrong or a
// listed file is absent; files that exist but cannot be read are recorded and counted, and leave
// the result 0. walkText must be empty or have passed ShardOptionsProblem.
int WriteShard(const TFileList& list, const std::string& walkText, const std::string& folder, int width,
               int height, int jobs, bool quiet, std::ostream& err, const TShardArchives& archives) {
    const std::vector<TListedFile>& files = list.Files;
    // Without a walk named, the list is taken for a whole walk.
    const TShardWalk walk = walkText.empty() ? TShardWalk{list.Id, files.size()} : *ParseWalk(walkText);
    {
        std::vector<std::pair<uint64_t, uint64_t>> ordinals; // ordinal, line
        ordinals.reserve(files.size());
        for (const auto& file : files) {
            // A list of 3 entries without --walk counts as a walk of 3 files, so an ordinal 7 in
            // it shows that it is a piece of something larger.
            if (file.Ordinal > walk.Files) {
                err << "kwscan: " << list.Name << ": line " << file.Line << ": the ordinal " << file.Ordinal
                    << " is past the " << walk.Files << " files of the walk"
                    << (walkText.empty() ? " the list makes; give a part of a walk --walk ID:FILES" : "")
                    << "\n";
                return 1;
            }
            ordinals.emplace_back(file.Ordinal, file.Line);
        }
        std::sort(ordinals.begin(), ordinals.end());
        for (size_t i = 1; i < ordinals.size(); ++i)
            if (ordinals[i].first == ordinals[i - 1].first) {
                err << "kwscan: " << list.Name << ": lines " << ordinals[i - 1].second << " and "
                    << ordinals[i].second << " both give the ordinal " << ordinals[i].first << "\n";
                return 1;
            }
    }
    uint64_t found = 0;
    uint64_t unreadable = 0;
    bool named = false;
    try {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw EFileError(folder, ec.message());
        // Shard folders are shared between machines: a link planted under a shard file's name is
        // refused, as a save refuses one, never written through.
        const TDirectory directory(folder);
        TShardWriter records(
            std::make_unique<TFileStream>(directory, ShardRecordsName, TFileStream::TMode::CreateNoFollow),
            width, height, walk);
        std::string indexLines;
        TFileStream indexFile(directory, ShardIndexName, TFileStream::TMode::CreateNoFollow);

        std::unique_ptr<TPrefetcher> prefetcher;
        if (jobs > 1) {
            // The pool parses the files the scan will open, in the order it opens them.
            std::vector<std::string> regular;
            for (const auto& file : files) {
                struct stat st {};
                // stat follows links, so a link to a regular file is in the pool's list too.
                if (::stat(file.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    regular.push_back(file.Path);
            }
            prefetcher = std::make_unique<TPrefetcher>(std::move(regular), jobs, width, height);
        }
        // An icon held back until its file's record is written: the record comes first and
        // contains the icon count, known only after extraction.
        struct TFound {
            TIcon Icon;
            std::string Caption;
            uint32_t Index;
            std::string Member;
        };
        std::vector<TFound> icons;
        // The archives of the list are looked inside as the scan would, with one budget for them all.
        std::unique_ptr<TArchiveScan> archiveScan;
        if (!archives.ArchiveMasks.empty())
            archiveScan = std::make_unique<TArchiveScan>(
                archives.ArchiveMasks, archives.Masks.empty() ? DefaultIconMasks : archives.Masks, "");
        // Members are parsed on this thread from the bytes given; the prefetcher works from paths
        // and has no part in it.
        const TExtractAllIconsFunc extractMember = [](TByteSource& bytes, const std::string&, int w, int h) {
            return ExtractAllIcons(bytes, w, h);
        };
        for (const auto& file : files) {
            TShardFile record{file.Ordinal, file.Path, "", 0, TShardFileState::Read, {}};
            // Set when the problem is a mere note, which is written to the index but not counted
            // as unreadable.
            bool note = false;
            icons.clear();
            // The walk found every file of its list: one no longer there at all cannot be scanned as
            // the walk's scan would, and is named as a path named that is missing is. Anything else is
            // scanned as a folder's entry is (a link that leads nowhere, a FIFO: nothing read).
            struct stat st {};
            if (::lstat(file.Path.c_str(), &st) != 0) {
                record.Failure = std::strerror(errno);
                record.State = TShardFileState::Absent;
            } else {
                // Hands the icons on and leaves the file's problem in the record on the way. With
                // a pool, Take expects the paths in the order they were queued above.
                const auto extract = [&](const std::string& path, int w, int h) {
                    TFileIcons result = prefetcher ? prefetcher->Take(path) : ExtractAllIcons(path, w, h);
                    if (const auto problem = FileScanProblem(path, result)) {
                        record.Failure = ProblemReason(*problem);
                        note = IsScanNote(*problem);
                    }
                    return result;
                };
                const auto take = [&](TFoundIcon& icon) {
                    icons.push_back({std::move(icon.Icon), icon.Caption, static_cast<uint32_t>(icon.Index),
                                     std::move(icon.Member)});
                };
                // As the scan takes a folder's entry: an archive is read as a file only when the masks
                // take it too, and is not named as no icon file.
                const std::string name = std::filesystem::path(file.Path).filename().string();
                const bool archive = archiveScan && archiveScan->IsArchive(name);
                if (!archive || archiveScan->IsMember(name))
                    ReportFileIcons(file.Path, width, height, extract, take);
                if (archive) {
                    // Only a note is dropped; a real failure from reading the archive as a file
                    // stays in the record.
                    if (note) {
                        record.Failure.clear();
                        note = false;
                    }
                    std::vector<TArchiveItem> items =
                        archiveScan->Scan(file.Path, width, height, extractMember);
                    // Problems of single members are kept beside the file's own failure, each with
                    // the member's name, so that a merge can report them one by one.
                    ReportArchiveItems(file.Path, items, take, [&](const TProblem& problem) {
                        record.Problems.push_back({problem.Member, ProblemReason(problem)});
                    });
                }
            }
            if (record.State != TShardFileState::Read) {
                err << "kwscan: cannot read " << file.Path << ": " << record.Failure << "\n";
                named = true;
            }
            record.IconCount = static_cast<uint32_t>(icons.size());
            // IconCount must match the AddIcon calls that follow, because MergeShards reads that
            // many icons from the position right after this record.
            records.AddFile(record);
            std::ostringstream line;
            line << "{\"ordinal\":" << file.Ordinal << ",\"path\":";
            WriteJsonName(line, file.Path);
            line << ",\"icons\":" << icons.size();
            if (!record.Failure.empty()) {
                line << ",\"failure\":";
                WriteJsonString(line, record.Failure);
                if (record.State != TShardFileState::Read)
                    line << ",\"unreadable\":true";
                // A file that is no icon file is passed over, not a file that could not be read.
                if (!note)
                    ++unreadable;
            }
            if (!record.Problems.empty()) {
                line << ",\"problems\":[";
                for (size_t i = 0; i < record.Problems.size(); ++i) {
                    line << (i > 0 ? ",{\"member\":" : "{\"member\":");
                    WriteJsonName(line, record.Problems[i].Member);
                    line << ",\"reason\":";
                    WriteJsonString(line, record.Problems[i].Reason);
                    line << "}";
                }
                line << "]";
                // Each member that failed counts separately: an archive with a failure of its own
                // and two bad members adds 3.
                unreadable += record.Problems.size();
            }
            line << "}\n";
            for (const auto& icon : icons) {
                // Taken before AddIcon moves the position, so that the index line points at the
                // start of this icon.
                const uint64_t offset = records.Position();
                const uint32_t fingerprint =
                    records.AddIcon(icon.Index, icon.Caption, icon.Icon, icon.Member);
                line << "{\"ordinal\":" << file.Ordinal << ",\"index\":" << icon.Index << ',';
                WriteJsonIconFields(line, icon.Caption, file.Path, fingerprint, icon.Icon, icon.Member);
                line << ",\"offset\":" << offset << "}\n";
            }
            found += icons.size();
            indexLines += line.str();
            // Index lines are gathered to about 1 MiB (1048576 bytes) between writes; what is left
            // at the end is written after the loop.
            if (indexLines.size() >= (1u << 20)) {
                WriteText(indexFile, indexLines);
                indexLines.clear();
            }
        }
        records.Finish();
        WriteText(indexFile, indexLines);
        indexFile.Close();
    } catch (const EShardError& e) {
        err << "kwscan: " << JoinPath(folder, ShardRecordsName) << ": " << e.what() << "\n";
        return 1;
    } catch (const EKwError& e) {
        err << "kwscan: " << e.what() << "\n";
        return 1;
    }
    if (!quiet)
        err << "kwscan: " << files.size() << " files scanned, " << found << " icons found, " << unreadable
            << " files could not be read, shard written to " << folder << "\n";
    return named ? 1 : 0;
}

// Works in two passes: the first reads every file record and checks that the shards form one
// complete walk, the second loads the icons in walk order. A failed check leaves list untouched,
// but an error in the second pass leaves the icons already added and the events already sent. The
// shards must have been extracted at the list's icon size.
bool MergeShards(const std::vector<std::string>& folders, TIconList& list, const TMergeEvents& events,
                 std::ostream& err) {
    // A file record with the index of its shard and the position of its icons there, enough to
    // come back for them in the second pass.
    struct TEntry {
        TShardFile File;
        size_t Shard;
        uint64_t IconsAt;
    };
    std::vector<TEntry> entries;
    std::vector<std::string> shardPaths;
    std::string reading;
    // Remembers the path in reading, so that an error raised later while parsing can be reported
    // with the shard it came from.
    const auto open = [&](size_t shard) {
        reading = shardPaths[shard];
        return std::make_unique<TShardReader>(
            std::make_unique<TFileStream>(reading, TFileStream::TMode::OpenRead));
    };
    try {
        // Every record read and checked, the icons left where they are.
        TShardWalk walk;
        for (size_t shard = 0; shard < folders.size(); ++shard) {
            shardPaths.push_back(JoinPath(folders[shard], ShardRecordsName));
            const auto reader = open(shard);
            if (reader->Width() != list.IconWidth() || reader->Height() != list.IconHeight())
                throw EShardError("icons extracted at " + std::to_string(reader->Width()) + "x" +
                                  std::to_string(reader->Height()) + ", not at the size asked for (" +
                                  std::to_string(list.IconWidth()) + "x" + std::to_string(list.IconHeight()) +
                                  ")");
            if (shard == 0)
                walk = reader->Walk();
            else if (reader->Walk() != walk)
                throw EShardError("a part of " + WalkText(reader->Walk()) + ", not of " + WalkText(walk) +
                                  " that " + shardPaths[0] + " is a part of");
            // Right after NextFile the reader stands at the file's icons, so Position is where the
            // second pass must seek.
            while (auto file = reader->NextFile())
                entries.push_back({std::move(*file), shard, reader->Position()});
        }
        // Being stable, the sort keeps files of the same ordinal in the order of the folders, and
        // the message below names the shards in that order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TEntry& a, const TEntry& b) { return a.File.Ordinal < b.File.Ordinal; });
        std::vector<uint64_t> ordinals;
        ordinals.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const TEntry& entry = entries[i];
            if (i > 0 && entry.File.Ordinal == entries[i - 1].File.Ordinal) {
                err << "kwscan: the file numbered " << entry.File.Ordinal
                    << " is in two shards: " << shardPaths[entries[i - 1].Shard] << " and "
                    << shardPaths[entry.Shard] << "\n";
                return false;
            }
            ordinals.push_back(entry.File.Ordinal);
        }
        // With duplicates already excluded, comparing the counts is enough to find a gap.
        if (ordinals.size() != walk.Files) {
            err << "kwscan: the shards are not the whole of " << WalkText(walk)
                << ": no shard holds the files numbered " << MissingRuns(ordinals, walk.Files) << "\n";
            return false;
        }

        std::unique_ptr<TShardReader> reader;
        // No shard has this index, so the first entry opens its reader.
        size_t current = folders.size();
        for (const TEntry& entry : entries) {
            // One shard is open at a time. Shards holding 1 to 3 and 4 to 6 are opened once each
            // here; if they held 1, 3, 5 and 2, 4, 6, every file would open a reader anew.
            if (entry.Shard != current) {
                reader = open(entry.Shard);
                current = entry.Shard;
            }
            // The events are optional, each tested before its call. An absent file was never
            // scanned, so it is reported only as unreadable, below.
            if (events.FileScanned && entry.File.State != TShardFileState::Absent)
                events.FileScanned(entry.File.Path);
            reader->SeekToIcons(entry.IconsAt, entry.File.IconCount);
            for (uint32_t i = 0; i < entry.File.IconCount; ++i) {
                TShardIcon icon = reader->NextIcon();
                if (events.IconFound)
                    events.IconFound();
                auto object =
                    std::make_unique<TIconObject>(std::move(icon.Icon), icon.Caption, entry.File.Path);
                object->SourceIndex = static_cast<int>(icon.Index);
                object->Member = std::move(icon.Member);
                // The reader has checked the fingerprint against the plane.
                object->SetFingerprint(icon.Fingerprint);
                list.Add(std::move(object));
            }
            // The last argument tells a file that was absent from one that was there but gave a
            // failure.
            if (!entry.File.Failure.empty() && events.FileUnreadable)
                events.FileUnreadable(entry.File.Path, entry.File.Failure,
                                      entry.File.State != TShardFileState::Read);
            for (const TShardProblem& problem : entry.File.Problems)
                if (events.MemberUnreadable)
                    events.MemberUnreadable(entry.File.Path, problem.Member, problem.Reason);
        }
    } catch (const EFileError& e) {
        // Caught apart from the other errors because it names its file itself, while those below
        // need the shard's path put before them.
        err << "kwscan: " << e.what() << "\n";
        return false;
    } catch (const EKwError& e) {
        err << "kwscan: " << reading << ": " << e.what() << "\n";
        return false;
    }
    return true;
}

} // namespace kw
