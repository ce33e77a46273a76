// .bmp files as icon sources: a strip of squares is one icon per square, any other bitmap of at most
// 256 × 256 is one opaque icon, anything larger is none.
#include "platform/IconSource.h"

namespace kw {

namespace {
constexpr int MaxSingleIconSide = 256;
} // namespace

std::optional<TIconContainer> ReadBmpContainer(ByteView file) {
    static constexpr uint8_t Bm[] = {'B', 'M'};
    if (!file.StartsWith(Bm))
        return std::nullopt;
    TIconContainer container;
    container.Kind = TSourceKind::Bitmap;
    auto info = ReadBmpInfo(file);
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
    container.BitmapFile = file;
    container.BitmapIcons = icons;
    return container;
}

TIconContainer ReadIconContainer(ByteView file) {
    if (auto pe = ReadPeContainer(file))
        return *pe;
    if (auto ne = ReadNeContainer(file))
        return *ne;
    if (auto ico = ReadIcoContainer(file))
        return *ico;
    if (auto bmp = ReadBmpContainer(file))
        return *bmp;
    static constexpr uint8_t Mz[] = {'M', 'Z'};
    TIconContainer none;
    // A DOS program, or an executable whose new header cannot be read: a program without icons.
    if (file.StartsWith(Mz) && file.Has(0, 64))
        none.Kind = TSourceKind::Program;
    return none;
}

} // namespace kw
