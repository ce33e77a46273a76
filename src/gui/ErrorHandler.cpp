/*
 * Keeps one handler for the whole process and passes each message to it, or to a message box while
 * it is empty; Guarded turns exceptions into such messages.
 */
#include "gui/ErrorHandler.h"

#include "gui/MessageBox.h"

#include <exception>

namespace kw {

namespace {

// Built on first use, so setting a handler during static initialisation works too.
TErrorHandler& Handler() {
    static TErrorHandler handler;
    return handler;
}

} // namespace

TErrorHandler SetErrorHandler(TErrorHandler handler) {
    TErrorHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

void ShowError(const QString& message, QWidget* owner) {
    if (Handler())
        Handler()(message, owner);
    else
        LocalizedMessageBox(message, MB_OK | MB_ICONHAND, owner);
}

bool Guarded(QWidget* owner, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        ShowError(QString::fromUtf8(error.what()), owner);
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"), owner);
    }
    return false;
}

} // namespace kw
