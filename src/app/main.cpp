// kw, the desktop program.
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "gui/Application.h"
#include "gui/QtMainThread.h"
#include "platform/TimeZone.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[]) {
    // A write past the file size limit then fails with EFBIG, reported like any write error.
    std::signal(SIGXFSZ, SIG_IGN);
    kw::NameLocalTimeZone();
    // The version information is compiled in, so it is there before any window exists.

    // Help, version and a usage error are answered before Qt looks for a display.
    const kw::TCommandLine line = kw::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const int status = kw::AnswerCommandLine(line, std::cout, std::cerr); status >= 0)
        return status;

    // Qt ends the process with a long report when no display answers; one line says it better.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((platform == nullptr || *platform == '\0') && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "kw: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "kwscan works without one\n");
        return 1;
    }

    // Exceptions that reach the event loop are shown by the application's error handler.
    kw::TApplication app(argc, argv);
    QApplication::setApplicationName("Kestrow");
    kw::QtMainThread mainThread;

    // Relative paths are taken from the folder the program was started in.
    QStringList paths;
    for (const std::string& path : line.Paths)
        paths << QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath();

    int result = 0;
    {
        kw::TMainForm mainForm(paths);
        // The about box, the options, properties and save dialogs are made here, hidden, in this order.
        mainForm.show();
        result = QApplication::exec();
    }
    return result;
}
