// A regular file read with pread, only in the ranges asked for, into buffers the source owns. Nothing
// is mapped: a file that shrinks while we read it gives short reads (a damaged file), never a signal.
#pragma once

#include "platform/ByteSource.h"

#include <memory>
#include <string>
#include <vector>

namespace kw {

class TFileSource final : public TByteSource {
public:
    TFileSource() = default;
    ~TFileSource() override;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    // Opens at most maxBytes of the file and reads its head. Only regular files are opened (never a
    // FIFO or a device); false when the path is none or cannot be opened.
    bool Open(const std::string& path, uint64_t maxBytes);

    uint64_t Size() const override { return Size_; }
    ByteView Read(uint64_t offset, uint64_t length) override;

    // The first read takes this much: all of a small file, and the headers of a large one.
    static constexpr uint64_t HeadBytes = 64 * 1024;
    // Later reads take at least this much, so that neighbouring tables and images come in one read.
    static constexpr uint64_t BlockBytes = 64 * 1024;
    // The most one file may make us read, whatever its tables claim.
    static constexpr uint64_t MaxReadBytes = 256ull << 20;

    // Bytes read from the file so far.
    uint64_t BytesRead() const { return BytesRead_; }

private:
    struct TBlock {
        uint64_t Offset = 0;
        size_t Size = 0;
        std::unique_ptr<uint8_t[]> Bytes;
    };
    // Reads [offset, offset + length) into a new block; false when nothing could be read, std::bad_alloc
    // when there is no memory for it.
    bool ReadBlock(uint64_t offset, uint64_t length);

    int Fd_ = -1;
    uint64_t Size_ = 0;
    uint64_t BytesRead_ = 0;
    std::vector<TBlock> Blocks_; // by offset
    size_t Last_ = 0;            // the block read last
};

} // namespace kw
