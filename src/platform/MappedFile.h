// A regular file mapped read-only into memory, so that a reader touches only the pages it looks at.
// A small file is read into memory instead: for a few pages one read costs less than a mapping.
#pragma once

#include "platform/ByteReader.h"

#include <cstdint>
#include <string>
#include <vector>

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
    ByteView View() const {
        return Data_ ? ByteView(static_cast<const uint8_t*>(Data_), Size_) : ByteView(Small_.data(), Small_.size());
    }
    // Files up to this size are read rather than mapped.
    static constexpr uint64_t ReadLimit = 256 * 1024;
    // The file's whole size, which may exceed the mapped part.
    uint64_t FileSize() const { return FileSize_; }

private:
    void* Data_ = nullptr;
    size_t Size_ = 0;
    uint64_t FileSize_ = 0;
    std::vector<uint8_t> Small_;
};

} // namespace kw
