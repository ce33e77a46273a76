// The application's general error handler, on an application object of its own.
#include "gui/Application.h"

#include "gui/MessageBox.h"
#include "gui/QtMainThread.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QWidget>
#include <QtTest>

using namespace kw;

namespace {

// Raises from an event handler as a faulty command would.
struct Throwing : QWidget {
    // Counts the presses that reached the widget and selects what each one does: the first throws
    // an EKwError, the second an int, and later ones nothing.
    int Presses = 0;
    void mousePressEvent(QMouseEvent*) override {
        ++Presses;
        if (Presses == 1)
            throw EKwError("IShellLink initialization error!");
        if (Presses == 2)
            throw 42;
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void anExceptionReachingTheEventLoopIsShownAndTheProgramGoesOn() {
        std::vector<TMessageBoxCall> calls;
        // Records each message box and answers OK at once, so no window waits for a user. The
        // former answerer is kept, to be put back at the end.
        const auto old = SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
            calls.push_back(call);
            return IDOK;
        });
        SetMessageBeeper([](unsigned) {});
        Throwing widget;
        widget.resize(50, 50);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QTest::mousePress(&widget, Qt::LeftButton);
        QTest::mousePress(&widget, Qt::LeftButton);
        // This press throws nothing. It shows that events still arrive after two exceptions, so
        // three presses give only two messages.
        QTest::mousePress(&widget, Qt::LeftButton);
        QCOMPARE(widget.Presses, 3);
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].Text, QString("IShellLink initialization error!"));
        QCOMPARE(calls[0].Caption, QString("Error"));
        QCOMPARE(calls[0].Flags, MB_OK | MB_ICONHAND);
        // An int carries no message, so the handler falls back to a general text.
        QCOMPARE(calls[1].Text, QString("Unknown error"));
        SetMessageBoxAnswerer(old);
    }
};

// Qt reads the platform name when the application object is built, so the variable is set before
// it. A platform chosen by the caller is kept; otherwise no display is needed.
int main(int argc, char* argv[]) {
    kw::test::TempHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QtMainThread mainThread;
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
