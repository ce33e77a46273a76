#include "gui/MessageBox.h"

#include "gui/Texts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace kw {

namespace {

TMessageBoxAnswerer Answerer;
TMessageBeeper Beeper;

void Beep(unsigned sound) {
    if (Beeper)
        Beeper(sound);
    else
        QApplication::beep();
}

int QtMessageBox(const TMessageBoxCall& call) {
    QMessageBox box(call.Owner);
    box.setWindowTitle(call.Caption);
    box.setText(call.Text);
    switch (call.Flags & 0xF0) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
    // The program asks Yes/No questions and tells with OK; no other set of buttons is asked for.
    switch (call.Flags & 0x0F) {
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons standard;
    for (const auto& [button, code] : buttons)
        standard |= button;
    box.setStandardButtons(standard);
    box.setDefaultButton(buttons.front().first);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& [button, code] : buttons)
        if (button == pressed)
            return code;
    // Closed without a button: the cancelling answer of the box, or its only one.
    for (const auto& [button, code] : buttons)
        if (code == IDCANCEL || code == IDNO)
            return code;
    return buttons.front().second;
}

} // namespace

TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer answerer) {
    return std::exchange(Answerer, std::move(answerer));
}

TMessageBeeper SetMessageBeeper(TMessageBeeper beeper) {
    return std::exchange(Beeper, std::move(beeper));
}

int LocalizedMessageBox(const QString& text, unsigned flags, QWidget* owner) {
    // Each threshold the flags reach replaces the caption; the first three play their sound at once.
    QString caption;
    if (flags >= 16) {
        caption = TranslatedText("sError", "Error");
        Beep(MB_ICONHAND);
    }
    if (flags >= 32) {
        caption = TranslatedText("sConfirmation", "Confirm");
        Beep(MB_ICONQUESTION);
    }
    if (flags >= 48) {
        caption = TranslatedText("sWarning", "Warning");
        Beep(MB_ICONASTERISK);
    }
    if (flags >= 64)
        caption = TranslatedText("sInformation", "Information");
    const TMessageBoxCall call{text, caption, flags, owner};
    return Answerer ? Answerer(call) : QtMessageBox(call);
}

} // namespace kw
