/*
 * Picks one icon image out of an open file and turns it into an RGBA picture whose sides stay
 * within the requested size. The file is first tested for a collection header; otherwise it is
 * read as an icon container, whose groups are tried in order until one gives an icon. Images that
 * already fit are decoded as they are, larger ones are scaled down. The helpers report failure as
 * an empty optional or an EKwError, and the TByteSource overload of MakeThumbnail turns both into
 * an empty result.
 */
#include "thumbnailer/Thumbnail.h"

#include "extraction/IconSource.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"
#include "platform/FileSource.h"

#include <algorithm>
#include <new>

namespace kw {

namespace {

// A monochrome image keeps its black and white: a thumbnail has no mask-only icons.
constexpr TDibIconRules ImageRules{.TableByColorsUsed = true, .MonochromeMaskOnly = false};
// Records are read back as they were written (files/IconFile.cpp).
constexpr TDibIconRules RecordRules{.TableByColorsUsed = false, .MonochromeMaskOnly = false};

// The size an image of width × height is shown at within size × size: its own when it fits, else
// shrunk keeping its proportions.
TIconSize FitWithin(int width, int height, int size) {
    if (width <= size && height <= size)
        return {width, height};
    // The longer side becomes size and the other follows in proportion, rounded down: 300 × 200 at
    // 128 gives 128 × 85. The product is taken in 64 bits so that it cannot overflow an int, and
    // at least 1 is kept because a 1000 × 2 image would otherwise get a height of 0.
    if (width >= height)
        return {size, std::max(1, static_cast<int>(int64_t{height} * size / width))};
    return {std::max(1, static_cast<int>(int64_t{width} * size / height)), size};
}

TDecodedImage DecodedFromIcon(const TIcon& icon) {
    TDecodedImage image;
    image.Width = icon.Width();
    image.Height = icon.Height();
    const size_t count = static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height);
    // Opaque black remains wherever the icon has no colour bitmap; the mask is copied in either
    // case.
    image.Pixels.resize(count, 0xFF000000u);
    image.Mask.resize(count);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(image.Width) + static_cast<size_t>(x);
            image.Mask[i] = icon.Mask.Bit(x, y) ? 1 : 0;
            if (!icon.Color.Empty())
                image.Pixels[i] = icon.Color.Pixel32(x, y);
        }
    image.HasAlpha = HasAlphaChannel(icon.Color);
    return image;
}

std::optional<TIcon> ScaledToFit(const TIcon& icon, int size) {
    const TIconSize fit = FitWithin(icon.Width(), icon.Height(), size);
    if (fit.Width == icon.Width() && fit.Height == icon.Height())
        return icon;
    const TDecodedImage image = DecodedFromIcon(icon);
    return ScaleToIcon(image, 0, 0, image.Width, image.Height, fit.Width, fit.Height);
}

std::optional<TIcon> ImageIcon(ByteView image, const TImageInfo& info, int size) {
    const TIconSize fit = FitWithin(info.Width, info.Height, size);
    if (fit.Width == info.Width && fit.Height == info.Height)
        return info.Png ? DecodePngIcon(image) : DecodeDibIcon(image, ImageRules);
    auto decoded = DecodeIconImage(image);
    if (!decoded)
        return std::nullopt;
    decoded->Monochrome = false;
    return ScaleToIcon(*decoded, 0, 0, decoded->Width, decoded->Height, fit.Width, fit.Height);
}

// The images of a group in the order they are tried: those that fit, largest and deepest first, then
// the larger ones, smallest first.
std::optional<TIcon> GroupIcon(TByteSource& file, const TIconGroup& group, int size) {
    struct TCandidate {
        size_t Index;
        TImageInfo Info;
        bool Fits;
        int64_t Area;
    };
    std::vector<TCandidate> candidates;
    for (size_t i = 0; i < group.Images.size(); ++i) {
        const TImageRange& range = group.Images[i];
        // Only the header is read here, enough to rank the images; the full data is loaded later
        // for the candidates actually tried. The min keeps the read within the range of an image
        // shorter than ImageHeaderBytes.
        auto info = ReadImageInfo(file.Read(range.Offset, std::min(range.Length, ImageHeaderBytes)));
        if (!info)
            continue;
        const bool fits = info->Width <= size && info->Height <= size;
        candidates.push_back({i, *info, fits, int64_t{info->Width} * info->Height});
    }
    // At size 48, square images of 16, 32, 48 and 256 pixels are tried as 48, 32, 16, 256, so
    // scaling down is the last resort. Equal areas go by depth, 32 bits before 8, and full ties
    // keep the group's order because the sort is stable.
    std::stable_sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
        if (a.Fits != b.Fits)
            return a.Fits;
        if (a.Area != b.Area)
            return a.Fits ? a.Area > b.Area : a.Area < b.Area;
        return a.Info.BitCount > b.Info.BitCount;
    });
    for (const TCandidate& c : candidates) {
        const TImageRange& range = group.Images[c.Index];
        try {
            if (auto icon = ImageIcon(file.Read(range.Offset, range.Length), c.Info, size))
                return icon;
        } catch (const EKwError&) {
            // A damaged image: the next one may still do.
        }
    }
    return std::nullopt;
}

// The first record of a collection at its stored size.
std::optional<TIcon> FirstRecordIcon(TByteSource& file, int size) {
    const ByteView head = file.Read(CollectionHeaderSize, IconImageHeadSize);
    // The head starts with an icon file's 6-byte directory and one entry, whose bytes 8 and 12
    // carry the image's length and offset. The offset counts from the start of the record, so one
    // below the head's size would point into the head itself.
    auto length = head.U32(6 + 8);
    auto offset = head.U32(6 + 12);
    if (!length || !offset || *offset < IconImageHeadSize || *length < BitmapInfoHeaderSize)
        return std::nullopt;
    const ByteView image = file.Read(CollectionHeaderSize + *offset, *length);
    if (image.Size() != *length)
        return std::nullopt;
    try {
        if (auto icon = DecodeDibIcon(image, RecordRules))
            return ScaledToFit(*icon, size);
    } catch (const EKwError&) {
    }
    return std::nullopt;
}

std::optional<TIcon> ThumbnailIcon(TByteSource& file, int size) {
    if (CheckCollectionHeader(file.Read(0, CollectionHeaderSize)))
        return FirstRecordIcon(file, size);
    const TIconContainer container = ReadIconContainer(file);
    if (container.Kind != TSourceKind::Program && container.Kind != TSourceKind::IconFile)
        return std::nullopt;
    // A later group is reached only when no image of the earlier ones gave an icon.
    for (const TIconGroup& group : container.Groups)
        if (auto icon = GroupIcon(file, group, size))
            return icon;
    return std::nullopt;
}

} // namespace

std::optional<TRgbaImage> MakeThumbnail(TByteSource& file, int size) {
    if (size < 1 || size > MaxThumbnailSide)
        return std::nullopt;
    try {
        if (auto icon = ThumbnailIcon(file, size))
            return IconRgbaImage(*icon);
    } catch (const std::bad_alloc&) {
    } catch (const EKwError&) {
    }
    return std::nullopt;
}

// Catches bad_alloc as well, since the file is opened outside the other overload's try block.
std::optional<TRgbaImage> MakeThumbnail(const std::string& path, int size) {
    try {
        TFileSource file;
        if (!file.Open(path, MaxExtractFileBytes))
            return std::nullopt;
        return MakeThumbnail(file, size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace kw
