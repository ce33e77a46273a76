#include "gui/MessageBox.h"

#include "gui/ScreenFit.h"
#include "gui/Texts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace kw {

namespace {

TMessageBoxAnswerer Answerer;
TMessageBeeper Beeper;

// An installed beeper gets the sound's code; Qt's own beep knows just one sound, so the code is
// dropped there.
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
    // The tests are not exclusive: 0x34 is 52, so it passes the first three, plays three sounds
    // and ends with the "sWarning" caption.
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

QString AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& proposed) {
    QInputDialog dialog(parent);
    SetDialogFrame(dialog);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(proposed);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setOkButtonText(TranslatedText("sOK", "OK"));
    dialog.setCancelButtonText(TranslatedText("sCancel", "Cancel"));
    // The window system cuts a title that is wider than its window.
    // The window system's title font is often bold and larger than the dialog's: room for that, and
    // for the frame's buttons.
    QFont bold = dialog.font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    const int title = QFontMetrics(bold).horizontalAdvance(caption) + 120;
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMinimumWidth(std::max(edit->sizeHint().width(), title - 24));
    dialog.setMinimumWidth(title);
    if (dialog.exec() != QDialog::Accepted)
        return proposed;
    return dialog.textValue();
}

} // namespace kw
