// PNG-compressed icon images, decoded with libpng into BGRA. The chunks are walked and the dimensions
// checked before libpng or any pixel memory is involved, libpng's own memory is capped, and its errors
// come back as a failed decode without a word on stderr.
#include "extraction/IconSource.h"
#include "imaging/AreaFilter.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <png.h>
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

// Leaves by the jump set in ReadHeader or ReadRows: libpng's default handler would print the message.
[[noreturn]] void FailDecode(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// What libpng may hold at once for one image: its structures, the zlib window and a few rows come to
// well under a megabyte, since the pixels go straight into our planes and the chunks that would need
// buffers are skipped unread.
constexpr size_t MaxPngLibraryBytes = 8u << 20;

struct TPngMemory {
    size_t Live = 0;
};

// Each block carries its size in front, so that a free gives back what its allocation took.
constexpr size_t BlockHeader = alignof(std::max_align_t);

png_voidp AllocateForPng(png_structp png, png_alloc_size_t size) {
    auto* memory = static_cast<TPngMemory*>(png_get_mem_ptr(png));
    if (size > MaxPngLibraryBytes - memory->Live)
        return nullptr; // libpng turns this into an error, or a warning where it can do without
    auto* block = static_cast<unsigned char*>(std::malloc(size + BlockHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    memory->Live += size;
    return block + BlockHeader;
}

void FreeForPng(png_structp png, png_voidp pointer) {
    if (!pointer)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - BlockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<TPngMemory*>(png_get_mem_ptr(png))->Live -= size;
    std::free(block);
}

// A chunk's length, stored big-endian.
std::optional<uint32_t> ChunkLength(ByteView png, uint64_t at) {
    auto v = png.U32(at);
    if (!v)
        return std::nullopt;
    const uint32_t x = *v;
    return (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
}

// Whether every chunk libpng will read lies within the bytes: libpng takes the memory a chunk's
// length claims before it reads the data, so a length past the end must never reach it. The walk
// ends after the image data, since nothing after it is read.
bool ChunksFitTheBytes(ByteView png) {
    static constexpr uint8_t Idat[] = {'I', 'D', 'A', 'T'};
    static constexpr uint8_t Iend[] = {'I', 'E', 'N', 'D'};
    bool inImageData = false;
    for (uint64_t at = 8; png.Has(at, 8);) {
        const uint32_t length = *ChunkLength(png, at);
        const bool idat = png.StartsWith(Idat, at + 4);
        if (inImageData && !idat)
            break;
        // Data and CRC: libpng reads the CRC of every chunk it takes in.
        if (length > PNG_UINT_31_MAX || !png.Has(at + 8, uint64_t{length} + 4))
            return false;
        if (png.StartsWith(Iend, at + 4))
            break;
        inImageData = idat;
        at += 12 + uint64_t{length};
    }
    return png.Size() >= 8;
}

// The two steps below hold no object with a destructor, since libpng leaves them by longjmp.
bool ReadHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height, int& passes) {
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
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == static_cast<size_t>(width) * 4;
}

bool ReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

// Rows one at a time through one buffer, each handed to sink(y, row) as it comes; for an image that is
// not interlaced.
template <typename Sink> bool ReadRowByRow(png_structp png, png_bytep row, png_uint_32 height, Sink& sink) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        sink(static_cast<int>(y), static_cast<const uint8_t*>(row));
    }
    return true;
}

// Decodes the PNG into B, G, R, A rows: after the header, readPixels(png, width, height, passes) reads the
// pixels (through ReadRows or ReadRowByRow) and says whether it did.
template <typename ReadPixels> bool DecodePng(ByteView image, ReadPixels&& readPixels) {
    if (!ChunksFitTheBytes(image))
        return false;
    // Outlives the read, whose destruction gives its blocks back.
    TPngMemory memory;
    // Freed however we leave, a throwing rowsFor included; libpng's longjmp never crosses this frame.
    struct TPngRead {
        png_structp Png = nullptr;
        png_infop Info = nullptr;
        ~TPngRead() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
    } read;
    read.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, FailDecode, IgnoreWarning, &memory,
                                        AllocateForPng, FreeForPng);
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
    png_set_chunk_cache_max(png, 64);
    // Only IHDR, PLTE, tRNS and IDAT make the pixels we ask for: text, profiles, palettes of
    // suggestions and unknown chunks are skipped unread, so none of them can cost memory.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // An icon's PNG is judged by its pixels; a bad checksum in an ancillary chunk should not lose it.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;
    return ReadHeader(png, info, width, height, passes) &&
           readPixels(png, static_cast<int>(width), static_cast<int>(height), passes);
}

// The whole image at once: rowsFor(width, height) gives where each row goes, or no rows when there is
// no room for them.
template <typename RowsFor> bool DecodePngWhole(ByteView image, RowsFor&& rowsFor) {
    return DecodePng(image, [&](png_structp png, int width, int height, int) {
        std::vector<png_bytep> rows = rowsFor(width, height);
        return !rows.empty() && ReadRows(png, rows.data());
    });
}

// The B, G, R, A bytes of a pixel as the word A<<24|R<<16|G<<8|B, on any byte order.
uint32_t PixelWord(const uint8_t* b) {
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

} // namespace

std::optional<TDecodedImage> DecodePngImage(ByteView image) {
    TDecodedImage decoded;
    const bool ok = DecodePngWhole(image, [&](int width, int height) {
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
    // Words in memory are B, G, R, A bytes.
    for (uint32_t& p : decoded.Pixels)
        p = PixelWord(reinterpret_cast<const uint8_t*>(&p));
    decoded.HasAlpha = true;
    decoded.Mask.reserve(decoded.Pixels.size());
    for (uint32_t p : decoded.Pixels)
        decoded.Mask.push_back((p >> 24) < 255 ? 1 : 0);
    return decoded;
}

std::optional<TIcon> DecodePngIcon(ByteView image) {
    TIcon icon;
    const bool ok = DecodePngWhole(image, [&](int width, int height) {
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

std::optional<TIcon> DecodePngScaled(ByteView image, int width, int height) {
    std::optional<TIcon> icon;
    bool whole = false;
    const bool ok = DecodePng(image, [&](png_structp png, int w, int h, int passes) {
        // An interlaced image comes in passes over all its rows, and a smaller one is grown: both are
        // decoded whole below.
        if (passes > 1 || w < width || h < height) {
            whole = true;
            return false;
        }
        TIcon made;
        made.Color = TBitmap(width, height, 32);
        made.Mask = TBitmap(width, height, 1);
        TAreaRowScaler scaler(w, h, true, 255, made);
        std::vector<png_byte> row(static_cast<size_t>(w) * 4);
        auto sink = [&](int y, const uint8_t* bytes) {
            scaler.AddRow(
                y, [bytes](int x) { return PixelWord(bytes + 4 * static_cast<size_t>(x)); },
                [bytes](int x) { return bytes[4 * static_cast<size_t>(x) + 3] < 255; });
        };
        if (!ReadRowByRow(png, row.data(), static_cast<png_uint_32>(h), sink))
            return false;
        icon = std::move(made);
        return true;
    });
    if (whole) {
        auto decoded = DecodePngImage(image);
        if (!decoded)
            return std::nullopt;
        return ScaleToIcon(*decoded, 0, 0, decoded->Width, decoded->Height, width, height);
    }
    if (!ok)
        return std::nullopt;
    return icon;
}

} // namespace kw
