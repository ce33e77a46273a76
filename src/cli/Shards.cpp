#include "cli/Shards.h"

#include "cli/JsonText.h"
#include "cli/Prefetcher.h"
#include "cli/ScanTarget.h"
#include "core/Settings.h"
#include "files/ShardFile.h"
#include "imaging/IconImaging.h"
#include "scanning/IconScanner.h"
#include "scanning/ScanProblem.h"

#include <algorithm>
#include <cerrno>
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

bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void WriteText(TStream& stream, const std::string& text) {
    stream.Write(text.data(), text.size());
}

} // namespace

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
    if (!shards.FilesFrom.empty() && load)
        return "--files-from and --load cannot be used together";
    if (shards.Null && shards.FilesFrom.empty() && !shards.WalkOnly)
        return "--null goes with --files-from or --walk-only";
    return std::nullopt;
}

std::vector<TListedFile> ReadFileList(const std::string& name, bool null) {
    std::string text;
    if (name == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad())
            throw EFileError("standard input", errno);
    } else {
        std::ifstream in(name, std::ios::binary);
        if (!in)
            throw EFileError(name, errno);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw EFileError(name, errno);
    }
    std::vector<TListedFile> files;
    const char separator = null ? '\0' : '\n';
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view entry(text.data() + start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        TListedFile file;
        const size_t tab = entry.find('\t');
        if (tab != std::string_view::npos && AllDigits(entry.substr(0, tab))) {
            file.Ordinal = std::stoull(std::string(entry.substr(0, tab)));
            file.Path = entry.substr(tab + 1);
        } else {
            file.Ordinal = files.size() + 1;
            file.Path = entry;
        }
        files.push_back(std::move(file));
    }
    return files;
}

int PrintWalk(const std::vector<std::string>& paths, const std::string& masks, bool recursive, bool null,
              std::ostream& out, std::ostream& err) {
    PumpedMainThread main;
    uint64_t ordinal = 0;
    int code = 0;
    for (const auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            err << "kwscan: cannot read " << path << ": " << std::strerror(errno) << "\n";
            code = 1;
            continue;
        }
        // The scanner set up as kwscan's scan sets it up for the path, so that it reports the same files.
        TIconScanner scanner(main);
        AimScannerAt(scanner, path, S_ISDIR(st.st_mode), masks, recursive);
        scanner.OnIconFound = nullptr;
        scanner.OnFileFound = [&](const std::string& name, const std::string& folder, int32_t attr, int32_t,
                                  TDateTime) {
            if ((attr & faDirectoryBit) != 0)
                return;
            out << ++ordinal << '\t' << JoinPath(folder, name) << (null ? '\0' : '\n');
        };
        bool done = false;
        scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
        scanner.BeginScan();
        if (scanner.IsScanning())
            main.PumpUntil([&] { return done; });
    }
    out.flush();
    return out.good() ? code : 1;
}

int WriteShard(const std::vector<TListedFile>& files, const std::string& folder, int width, int height,
               int jobs, bool quiet, std::ostream& err) {
    uint64_t found = 0;
    uint64_t unreadable = 0;
    try {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw EFileError(folder, ec.message());
        TShardWriter records(
            std::make_unique<TFileStream>(JoinPath(folder, ShardRecordsName), TFileStream::TMode::Create),
            width, height);
        std::string indexLines;
        TFileStream indexFile(JoinPath(folder, ShardIndexName), TFileStream::TMode::Create);

        std::unique_ptr<TPrefetcher> prefetcher;
        if (jobs > 1) {
            // The pool parses the files the scan will open, in the order it opens them.
            std::vector<std::string> regular;
            for (const auto& file : files) {
                struct stat st {};
                if (::stat(file.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    regular.push_back(file.Path);
            }
            prefetcher = std::make_unique<TPrefetcher>(std::move(regular), jobs, width, height);
        }
        struct TFound {
            TIcon Icon;
            std::string Caption;
            uint32_t Index;
        };
        std::vector<TFound> icons;
        for (const auto& file : files) {
            std::string failure;
            bool note = false;
            icons.clear();
            const auto extract = [&](const std::string& path, int w, int h) {
                TFileIcons result = prefetcher ? prefetcher->Take(path) : ExtractAllIcons(path, w, h);
                if (const auto problem = FileScanProblem(path, result)) {
                    failure = ProblemReason(*problem);
                    note = IsScanNote(*problem);
                }
                return result;
            };
            ReportFileIcons(file.Path, width, height, extract, [&](TFoundIcon& icon) {
                icons.push_back({std::move(icon.Icon), icon.Caption, static_cast<uint32_t>(icon.Index)});
            });
            records.AddFile({file.Ordinal, file.Path, failure, static_cast<uint32_t>(icons.size())});
            std::ostringstream line;
            line << "{\"ordinal\":" << file.Ordinal << ",\"path\":";
            WriteJsonString(line, file.Path);
            line << ",\"icons\":" << icons.size();
            if (!failure.empty()) {
                line << ",\"failure\":";
                WriteJsonString(line, failure);
                // A file that is no icon file is passed over, not a file that could not be read.
                if (!note)
                    ++unreadable;
            }
            line << "}\n";
            for (const auto& icon : icons) {
                const uint64_t offset = records.Position();
                char fingerprint[16];
                std::snprintf(fingerprint, sizeof fingerprint, "%08x",
                              records.AddIcon(icon.Index, icon.Caption, icon.Icon));
                line << "{\"ordinal\":" << file.Ordinal << ",\"index\":" << icon.Index << ",\"caption\":";
                WriteJsonString(line, icon.Caption);
                line << ",\"owner\":";
                WriteJsonString(line, file.Path);
                line << ",\"fingerprint\":\"" << fingerprint << "\",\"size\":\"" << icon.Icon.Width() << 'x'
                     << icon.Icon.Height() << "\",\"depth\":" << WrittenDepth(icon.Icon)
                     << ",\"offset\":" << offset << "}\n";
            }
            found += icons.size();
            indexLines += line.str();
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
    return 0;
}

bool MergeShards(const std::vector<std::string>& folders, TIconList& list, const TMergeEvents& events,
                 std::ostream& err) {
    struct TEntry {
        TShardFile File;
        size_t Shard;
        uint64_t IconsAt;
    };
    std::vector<TEntry> entries;
    std::vector<std::string> shardPaths;
    std::string reading;
    const auto open = [&](size_t shard) {
        reading = shardPaths[shard];
        return std::make_unique<TShardReader>(
            std::make_unique<TFileStream>(reading, TFileStream::TMode::OpenRead));
    };
    try {
        // Every record read and checked, the icons left where they are.
        for (size_t shard = 0; shard < folders.size(); ++shard) {
            shardPaths.push_back(JoinPath(folders[shard], ShardRecordsName));
            const auto reader = open(shard);
            if (reader->Width() != list.IconWidth() || reader->Height() != list.IconHeight())
                throw EShardError("icons extracted at " + std::to_string(reader->Width()) + "x" +
                                  std::to_string(reader->Height()) + ", not at the size asked for (" +
                                  std::to_string(list.IconWidth()) + "x" + std::to_string(list.IconHeight()) +
                                  ")");
            while (auto file = reader->NextFile())
                entries.push_back({std::move(*file), shard, reader->Position()});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TEntry& a, const TEntry& b) { return a.File.Ordinal < b.File.Ordinal; });
        uint64_t expected = 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TEntry& entry = entries[i];
            if (i > 0 && entry.File.Ordinal == entries[i - 1].File.Ordinal) {
                err << "kwscan: the file numbered " << entry.File.Ordinal
                    << " is in two shards: " << shardPaths[entries[i - 1].Shard] << " and "
                    << shardPaths[entry.Shard] << "\n";
                return false;
            }
            if (entry.File.Ordinal != expected) {
                err << "kwscan: no shard holds the files numbered " << expected << " to "
                    << entry.File.Ordinal - 1 << "\n";
                return false;
            }
            ++expected;
        }

        std::unique_ptr<TShardReader> reader;
        size_t current = folders.size();
        for (const TEntry& entry : entries) {
            if (entry.Shard != current) {
                reader = open(entry.Shard);
                current = entry.Shard;
            }
            if (events.FileScanned)
                events.FileScanned(entry.File.Path);
            reader->SeekToIcons(entry.IconsAt, entry.File.IconCount);
            for (uint32_t i = 0; i < entry.File.IconCount; ++i) {
                TShardIcon icon = reader->NextIcon();
                if (events.IconFound)
                    events.IconFound();
                auto object =
                    std::make_unique<TIconObject>(std::move(icon.Icon), icon.Caption, entry.File.Path);
                object->SourceIndex = static_cast<int>(icon.Index);
                list.Add(std::move(object));
            }
            if (!entry.File.Failure.empty() && events.FileUnreadable)
                events.FileUnreadable(entry.File.Path, entry.File.Failure);
        }
    } catch (const EFileError& e) {
        err << "kwscan: " << e.what() << "\n";
        return false;
    } catch (const EKwError& e) {
        err << "kwscan: " << reading << ": " << e.what() << "\n";
        return false;
    }
    return true;
}

} // namespace kw
