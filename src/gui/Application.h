// The application object: Qt's, with the general error handler. An exception that reaches the event
// loop from an event handler is shown in an error box (through the application's error handler, so
// tests answer it) and the program goes on.
#pragma once

#include <QApplication>

namespace kw {

class TApplication final : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows what an exception that escaped a handler says; "Unknown error" when it says nothing.
    static void HandleException(const std::exception_ptr& error);
};

} // namespace kw
