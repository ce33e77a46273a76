// The one bounds-checked reader for untrusted bytes. Every read checks offset + size in 64-bit
// arithmetic against the bytes held, and decodes little-endian fields byte by byte; nothing is ever
// cast over file memory. A read that does not fit gives no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kw {

class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : Data_(data), Size_(data ? size : 0) {}
    explicit ByteView(std::span<const uint8_t> bytes) : ByteView(bytes.data(), bytes.size()) {}

    const uint8_t* Data() const { return Data_; }
    size_t Size() const { return Size_; }
    bool Empty() const { return Size_ == 0; }

    // Whether [offset, offset + length) lies inside the view. Never overflows.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= Size_ && length <= Size_ - offset; }

    std::optional<uint8_t> U8(uint64_t offset) const {
        if (!Has(offset, 1))
            return std::nullopt;
        return Data_[offset];
    }
    std::optional<uint16_t> U16(uint64_t offset) const {
        if (!Has(offset, 2))
            return std::nullopt;
        const uint8_t* p = Data_ + offset;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    std::optional<uint32_t> U32(uint64_t offset) const {
        if (!Has(offset, 4))
            return std::nullopt;
        const uint8_t* p = Data_ + offset;
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    std::optional<int32_t> I32(uint64_t offset) const {
        auto v = U32(offset);
        if (!v)
            return std::nullopt;
        return static_cast<int32_t>(*v);
    }

    // The sub-view [offset, offset + length), or none when it does not fit (wrap-around included).
    std::optional<ByteView> Sub(uint64_t offset, uint64_t length) const {
        if (!Has(offset, length))
            return std::nullopt;
        return ByteView(Data_ + offset, Narrow(length));
    }
    // The bytes from offset to the end, or none when offset lies past the end.
    std::optional<ByteView> From(uint64_t offset) const {
        if (offset > Size_)
            return std::nullopt;
        return ByteView(Data_ + offset, Size_ - Narrow(offset));
    }

    bool StartsWith(std::span<const uint8_t> magic, uint64_t offset = 0) const {
        if (!Has(offset, magic.size()))
            return false;
        for (size_t i = 0; i < magic.size(); ++i)
            if (Data_[offset + i] != magic[i])
                return false;
        return true;
    }

private:
    // A 64-bit count already checked against Size_; a template, so that where size_t is 64 bits the
    // cast is not flagged as useless.
    template <typename T> static size_t Narrow(T value) { return static_cast<size_t>(value); }

    const uint8_t* Data_ = nullptr;
    size_t Size_ = 0;
};

// Checked arithmetic for sizes computed from file fields.
inline bool CheckedMul(uint64_t a, uint64_t b, uint64_t& out) {
    if (a != 0 && b > UINT64_MAX / a)
        return false;
    out = a * b;
    return true;
}
inline bool CheckedAdd(uint64_t a, uint64_t b, uint64_t& out) {
    out = a + b;
    return out >= a;
}

} // namespace kw
