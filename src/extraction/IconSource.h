// The pieces icon extraction is made of: the container readers (PE, NE, .ico, .bmp) find where the
// images of each icon group lie without reading or decoding them; the image decoders (DIB, PNG) turn
// one image into pixels, straight into the icon's planes when it has the size asked for; the scaler
// makes the icon at any other size. All of them read through ByteView.
#pragma once

#include "extraction/IconExtract.h"
#include "imaging/Bitmap.h"
#include "platform/ByteReader.h"
#include "platform/ByteSource.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kw {

// Limits on what one file may make us do.
constexpr int MaxIconImageSide = 1024;                    // pixels per side of an image inside an icon
constexpr int MaxBitmapFileSide = 16384;                  // pixels per side of a .bmp we look at (strips)
constexpr size_t MaxGroupsPerFile = 16384;                // icon groups counted in one file
constexpr size_t MaxImagesPerGroup = 256;                 // images looked at in one group
constexpr size_t MaxResourceEntries = 65536;              // entries read from one resource table
constexpr uint64_t MaxDecodedBytesPerFile = 256ull << 20; // pixels decoded for one file
// The most read of one resource or image: far above the largest icon image (1024 × 1024 at 32 bits
// with its mask), so only a size no image has is clipped.
constexpr uint64_t MaxImageBytes = 16ull << 20;
// The most read of a .bmp: above the largest strip decoded (16384 × 256 at 32 bits).
constexpr uint64_t MaxBitmapFileBytes = 64ull << 20;
// What is read of an image to learn its size and depth.
constexpr uint64_t ImageHeaderBytes = 128;

// Where an image lies in the file; the length is clipped to the file.
struct TImageRange {
    uint64_t Offset = 0;
    uint64_t Length = 0;
};

// An image's directory entry: its first 8 bytes, and the image size it states.
struct TStoredEntry {
    TGroupEntry Head{};
    uint32_t Bytes = 0;
};

// One icon group: the images it offers, in directory order. An image whose bytes could not be
// found is left out; a group left with no image is invalid.
struct TIconGroup {
    std::vector<TImageRange> Images;
    // Beside each image, its directory entry as stored.
    std::vector<TStoredEntry> Entries;
    // The integer resource id, or −1 for a named group (and for .ico files).
    int32_t Id = -1;
};

// Cursor: a cursor file (.cur, or an animated .ani), which holds no icon.
enum class TSourceKind { None, Program, IconFile, Bitmap, Cursor };

// What a container reader found in a file.
struct TIconContainer {
    TSourceKind Kind = TSourceKind::None;
    std::vector<TIconGroup> Groups;
    // For .bmp: the bytes of the file to decode and the number of square icons cut from it.
    uint64_t BitmapBytes = 0;
    int BitmapIcons = 0;
};

// Each reader returns nothing when the bytes are not its container; a container it recognises but
// cannot read gives the kind with no groups.
std::optional<TIconContainer> ReadPeContainer(TByteSource& file);
std::optional<TIconContainer> ReadNeContainer(TByteSource& file);
std::optional<TIconContainer> ReadIcoContainer(TByteSource& file);
std::optional<TIconContainer> ReadBmpContainer(TByteSource& file);
// A PNG file is an icon file of one image: itself.
std::optional<TIconContainer> ReadPngContainer(TByteSource& file);
// A cursor file gives the kind Cursor, with no groups.
std::optional<TIconContainer> ReadCursorContainer(TByteSource& file);
// Tries every reader by the file's content.
TIconContainer ReadIconContainer(TByteSource& file);
// The same over bytes in memory; the ranges found are offsets into them.
std::optional<TIconContainer> ReadPeContainer(ByteView file);
std::optional<TIconContainer> ReadNeContainer(ByteView file);
std::optional<TIconContainer> ReadIcoContainer(ByteView file);
std::optional<TIconContainer> ReadBmpContainer(ByteView file);

// Resolves the icon images named by a GRPICONDIR through a lookup of RT_ICON ids.
template <typename Lookup> TIconGroup ReadGroupDirectory(ByteView group, Lookup&& imageById) {
    TIconGroup result;
    auto reserved = group.U16(0);
    auto type = group.U16(2);
    auto count = group.U16(4);
    if (!reserved || !type || !count || *reserved != 0 || *type != 1)
        return result;
    const size_t n = std::min<size_t>(*count, MaxImagesPerGroup);
    result.Images.reserve(n);
    result.Entries.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto id = group.U16(6 + i * 14 + 12);
        if (!id)
            break;
        if (auto image = imageById(*id)) {
            result.Images.push_back(*image);
            TStoredEntry entry;
            std::copy_n(group.Data() + 6 + i * 14, entry.Head.size(), entry.Head.begin());
            entry.Bytes = *group.U32(6 + i * 14 + 8);
            result.Entries.push_back(entry);
        }
    }
    return result;
}

// What the selection rule needs to know about an image, from its own header.
struct TImageInfo {
    int Width = 0;
    int Height = 0;
    int BitCount = 0; // 32 for PNG
    bool Png = false;
};
std::optional<TImageInfo> ReadImageInfo(ByteView image);

// A decoded image: BGRA words (A<<24 | R<<16 | G<<8 | B), top row first, and a mask byte per pixel
// (1 = transparent). HasAlpha says the alpha bytes are real; otherwise they are 255.
struct TDecodedImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    std::vector<uint8_t> Mask;
    bool HasAlpha = false;
    bool Monochrome = false; // a 1-bit image with a black-and-white palette
};

// An icon image (a DIB with its AND mask, or a PNG).
std::optional<TDecodedImage> DecodeIconImage(ByteView image);
std::optional<TDecodedImage> DecodeDibIconImage(ByteView image);
std::optional<TDecodedImage> DecodePngImage(ByteView image);
// A PNG icon image made an icon of width × height: the icon ScaleToIcon makes of DecodePngImage, but
// for an image at least that large the rows are scaled as they are decoded, never held whole.
std::optional<TIcon> DecodePngScaled(ByteView image, int width, int height);
// The icon of an icon image at the image's own size, decoded straight into the planes: the same
// icon as ScaleToIcon of the decoded image at its own size.
std::optional<TIcon> DecodeDibIcon(ByteView image);
// How an icon's DIB is read into planes. The defaults are extraction's; a collection record is read
// back as it was written: a colour table of 2^bpp entries whatever biClrUsed says (none above 8 bits),
// and a colour plane even for a black-and-white image.
struct TDibIconRules {
    bool TableByColorsUsed = true;  // biClrUsed sizes the colour table
    bool MonochromeMaskOnly = true; // a 1-bit black-and-white image gives no colour plane
};
std::optional<TIcon> DecodeDibIcon(ByteView image, const TDibIconRules& rules);
// The bytes an icon's DIB takes, from its header to the end of its AND mask, read from the header alone
// (and the masks of BI_BITFIELDS); nothing for a header DecodeDibIcon refuses.
std::optional<uint64_t> DibIconBytes(ByteView header, const TDibIconRules& rules = {});
std::optional<TIcon> DecodePngIcon(ByteView image);
// The icon of width × height from an icon image: straight into the planes when the image has that
// size, else decoded and scaled; nothing when the image cannot be decoded.
std::optional<TIcon> MakeImageIcon(ByteView image, int width, int height);
// A .bmp file (BITMAPFILEHEADER and DIB): opaque with no mask, unless a BI_BITFIELDS alpha mask gives
// an alpha channel that holds any non-zero alpha; then it keeps it, masked where alpha is 0. The fourth
// byte of a 32-bit BI_RGB pixel is unused.
std::optional<TDecodedImage> DecodeBmpFile(ByteView file);
// The dimensions of a .bmp file, from its headers alone.
std::optional<TImageInfo> ReadBmpInfo(ByteView file);

// The index of the image of a group to use for width × height, by the selection rule, with the
// other usable images after it in falling preference; images whose header cannot be read are left out.
// Each view needs to hold only the start of its image (ImageHeaderBytes).
std::vector<size_t> RankGroupImages(const std::vector<ByteView>& images, int width, int height);

// Makes the icon of width × height from the area [x, x + w) × [y, y + h) of the image by the filter of
// imaging/AreaFilter.h, axis by axis: area averaging along an axis that shrinks, pixel repetition
// along one that grows (by any factor). The mask follows the pixels.
TIcon ScaleToIcon(const TDecodedImage& image, int x, int y, int w, int h, int width, int height);

} // namespace kw
