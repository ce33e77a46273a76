/*
 * Describes the images of an icon group and prints the descriptions, tab-separated or as one JSON
 * object per line. ImageRows prefers what an image's own header says and falls back to the group's
 * directory entry when ReadImageInfo gives nothing. WriteImageRows formats finished rows, so both
 * forms show the same numbers.
 */
#include "cli/ImageRows.h"

#include "cli/JsonText.h"
#include "extraction/IconSource.h"

namespace kw {

namespace {

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG's bits per pixel from its header: the bit depth times the channels of its colour type.
int PngDepth(ByteView image) {
    // The signature fills bytes 0 to 7, the first chunk's length and type 8 to 15, width and
    // height 16 to 23. If either byte after them cannot be read, the depth is 0.
    const auto bitDepth = image.U8(24);
    const auto colourType = image.U8(25);
    if (!bitDepth || !colourType)
        return 0;
    int channels = 0;
    switch (*colourType) {
    case 0: // grey
    case 3: // palette
        channels = 1;
        break;
    case 2: // RGB
        channels = 3;
        break;
    case 4: // grey and alpha
        channels = 2;
        break;
    case 6: // RGBA
        channels = 4;
        break;
    default:
        return 0;
    }
    // RGBA with 8 bits a channel gives 8 * 4 = 32; a palette image with 4-bit indices gives 4 * 1
    // = 4.
    return *bitDepth * channels;
}

} // namespace

std::vector<TImageRow> ImageRows(const std::vector<TGroupImage>& images) {
    std::vector<TImageRow> rows;
    rows.reserve(images.size());
    int number = 0;
    for (const TGroupImage& image : images) {
        TImageRow row;
        row.Number = ++number;
        row.Bytes = image.Bytes.size();
        row.Offset = image.Offset;
        const ByteView bytes(image.Bytes.data(), image.Bytes.size());
        // Settled before the header is read, because it chooses the source of the depth below.
        row.Png = bytes.StartsWith(PngSignature, 0);
        if (const auto info = ReadImageInfo(bytes)) {
            row.Width = info->Width;
            row.Height = info->Height;
            row.Depth = row.Png ? PngDepth(bytes) : info->BitCount;
        } else {
            // 0 in a directory entry's width or height stands for 256.
            row.Width = image.Entry[0] == 0 ? 256 : image.Entry[0];
            row.Height = image.Entry[1] == 0 ? 256 : image.Entry[1];
            // The bit count is stored low byte first: bytes 32 and 0 give 32.
            row.Depth = image.Entry[6] | image.Entry[7] << 8;
        }
        rows.push_back(row);
    }
    return rows;
}

void WriteImageRows(std::ostream& out, const std::string& caption, const std::string& owner,
                    const std::vector<TImageRow>& rows, bool json) {
    // The caption and owner are repeated on each row, so a line can be read without its
    // neighbours; no rows print nothing.
    for (const TImageRow& row : rows) {
        const char* format = row.Png ? "png" : "bmp";
        if (json) {
            out << "{\"caption\":";
            WriteJsonString(out, caption);
            out << ",\"owner\":";
            WriteJsonString(out, owner);
            out << ",\"image\":" << row.Number << ",\"size\":\"" << row.Width << 'x' << row.Height
                << "\",\"depth\":" << row.Depth << ",\"format\":\"" << format << "\",\"bytes\":" << row.Bytes
                << ",\"offset\":" << row.Offset << "}\n";
        } else {
            WriteListField(out, caption);
            out << '\t';
            WriteListField(out, owner);
            out << '\t' << row.Number << '\t' << row.Width << 'x' << row.Height << '\t' << row.Depth << '\t'
                << format << '\t' << row.Bytes << '\t' << row.Offset << '\n';
        }
    }
}

} // namespace kw
