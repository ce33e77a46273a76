#include "extraction/IconExtract.h"

#include "archive/ArchiveReader.h"
#include "extraction/IconSource.h"
#include "platform/Errors.h"
#include "platform/FileSource.h"
#include "platform/Problem.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

bool ValidSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= MaxBitmapSide && height <= MaxBitmapSide;
}

int IconCount(const TIconContainer& c) {
    switch (c.Kind) {
    case TSourceKind::Program:
        return static_cast<int>(c.Groups.size());
    case TSourceKind::IconFile:
        return c.Groups.empty() ? 0 : 1;
    case TSourceKind::Bitmap:
        return c.BitmapIcons;
    case TSourceKind::None:
    case TSourceKind::Cursor:
        break;
    }
    return 0;
}

// Runs make(), which makes an icon: memory running out is the file's failure (std::bad_alloc), not a
// damaged image; any other error of the system means no icon (an empty one).
template <typename Make> auto IconOrNone(Make&& make) -> decltype(make()) {
    try {
        return make();
    } catch (const EOutOfResources& e) {
        if (e.ErrorCode() == ENOMEM)
            throw std::bad_alloc();
        return {};
    } catch (const EKwError&) {
        return {};
    }
}

// Decodes the best image of a group that can be decoded, within what the file may still spend.
// Only the start of each image is read to rank them, then the whole of the one decoded.
TIcon MakeGroupIcon(TByteSource& file, const TIconGroup& group, int width, int height, uint64_t& budget,
                    TIconSize& stored) {
    std::vector<TByteRange> ranges;
    ranges.reserve(group.Images.size());
    for (const TImageRange& image : group.Images)
        ranges.push_back({image.Offset, std::min(image.Length, ImageHeaderBytes)});
    // The images of a group mostly lie side by side: their headers come in a read or two.
    file.Prefetch(ranges);
    std::vector<ByteView> headers;
    headers.reserve(group.Images.size());
    for (const TImageRange& image : group.Images)
        headers.push_back(file.Read(image.Offset, std::min(image.Length, ImageHeaderBytes)));
    for (size_t index : RankGroupImages(headers, width, height)) {
        auto info = ReadImageInfo(headers[index]);
        const uint64_t cost = static_cast<uint64_t>(info->Width) * static_cast<uint64_t>(info->Height) * 5;
        if (cost > budget)
            return {};
        budget -= cost;
        const TImageRange& range = group.Images[index];
        std::optional<std::optional<TIcon>> made = IconOrNone([&] {
            return std::optional{MakeImageIcon(file.Read(range.Offset, range.Length), width, height)};
        });
        if (!made)
            return {}; // an error of the image: the group gives no icon
        if (*made) {
            stored = {info->Width, info->Height};
            return std::move(**made);
        }
    }
    return {};
}

std::optional<TDecodedImage> DecodeBitmapStrip(TByteSource& file, const TIconContainer& c) {
    return DecodeBmpFile(file.Read(0, c.BitmapBytes));
}

// The n-th square of a strip, or the whole bitmap when it is one icon.
TIcon MakeBitmapIcon(const TDecodedImage& image, int n, int count, int width, int height) {
    return IconOrNone([&] {
        if (count == 1)
            return ScaleToIcon(image, 0, 0, image.Width, image.Height, width, height);
        const int side = image.Height;
        return ScaleToIcon(image, n * side, 0, side, side, width, height);
    });
}

// Makes icon after icon with makeIcon(i) until the output limit: the icons made stay, the rest are
// left invalid. An icon that runs out of memory is left out and the others still tried.
template <typename MakeIcon>
void MakeIcons(TFileIcons& result, int width, int height, uint64_t maxOutputBytes, MakeIcon&& makeIcon) {
    result.StoredSizes.assign(result.Icons.size(), TIconSize{0, 0});
    const uint64_t iconBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    uint64_t output = 0;
    for (int i = 0; i < result.Count; ++i) {
        if (iconBytes > maxOutputBytes - output) {
            result.Error = TExtractError::OutputLimit;
            return;
        }
        TIcon& icon = result.Icons[static_cast<size_t>(i)];
        try {
            icon = makeIcon(i, result.StoredSizes[static_cast<size_t>(i)]);
        } catch (const std::bad_alloc&) {
            result.Error = TExtractError::OutOfMemory;
        }
        if (icon.Valid())
            output += iconBytes;
    }
}

TFileIcons ExtractFromContainer(TByteSource& file, const TIconContainer& c, int width, int height,
                                uint64_t maxOutputBytes) {
    TFileIcons result;
    result.IsIconSource = c.Kind != TSourceKind::None && c.Kind != TSourceKind::Cursor;
    result.IsCursor = c.Kind == TSourceKind::Cursor;
    result.Count = IconCount(c);
    result.Icons.resize(static_cast<size_t>(result.Count));
    if (!ValidSize(width, height))
        return result;
    if (c.Kind == TSourceKind::Bitmap) {
        std::optional<TDecodedImage> image;
        try {
            image = DecodeBitmapStrip(file, c);
        } catch (const std::bad_alloc&) {
            result.Error = TExtractError::OutOfMemory;
        }
        if (image)
            MakeIcons(result, width, height, maxOutputBytes, [&](int i, TIconSize& stored) {
                // A strip's squares are as high as the bitmap; a bitmap of one icon is its own size.
                stored = result.Count == 1 ? TIconSize{image->Width, image->Height}
                                           : TIconSize{image->Height, image->Height};
                return MakeBitmapIcon(*image, i, result.Count, width, height);
            });
        return result;
    }
    uint64_t budget = MaxDecodedBytesPerFile;
    MakeIcons(result, width, height, maxOutputBytes, [&](int i, TIconSize& stored) {
        return MakeGroupIcon(file, c.Groups[static_cast<size_t>(i)], width, height, budget, stored);
    });
    return result;
}

// How much of a resource is the image: an NE resource's length counts whole alignment units, so
// the size its entry states is taken where the image's own header fits in it.
size_t StoredImageBytes(ByteView resource, const TStoredEntry& entry) {
    if (entry.Bytes == 0 || entry.Bytes >= resource.Size())
        return resource.Size();
    const auto own = DibIconBytes(resource);
    return own && *own <= entry.Bytes ? entry.Bytes : resource.Size();
}

} // namespace

std::string ExtractErrorText(TExtractError error) {
    switch (error) {
    case TExtractError::None:
        break;
    case TExtractError::OutputLimit:
        return ProblemReason(KindProblem(TProblemKind::OutputLimit));
    case TExtractError::OutOfMemory:
        return ProblemReason(KindProblem(TProblemKind::OutOfMemory));
    }
    return {};
}

TFileIcons ExtractAllIcons(TByteSource& file, int width, int height, uint64_t maxOutputBytes) {
    try {
        return ExtractFromContainer(file, ReadIconContainer(file), width, height, maxOutputBytes);
    } catch (const std::bad_alloc&) {
        // Before any icon was made: the container itself could not be read.
        TFileIcons result;
        result.Error = TExtractError::OutOfMemory;
        return result;
    }
}

TFileIcons ExtractAllIcons(ByteView bytes, int width, int height) {
    TMemorySource source(bytes);
    return ExtractAllIcons(source, width, height);
}

TFileIcons ExtractAllIcons(const std::string& path, int width, int height) {
    // One source per thread, so that file after file reuses its buffers.
    thread_local TFileSource file;
    struct Closer {
        ~Closer() { file.Close(); }
    } closer;
    try {
        if (!file.Open(path, MaxExtractFileBytes))
            return {};
        return ExtractAllIcons(file, width, height);
    } catch (const std::bad_alloc&) {
        TFileIcons result;
        result.Error = TExtractError::OutOfMemory;
        return result;
    }
}

TExtractResult ExtractIconA(const std::string& path, int index, int width, int height) {
    TExtractResult result;
    TFileSource file;
    const bool opened = file.Open(path, MaxExtractFileBytes);
    const TIconContainer c = opened ? ReadIconContainer(file) : TIconContainer{};
    const int count = IconCount(c);
    if (index == -1) {
        result.Status = TExtractStatus::Count;
        result.Count = count;
        return result;
    }
    if (c.Kind == TSourceKind::None || c.Kind == TSourceKind::Cursor) {
        result.Status = TExtractStatus::NotIconSource;
        return result;
    }
    result.Status = TExtractStatus::NoIcon;
    if (!ValidSize(width, height))
        return result;
    TIcon icon;
    uint64_t budget = MaxDecodedBytesPerFile;
    TIconSize stored;
    if (index < -1) {
        // As the shell does, −id asks for the group whose resource id is id.
        for (const TIconGroup& group : c.Groups)
            if (group.Id == -static_cast<int64_t>(index)) {
                icon = MakeGroupIcon(file, group, width, height, budget, stored);
                break;
            }
    } else if (index < count) {
        if (c.Kind == TSourceKind::Bitmap) {
            if (auto image = DecodeBitmapStrip(file, c))
                icon = MakeBitmapIcon(*image, index, count, width, height);
        } else {
            icon = MakeGroupIcon(file, c.Groups[static_cast<size_t>(index)], width, height, budget, stored);
        }
    }
    if (icon.Valid()) {
        result.Status = TExtractStatus::Icon;
        result.Icon = std::move(icon);
    }
    return result;
}

struct TIconFileReader::TState {
    TFileSource File;
    TIconContainer Container;
    bool Open = false;
    // A bitmap's strip, decoded when its first square is asked for.
    std::optional<TDecodedImage> Strip;
    bool StripRead = false;
    uint64_t Budget = MaxDecodedBytesPerFile;
};

TIconFileReader::TIconFileReader() : State_(std::make_unique<TState>()) {}

TIconFileReader::~TIconFileReader() = default;

bool TIconFileReader::Open(const std::string& path, const TFileStamp& stamp) {
    Close();
    if (!stamp.Valid())
        return false;
    struct stat st {};
    const int fd = OpenRegularFile(path, st);
    if (fd < 0)
        return false;
    if (!(FileStampOf(st) == stamp)) {
        close(fd);
        return false;
    }
    State_->File.Adopt(fd, static_cast<uint64_t>(st.st_size), MaxExtractFileBytes);
    State_->Container = ReadIconContainer(State_->File);
    State_->Open = IconCount(State_->Container) > 0;
    if (!State_->Open)
        Close();
    return State_->Open;
}

void TIconFileReader::Close() {
    State_->File.Close();
    State_->Container = {};
    State_->Open = false;
    State_->Strip.reset();
    State_->StripRead = false;
    State_->Budget = MaxDecodedBytesPerFile;
}

bool TIconFileReader::IsOpen() const {
    return State_->Open;
}

TIcon TIconFileReader::Icon(int index, int width, int height) {
    TState& s = *State_;
    const int count = IconCount(s.Container);
    if (!s.Open || index < 0 || index >= count || !ValidSize(width, height))
        return {};
    if (s.Container.Kind == TSourceKind::Bitmap) {
        if (!s.StripRead) {
            s.StripRead = true;
            s.Strip = DecodeBitmapStrip(s.File, s.Container);
        }
        return s.Strip ? MakeBitmapIcon(*s.Strip, index, count, width, height) : TIcon{};
    }
    TIconSize stored;
    return MakeGroupIcon(s.File, s.Container.Groups[static_cast<size_t>(index)], width, height, s.Budget,
                         stored);
}

int IconCountOf(TByteSource& file) {
    return IconCount(ReadIconContainer(file));
}

std::vector<TGroupImage> ReadGroupImages(TByteSource& file, int index) {
    if (index < 0)
        return {};
    const TIconContainer c = ReadIconContainer(file);
    if (c.Kind == TSourceKind::Bitmap || index >= IconCount(c))
        return {};
    const TIconGroup& group = c.Groups[static_cast<size_t>(index)];
    uint64_t total = 0;
    for (const TImageRange& range : group.Images)
        if (!CheckedAdd(total, range.Length, total) || total > MaxGroupImageBytes)
            return {};
    std::vector<TGroupImage> images;
    images.reserve(group.Images.size());
    for (size_t i = 0; i < group.Images.size(); ++i) {
        const TImageRange& range = group.Images[i];
        ByteView bytes = file.Read(range.Offset, range.Length);
        if (bytes.Size() != range.Length)
            return {};
        images.push_back(
            {group.Entries[i].Head,
             std::vector<uint8_t>(bytes.Data(), bytes.Data() + StoredImageBytes(bytes, group.Entries[i])),
             range.Offset});
    }
    return images;
}

std::vector<TGroupImage> ReadGroupImages(const std::string& path, int index) {
    TFileSource file;
    if (index < 0 || !file.Open(path, MaxExtractFileBytes))
        return {};
    return ReadGroupImages(file, index);
}

std::vector<TGroupImage> ReadGroupImages(const std::string& path, const std::string& member, int index) {
    if (member.empty())
        return ReadGroupImages(path, index);
    std::vector<TGroupImage> images;
    if (index >= 0)
        ReadArchiveMember(path, member, [&](TByteSource& bytes) { images = ReadGroupImages(bytes, index); });
    return images;
}

} // namespace kw
