// Fuzzes the pe reader, then decodes and scales what it found.
#include "FuzzIcons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kw::ByteView bytes(data, size);
    FuzzContainer(kw::ReadPeContainer(bytes), bytes);
    return 0;
}
