// Fuzzes the pe reader, then decodes and scales what it found.
#include "FuzzIcons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kw::ByteView bytes(data, size);
    FuzzContainer(kw::ReadPeContainer(bytes), bytes);
    return 0;
}

// "refused" when the pe reader does not take the bytes, else what extraction makes of them.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const kw::ByteView bytes(data, size);
    return kw::ReadPeContainer(bytes) ? IconsOutcome(bytes) : "refused";
}
