// .bmp files as icon sources: a strip of squares is one icon per square, any other bitmap of at most
// 256 × 256 is one icon (opaque unless an alpha mask gives an alpha channel that holds anything),
// anything larger is none.
#include "extraction/IconSource.h"

namespace kw {

namespace {
constexpr int MaxSingleIconSide = 256;
// The file header, the largest info header and three masks: all ReadBmpInfo looks at.
constexpr uint64_t BmpHeaderBytes = 14 + 124 + 12;
} // namespace

std::optional<TIconContainer> ReadBmpContainer(TByteSource& file) {
    static constexpr uint8_t Bm[] = {'B', 'M'};
    const ByteView head = file.Read(0, BmpHeaderBytes);
    if (!head.StartsWith(Bm))
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::Bitmap;
    auto info = ReadBmpInfo(head);
    if (!info)
        return container;
    const int w = info->Width;
    const int h = info->Height;
    // A strip of squares (toolbar images) is cut up at any width; anything else small is one icon.
    int icons = 0;
    if (h > 0 && h <= MaxSingleIconSide && w % h == 0 && w / h >= 2)
        icons = w / h;
    else if (w <= MaxSingleIconSide && h <= MaxSingleIconSide)
        icons = 1;
    if (icons == 0)
        return container;
    container.BitmapBytes = std::min(file.Size(), MaxBitmapFileBytes);
    container.BitmapIcons = icons;
    return container;
}

std::optional<TIconContainer> ReadBmpContainer(ByteView file) {
    TMemorySource source(file);
    return ReadBmpContainer(source);
}

TIconContainer ReadIconContainer(TByteSource& file) {
    if (auto pe = ReadPeContainer(file))
        return std::move(*pe);
    if (auto ne = ReadNeContainer(file))
        return std::move(*ne);
    if (auto ico = ReadIcoContainer(file))
        return std::move(*ico);
    if (auto bmp = ReadBmpContainer(file))
        return std::move(*bmp);
    if (auto png = ReadPngContainer(file))
        return std::move(*png);
    if (auto cursor = ReadCursorContainer(file))
        return std::move(*cursor);
    static constexpr uint8_t Mz[] = {'M', 'Z'};
    TIconContainer none;
    // A DOS program, or an executable whose new header cannot be read: a program without icons.
    const ByteView dos = file.Read(0, 64);
    if (dos.StartsWith(Mz) && dos.Size() == 64)
        none.Kind = TSourceKind::Program;
    return none;
}

} // namespace kw
