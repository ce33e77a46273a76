// Questions and messages in the system's boxes: the caption follows the flags, the flags' sounds play
// first, and the answer is the pressed button's code. Tests answer through a seam.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kw {

constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct TMessageBoxCall {
    QString Text;
    QString Caption;
    unsigned Flags = 0;
    QWidget* Owner = nullptr;
};

// Shows the box (or asks the seam) and returns the button code.
using TMessageBoxAnswerer = std::function<int(const TMessageBoxCall& call)>;
// Plays one of the message sounds (MB_ICONHAND, MB_ICONQUESTION, MB_ICONASTERISK).
using TMessageBeeper = std::function<void(unsigned sound)>;

// Replace the box and the sound for everyone; each returns the one it replaced. None gives Qt's.
TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);
TMessageBeeper SetMessageBeeper(TMessageBeeper beeper);

int LocalizedMessageBox(const QString& text, unsigned flags, QWidget* owner);

// Asks for one line of text in a dialog wide enough for its whole caption, with a close box only;
// Cancel gives the proposal back.
QString AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& proposed);

} // namespace kw
