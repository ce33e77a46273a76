#include "thumbnailer/PngWriter.h"

#include "platform/Errors.h"

#include <csetjmp>
#include <png.h>

namespace kw {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// libpng reports an error by a long jump; no object with a destructor lives in this frame, so the
// jump skips nothing that needs cleaning up.
bool WriteRows(png_structp png, png_infop info, const TThumbnail& thumbnail, std::vector<uint8_t>* out) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, AppendBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(thumbnail.Width),
                 static_cast<png_uint_32>(thumbnail.Height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Thumbnails are written once and cached by the file manager: the fastest level and one filter
    // for every row (instead of trying all five per row) write a 256 × 256 one in a third of the time,
    // about a tenth larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(thumbnail.Width) * 4;
    for (int y = 0; y < thumbnail.Height; ++y)
        png_write_row(png, thumbnail.Rgba.data() + static_cast<size_t>(y) * stride);
    png_write_end(png, info);
    return true;
}

} // namespace

std::vector<uint8_t> EncodePng(const TThumbnail& thumbnail) {
    if (thumbnail.Width <= 0 || thumbnail.Height <= 0 ||
        thumbnail.Rgba.size() !=
            static_cast<size_t>(thumbnail.Width) * static_cast<size_t>(thumbnail.Height) * 4)
        throw EGraphicError();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        throw EGraphicError();
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> bytes;
    const bool written = info && WriteRows(png, info, thumbnail, &bytes);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw EGraphicError();
    return bytes;
}

} // namespace kw
