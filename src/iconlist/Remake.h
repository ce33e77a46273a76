// Re-making an icon of the list at another size from where it came from, never from a copy already
// re-made: an icon of a scanned file is read again from the file while the file's size and last-write
// time are those it had when it was scanned, so that it is the icon a fresh scan at that size gives;
// any other icon (a collection record, a capture), and one whose file has changed or gone, is re-made
// by the filter from the copy the list kept of it as it came in, at its own size.
#pragma once

#include "extraction/IconExtract.h"
#include "iconlist/IconObject.h"
#include "imaging/Bitmap.h"
#include "platform/FileSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kw {

struct TFoundIcon;

// What an icon is re-made from, copied from its object so that a worker can use it while the list goes
// on.
struct TRemakeSource {
    // The icon as the list took it (the object's image when it kept none).
    std::shared_ptr<const TIcon> Kept;
    // The scanned file and the icon's index in it, with the file's stamp when it was read; no file for
    // an icon that did not come from one, or whose file was not stamped.
    std::string File;
    int Index = -1;
    TFileStamp Stamp;
};
TRemakeSource RemakeSourceOf(const TIconObject& object);

// Re-makes icons one after another, keeping the last few files it read open, since the icons of a file
// mostly come together. One remaker per thread.
class TIconRemaker {
public:
    TIconRemaker();
    ~TIconRemaker();
    TIconRemaker(const TIconRemaker&) = delete;
    TIconRemaker& operator=(const TIconRemaker&) = delete;

    // The icon of source at width × height: the kept copy itself when it has that size; else the icon
    // read again from its file when the file is as it was; else the kept copy re-made by the filter.
    // Throws std::bad_alloc when memory runs out.
    std::shared_ptr<const TIcon> Remake(const TRemakeSource& source, int width, int height);

    // Files opened so far, and icons read from them (for tests and benchmarks).
    uint64_t FilesOpened() const { return FilesOpened_; }
    uint64_t IconsRead() const { return IconsRead_; }

    // Files kept open at once.
    static constexpr size_t MaxOpenFiles = 4;

private:
    struct TOpenFile {
        std::string Path;
        TFileStamp Stamp;
        bool Usable = false; // opened, unchanged and an icon source
        uint64_t LastUse = 0;
        std::unique_ptr<TIconFileReader> Reader;
    };
    TOpenFile& FileFor(const TRemakeSource& source);

    std::vector<TOpenFile> Files_;
    uint64_t Clock_ = 0;
    uint64_t FilesOpened_ = 0;
    uint64_t IconsRead_ = 0;
};

// The object of an icon the scanner found: its image, caption, file, index, fingerprint and the file's
// stamp, so that it can be re-made from the file.
std::unique_ptr<TIconObject> FoundIconObject(TFoundIcon& icon);

} // namespace kw
