// Extraction on several threads ahead of a list of files (a shard's): the files are parsed in order by
// a pool, at most a window ahead of the one being taken, and handed out in that same order, so that the
// icons come exactly as one thread brings them.
#pragma once

#include "extraction/IconExtract.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kw {

class TPrefetcher {
public:
    TPrefetcher(std::vector<std::string> paths, int jobs, int width, int height);
    ~TPrefetcher();
    TPrefetcher(const TPrefetcher&) = delete;
    TPrefetcher& operator=(const TPrefetcher&) = delete;

    // The icons of the next file. A path that is not the next one expected is parsed here and then.
    TFileIcons Take(const std::string& path);

private:
    void Work();

    std::vector<std::string> Paths_;
    std::vector<std::optional<TFileIcons>> Results_;
    int Width_;
    int Height_;
    size_t Window_;
    size_t NextToStart_ = 0;
    size_t NextToTake_ = 0;
    bool Stopping_ = false;
    std::mutex Mutex_;
    std::condition_variable Room_;  // a worker may start the next file
    std::condition_variable Ready_; // a result has come in
    std::vector<std::thread> Workers_;
};

} // namespace kw
