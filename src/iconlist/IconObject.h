// One icon of the list: its image, its caption and where it came from.
#pragma once

#include "imaging/Bitmap.h"

#include <cstdint>
#include <string>

namespace kw {

class TIconObject {
public:
    TIconObject(TIcon icon, std::string caption, std::string owner)
        : Owner(std::move(owner)), Icon(std::move(icon)), Caption_(std::move(caption)) {}
    virtual ~TIconObject() = default;
    TIconObject(const TIconObject&) = delete;
    TIconObject& operator=(const TIconObject&) = delete;

    // The icon's name: shown under the pointer, used as the file name on save, and the list's sort key.
    const std::string& Caption() const { return Caption_; }
    void SetCaption(std::string caption) {
        Caption_ = std::move(caption);
        KeyValid_ = false;
    }

    // The collation key of the caption, made when first asked for after a change.
    const std::string& SortKey() const;

    // The scanned file's path, the collection's path, or "Windows Screen" for a capture.
    std::string Owner;
    // The icon's index in the scanned file, as the scanner counted it; −1 for a capture or a collection
    // record. Saving an icon's whole group reads it again from Owner by this index.
    int SourceIndex = -1;
    TIcon Icon;
    // The fingerprint of the colour plane as Add received it; 0 until then.
    uint32_t Fingerprint = 0;

private:
    std::string Caption_;
    mutable std::string Key_;
    mutable bool KeyValid_ = false;
};

} // namespace kw
