// One scan spread over many processes or machines: kwscan prints its walk (--walk-only), scans parts of
// it into shard folders (--files-from with --shard-out), and merges the shards (--merge) into the list
// the one scan would have made, through the same list with the same duplicate analysis.
#pragma once

#include "iconlist/IconList.h"
#include "platform/Errors.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// What a shard folder holds: the records, read by the merge, and an index of them for people and tools.
inline constexpr const char* ShardRecordsName = "icons.kwr";
inline constexpr const char* ShardIndexName = "index.jsonl";

struct TShardOptions {
    std::string FilesFrom;
    bool Null = false;
    std::string ShardOut;
    // --walk ID:FILES: the walk the list of a shard run is a part of.
    std::string Walk;
    bool WalkOnly = false;
    bool Merge = false;
};

// The reason the shard options cannot go together with the rest, or none when they can.
std::optional<std::string> ShardOptionsProblem(const TShardOptions& shards, bool load, bool paths,
                                               bool outputs);

// A list whose entries cannot be taken: the text names the list and the line.
class EListError : public EKwError {
public:
    using EKwError::EKwError;
};

struct TListedFile {
    uint64_t Ordinal = 0;
    std::string Path;
    // The line (with null: the entry) of the list it is on, counted from 1.
    uint64_t Line = 0;
};

struct TFileList {
    // The list's name for messages: its path, or "standard input".
    std::string Name;
    std::vector<TListedFile> Files;
    // The walk id of the list's bytes (WalkId), which is the walk's own when the list is a whole walk.
    std::string Id;
};

// The files of a list, one a line, or each ended by a NUL with null; "-" is standard input. An entry
// "ORDINAL<TAB>PATH" gives the file's ordinal in the walk (1 to MaxWalkOrdinal), any other entry is a
// path whose ordinal is its place in the list. Empty entries are passed over. EFileError when the list
// cannot be read; EListError, naming the line, for an entry whose ordinal is no such number (0, -5, or
// one of twenty digits).
TFileList ReadFileList(const std::string& name, bool null);

// The id of a walk as it was printed: sixteen hexadecimal digits of a 64-bit FNV-1a hash of its bytes.
std::string WalkId(std::string_view walk);

// The walk the scan of the paths makes, with the same masks, recursion and link rules: "ORDINAL<TAB>PATH"
// for every file it reports, numbered from 1 over all the paths, each ended by a newline or with null a
// NUL; unless quiet, its file count and id (WalkId) follow on err. A path that cannot be read is named on
// err and gives 1, and so does an output that takes the walk only in part; otherwise 0.
int PrintWalk(const std::vector<std::string>& paths, const std::string& masks, bool recursive, bool null,
              bool quiet, std::ostream& out, std::ostream& err);

// Scans each listed file alone, at width × height, with jobs threads, and writes every icon found into
// the shard folder (made when missing), as the part of the walk that walk ("ID:FILES") names, or with
// none given, of the walk the list is whole. Each file is created in the folder as a save creates its
// files: beside its name, a link of the name refused. Each listed file is scanned as the walk's scan
// scans a folder's entry; a listed path with nothing there is named on err and recorded in the shard,
// the shard is written whole, and the run gives 1, as a scan of a path named that is missing does. 1 too
// when the shard cannot be written, or an ordinal is outside the walk or listed twice (named by line,
// before anything is written); otherwise 0.
int WriteShard(const TFileList& list, const std::string& walk, const std::string& folder, int width,
               int height, int jobs, bool quiet, std::ostream& err);

struct TMergeEvents {
    // For every file of the walk that was there to be scanned, in walk order, before its icons.
    std::function<void(const std::string& path)> FileScanned;
    // For every icon of the shards, before the list is offered it.
    std::function<void()> IconFound;
    // For a file that could not be read to its end, with the reason, after its icons; named: the shard
    // run found nothing at the path, which fails a run as a path named that is missing does.
    std::function<void(const std::string& path, const std::string& reason, bool named)> FileUnreadable;
};

// Adds the icons of the shard folders to the list in walk order (by ordinal, each file's icons in
// index order), as the scan of the same files adds them. The records of every shard are read before the
// first icon is added, each icon's planes as it is added. A folder without a shard, a damaged shard,
// shards made at a size other than the list's, shards of another walk than the first's, and a file in
// two shards or files of the walk that no shard holds are named on err and give false, and the caller
// writes no output.
bool MergeShards(const std::vector<std::string>& folders, TIconList& list, const TMergeEvents& events,
                 std::ostream& err);

} // namespace kw
