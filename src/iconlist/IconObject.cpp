/*
 * Derives an icon's cached sort key and its colour-plane fingerprint.
 */
#include "iconlist/IconObject.h"

#include "imaging/Crc32.h"
#include "platform/Collation.h"

namespace kw {

const std::string& TIconObject::SortKey() const {
    // Fills the cache despite being const, so threads must not share the first call.
    if (!KeyValid_) {
        Key_ = CollationKey(Caption_);
        KeyValid_ = true;
    }
    return Key_;
}

void TIconObject::TakeFingerprint() {
    // The mask takes no part.
    SetFingerprint(BitmapFingerprint(0xFFFFFFFFu, Icon_->Color));
}

} // namespace kw
