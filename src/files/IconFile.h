// The bytes of one icon: the single-image icon image (an .ico file, and a record of a collection), the
// .bmp file written for an icon, and reading an icon image back.
#pragma once

#include "imaging/Bitmap.h"
#include "imaging/IconImaging.h"
#include "platform/ByteReader.h"
#include "platform/Problem.h"
#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kw {

// The 40-byte bitmap info header of a device-independent bitmap.
struct TBitmapInfoHeader {
    uint32_t Size = 40;
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t Planes = 1;
    uint16_t BitCount = 0;
    uint32_t Compression = 0;
    uint32_t SizeImage = 0;
    int32_t XPelsPerMeter = 0;
    int32_t YPelsPerMeter = 0;
    uint32_t ClrUsed = 0;
    uint32_t ClrImportant = 0;
};
constexpr size_t BitmapInfoHeaderSize = 40;
// The 6-byte header and the one 16-byte entry in front of the image of an icon image.
constexpr size_t IconImageHeadSize = 22;
// The largest image a record may hold: 256 pixels wide, 512 rows in the header (the height is doubled).
constexpr int32_t MaxRecordWidth = 256;
constexpr int32_t MaxRecordHeaderHeight = 512;

void EncodeInfoHeader(const TBitmapInfoHeader& header, uint8_t* out);

// The standard 16-colour (VGA) palette that 4-bit images are written with.
extern const std::array<TColor, 16> VgaPalette;
// The index of the palette colour nearest to the colour (squared RGB distance; the lower index on a tie).
int NearestVgaIndex(TColor color);

// A header describing the bitmap. Request 0 takes ColorDepth(bitmap) as the bit count; 2 gives 1, 16
// gives 4, 256 gives 8; any other request keeps the bitmap's own depth. Throws EInvalidImage for a
// bitmap that cannot be described (an empty one).
TBitmapInfoHeader FillInfoHeader(const TBitmap& bitmap, int request);

struct TDIBSizes {
    int64_t HeaderSize = 0; // 40, plus 4 bytes per colour-table entry below 16 bits per pixel
    int64_t PixelSize = 0;
    int BitCount = 0;
};
TDIBSizes DIBSizes(const TBitmap& bitmap, int request);

// Writes one icon image at the stream's position: 22 + colour header + colour pixels + mask pixels
// bytes. An icon with alpha (HasAlphaChannel) is written at 32 bits, its mask made from alpha (1 where
// alpha is 0); any other at 1, 4 or 24 bits as ColorDepth chooses. The entry holds the colour count
// (2^bits up to 4 bits, else 0), one plane and the bit count. Throws EGraphicError for no icon,
// EInvalidImage when the colour plane cannot be described; write errors pass through.
void WriteIconImage(TStream& stream, const TIcon& icon);
// The bytes WriteIconImage writes, their sizes as IconImageSize gives them.
std::vector<uint8_t> IconImageBytes(const TIcon& icon);
// The number of bytes WriteIconImage writes for the icon; the same errors.
int64_t IconImageSize(const TIcon& icon);

// Reads one icon image from the stream's position and leaves the stream just after the image. The
// icon comes back at the size it was stored at. A damaged record (offset or size past the end, offset
// inside the record's own head, an info header that is not a 40-byte uncompressed header of 1, 4, 8,
// 24 or 32 bits, a width outside 1..256 or a header height outside 2..512, pixels that do not fit in
// the image size) throws EInvalidImage; nothing is allocated before the numbers are checked.
TIcon ReadIconImage(TStream& stream);
// The same checks and reading, without the decoding: the record's image bytes, for DIBToPlanes.
std::vector<uint8_t> ReadIconImageBytes(TStream& stream);

// The colour plane and mask plane of an icon's DIB (info header, colour table, colour rows, mask rows;
// the header height doubled), decoded by extraction's DecodeDibIcon under the record's rules, at the
// image's own size. EInvalidImage as above.
TIcon DIBToPlanes(ByteView image);

// A new bitmap of the size, 1-bit when monochrome and 32-bit otherwise, holding the whole bitmap
// stretched over it as StretchBitmap does. Throws EOutOfResources when it cannot be made.
TBitmap StretchCopy(const TBitmap& bitmap, TIconSize size, bool monochrome);

// Writes the bitmap as a 24-bit .bmp file: 54 + BytesPerScanline(width, 24, 32) × height bytes.
void WriteBitmapFile(TStream& stream, const TBitmap& bitmap);

// Folder empty: the name; folder ending with "/": folder and name; otherwise folder, "/" and name.
std::string JoinFileName(const std::string& folder, const std::string& name);

// Whether the caption can name a file inside a folder: not ".", not "..", no "/" and no NUL byte.
bool IsPlainFileName(const std::string& caption);

// The longest name a file on this system may have, in bytes.
constexpr size_t MaxFileNameBytes = 255;
// stem followed by tail, the stem cut so that the whole takes at most limit bytes: never inside a UTF-8
// character, so that a name cut short stays readable; tail (an extension, a number) is kept whole.
std::string FitFileName(const std::string& stem, const std::string& tail, size_t limit = MaxFileNameBytes);

constexpr int sfIcon = 0;
constexpr int sfBitmap = 1;

// What became of a saved file's contents. Failing to create the file is thrown instead.
struct TSaveOutcome {
    bool Written = false;            // a file was made and its contents written whole
    std::optional<TProblem> Problem; // what stopped the contents, when something did, with the file
    std::string Path;                // the file made, or meant to be
};

// Creates the file of a path, replacing any file of the name when the stream is closed; the save
// path's seam for tests.
using TCreateFile = std::function<std::unique_ptr<TStream>(const std::string& path)>;
// The default: a regular file in the folder, a symbolic link or FIFO in its place refused.
std::unique_ptr<TStream> CreateSavedFile(const std::string& path);
// The same inside a folder held open: the file of the path's last component is made in that folder,
// wherever the path leads by then. For a save of many files into one folder.
TCreateFile CreateSavedFileIn(const TDirectory& folder);

// Makes the file of path through create, writes it with write and closes it: outcome.Written when all
// went through; an error of the contents, the stream or memory becomes outcome.Problem, the old file of
// the name staying as it was. A file that cannot be created throws EFileError.
TSaveOutcome WriteSavedFile(const std::string& path, const TCreateFile& create,
                            const std::function<void(TStream& file)>& write);

// Saves the icon as "<caption>.ico" (format 0) or "<caption>.bmp" (format 1: width × height over the
// background) in the folder; any other format does nothing. A caption that is no plain file name, or a
// file that cannot be created, throws EFileError; an error while writing the contents is caught and
// returned, and any old file of the name stays as it was.
TSaveOutcome SaveIconFile(const TIcon& icon, const std::string& caption, int width, int height,
                          const std::string& folder, int format, TColor background,
                          const TCreateFile& create = CreateSavedFile);

} // namespace kw
