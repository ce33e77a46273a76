// PNG-compressed icon images, decoded with libpng into BGRA. The dimensions are checked before any
// pixel memory is taken, and libpng's errors come back as a failed decode.
#include "extraction/IconSource.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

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

// Decodes the PNG into B, G, R, A rows: rowsFor(width, height) gives where each row goes, or no
// rows when there is no room for them.
template <typename RowsFor>
bool DecodePng(ByteView image, RowsFor&& rowsFor) {
    // Freed however we leave, a throwing rowsFor included; libpng's longjmp never crosses this frame.
    struct TPngRead {
        png_structp Png = nullptr;
        png_infop Info = nullptr;
        ~TPngRead() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
    } read;
    read.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (!read.Png)
        return false;
    png_structp png = read.Png;
    read.Info = png_create_info_struct(png);
    if (!read.Info)
        return false;
    png_infop info = read.Info;
    TPngSource source{image, 0};
    png_set_read_fn(png, &source, ReadFromView);
    png_set_user_limits(png, MaxIconImageSide, MaxIconImageSide);
    png_set_chunk_malloc_max(png, 8u << 20);
    // An icon's PNG is judged by its pixels; a bad checksum in an ancillary chunk should not lose it.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);

    bool ok = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (ReadHeader(png, info, width, height)) {
        std::vector<png_bytep> rows = rowsFor(static_cast<int>(width), static_cast<int>(height));
        ok = !rows.empty() && ReadRows(png, rows.data());
    }
    return ok;
}

} // namespace

std::optional<TDecodedImage> DecodePngImage(ByteView image) {
    TDecodedImage decoded;
    const bool ok = DecodePng(image, [&](int width, int height) {
        decoded.Width = width;
        decoded.Height = height;
        const auto w = static_cast<size_t>(width);
        decoded.Pixels.resize(w * static_cast<size_t>(height));
        std::vector<png_bytep> rows(static_cast<size_t>(height));
        for (size_t y = 0; y < rows.size(); ++y)
            rows[y] = reinterpret_cast<png_bytep>(decoded.Pixels.data() + y * w);
        return rows;
    });
    if (!ok)
        return std::nullopt;
    // Words in memory are B, G, R, A bytes: read them so on any byte order as A<<24|R<<16|G<<8|B.
    for (uint32_t& p : decoded.Pixels) {
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        p = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }
    decoded.HasAlpha = true;
    decoded.Mask.reserve(decoded.Pixels.size());
    for (uint32_t p : decoded.Pixels)
        decoded.Mask.push_back((p >> 24) < 255 ? 1 : 0);
    return decoded;
}

std::optional<TIcon> DecodePngIcon(ByteView image) {
    TIcon icon;
    const bool ok = DecodePng(image, [&](int width, int height) {
        // The plane's rows are B, G, R, A bytes: libpng writes them in place.
        icon.Color = TBitmap(width, height, 32);
        icon.Mask = TBitmap(width, height, 1);
        std::vector<png_bytep> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] = icon.Color.Row(y);
        return rows;
    });
    if (!ok)
        return std::nullopt;
    for (int y = 0; y < icon.Color.Height(); ++y) {
        const uint8_t* p = icon.Color.Row(y);
        for (int x = 0; x < icon.Color.Width(); ++x)
            if (p[4 * x + 3] < 255)
                icon.Mask.SetBit(x, y, true);
    }
    return icon;
}

} // namespace kw
