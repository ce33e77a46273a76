/*
 * Serves byte ranges of one open file from memory, reading with pread what is not held yet. Open
 * or Adopt sets the size and reads the head; Read and Prefetch then look for a block that holds
 * the range and call Fill when there is none. Fill merges the blocks it meets into one, in space
 * from Allocate, so Blocks_ stays sorted and free of overlaps, as the binary searches need.
 * Replaced bytes stay in their chunks, so views last until Close, which frees that space for the
 * next file.
 */
#include "platform/FileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

// Must be a power of two: Fill rounds to it with a mask.
constexpr uint64_t PageBytes = 4096;
// Buffers are carved from chunks of this size; a larger read has a chunk of its own.
constexpr size_t ChunkBytes = 64 * 1024;

} // namespace

TFileStamp FileStampOf(const struct stat& st) {
    return {static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

int OpenRegularFile(const std::string& path, struct stat& st) {
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // O_NONBLOCK keeps open from waiting if the path has become a FIFO since the stat.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TFileSource::~TFileSource() {
    if (Fd_ >= 0)
        close(Fd_);
}

bool TFileSource::Open(const std::string& path, uint64_t maxBytes) {
    // Closed first, so that a failed Open leaves an empty source and not the previous file.
    Close();
    struct stat st {};
    const int fd = OpenRegularFile(path, st);
    if (fd < 0)
        return false;
    Adopt(fd, static_cast<uint64_t>(st.st_size), maxBytes);
    return true;
}

void TFileSource::Adopt(int fd, uint64_t fileSize, uint64_t maxBytes) {
    Close();
    // Owned before Fill allocates: if that throws, Close or the destructor still closes the
    // descriptor.
    Fd_ = fd;
    // The cap acts as the end of the file from here on; Read and Fill clip to Size_.
    Size_ = std::min(fileSize, maxBytes);
    if (Size_ > 0)
        Fill(0, std::min(Size_, HeadBytes), false);
}

void TFileSource::Close() {
    if (Fd_ >= 0)
        close(Fd_);
    Fd_ = -1;
    Size_ = 0;
    BytesRead_ = 0;
    LastEnd_ = 0;
    Ahead_ = HeadBytes;
    Blocks_.clear();
    // The chunks of one large read go; the usual ones stay for the next file, up to KeptBytes.
    size_t kept = 0;
    std::erase_if(Chunks_, [&](const TChunk& c) {
        if (c.Size != ChunkBytes || kept + c.Size > KeptBytes)
            return true;
        kept += c.Size;
        return false;
    });
    for (TChunk& c : Chunks_)
        c.Used = 0;
}

uint8_t* TFileSource::Allocate(size_t size) {
    // No memory is not a short file: std::bad_alloc goes to the caller, which names the file.
    if (size > ChunkBytes / 2) {
        // Blocks keep raw pointers into chunks; growing the vector moves only the owners, never
        // the bytes.
        Chunks_.push_back({std::make_unique_for_overwrite<uint8_t[]>(size), size, size});
        return Chunks_.back().Bytes.get();
    }
    for (TChunk& c : Chunks_) {
        if (c.Size == ChunkBytes && c.Size - c.Used >= size) {
            uint8_t* at = c.Bytes.get() + c.Used;
            c.Used += size;
            return at;
        }
    }
    Chunks_.push_back({std::make_unique_for_overwrite<uint8_t[]>(ChunkBytes), ChunkBytes, size});
    return Chunks_.back().Bytes.get();
}

bool TFileSource::Fill(uint64_t lo, uint64_t hi, bool ahead) {
    hi = std::min(hi, Size_);
    if (Fd_ < 0 || lo >= hi)
        return false;
    // The blocks [first, last) meet [lo, hi); the new block takes them in, so that blocks never overlap.
    auto first =
        std::partition_point(Blocks_.begin(), Blocks_.end(), [&](const TBlock& b) { return b.End() <= lo; });
    auto last = std::partition_point(first, Blocks_.end(), [&](const TBlock& b) { return b.Offset < hi; });
    uint64_t from = lo;
    uint64_t to = hi;
    if (ahead) {
        // A read that carries on from the last one doubles the read-ahead; any other starts it again.
        const bool follows = lo + PageBytes >= LastEnd_ && lo <= LastEnd_ + PageBytes;
        Ahead_ = follows ? std::min(Ahead_ * 2, BlockBytes) : HeadBytes;
        // Rounding and read-ahead stop at the neighbouring blocks, which are not among those
        // merged here and would otherwise overlap the new one.
        const uint64_t floor = first == Blocks_.begin() ? 0 : (first - 1)->End();
        const uint64_t ceiling = last == Blocks_.end() ? Size_ : last->Offset;
        from = std::max(lo & ~(PageBytes - 1), floor);
        to = std::min({std::max((hi + PageBytes - 1) & ~(PageBytes - 1), from + Ahead_), ceiling, Size_});
    }
    uint64_t held = 0;
    if (first != last) {
        from = std::min(from, first->Offset);
        to = std::max(to, (last - 1)->End());
        for (auto b = first; b != last; ++b)
            held += b->Size;
    }
    const uint64_t size = to - from;
    // Only the gaps between held blocks count against the limit. BytesRead_ never passes
    // MaxReadBytes, so the subtraction cannot wrap.
    if (size - held > MaxReadBytes - BytesRead_)
        return false;
    uint8_t* bytes = Allocate(static_cast<size_t>(size));
    uint64_t at = from;
    // Reads [at, end) into place; false when the file ends first.
    auto readTo = [&](uint64_t end) {
        while (at < end) {
            const ssize_t n =
                pread(Fd_, bytes + (at - from), static_cast<size_t>(end - at), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            // A read error ends the file here just as its real end does.
            if (n <= 0)
                return false;
            at += static_cast<uint64_t>(n);
            BytesRead_ += static_cast<uint64_t>(n);
        }
        return true;
    };
    bool whole = true;
    // Goes through the range in file order, reading each gap and copying each held block, so no
    // byte is read twice.
    for (auto b = first; b != last && whole; ++b) {
        whole = readTo(b->Offset);
        if (whole) {
            std::memcpy(bytes + (b->Offset - from), b->Bytes, b->Size);
            at = b->End();
        }
    }
    if (whole)
        whole = readTo(to);
    if (!whole) {
        // The file is shorter than it was: from here on it is the shorter file, as short as it now is.
        struct stat st {};
        Size_ = std::min(Size_, at);
        if (fstat(Fd_, &st) == 0 && st.st_size >= 0)
            Size_ = std::min(Size_, static_cast<uint64_t>(st.st_size));
    }
    LastEnd_ = at;
    // Nothing was gained, so the old blocks stay as they are.
    if (at == from)
        return false;
    const TBlock block{from, static_cast<size_t>(at - from), bytes};
    // Taken as an index because erase invalidates the iterators.
    const auto index = first - Blocks_.begin();
    Blocks_.erase(first, last);
    Blocks_.insert(Blocks_.begin() + index, block);
    return true;
}

ByteView TFileSource::Read(uint64_t offset, uint64_t length) {
    if (offset >= Size_ || length == 0)
        return {};
    // Clipped before any sum, so that offset + length cannot overflow.
    length = std::min(length, Size_ - offset);
    auto holding = [&] {
        return std::partition_point(Blocks_.begin(), Blocks_.end(),
                                    [&](const TBlock& b) { return b.End() <= offset; });
    };
    auto b = holding();
    if (b == Blocks_.end() || b->Offset > offset || b->End() < offset + length) {
        if (!Fill(offset, offset + length, true))
            return {};
        // Fill has changed Blocks_, so the search is repeated; after a short read the new block
        // may end before offset.
        b = holding();
        if (b == Blocks_.end() || b->Offset > offset)
            return {};
    }
    // The view is shorter than asked when the file ended early during Fill.
    return ByteView(b->Bytes + (offset - b->Offset),
                    static_cast<size_t>(std::min(length, b->End() - offset)));
}

void TFileSource::Prefetch(std::span<const TByteRange> ranges) {
    std::vector<TByteRange> wanted;
    wanted.reserve(ranges.size());
    for (const TByteRange& r : ranges)
        if (r.Offset < Size_ && r.Length > 0)
            wanted.push_back({r.Offset, std::min(r.Length, Size_ - r.Offset)});
    std::sort(wanted.begin(), wanted.end(),
              [](const TByteRange& a, const TByteRange& b) { return a.Offset < b.Offset; });
    for (size_t i = 0; i < wanted.size();) {
        const uint64_t lo = wanted[i].Offset;
        uint64_t hi = lo + wanted[i].Length;
        // Ranges of 100 bytes at 0 and at 4000 become one read of [0, 4100), since 4000 is within
        // 100 + 4096. The max keeps hi when a later range lies inside an earlier one.
        for (++i; i < wanted.size() && wanted[i].Offset <= hi + MergeGapBytes; ++i)
            hi = std::max(hi, wanted[i].Offset + wanted[i].Length);
        auto b = std::partition_point(Blocks_.begin(), Blocks_.end(),
                                      [&](const TBlock& x) { return x.End() <= lo; });
        // A failed Fill is not reported; a later Read of the range tries again.
        if (b == Blocks_.end() || b->Offset > lo || b->End() < hi)
            Fill(lo, hi, false);
    }
}

} // namespace kw
