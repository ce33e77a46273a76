// Placeholder until the readers land; removed then.
#include "platform/IconExtract.h"

namespace kw {

TFileIcons ExtractAllIcons(const std::string& /*path*/, int /*width*/, int /*height*/) {
    return {};
}

TFileIcons ExtractAllIcons(ByteView /*bytes*/, int /*width*/, int /*height*/) {
    return {};
}

TExtractResult ExtractIconA(const std::string& /*path*/, int index, int /*width*/, int /*height*/) {
    TExtractResult result;
    result.Status = index < 0 ? TExtractStatus::Count : TExtractStatus::NotIconSource;
    return result;
}

} // namespace kw
