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
