/*
 * Makes an icon again at a requested size, from its source file where that yields the size,
 * otherwise by scaling the kept image. RemakeSourceOf copies what Remake needs out of a list
 * object, and Remake reaches files through FileFor, which keeps a limited number of readers open
 * between calls. The readers and counters change without a lock, so threads must not share a
 * remaker.
 */
#include "iconlist/Remake.h"

#include "imaging/IconImaging.h"
#include "scanning/IconScanner.h"

#include <algorithm>

namespace kw {

namespace {

bool HasSize(const TIcon& icon, int width, int height) {
    return icon.Valid() && icon.Width() == width && icon.Height() == height &&
           (icon.Color.Empty() || (icon.Color.Width() == width && icon.Color.Height() == height));
}

} // namespace

TRemakeSource RemakeSourceOf(const TIconObject& object) {
    TRemakeSource source;
    // Without a kept image, the current icon serves as the original.
    source.Kept = object.Kept ? object.Kept : object.SharedIcon();
    // An icon of an archive's member is re-made from its copy: reading it again would unpack the archive.
    if (object.SourceIndex >= 0 && object.SourceStamp.Valid() && object.Member.empty()) {
        source.File = object.Owner;
        source.Index = object.SourceIndex;
        source.Stamp = object.SourceStamp;
    }
    return source;
}

TIconRemaker::TIconRemaker() = default;

TIconRemaker::~TIconRemaker() = default;

TIconRemaker::TOpenFile& TIconRemaker::FileFor(const TRemakeSource& source) {
    ++Clock_;
    // The stamp must match too, so a path whose stamp differs is opened anew.
    for (TOpenFile& file : Files_)
        if (file.Path == source.File && file.Stamp == source.Stamp) {
            file.LastUse = Clock_;
            return file;
        }
    TOpenFile* slot = nullptr;
    if (Files_.size() < MaxOpenFiles) {
        slot = &Files_.emplace_back();
        slot->Reader = std::make_unique<TIconFileReader>();
    } else {
        // The least recently used slot is taken over: with LastUse 7, 3 and 9, the one with 3. A
        // reference returned earlier may then describe another file.
        slot = &*std::min_element(Files_.begin(), Files_.end(), [](const TOpenFile& a, const TOpenFile& b) {
            return a.LastUse < b.LastUse;
        });
    }
    slot->Path = source.File;
    slot->Stamp = source.Stamp;
    slot->LastUse = Clock_;
    // A failed open is remembered as well, so further icons of that file go straight to scaling.
    slot->Usable = slot->Reader->Open(source.File, source.Stamp);
    ++FilesOpened_;
    return *slot;
}

std::shared_ptr<const TIcon> TIconRemaker::Remake(const TRemakeSource& source, int width, int height) {
    if (!source.Kept)
        return nullptr;
    // Returns the same pointer, not a copy; TLoadCollection compares the pointers to count shared
    // memory once.
    if (HasSize(*source.Kept, width, height))
        return source.Kept;
    if (!source.File.empty() && source.Index >= 0 && source.Stamp.Valid()) {
        TOpenFile& file = FileFor(source);
        if (file.Usable) {
            TIcon icon = file.Reader->Icon(source.Index, width, height);
            if (HasSize(icon, width, height)) {
                ++IconsRead_;
                return std::make_shared<const TIcon>(std::move(icon));
            }
        }
    }
    // An invalid image comes back unscaled, so the result may lack the requested size.
    if (!source.Kept->Valid())
        return source.Kept;
    return std::make_shared<const TIcon>(ScaleIcon(*source.Kept, width, height));
}

// Moves the image and member out of the found icon, and takes over its fingerprint instead of
// computing one.
std::unique_ptr<TIconObject> FoundIconObject(TFoundIcon& icon) {
    auto object = std::make_unique<TIconObject>(std::move(icon.Icon), icon.Caption, icon.Owner);
    object->SourceIndex = icon.Index;
    object->Member = std::move(icon.Member);
    object->SourceStamp = icon.Stamp;
    object->StoredWidth = icon.Stored.Width;
    object->StoredHeight = icon.Stored.Height;
    object->SetFingerprint(icon.Fingerprint);
    return object;
}

} // namespace kw
