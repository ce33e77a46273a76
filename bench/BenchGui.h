// The desktop program's benchmarks: the application and its Qt main thread, set up once.
#pragma once

#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/QtMainThread.h"
#include "lang/Multilingual.h"

#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

namespace kw::bench {

// The application and its main thread, with settings and the first start's files in a folder of its own.
inline void App() {
    static int argc = 1;
    static char name[] = "bench_gui";
    static char* argv[] = {name, nullptr};
    static QTemporaryDir home;
    static std::unique_ptr<kw::TApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
        return std::make_unique<kw::TApplication>(argc, argv);
    }();
    static kw::QtMainThread mainThread;
    kw::SetLanguageFolders({std::string(KESTROW_FIXTURES) + "/../../lang"});
    // A question or a report would wait for a click: each is answered at once and printed once.
    kw::SetMessageBoxAnswerer([](const kw::TMessageBoxCall& call) {
        static QStringList told;
        if (!told.contains(call.Text)) {
            told << call.Text;
            std::fprintf(stderr, "message: %s\n", qPrintable(call.Text));
        }
        return kw::IDYES;
    });
}

} // namespace kw::bench
