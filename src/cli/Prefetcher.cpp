/*
 * Workers claim paths in order under one mutex, extract without holding it and store each result
 * in the slot of its index; Take() waits for the next slot, empties it and so lets another file
 * start.
 */
#include "cli/Prefetcher.h"

namespace kw {

TPrefetcher::TPrefetcher(std::vector<std::string> paths, int jobs, int width, int height)
    : Paths_(std::move(paths)), Results_(Paths_.size()), Width_(width), Height_(height),
      Window_(static_cast<size_t>(jobs) * 8) {
    // With 4 jobs the window is 32 files. The threads start here, once the members they use are
    // built.
    for (int i = 0; i < jobs; ++i)
        Workers_.emplace_back([this] { Work(); });
}

TPrefetcher::~TPrefetcher() {
    {
        std::lock_guard lock(Mutex_);
        Stopping_ = true;
    }
    Room_.notify_all();
    for (auto& worker : Workers_)
        worker.join();
}

void TPrefetcher::Work() {
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(Mutex_);
            Room_.wait(lock, [&] {
                return Stopping_ || NextToStart_ >= Paths_.size() || NextToStart_ < NextToTake_ + Window_;
            });
            if (Stopping_ || NextToStart_ >= Paths_.size())
                return;
            index = NextToStart_++;
        }
        TFileIcons icons;
        try {
            icons = ExtractAllIcons(Paths_[index], Width_, Height_);
        } catch (...) {
            // A file whose parse fails gives no icons, as a damaged file does.
        }
        {
            std::lock_guard lock(Mutex_);
            // Filled even after a failed parse, or Take() would wait for this slot for ever.
            Results_[index] = std::move(icons);
        }
        // Waking one thread is enough as long as a single thread calls Take().
        Ready_.notify_one();
    }
}

TFileIcons TPrefetcher::Take(const std::string& path) {
    std::unique_lock lock(Mutex_);
    // A path out of turn leaves NextToTake_ alone, so the expected file is still handed out later.
    if (NextToTake_ >= Paths_.size() || Paths_[NextToTake_] != path) {
        lock.unlock();
        return ExtractAllIcons(path, Width_, Height_);
    }
    const size_t index = NextToTake_;
    Ready_.wait(lock, [&] { return Results_[index].has_value(); });
    TFileIcons icons = std::move(*Results_[index]);
    Results_[index].reset();
    ++NextToTake_;
    lock.unlock();
    Room_.notify_one();
    return icons;
}

} // namespace kw
