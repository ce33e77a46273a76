// The output formats of separate files beyond .ico and .bmp (files/IconFile.h): the icon as a .png, and
// the whole icon group it came from as one .ico, its images as its source holds them.
#pragma once

#include "extraction/IconExtract.h"
#include "files/IconFile.h"

#include <string>
#include <vector>

namespace kw {

constexpr int sfPng = 2;
constexpr int sfGroup = 3;

// Where an icon came from: the file it was scanned from and its index there (as ExtractAllIcons counts
// them); no index (−1) for a capture or a collection record.
struct TIconOrigin {
    std::string Path;
    int Index = -1;
};

// Writes the images as one .ico file: the 6-byte header, a 16-byte entry per image (its stored entry,
// then its size and offset) and the images in that order. Throws EInvalidImage for no image.
void WriteGroupIconFile(TStream& stream, const std::vector<TGroupImage>& images);

// Saves the icon in one of the four formats: 0 and 1 as SaveIconFile does; 2 as "<caption>.png" (the
// icon at its own size with its alpha); 3 as "<caption>.ico" holding every image of the origin's group,
// read again from the origin now, or the one image WriteIconImage makes when the origin gives no group
// (a capture, a collection record, a square of a bitmap strip, a file that no longer holds it). An
// origin file that is gone or cannot be opened writes nothing and says so in the outcome's error. Any
// other format does nothing. Errors as SaveIconFile.
TSaveOutcome SaveOutputFile(const TIcon& icon, const TIconOrigin& origin, const std::string& caption,
                            int width, int height, const std::string& folder, int format, TColor background,
                            const TCreateFile& create = CreateSavedFile);

} // namespace kw
