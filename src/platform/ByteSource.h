// Where the container readers get their bytes: a view of memory, or a file read piece by piece
// (platform/FileSource.h). Readers ask for the ranges they need and walk each with ByteView, so that
// a large file costs only the reads of its headers and of the resources used.
#pragma once

#include "platform/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace kw {

struct TByteRange {
    uint64_t Offset = 0;
    uint64_t Length = 0;
};

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // The bytes that may be asked for; it can drop when a file turns out shorter than it was.
    virtual uint64_t Size() const = 0;
    // The bytes [offset, offset + length), clipped to what there is: shorter or empty past the end, or
    // when they cannot be read. The view lives as long as the source. Throws std::bad_alloc when
    // there is no memory for them.
    virtual ByteView Read(uint64_t offset, uint64_t length) = 0;
    // Says that these ranges will be read next, so that a file can read neighbours together.
    virtual void Prefetch(std::span<const TByteRange>) {}
};

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(ByteView bytes) : Bytes_(bytes) {}
    uint64_t Size() const override { return Bytes_.Size(); }
    ByteView Read(uint64_t offset, uint64_t length) override {
        if (offset >= Bytes_.Size())
            return {};
        return *Bytes_.Sub(offset, std::min<uint64_t>(length, Bytes_.Size() - offset));
    }

private:
    ByteView Bytes_;
};

} // namespace kw
