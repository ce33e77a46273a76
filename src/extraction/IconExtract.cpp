#include "extraction/IconExtract.h"

#include "platform/Errors.h"
#include "platform/FileSource.h"
#include "extraction/IconSource.h"

#include <new>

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
        break;
    }
    return 0;
}

// Decodes the best image of a group that can be decoded, within what the file may still spend.
// Only the start of each image is read to rank them, then the whole of the one decoded.
TIcon MakeGroupIcon(TByteSource& file, const TIconGroup& group, int width, int height, uint64_t& budget) {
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
        try {
            if (auto icon = MakeImageIcon(file.Read(range.Offset, range.Length), width, height))
                return std::move(*icon);
        } catch (const std::bad_alloc&) {
            return {};
        } catch (const EKwError&) {
            return {};
        }
    }
    return {};
}

std::optional<TDecodedImage> DecodeBitmapStrip(TByteSource& file, const TIconContainer& c) {
    try {
        return DecodeBmpFile(file.Read(0, c.BitmapBytes));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The n-th square of a strip, or the whole bitmap when it is one icon.
TIcon MakeBitmapIcon(const TDecodedImage& image, int n, int count, int width, int height) {
    try {
        if (count == 1)
            return ScaleToIcon(image, 0, 0, image.Width, image.Height, width, height);
        const int side = image.Height;
        return ScaleToIcon(image, n * side, 0, side, side, width, height);
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const EKwError&) {
        return {};
    }
}

TFileIcons ExtractFromContainer(TByteSource& file, const TIconContainer& c, int width, int height) {
    TFileIcons result;
    result.IsIconSource = c.Kind != TSourceKind::None;
    result.Count = IconCount(c);
    result.Icons.resize(static_cast<size_t>(result.Count));
    if (!ValidSize(width, height))
        return result;
    if (c.Kind == TSourceKind::Bitmap) {
        if (auto image = DecodeBitmapStrip(file, c))
            for (int i = 0; i < result.Count; ++i)
                result.Icons[static_cast<size_t>(i)] = MakeBitmapIcon(*image, i, result.Count, width, height);
        return result;
    }
    uint64_t budget = MaxDecodedBytesPerFile;
    for (int i = 0; i < result.Count; ++i)
        result.Icons[static_cast<size_t>(i)] =
            MakeGroupIcon(file, c.Groups[static_cast<size_t>(i)], width, height, budget);
    return result;
}

} // namespace

TFileIcons ExtractAllIcons(TByteSource& file, int width, int height) {
    return ExtractFromContainer(file, ReadIconContainer(file), width, height);
}

TFileIcons ExtractAllIcons(ByteView bytes, int width, int height) {
    TMemorySource source(bytes);
    return ExtractAllIcons(source, width, height);
}

TFileIcons ExtractAllIcons(const std::string& path, int width, int height) {
    TFileSource file;
    if (!file.Open(path, MaxExtractFileBytes))
        return {};
    return ExtractAllIcons(file, width, height);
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
    if (c.Kind == TSourceKind::None) {
        result.Status = TExtractStatus::NotIconSource;
        return result;
    }
    result.Status = TExtractStatus::NoIcon;
    if (!ValidSize(width, height))
        return result;
    TIcon icon;
    uint64_t budget = MaxDecodedBytesPerFile;
    if (index < -1) {
        // As the shell does, −id asks for the group whose resource id is id.
        for (const TIconGroup& group : c.Groups)
            if (group.Id == -static_cast<int64_t>(index)) {
                icon = MakeGroupIcon(file, group, width, height, budget);
                break;
            }
    } else if (index < count) {
        if (c.Kind == TSourceKind::Bitmap) {
            if (auto image = DecodeBitmapStrip(file, c))
                icon = MakeBitmapIcon(*image, index, count, width, height);
        } else {
            icon = MakeGroupIcon(file, c.Groups[static_cast<size_t>(index)], width, height, budget);
        }
    }
    if (icon.Valid()) {
        result.Status = TExtractStatus::Icon;
        result.Icon = std::move(icon);
    }
    return result;
}

} // namespace kw
