// Pixel-level operations on icons and bitmaps shared by the list, the files and the capture path.
#pragma once

#include "imaging/Bitmap.h"

#include <cstdint>
#include <span>

namespace kw {

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0; // exclusive
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

// A new bitmap of width × height in the same format, receiving the whole source stretched over it:
// nearest neighbour, pixels dropped when shrinking AND-combined with the kept ones, repeated when
// growing. An empty source, or a size that is not positive, gives an empty bitmap.
TBitmap StretchBitmap(const TBitmap& bitmap, int width, int height);

// Whether the colour plane is drawn by its alpha, its mask ignored: a 32-bit plane with some alpha
// above 0 and some below 255. Alpha all 0 is the platform's mark of an image drawn through its mask;
// alpha all 255 is how an image without alpha is held here, and is drawn through its mask too.
bool HasAlphaChannel(const TBitmap& colorPlane);

// The icon at width × height by the filter of imaging/AreaFilter.h: where it shrinks colour and alpha
// averaged, partial coverage kept as partial alpha, the mask by majority; where it grows every pixel
// repeated, colour, alpha and mask alike. A colour plane that is not 32 bits (1 bit: as a mask), or not
// the mask's size, is scaled on its own by the same rules. Kind and hot spot are kept.
TIcon ScaleIcon(const TIcon& icon, int width, int height);

// Re-makes the icon at width × height with ScaleIcon, keeping its kind and hot spot. Also when the
// size is already that (the result is then a copy). An icon without planes stays as it is.
void ResizeIcon(TIcon& icon, int width, int height);

// 1, 4 or 24, chosen by counting the bitmap's colours (at most 257): the depth an icon without alpha
// is written with.
int ColorDepth(const TBitmap& bitmap);

// The depth the icon is written with (files/IconFile.h), and so the one every view of it shows: 32 when
// its colour plane has alpha (HasAlphaChannel), else ColorDepth of the colour plane (1 for an icon
// without one).
int WrittenDepth(const TIcon& icon);

// Fills (0, 0)–(width, height) of destination with background, then draws the icon over it: a colour
// plane with alpha (HasAlphaChannel) is blended by its alpha, its mask ignored, and scaled by the area
// filter when it is not width × height; any other is copied where the mask is 0. An empty colour
// plane counts as black.
void DrawIconOnBitmap(TBitmap& destination, const TBitmap& colorPlane, const TBitmap& maskPlane, int width,
                      int height, TColor background);

// Copies the source area onto the destination area where the mask bit (from maskX, maskY) is 0 and
// keeps the destination where it is 1, stretching when the areas differ in size.
void TransparentBlit(TBitmap& destination, const TRect& destinationArea, const TBitmap& source,
                     const TRect& sourceArea, const TBitmap& mask, int maskX, int maskY);

// The most frequent colour of the top row and the right column; black for an empty bitmap.
TColor FindTransparentColor(const TBitmap& bitmap);

// The value occurring most often; on a tie the one whose first occurrence comes first; black for none.
TColor MostFrequentValue(std::span<const TColor> values);

struct TIconSize {
    int Width = 0;
    int Height = 0;
};
// The size of the icon's colour plane (0 × 0 when it has none). Throws EGraphicError for no icon.
TIconSize IconDimensions(const TIcon& icon);

// ((pixels × bitsPerPixel + alignment − 1) and not (alignment − 1)) div 8.
int64_t BytesPerScanline(int64_t pixels, int64_t bitsPerPixel, int64_t alignment);

// The icon made from a captured square: with detectTransparent the pixels of the detected transparent
// colour are masked and painted black in the colour plane; without it nothing is transparent.
TIcon IconFromCapture(const TBitmap& capture, bool detectTransparent);

} // namespace kw
