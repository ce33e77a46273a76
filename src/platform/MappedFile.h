// A regular file mapped read-only into memory, so that a reader touches only the pages it looks at.
#pragma once

#include "platform/ByteReader.h"

#include <cstdint>
#include <string>

namespace kw {

class TMappedFile {
public:
    TMappedFile() = default;
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    // Maps at most maxBytes of the file. Only regular files are opened (never a FIFO or a device);
    // false when the path is none or cannot be read. An empty file maps to an empty view.
    bool Open(const std::string& path, uint64_t maxBytes);
    ByteView View() const { return ByteView(static_cast<const uint8_t*>(Data_), Size_); }
    // The file's whole size, which may exceed the mapped part.
    uint64_t FileSize() const { return FileSize_; }

private:
    void* Data_ = nullptr;
    size_t Size_ = 0;
    uint64_t FileSize_ = 0;
};

} // namespace kw
