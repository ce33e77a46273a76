// The worker that carries out every command on the selected icons: resize, save as files, save into a
// collection, copy to the clipboard, rename and delete. It works on copies of the icons it was given, in
// their order, writes files on its own thread and hands each icon's outcome back to the main thread in
// batches, where the list's changes (new images, captions, deletions) are made in that order.
#pragma once

#include "files/Collection.h"
#include "files/PngFile.h"
#include "iconlist/Remake.h"
#include "imaging/Bitmap.h"
#include "platform/Directory.h"
#include "platform/Job.h"
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kw {

class TIconList;
class TIconObject;

// Operation bits; several may be combined.
enum : unsigned {
    opSave = 1,
    opDelete = 2,
    opClipboard = 4,
    opResize = 8,
    opRename = 16,
    opCollect = 32,
};

// The numbers of icons of a list (TIconList::IdAt), in the order an operation handles them.
using TIconIds = std::vector<uint64_t>;

// A rectangle of grid cells, inclusive on all sides.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = -1;
    int Bottom = -1;
    friend bool operator==(const TGridRect&, const TGridRect&) = default;
    int64_t CellCount() const {
        if (Right < Left || Bottom < Top)
            return 0;
        return (static_cast<int64_t>(Right) - Left + 1) * (static_cast<int64_t>(Bottom) - Top + 1);
    }
};

// Where copied icons go. The desktop program gives the system clipboard; tests and kwscan their own.
class TClipboard {
public:
    virtual ~TClipboard() = default;
    // Empties the clipboard and gives it one bitmap.
    virtual void SetBitmap(const TBitmap& bitmap) = 0;
    // Empties the clipboard and gives it the icon: the bitmap (drawn over the background) and, where the
    // clipboard can hold it, the icon with its alpha. Only the bitmap unless overridden.
    virtual void SetIcon(const TBitmap& bitmap, const TRgbaImage& /*image*/) { SetBitmap(bitmap); }
};

// The decimal text of number with "0" put in front until it has width characters.
std::string ZeroPad(int64_t number, int width);
// value rounded to the nearest integer, halves to even.
int RoundHalfEven(long double value);
// The number of decimal digits of a count (1 for 0).
int DecimalDigits(int64_t count);

// What an operation is asked to do, made on the main thread.
struct TOperationRequest {
    unsigned Operations = 0;
    // For opSave: the file format (0 .ico, 1 .bmp, 2 .png, 3 the whole group).
    uint8_t Format = 0;
    // The folder of saved files, the collection's file, or the new caption.
    std::string Target;
    // The background of .bmp files and of the clipboard's bitmap.
    TColor Color = 0;
    TIconIds Ids;
    // The cells of the selection, empty ones too: the rename's digits.
    int64_t Cells = 0;
    // For opSave and opCollect: the side the icons are written at, 0 for the list's size.
    int SaveSide = 0;
};

// The end of an operation as the user should learn it.
struct TOperationResult {
    std::optional<TProblem> Error;     // what stopped the run, none when it ran to its end
    std::vector<TProblem> WriteErrors; // icons a save could not write: the file and the reason
    unsigned Operations = 0;           // the operation's bits
    std::string Target;                // the folder of saved files, or the collection's file
    int Saved = 0;                     // icons written whole, as files or into the collection
    int TakenOff = 0;                  // icons the operation deleted, which Undo brings back
};

class TListChangeThread final : public TJob {
public:
    // On the main thread: takes what the work needs of each icon of the request that is in the list,
    // a copy of the image and its names, so that the list may change while the worker runs.
    TListChangeThread(MainThread& main, TIconList& list, TOperationRequest request);
    ~TListChangeThread() override;

    // Main thread, once the worker has ended.
    TOperationResult Result() const;
    unsigned Operations() const { return Request_.Operations; }

protected:
    void Run() override;

private:
    // An icon of the request as it was when the operation began.
    struct TWorkIcon {
        uint64_t Id;
        int Index; // where it stood, where to look for it first
        std::shared_ptr<const TIcon> Icon;
        std::string Caption;
        std::string Owner;
        int SourceIndex;
        // opResize: what it is re-made from.
        TRemakeSource Source;
        std::string Member;
    };
    // What became of an icon on the worker, for the main thread to apply.
    struct TOutcome {
        size_t Icon;                          // into Icons_
        std::shared_ptr<const TIcon> Resized; // opResize
        bool Unsaved = false;                 // opSave: its file was not written, its icon stays
        TBitmap ClipBitmap;                   // opClipboard
        TRgbaImage ClipImage;
    };
    struct TBatch {
        std::vector<TOutcome> Outcomes;
        // Collected icons leave the list once their collection is in place: all of them at the end.
        bool DeleteCollected = false;
        uint64_t Cost = 0;
    };

    // Worker: what the icon's operations make of it.
    TOutcome Work(size_t index);
    // The image a save writes: the icon at the side asked for.
    std::shared_ptr<const TIcon> SavedIcon(const TWorkIcon& icon) const;
    // Worker: a resize alone, the icons re-made on a pool of threads, a block of neighbours at a time,
    // and handed over in their order.
    void RunResize();
    void SaveStep(const TWorkIcon& icon, const TIcon& image, TOutcome& outcome);
    // The caption, or when this save has already written or tried a file of that name, the caption
    // followed by the first free number as a rename of one icon numbers it.
    std::string FreeSaveName(const std::string& caption) const;
    // Writes every icon into the collection, in order; the icons' outcomes go in the batches.
    void CollectAll();
    // Worker: hands the batch gathered so far to the main thread.
    void Flush();

    // Main thread: the batch's outcomes in order, each with its progress, then the deletions.
    void Apply(TBatch& batch);
    void ApplyOutcome(TOutcome& outcome);
    void RenameStep(TIconObject& object);
    bool CaptionTaken(const std::string& key);
    std::unique_ptr<TStream> Wrap(std::unique_ptr<TStream> file) const;

    TIconList& List_;
    const TOperationRequest Request_;
    const int Width_;
    const int Height_;
    std::function<void(int, TIconObject*)> Progress_;
    std::function<std::unique_ptr<TStream>(std::unique_ptr<TStream>)> WrapOutput_;
    std::vector<TWorkIcon> Icons_;
    long double PerCent_ = 0;
    int Digits_ = 1;

    // Worker.
    TBatch Batch_;
    TIconRemaker Remaker_;
    std::unique_ptr<TStream> Collection_;
    int Collected_ = 0;
    // opCollect: each icon's place among those collected in the list's order (made on the main thread),
    // and the names of the records written.
    std::vector<uint32_t> CollectOrder_;
    std::vector<TRecordName> Names_;
    // A save of separate files: the folder, opened once so that every file lands in it whatever its
    // path leads to later; the names written or tried.
    std::unique_ptr<TDirectory> Folder_;
    std::unordered_set<std::string> SavedNames_;
    std::vector<TProblem> WriteErrors_;
    int Saved_ = 0;

    // Main thread: icons handled so far, and for the rename's numbering how many objects of the list
    // bear each caption key, made again when the list has taken in or lost objects since (its revision).
    int Processed_ = 0;
    std::unordered_map<std::string, int> CaptionKeys_;
    uint64_t CaptionKeysRevision_ = 0;
    bool CaptionKeysMade_ = false;
};

} // namespace kw
