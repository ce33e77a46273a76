// The worker that carries out every command on the selected icons: resize, save as files, save into a
// collection, copy to the clipboard, rename and delete. It walks the selection from the bottom row up
// and has each step done on the main thread while it waits.
#pragma once

#include "files/PngFile.h"
#include "imaging/Bitmap.h"
#include "platform/Directory.h"
#include "platform/Stream.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>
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

class TListChangeThread final : public TThread {
public:
    TListChangeThread(MainThread& main, TIconList& list, const TGridRect& selection, unsigned operations,
                      uint8_t format, std::string target, TColor color);
    ~TListChangeThread() override;

    // The text of the error that ended the run, empty when it ran to its end.
    const std::string& Error() const { return Error_; }
    // The icons that a save could not write, each as its file and the reason; the run went on past
    // them, and a save that deletes what it saved kept them in the list.
    const std::vector<std::string>& WriteErrors() const { return WriteErrors_; }
    unsigned Operations() const { return Operations_; }
    // The folder of saved files, or the collection's file.
    const std::string& Target() const { return Target_; }
    // Icons written whole: as saved files, or into a collection that is in place.
    int Saved() const { return Saved_; }

protected:
    void Execute() override;

private:
    // A cell of the selection that held an icon when the run began: the icon's index then and its
    // number in the list, by which every step finds it wherever it has moved, or learns it is gone.
    struct TSelectedIcon {
        int Index;
        uint64_t Id;
    };

    void Run();
    // On the main thread: the icons of the selection, by rows from the bottom up.
    void TakeSelectedIcons();
    void HandleIcon(uint64_t id);
    // Runs step on the main thread for the icon, when it is still in the list.
    void StepOnIcon(uint64_t id, const std::function<void(TIconObject&)>& step);
    // Deletes the row's icons that are still in the list, but for those a save could not write.
    void DeleteRow(const std::vector<TSelectedIcon>& row);
    // Whether the icon's file was written whole; a failure is kept in WriteErrors_.
    bool SaveStep(TIconObject& object);
    // The caption, or when this save has already written or tried a file of that name, the caption
    // followed by the first free number as a rename of one icon numbers it.
    std::string FreeSaveName(const std::string& caption) const;
    void CollectStep(TIconObject& object);
    void RenameStep(TIconObject& object);
    bool CaptionTaken(const std::string& key);

    TIconList& List_;
    TGridRect Selection_;
    unsigned Operations_;
    uint8_t Format_;
    std::string Target_;
    TColor Color_;
    std::function<void(int, TIconObject*)> Progress_;
    std::vector<std::vector<TSelectedIcon>> Rows_;
    int Total_ = 0;
    long double PerCent_ = 0;
    int Processed_ = 0;
    int Digits_ = 1;
    // How many objects of the list bear each caption key, for the rename's numbering; made again when
    // the list has taken in or lost objects since (its revision).
    std::unordered_map<std::string, int> CaptionKeys_;
    uint64_t CaptionKeysRevision_ = 0;
    bool CaptionKeysMade_ = false;
    std::unique_ptr<TStream> Collection_;
    // A save of separate files: the folder, opened once so that every file lands in it whatever its
    // path leads to later; the names written or tried; the icons not saved.
    std::unique_ptr<TDirectory> Folder_;
    std::unordered_set<std::string> SavedNames_;
    std::unordered_set<uint64_t> Unsaved_;
    std::string Error_;
    std::vector<std::string> WriteErrors_;
    int Saved_ = 0;
    int Collected_ = 0;
};

// The end of an operation as the user should learn it.
struct TOperationResult {
    std::string Error;                    // what stopped the run, empty when it ran to its end
    std::vector<std::string> WriteErrors; // icons a save could not write: the file and the reason
    unsigned Operations = 0;              // the operation's bits
    std::string Target;                   // the folder of saved files, or the collection's file
    int Saved = 0;                        // icons written whole, as files or into the collection
};

} // namespace kw
