// One scan spread over many processes or machines: kwscan prints its walk (--walk-only), scans parts of
// it into shard folders (--files-from with --shard-out), and merges the shards (--merge) into the list
// the one scan would have made, through the same list with the same duplicate analysis.
#pragma once

#include "iconlist/IconList.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kw {

// What a shard folder holds: the records, read by the merge, and an index of them for people and tools.
inline constexpr const char* ShardRecordsName = "icons.kwr";
inline constexpr const char* ShardIndexName = "index.jsonl";

struct TShardOptions {
    std::string FilesFrom;
    bool Null = false;
    std::string ShardOut;
    bool WalkOnly = false;
    bool Merge = false;
};

// The reason the shard options cannot go together with the rest, or none when they can.
std::optional<std::string> ShardOptionsProblem(const TShardOptions& shards, bool load, bool paths,
                                               bool outputs);

struct TListedFile {
    uint64_t Ordinal = 0;
    std::string Path;
};

// The files of a list, one a line, or each ended by a NUL with null; "-" is standard input. An entry
// "ORDINAL<TAB>PATH" gives the file's ordinal in the walk, any other entry is a path whose ordinal is its
// place in the list. Empty entries are passed over. EFileError when the list cannot be read.
std::vector<TListedFile> ReadFileList(const std::string& name, bool null);

// The walk the scan of the paths makes, with the same masks, recursion and link rules: "ORDINAL<TAB>PATH"
// for every file it reports, numbered from 1 over all the paths, each ended by a newline or with null a
// NUL. A path that cannot be read is named on err and gives 1; otherwise 0. The archives the archive
// masks take are files of the walk too.
int PrintWalk(const std::vector<std::string>& paths, const std::string& masks, bool recursive, bool null,
              std::ostream& out, std::ostream& err, const std::string& archiveMasks = {});

// How a shard looks inside the archives listed: those the archive masks take (none for none), their
// members chosen by the masks.
struct TShardArchives {
    std::string Masks;
    std::string ArchiveMasks;
};

// Scans each listed file alone, at width × height, with jobs threads, and writes every icon found into
// the shard folder (made when missing), those of an archive's members after the archive's own, with
// the problems the archive was named for. 0, or 1 when the shard cannot be written.
int WriteShard(const std::vector<TListedFile>& files, const std::string& folder, int width, int height,
               int jobs, bool quiet, std::ostream& err, const TShardArchives& archives = {});

struct TMergeEvents {
    // For every file of the walk, in walk order, before its icons.
    std::function<void(const std::string& path)> FileScanned;
    // For every icon of the shards, before the list is offered it.
    std::function<void()> IconFound;
    // For a file that could not be read to its end, with the reason, after its icons; and for what an
    // archive was named for, with the member (empty for the archive itself).
    std::function<void(const std::string& path, const std::string& member, const std::string& reason)>
        FileUnreadable;
};

// Adds the icons of the shard folders to the list in walk order (by ordinal, each file's icons in
// index order), as the scan of the same files adds them. The records of every shard are read before the
// first icon is added, each icon's planes as it is added. A folder without a shard, a damaged shard,
// shards made at a size other than the list's, and a file in two shards or files missing between them
// are named on err and give false, and the caller writes no output.
bool MergeShards(const std::vector<std::string>& folders, TIconList& list, const TMergeEvents& events,
                 std::ostream& err);

} // namespace kw
