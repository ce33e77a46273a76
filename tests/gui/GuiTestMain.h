// The main of every Qt test program: the offscreen platform, HOME and the XDG folders in a temporary
// folder, the application object and the Qt main thread, then the test object's slots.
#pragma once

#include "gui/QtMainThread.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QtTest>

namespace kw::test {

inline QtMainThread*& GuiMainThreadSlot() {
    static QtMainThread* thread = nullptr;
    return thread;
}
inline QtMainThread& GuiMainThread() {
    return *GuiMainThreadSlot();
}

} // namespace kw::test

#define KW_GUI_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char* argv[]) {                                                                       \
        kw::test::TempHome home;                                                                             \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        QApplication app(argc, argv);                                                                        \
        kw::QtMainThread mainThread;                                                                         \
        kw::test::GuiMainThreadSlot() = &mainThread;                                                         \
        TestObject test;                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
