// The application's error handler as the dialogs reach it: an error raised inside a handler of a
// dialog is shown in an error box and the dialog goes on. Qt's event loop must not see an exception,
// so every handler runs inside Guarded. The main window may install its own handler.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kw {

// Shows one error message; the owner is the window the error arose in.
using TErrorHandler = std::function<void(const QString& message, QWidget* owner)>;

// Replaces the handler for everyone; returns the one it replaced. None gives an error box
// (LocalizedMessageBox with MB_ICONHAND).
TErrorHandler SetErrorHandler(TErrorHandler handler);
void ShowError(const QString& message, QWidget* owner);

// Runs step; an exception it throws goes to the error handler. True when step ran to its end.
bool Guarded(QWidget* owner, const std::function<void()>& step);

} // namespace kw
