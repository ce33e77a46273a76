/*
 * Spares repeated comparisons from collating an unchanged caption again.
 */
#include "iconlist/IconObject.h"

#include "platform/Collation.h"

namespace kw {

const std::string& TIconObject::SortKey() const {
    if (!KeyValid_) {
        Key_ = CollationKey(Caption_);
        // Set last, so a throw above makes the next call retry.
        KeyValid_ = true;
    }
    return Key_;
}

} // namespace kw
