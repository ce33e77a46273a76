#include "iconlist/ListChangeThread.h"

#include "iconlist/IconList.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "files/OutputFile.h"
#include "imaging/IconImaging.h"
#include "platform/Errors.h"

#include <cfenv>
#include <cmath>

namespace kw {

std::string ZeroPad(int64_t number, int width) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

int RoundHalfEven(long double value) {
    // nearbyint rounds in the current mode, which is to nearest with halves to even unless changed.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyint(value);
    std::fesetround(saved);
    return static_cast<int>(rounded);
}

void TIconList::ChangeSize(int width, int height) {
    if (width == IconWidth_ && height == IconHeight_)
        return;
    IconWidth_ = width;
    IconHeight_ = height;
    if (Count() == 0)
        return;
    StartOperation(AllCells(), opResize, 0, "", 0);
}

void TIconList::DeleteIcons(const TGridRect& selection) { StartOperation(selection, opDelete, 0, "", 0); }

void TIconList::SaveIcons(const TGridRect& selection, uint8_t format, const std::string& folder, bool deleteSaved) {
    StartOperation(selection, opSave | (deleteSaved ? opDelete : 0u), format, folder, 0);
}

void TIconList::SaveToCollection(const TGridRect& selection, const std::string& fileName, bool deleteSaved) {
    StartOperation(selection, opCollect | (deleteSaved ? opDelete : 0u), 0, fileName, 0);
}

void TIconList::CopyToClipboard(const TGridRect& selection, TColor background) {
    StartOperation(selection, opClipboard, 0, "", background);
}

void TIconList::RenameIcons(const TGridRect& selection, const std::string& caption) {
    StartOperation(selection, opRename, 0, caption, 0);
}

void TIconList::StartOperation(const TGridRect& selection, unsigned operations, uint8_t format,
                               const std::string& target, TColor color) {
    if (Worker_ || Main_ == nullptr)
        return;
    BeginUpdate();
    Worker_ =
        std::make_unique<TListChangeThread>(*Main_, *this, selection, operations, format, target, color);
    Worker_->Priority = TThreadPriority::tpTimeCritical;
    Worker_->OnTerminate = [this] { OperationDone(); };
    Worker_->Start();
}

void TIconList::StopOperation() {
    if (Worker_)
        Worker_->TerminateAndWait();
    Worker_.reset();
}

void TIconList::OperationDone() {
    TOperationResult result;
    if (Worker_) {
        result.Error = Worker_->Error();
        result.WriteErrors = Worker_->WriteErrors();
        Worker_.reset();
    }
    EndUpdate();
    if (OnOperationDone)
        OnOperationDone(result);
}

int DecimalDigits(int64_t count) { return static_cast<int>(std::to_string(count < 0 ? -count : count).size()); }

TListChangeThread::TListChangeThread(MainThread& main, TIconList& list, const TGridRect& selection,
                                     unsigned operations, uint8_t format, std::string target, TColor color)
    : TThread(main), List_(list), Selection_(selection), Operations_(operations), Format_(format),
      Target_(std::move(target)), Color_(color), Progress_(list.OnChanging),
      Digits_(DecimalDigits(selection.CellCount())) {}

TListChangeThread::~TListChangeThread() { TerminateAndWait(); }

void TListChangeThread::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        Error_ = e.what();
        if (Error_.empty())
            Error_ = "Unknown error";
    } catch (...) {
        Error_ = "Unknown error";
    }
    // A collection that an error or a stop left unfinished is dropped: any file of its name stays whole.
    Collection_.reset();
}

void TListChangeThread::Run() {
    if (Operations_ == 0)
        return;
    Processed_ = 0;
    int cols = 1;
    Synchronize([&] { cols = std::max(1, List_.ColCount()); });
    const int count = List_.Count();
    Total_ = 0;
    for (int row = Selection_.Top; row <= Selection_.Bottom; ++row)
        for (int col = Selection_.Left; col <= Selection_.Right; ++col)
            if (static_cast<int64_t>(row) * cols + col < count)
                ++Total_;
    PerCent_ = static_cast<long double>(Total_) / 100.0L;

    for (int row = Selection_.Bottom; row >= Selection_.Top; --row) {
        for (int col = Selection_.Left; col <= Selection_.Right; ++col) {
            if (Terminated())
                goto finished;
            const int64_t index = static_cast<int64_t>(row) * cols + col;
            if (index < 0 || index >= List_.Count())
                continue;
            Current_ = static_cast<int>(index);
            ++Processed_;
            if (Progress_) {
                Synchronize([&] {
                    Progress_(RoundHalfEven(static_cast<long double>(Processed_) / PerCent_),
                              List_.Items(Current_));
                });
            }
            TIconObject* object = nullptr;
            Synchronize([&] { object = List_.Items(Current_); });
            if (object != nullptr)
                HandleIcon(*object);
        }
        RowBase_ = row * cols;
        // Collected icons leave the list only once their collection is in place.
        if ((Operations_ & opDelete) && !(Operations_ & opCollect))
            DeleteRow();
    }
    if (Collection_) {
        Collection_->Close();
        Collection_.reset();
        if (Operations_ & opDelete) {
            for (int row = Selection_.Bottom; row >= Selection_.Top; --row) {
                RowBase_ = row * cols;
                DeleteRow();
            }
        }
    }
finished:
    if (Operations_ & opRename)
        Synchronize([&] { List_.Sort(); });
}

void TListChangeThread::DeleteRow() {
    Synchronize([&] {
        for (int i = Selection_.Left; i <= Selection_.Right; ++i)
            List_.Delete(RowBase_ + Selection_.Left);
    });
}

void TListChangeThread::SaveStep(TIconObject& object) {
    const TSaveOutcome outcome =
        SaveOutputFile(object.Icon, {object.Owner, object.SourceIndex}, object.Caption(), List_.IconWidth(),
                       List_.IconHeight(), Target_, Format_, List_.Color());
    if (!outcome.Error.empty())
        WriteErrors_.push_back(outcome.Error);
}

void TListChangeThread::CollectStep(TIconObject& object) {
    if (!Collection_)
        Collection_ = BeginCollection(Target_, Total_);
    AppendCollectionRecord(*Collection_, object.Icon);
}

void TListChangeThread::HandleIcon(TIconObject& object) {
    if (Operations_ & opResize)
        Synchronize([&] { ResizeIcon(object, List_.IconWidth(), List_.IconHeight()); });
    if (Operations_ & opSave)
        Synchronize([&] { SaveStep(object); });
    if (Operations_ & opCollect)
        Synchronize([&] { CollectStep(object); });
    if (Operations_ & opClipboard) {
        Synchronize([&] {
            const TIcon& icon = object.Icon;
            if (!icon.Valid())
                throw EGraphicError();
            const int w = icon.Color.Empty() ? icon.Width() : icon.Color.Width();
            const int h = icon.Color.Empty() ? icon.Height() : icon.Color.Height();
            TBitmap bitmap(w, h, 32);
            DrawIconOnBitmap(bitmap, icon.Color, icon.Mask, w, h, Color_);
            if (TClipboard* clipboard = List_.Clipboard())
                clipboard->SetIcon(bitmap, IconRgbaImage(icon));
        });
    }
    if (Operations_ & opRename) {
        Synchronize([&] {
            int n = Processed_ - 1;
            std::string candidate = Selection_.CellCount() < 2 ? Target_ : Target_ + ZeroPad(n, Digits_);
            while (TIconList::NameExists(List_, candidate)) {
                ++n;
                candidate = Target_ + ZeroPad(n, Digits_);
            }
            object.SetCaption(candidate);
        });
    }
}

} // namespace kw
