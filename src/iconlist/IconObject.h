// One icon of the list: its image, its caption and where it came from.
#pragma once

#include "imaging/Bitmap.h"
#include "platform/FileSource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kw {

class TIconObject {
public:
    TIconObject(TIcon icon, std::string caption, std::string owner)
        : Owner(std::move(owner)), Icon_(std::make_shared<const TIcon>(std::move(icon))),
          Caption_(std::move(caption)) {}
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

    // The image. It is never changed in place, only replaced, so that work on another thread (a save,
    // a resize) reads a copy it shares without a lock while the list goes on.
    const TIcon& Icon() const { return *Icon_; }
    const std::shared_ptr<const TIcon>& SharedIcon() const { return Icon_; }
    void SetIcon(TIcon icon) { Icon_ = std::make_shared<const TIcon>(std::move(icon)); }
    void SetIcon(std::shared_ptr<const TIcon> icon) { Icon_ = std::move(icon); }

    // Takes the fingerprint of the colour plane as it is now, as the list's Add would; a worker takes it
    // before the object reaches the list, which then keeps it.
    void TakeFingerprint();
    void SetFingerprint(uint32_t fingerprint) {
        Fingerprint = fingerprint;
        FingerprintTaken = true;
    }

    // The scanned file's path, the collection's path, or "Windows Screen" for a capture; for an icon of an
    // archive's member, the archive's path.
    std::string Owner;
    // The member of the archive Owner the icon was found in (platform/MemberPath.h: its path, after
    // those of the archives it lies in); empty for any other icon. Shown after the owner as
    // "tools.zip ▸ bin/app.exe" (MemberPlace).
    std::string Member;
    // The icon's index in the scanned file, as the scanner counted it; −1 for a capture or a collection
    // record. Saving an icon's whole group reads it again from Owner (and Member) by this index.
    int SourceIndex = -1;
    // The fingerprint of the colour plane as Add received it; 0 until then.
    uint32_t Fingerprint = 0;
    bool FingerprintTaken = false;
    // What a resize re-makes the icon from (iconlist/Remake.h): the image as the list took it, and for
    // an icon of a scanned file the file's size and last-write time when it was read.
    std::shared_ptr<const TIcon> Kept;
    TFileStamp SourceStamp;
    // The size of the image it was made from (a file's image, a collection's record, a captured square);
    // 0 × 0 when not known.
    int StoredWidth = 0;
    int StoredHeight = 0;

private:
    std::shared_ptr<const TIcon> Icon_;
    std::string Caption_;
    mutable std::string Key_;
    mutable bool KeyValid_ = false;
};

} // namespace kw
