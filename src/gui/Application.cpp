/*
 * Qt sends every event through notify, so one try block here stands round the handlers, and what
 * escapes them becomes a message for ShowError.
 */
#include "gui/Application.h"

#include "gui/ErrorHandler.h"

#include <exception>

namespace kw {

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
    }
    return false;
}

void TApplication::HandleException(const std::exception_ptr& error) {
    QString text = QStringLiteral("Unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // An exception with an empty what() keeps the default text.
        if (*e.what() != '\0')
            text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    ShowError(text, QApplication::activeWindow());
}

} // namespace kw
