#include "dialogs/ProcessDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <cmath>
#include <numbers>

namespace kw {

namespace {

// A sheet of four icons under a magnifying glass that circles it, one sixth of a turn per frame.
QPixmap DrawFrame(int index) {
    QPixmap frame(32, 32);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tiles[4] = {QColor(220, 60, 50), QColor(60, 150, 220), QColor(240, 190, 40),
                             QColor(80, 170, 80)};
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(5.5, 5.5, 21, 21), 2, 2);
    for (int i = 0; i < 4; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(tiles[i]);
        p.drawRect(QRectF(8 + (i % 2) * 9, 8 + (i / 2) * 9, 7, 7));
    }
    const double angle = 2.0 * std::numbers::pi * index / TProgressForm::FrameCount - std::numbers::pi / 2;
    const QPointF centre(16 + 7 * std::cos(angle), 16 + 7 * std::sin(angle));
    const QPointF handle = centre + QPointF(6.5 * std::cos(angle), 6.5 * std::sin(angle));
    p.setPen(QPen(QColor(60, 40, 20), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(4.5 * std::cos(angle), 4.5 * std::sin(angle)), handle);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(200, 230, 255, 150));
    p.drawEllipse(centre, 5, 5);
    return frame;
}

QIcon MinimizePicture() {
    QPixmap picture(12, 10);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.fillRect(QRect(2, 7, 8, 2), QColor(20, 20, 20));
    return QIcon(picture);
}

} // namespace

const std::array<QPixmap, TProgressForm::FrameCount>& TProgressForm::Frames() {
    static const std::array<QPixmap, FrameCount> frames = [] {
        std::array<QPixmap, FrameCount> made;
        for (int i = 0; i < FrameCount; ++i)
            made[static_cast<size_t>(i)] = DrawFrame(i);
        return made;
    }();
    return frames;
}

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      Action(new QLabel(this)), Current(new QLabel(this)), ProgressBar(new QProgressBar(this)),
      CButton(new QPushButton(this)), MButton(new QToolButton(this)), Label1(new QLabel(this)) {
    setObjectName("ProgressForm");
    setWindowTitle("Working ...");
    setFixedSize(323, 106);
    Action->setObjectName("Action");
    Action->setGeometry(96, 8, 220, 14);
    Current->setObjectName("Current");
    Current->setGeometry(96, 24, 220, 14);
    Current->setTextFormat(Qt::PlainText);
    Action->setTextFormat(Qt::PlainText);
    // Fixed sizes: a new text then asks the window for no new layout, only for a repaint.
    Action->setFixedSize(Action->size());
    Current->setFixedSize(Current->size());
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(8, 48, 305, 13);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    CButton->setObjectName("CButton");
    CButton->setText("&Stop");
    CButton->setGeometry(120, 72, 75, 25);
    CButton->setAutoDefault(false);
    MButton->setObjectName("MButton");
    MButton->setGeometry(294, 80, 20, 17);
    MButton->setAutoRaise(true);
    MButton->setIcon(MinimizePicture());
    Label1->setObjectName("Label1");
    Label1->setText("Minimize");
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setGeometry(200, 80, 92, 17);
    RepaintTimer_.setSingleShot(true);
    connect(&RepaintTimer_, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    connect(CButton, &QPushButton::clicked, this, [this] { CButtonClick(); });
    connect(MButton, &QToolButton::clicked, this, [this] { MButtonClick(); });
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Made anew for every showing, so translated as it is made.
    MLGProcessor.Loaded();
}

void TProgressForm::ShowFrame(int index) {
    ShownFrame_ = index;
    update(QRect(35, 8, 32, 32));
}

bool TProgressForm::event(QEvent* event) {
    // The texts and the frame change at once; what they changed is painted at most once per interval.
    // A request that comes too soon is held back, and one request at the interval's end paints all.
    if (event->type() == QEvent::UpdateRequest) {
        const auto now = std::chrono::steady_clock::now();
        const auto since = now - LastRepaint_;
        if (since < RepaintInterval) {
            if (!RepaintTimer_.isActive())
                RepaintTimer_.start(
                    std::chrono::duration_cast<std::chrono::milliseconds>(RepaintInterval - since) +
                    std::chrono::milliseconds(1));
            return true;
        }
        LastRepaint_ = now;
    }
    return QDialog::event(event);
}

void TProgressForm::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (ShownFrame_ < 0 || ShownFrame_ >= FrameCount)
        return;
    QPainter p(this);
    p.drawPixmap(35, 8, Frames()[static_cast<size_t>(ShownFrame_)]);
}

void TProgressForm::CButtonClick() {
    if (OnCancelClick)
        OnCancelClick();
}

void TProgressForm::MButtonClick() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->showMinimized();
}

TProcessDlg::TProcessDlg(QObject* owner) : QObject(owner) {}

TProcessDlg::~TProcessDlg() {
    delete ProgressWindow_;
}

void TProcessDlg::Execute(const QString& caption, int maximum) {
    if (ProgressWindow_)
        return;
    // Owned by the application, not by a window: it is modal over all of them.
    auto* form = new TProgressForm(nullptr);
    ProgressWindow_ = form;
    Finished_ = false;
    form->Action->setText(caption);
    form->Current->clear();
    form->ProgressBar->setMaximum(maximum);
    form->ProgressBar->setValue(0);
    form->ProgressBar->setVisible((VisibleItems & viProgressBar) != 0);
    form->CButton->setVisible((VisibleItems & viCancelBtn) != 0);
    form->OnCancelClick = OnCancel;
    if (OnShown)
        QTimer::singleShot(0, form, [this, form] {
            if (OnShown)
                OnShown(*form);
        });
    // A Finish that came before the loop ran (nothing can, on this thread, but a handler might) still
    // ends the showing.
    if (!Finished_)
        form->exec();
    if (ProgressWindow_ == form) {
        ProgressWindow_ = nullptr;
        form->deleteLater();
    }
    // A window of no parent hands the activation to no one when it closes: the window it was over
    // takes it back, or its keys stay dead until another dialog has come and gone.
    if (auto* owner = qobject_cast<QWidget*>(parent()); owner && owner->isVisible())
        owner->window()->activateWindow();
}

void TProcessDlg::UpdateProgress(const QString& action, const QString& current, int position) {
    TProgressForm* form = ProgressWindow_;
    if (!form)
        return;
    if (FrameIndex_ > TProgressForm::FrameCount - 1)
        FrameIndex_ = 0;
    form->ShowFrame(FrameIndex_);
    ++FrameIndex_;
    // Texts change at once; the window repaints them at the display's pace.
    form->Current->setText(current);
    form->Action->setText(action);
    form->ProgressBar->setValue(position);
}

void TProcessDlg::Finish() {
    TProgressForm* form = ProgressWindow_;
    if (!form)
        return;
    Finished_ = true;
    form->done(QDialog::Accepted);
}

} // namespace kw
