// A regular file read with pread, only in the ranges asked for, into buffers the source owns. Nothing
// is mapped: a file that shrinks while we read it gives short reads (a damaged file), never a signal.
// One source reads file after file: its buffers are kept from one file to the next.
#pragma once

#include "platform/ByteSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kw {

// What tells a file's contents from what they were when it was read: its size and last-write time.
struct TFileStamp {
    int64_t Size = -1; // -1: no file stamped
    int64_t ModifiedNs = 0;
    bool Valid() const { return Size >= 0; }
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
TFileStamp FileStampOf(const struct stat& st);

// Opens path for reading when it is a regular file: looked at before opening, since opening a FIFO or
// a device can block or act on the device, and again on the descriptor, since the path may be swapped
// between the two looks. The descriptor, with st as it tells; -1 for any other path.
int OpenRegularFile(const std::string& path, struct stat& st);

class TFileSource final : public TByteSource {
public:
    TFileSource() = default;
    ~TFileSource() override;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    // Opens at most maxBytes of the file and reads its head. Only regular files are opened (never a
    // FIFO or a device); false when the path is none or cannot be opened.
    bool Open(const std::string& path, uint64_t maxBytes);
    // Takes over fd, a descriptor of a regular file of fileSize bytes, and reads its head; the source
    // closes it.
    void Adopt(int fd, uint64_t fileSize, uint64_t maxBytes);
    // Closes the file and forgets its bytes; the views given out end here. Open or Adopt closes the
    // file before too.
    void Close();

    uint64_t Size() const override { return Size_; }
    ByteView Read(uint64_t offset, uint64_t length) override;
    void Prefetch(std::span<const TByteRange> ranges) override;

    // The first read takes this much: all of a small file, and the headers of most programs.
    static constexpr uint64_t HeadBytes = 4 * 1024;
    // A read that follows on from the one before takes twice as much, up to this, so that a table
    // walked from start to end costs a few reads.
    static constexpr uint64_t BlockBytes = 64 * 1024;
    // Ranges prefetched together are read in one when no more than this lies between them.
    static constexpr uint64_t MergeGapBytes = 4 * 1024;
    // The most one file may make us read, whatever its tables claim.
    static constexpr uint64_t MaxReadBytes = 256ull << 20;
    // What is kept of the buffers for the next file.
    static constexpr size_t KeptBytes = 1 << 20;

    // Bytes read from the file so far.
    uint64_t BytesRead() const { return BytesRead_; }

private:
    struct TBlock {
        uint64_t Offset = 0;
        size_t Size = 0;
        uint8_t* Bytes = nullptr;
        uint64_t End() const { return Offset + Size; }
    };
    struct TChunk {
        std::unique_ptr<uint8_t[]> Bytes;
        size_t Size = 0;
        size_t Used = 0;
    };
    // Makes [lo, hi) one block, reading only what no block holds yet; ahead: it may grow to a page
    // boundary and by the read-ahead. False when nothing of it could be read; std::bad_alloc when
    // there is no memory for it.
    bool Fill(uint64_t lo, uint64_t hi, bool ahead);
    // Buffer space for the file's bytes, valid until Close.
    uint8_t* Allocate(size_t size);
    void ReadHead();

    int Fd_ = -1;
    uint64_t Size_ = 0;
    uint64_t BytesRead_ = 0;
    uint64_t LastEnd_ = 0; // where the last read ended
    uint64_t Ahead_ = HeadBytes;
    std::vector<TBlock> Blocks_; // by offset, never overlapping
    std::vector<TChunk> Chunks_;
};

} // namespace kw
