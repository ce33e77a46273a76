#include "files/PngFile.h"

#include "imaging/IconImaging.h"
#include "platform/Errors.h"

#include <cerrno>
#include <csetjmp>
#include <png.h>

namespace kw {

namespace {

// Appends within the room reserved up front, so that no allocation (and no exception) happens inside
// libpng's frames.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    if (length > out->capacity() - out->size())
        png_error(png, "output larger than reserved");
    out->insert(out->end(), data, data + length);
}

void IgnoreFlush(png_structp) {}
void IgnoreWarning(png_structp, png_const_charp) {}
// Leaves by the jump set in EncodePng: libpng's default handler would print the message.
[[noreturn]] void FailEncode(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

} // namespace

TRgbaImage IconRgbaImage(const TIcon& icon) {
    if (!icon.Valid())
        throw EGraphicError();
    TRgbaImage image;
    image.Width = icon.Width();
    image.Height = icon.Height();
    image.Pixels.assign(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) * 4, 0);
    const bool hasColor =
        !icon.Color.Empty() && icon.Color.Width() == image.Width && icon.Color.Height() == image.Height;
    const bool byAlpha = hasColor && HasAlphaChannel(icon.Color);
    uint8_t* out = image.Pixels.data();
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x, out += 4) {
            const TPixel32 p = hasColor ? icon.Color.Pixel32(x, y) : 0xFF000000u;
            const uint8_t alpha = byAlpha ? PixelAlpha(p) : icon.Mask.Bit(x, y) ? 0 : 255;
            // A pixel that does not show is written as 0, 0, 0, 0.
            if (alpha == 0)
                continue;
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            out[3] = alpha;
        }
    }
    return image;
}

std::vector<uint8_t> EncodePng(const TRgbaImage& image, TPngEncoding encoding) {
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() != static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) * 4)
        throw EInvalidImage();
    // The filtered rows, stored uncompressed at worst, with the chunk and block framing around them.
    const size_t raw = (static_cast<size_t>(image.Width) * 4 + 1) * static_cast<size_t>(image.Height);
    std::vector<uint8_t> out;
    out.reserve(raw + raw / 64 + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailEncode, IgnoreWarning);
    if (!png)
        throw EOutOfResources(ENOMEM);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw EOutOfResources(ENOMEM);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(image.Height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(image.Pixels.data() + y * static_cast<size_t>(image.Width) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw EOutOfResources(ENOMEM);
    }
    png_set_write_fn(png, &out, AppendToVector, IgnoreFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (encoding == TPngEncoding::Fast) {
        // The fastest level and one filter for every row (instead of trying all five per row) write a
        // 256 × 256 image in a third of the time, about a tenth larger.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void WritePngFile(TStream& stream, const TIcon& icon) {
    const std::vector<uint8_t> bytes = EncodePng(IconRgbaImage(icon));
    stream.Write(bytes.data(), bytes.size());
}

} // namespace kw
