// Choosing the image of a group and making the icon at the size asked for.
#include "extraction/IconSource.h"
#include "imaging/AreaFilter.h"

#include <algorithm>
#include <numeric>

namespace kw {

namespace {

int DepthRank(int bits) {
    return bits;
}

} // namespace

// Sorts by category, then area, width and depth, and returns positions in the caller's list. For
// 32 × 32, square images of 16, 48, 32 and 256 come out as 32, 48, 256, 16.
std::vector<size_t> RankGroupImages(const std::vector<ByteView>& images, int width, int height) {
    struct TCandidate {
        size_t Index;
        TImageInfo Info;
        int Category; // 0 exact, 1 larger, 2 smaller
        int64_t Area;
    };
    auto before = [](const TCandidate& a, const TCandidate& b) {
        if (a.Category != b.Category)
            return a.Category < b.Category;
        // Among larger images the smallest wins, being nearest to the size asked for; among
        // smaller ones the largest wins for the same reason.
        if (a.Area != b.Area)
            return a.Category == 1 ? a.Area < b.Area : a.Area > b.Area;
        // Past this test area and width are equal, so height is too: depth only decides between
        // images of the same dimensions.
        if (a.Info.Width != b.Info.Width)
            return a.Info.Width < b.Info.Width;
        return DepthRank(a.Info.BitCount) > DepthRank(b.Info.BitCount);
    };
    std::vector<TCandidate> candidates;
    candidates.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        auto info = ReadImageInfo(images[i]);
        // MakeGroupIcon reads the info of each index returned without checking it, so an
        // unreadable header must be dropped here.
        if (!info)
            continue;
        const int64_t area = int64_t{info->Width} * info->Height;
        // Category 2 also takes an image short on one side only, such as 64 × 16 for 32 × 32.
        int category = 2;
        if (info->Width == width && info->Height == height)
            category = 0;
        else if (info->Width >= width && info->Height >= height)
            category = 1;
        candidates.push_back({i, *info, category, area});
    }
    // Groups mostly hold a handful of images: then a stable insertion sort, with no buffer to allocate.
    if (candidates.size() <= 16) {
        for (size_t i = 1; i < candidates.size(); ++i) {
            const TCandidate c = candidates[i];
            size_t at = i;
            // Moving only past entries that c strictly precedes keeps equal images in directory
            // order, as the stable sort below does.
            for (; at > 0 && before(c, candidates[at - 1]); --at)
                candidates[at] = candidates[at - 1];
            candidates[at] = c;
        }
    } else {
        std::stable_sort(candidates.begin(), candidates.end(), before);
    }
    std::vector<size_t> order;
    order.reserve(candidates.size());
    for (const auto& c : candidates)
        order.push_back(c.Index);
    return order;
}

TIcon ScaleToIcon(const TDecodedImage& image, int x0, int y0, int w, int h, int width, int height) {
    TIcon icon;
    icon.Mask = TBitmap(width, height, 1);
    if (!image.Monochrome)
        icon.Color = TBitmap(width, height, 32);
    const auto stride = static_cast<size_t>(image.Width);
    // Rows step by the whole image's width, not by w, so a square inside a strip is found: in a
    // 128 × 32 strip with x0 = 64, at(0, 1) is 128 + 64 = 192.
    auto at = [&](int x, int y) {
        return static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0 + x);
    };

    if (w == width && h == height) {
        // The common case: the image already has the size asked for.
        for (int y = 0; y < height; ++y) {
            const size_t i = at(0, y);
            uint8_t* maskRow = icon.Mask.Row(y);
            const uint8_t* mask = image.Mask.data() + i;
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                const uint8_t* m = mask + x;
                // Packs eight mask bytes into one, leftmost pixel in the top bit. Each must be 0
                // or 1, as a larger value would spill into its neighbours' bits.
                maskRow[x >> 3] = static_cast<uint8_t>((m[0] << 7) | (m[1] << 6) | (m[2] << 5) | (m[3] << 4) |
                                                       (m[4] << 3) | (m[5] << 2) | (m[6] << 1) | m[7]);
            }
            // The last width % 8 pixels go in one bit at a time: x = 10 sets bit 5 of byte 1. The
            // OR relies on the new plane starting at zero.
            for (; x < width; ++x)
                maskRow[x >> 3] = static_cast<uint8_t>(maskRow[x >> 3] | ((mask[x] & 1u) << (7 - (x & 7))));
            if (image.Monochrome)
                continue;
            uint8_t* row = icon.Color.Row(y);
            for (int c = 0; c < width; ++c) {
                const uint32_t p = image.Pixels[i + static_cast<size_t>(c)];
                // Shifts fix the byte order as B, G, R, A on any host: 0xFF102030 is stored as 30
                // 20 10 FF.
                row[4 * c] = static_cast<uint8_t>(p);
                row[4 * c + 1] = static_cast<uint8_t>(p >> 8);
                row[4 * c + 2] = static_cast<uint8_t>(p >> 16);
                row[4 * c + 3] = static_cast<uint8_t>(p >> 24);
            }
        }
        return icon;
    }

    auto pixelAt = [&](int x, int y) { return image.Pixels[at(x, y)]; };
    auto maskedAt = [&](int x, int y) { return image.Mask[at(x, y)] != 0; };
    AreaScale(w, h, pixelAt, maskedAt, image.HasAlpha, 255, icon);
    return icon;
}

std::optional<TIcon> MakeImageIcon(ByteView image, int width, int height) {
    auto info = ReadImageInfo(image);
    if (!info)
        return std::nullopt;
    // The common case: the image already has the size asked for, and decodes straight into the icon.
    if (info->Width == width && info->Height == height)
        return info->Png ? DecodePngIcon(image) : DecodeDibIcon(image);
    if (info->Png)
        return DecodePngScaled(image, width, height);
    // Only a DIB gets this far, since both PNG cases have returned above.
    auto decoded = DecodeIconImage(image);
    if (!decoded)
        return std::nullopt;
    return ScaleToIcon(*decoded, 0, 0, decoded->Width, decoded->Height, width, height);
}

} // namespace kw
