// The progress window of long operations: modal while a worker runs, with a small animation that
// advances one frame per report, an action line, a current-item line, an optional bar, an optional
// Stop button and a Minimize button. The workers' handed-over steps run inside its modal loop.
#pragma once

#include "gui/LangWalker.h"
#include "lang/Multilingual.h"

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace kw {

enum TVisibleItem : unsigned { viProgressBar = 1, viCancelBtn = 2 };
using TVisibleItems = unsigned;

using TNotifyEvent = std::function<void()>;

class TProgressForm final : public QDialog, public TLanguageWindow {
    Q_OBJECT

public:
    static constexpr int FrameCount = 6;

    explicit TProgressForm(QWidget* parent = nullptr);

    QLabel* Action;
    QLabel* Current;
    QProgressBar* ProgressBar;
    QPushButton* CButton;
    QToolButton* MButton;
    QLabel* Label1;
    TNotifyEvent OnCancelClick;

    // The frame shown at the animation's place, -1 before the first.
    int ShownFrame() const { return ShownFrame_; }
    void ShowFrame(int index);

    void CButtonClick();
    void MButtonClick();

    // A language loaded while the window is shown translates it as it does the other windows.
    void LanguageChanged() override { MLGProcessor.Translate(); }
    TFormTranslator MLGProcessor{*this};

    // The six pictures of the animation, drawn once.
    static const std::array<QPixmap, FrameCount>& Frames();

    // The least time between two repaints of the window: reports can come thousands a second, and each
    // repaint would hold up the next.
    static constexpr std::chrono::milliseconds RepaintInterval{16};

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int ShownFrame_ = -1;
    std::chrono::steady_clock::time_point LastRepaint_;
    QTimer RepaintTimer_;
    TLanguageWindowRegistration Registration_{*this};
};

class TProcessDlg final : public QObject {
    Q_OBJECT

public:
    explicit TProcessDlg(QObject* owner = nullptr);
    ~TProcessDlg() override;

    TVisibleItems VisibleItems = viProgressBar | viCancelBtn;
    TNotifyEvent OnCancel;

    // Shows the window modally and returns when it closes; nothing while one is shown.
    void Execute(const QString& caption, int maximum);
    void UpdateProgress(const QString& action, const QString& current, int position);
    void Finish();

    // The shown window, or none.
    TProgressForm* ProgressWindow() const { return ProgressWindow_; }
    int FrameIndex() const { return FrameIndex_; }
    // Called with the window once it is shown modally (tests act from here).
    std::function<void(TProgressForm&)> OnShown;

private:
    TProgressForm* ProgressWindow_ = nullptr;
    int FrameIndex_ = 0;
    bool Finished_ = false;
};

} // namespace kw
