// kwscan --images: every image stored in an icon's group, one row each, as icotool -l lists the images
// of an icon file, with where each lies in the file.
#pragma once

#include "extraction/IconExtract.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kw {

struct TImageRow {
    int Number = 0; // in the group's directory order, from 1
    int Width = 0;
    int Height = 0;
    int Depth = 0; // bits per pixel
    bool Png = false;
    uint64_t Bytes = 0;
    uint64_t Offset = 0;
};

// The rows of a group's images. Size and depth come from each image's own header (a PNG's depth is its
// bit depth times its channels), or from its directory entry where the header cannot be read.
std::vector<TImageRow> ImageRows(const std::vector<TGroupImage>& images);

// One line per row: caption TAB owner TAB number TAB WxH TAB depth TAB png|bmp TAB bytes TAB offset;
// or, as JSON lines, the same fields by name.
void WriteImageRows(std::ostream& out, const std::string& caption, const std::string& owner,
                    const std::vector<TImageRow>& rows, bool json);

} // namespace kw
