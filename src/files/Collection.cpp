#include "files/Collection.h"

#include "files/IconFile.h"
#include "platform/Errors.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

std::array<uint8_t, CollectionHeaderSize> CollectionHeader(int32_t iconCount) {
    std::array<uint8_t, CollectionHeaderSize> header{};
    std::memcpy(header.data(), CollectionSignature.data(), CollectionSignature.size());
    const auto count = static_cast<uint32_t>(iconCount);
    for (size_t i = 0; i < 4; ++i)
        header[CollectionCountOffset + i] = static_cast<uint8_t>(count >> (8 * i));
    return header;
}

std::optional<int32_t> CheckCollectionHeader(ByteView bytes) {
    const std::span<const uint8_t> signature(reinterpret_cast<const uint8_t*>(CollectionSignature.data()),
                                             CollectionSignature.size());
    if (!bytes.StartsWith(signature))
        return std::nullopt;
    const auto count = bytes.I32(CollectionCountOffset);
    if (!count || *count <= 0)
        return std::nullopt;
    return count;
}

std::optional<int32_t> ReadCollectionHeader(TStream& stream) {
    std::array<uint8_t, CollectionHeaderSize> header{};
    size_t got = 0;
    try {
        stream.Seek(0);
        got = stream.Read(header.data(), header.size());
    } catch (const EKwError&) {
        return std::nullopt;
    }
    // Records start at 132 whatever the header holds; a shorter file holds none.
    stream.Seek(CollectionHeaderSize);
    return CheckCollectionHeader(ByteView(header.data(), got));
}

void WriteCollectionHeader(TStream& stream, int32_t total) {
    const auto header = CollectionHeader(total);
    stream.Write(header.data(), header.size());
}

std::unique_ptr<TFileStream> BeginCollection(const std::string& fileName, int32_t total) {
    auto stream = std::make_unique<TFileStream>(fileName, TFileStream::TMode::Create);
    WriteCollectionHeader(*stream, total);
    return stream;
}

void AppendCollectionRecord(TStream& stream, const TIcon& icon) {
    WriteIconImage(stream, icon);
}

bool IsCollectionPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const std::string_view name(path);
    if (name.size() >= 3) {
        const std::string_view suffix = name.substr(name.size() - 3);
        if (suffix[0] == '.' && (suffix[1] == 'k' || suffix[1] == 'K') &&
            (suffix[2] == 'w' || suffix[2] == 'W'))
            return true;
    }
    // O_NONBLOCK: should the file be swapped for a FIFO after the stat, the open does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char head[CollectionSignature.size()];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == sizeof head && std::string_view(head, got) == CollectionSignature;
}

int32_t CollectionIconCount(const std::string& path) {
    TFileStream file(path, TFileStream::TMode::OpenRead);
    return ReadCollectionHeader(file).value_or(0);
}

TCollectionReader::TCollectionReader(const std::string& path)
    : TCollectionReader(std::make_unique<TFileStream>(path, TFileStream::TMode::OpenRead)) {}

TCollectionReader::TCollectionReader(std::unique_ptr<TStream> stream) : Stream_(std::move(stream)) {
    IconCount_ = ReadCollectionHeader(*Stream_);
}

TIcon TCollectionReader::Next() {
    if (AtEnd())
        throw EInvalidImage();
    try {
        TIcon icon = ReadIconImage(*Stream_);
        ++Index_;
        return icon;
    } catch (...) {
        Finish();
        throw;
    }
}

std::vector<uint8_t> TCollectionReader::NextBytes() {
    if (AtEnd())
        throw EInvalidImage();
    try {
        std::vector<uint8_t> bytes = ReadIconImageBytes(*Stream_);
        ++Index_;
        return bytes;
    } catch (...) {
        Finish();
        throw;
    }
}

TIcon TCollectionReader::Record(int64_t index) {
    if (!IsCollection() || index < 1)
        throw EInvalidImage();
    try {
        Stream_->Seek(CollectionHeaderSize);
        Index_ = 1;
        // Each record ends where its entry says its image ends; nothing before it needs decoding.
        for (; Index_ < index; ++Index_) {
            const uint64_t start = Stream_->Position();
            std::array<uint8_t, IconImageHeadSize> head{};
            Stream_->ReadBuffer(head.data(), head.size());
            const ByteView view(head.data(), head.size());
            const uint32_t size = *view.U32(6 + 8);
            const uint32_t offset = *view.U32(6 + 12);
            uint64_t end = 0;
            if (offset < IconImageHeadSize || size < BitmapInfoHeaderSize ||
                !CheckedAdd(start, offset, end) || !CheckedAdd(end, size, end) || end > Stream_->Size())
                throw EInvalidImage();
            Stream_->Seek(end);
        }
    } catch (...) {
        Finish();
        throw;
    }
    return Next();
}

void TCollectionReader::Finish() {
    Stream_->Seek(Stream_->Size());
}

} // namespace kw
