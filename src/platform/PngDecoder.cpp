// PNG-compressed icon images, decoded with libpng into BGRA. The dimensions are checked before any
// pixel memory is taken, and libpng's errors come back as a failed decode.
#include "platform/IconSource.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace kw {

namespace {

struct TPngSource {
    ByteView Bytes;
    size_t At = 0;
};

void ReadFromView(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (!source->Bytes.Has(source->At, length))
        png_error(png, "read past the end");
    std::memcpy(out, source->Bytes.Data() + source->At, length);
    source->At += length;
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The two steps below hold no object with a destructor, since libpng leaves them by longjmp.
bool ReadHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > MaxIconImageSide || height > MaxIconImageSide)
        return false;
    const int colorType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == static_cast<size_t>(width) * 4;
}

bool ReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

} // namespace

std::optional<TDecodedImage> DecodePngImage(ByteView image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    TPngSource source{image, 0};
    png_set_read_fn(png, &source, ReadFromView);
    png_set_user_limits(png, MaxIconImageSide, MaxIconImageSide);
    png_set_chunk_malloc_max(png, 8u << 20);
    // An icon's PNG is judged by its pixels; a bad checksum in an ancillary chunk should not lose it.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);

    std::optional<TDecodedImage> result;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (ReadHeader(png, info, width, height)) {
        TDecodedImage decoded;
        decoded.Width = static_cast<int>(width);
        decoded.Height = static_cast<int>(height);
        decoded.Pixels.resize(static_cast<size_t>(width) * height);
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = reinterpret_cast<png_bytep>(decoded.Pixels.data() + static_cast<size_t>(y) * width);
        if (ReadRows(png, rows.data())) {
            // Words in memory are B, G, R, A bytes: on this little-endian layout that is A<<24|R<<16|G<<8|B.
            for (uint32_t& p : decoded.Pixels) {
                const auto* b = reinterpret_cast<const uint8_t*>(&p);
                p = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
            }
            decoded.HasAlpha = true;
            decoded.Mask.reserve(decoded.Pixels.size());
            for (uint32_t p : decoded.Pixels)
                decoded.Mask.push_back((p >> 24) < 255 ? 1 : 0);
            result = std::move(decoded);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

} // namespace kw
