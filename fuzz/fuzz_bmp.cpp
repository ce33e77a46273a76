// Fuzzes the .bmp reader and decoder, and the DIB decoder of icon images over the same bytes.
#include "FuzzIcons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kw::ByteView bytes(data, size);
    if (auto image = kw::DecodeBmpFile(bytes))
        (void)kw::ScaleToIcon(*image, 0, 0, image->Width, image->Height, 20, 20);
    if (auto image = kw::DecodeDibIconImage(bytes))
        (void)kw::ScaleToIcon(*image, 0, 0, image->Width, image->Height, 20, 20);
    FuzzContainer(kw::ReadBmpContainer(bytes), bytes);
    return 0;
}

// "refused" when the bytes are no .bmp; else what extraction makes of them, and whether the bitmap
// decodes on its own.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const kw::ByteView bytes(data, size);
    if (!kw::ReadBmpContainer(bytes))
        return "refused";
    const auto image = kw::DecodeBmpFile(bytes);
    return IconsOutcome(bytes) + ", bitmap " +
           (image ? std::to_string(image->Width) + "x" + std::to_string(image->Height) : "refused");
}
