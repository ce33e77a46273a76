// What the desktop hands the main window: the paths of kw's command line, files dropped on the grid,
// icons dragged out of it, and the keys of its commands; and the real kw answering without a display.
#include "GuiTestMain.h"
#include "MainFormHarness.h"
#include "app/CommandLine.h"
#include "app/IconDrag.h"
#include "app/MainForm.h"
#include "files/Collection.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace kw;
using kw::test::BoxScope;
using kw::test::Fill;
using kw::test::FreshStart;
using kw::test::PatternIcon;
using kw::test::WaitForList;
namespace fs = std::filesystem;

namespace {

// The captions come in list order, so a test that does not care about order passes both sides
// through Sorted.
QStringList Captions(const TMainForm& form) {
    QStringList captions;
    for (int i = 0; i < form.IconList.Count(); ++i)
        captions << QString::fromStdString(form.IconList.Items(i)->Caption());
    return captions;
}

QString Fixture(const char* name) {
    return QString::fromStdString(kw::test::FixturePath(name));
}

// A collection of five pattern icons.
QString WriteCollection(const kw::test::TempDir& dir) {
    // The name ends in .kw here; one test copies the file to a name without the ending to check
    // that the content alone is enough.
    const std::string file = dir / "five.kw";
    auto stream = BeginCollection(file, 5);
    // The loop must append as many records as BeginCollection was told, five. The last argument
    // runs from 700 to 704, so no two records are made from the same value.
    for (uint32_t i = 0; i < 5; ++i)
        AppendCollectionRecord(*stream, PatternIcon(32, 32, 700 + i));
    // Closed before the path is returned, because callers copy or load the file straight away.
    stream->Close();
    return QString::fromStdString(file);
}

// What the Scan folder, Scan file and Collection commands make of a path, in a window of their own.
QStringList CommandCaptions(const QString& path) {
    // A new window for each call, so the captions returned come from this one path and not from an
    // earlier one.
    TMainForm form;
    form.show();
    // The chooser belongs to the whole process, so the previous one is kept and put back below.
    // OpenDlgExecute is a member of this form and goes with it.
    const auto oldChooser = TBrowseFolder::SetChooser([path](TBrowseDialog&, QString& chosen) {
        chosen = path;
        return true;
    });
    form.OpenDlgExecute = [path](const QString&, const QString&) { return path; };
    // The order decides the command: a folder first, then whatever IsCollectionPath recognises,
    // and any other file is scanned. A collection named "five" thus goes to the collection command
    // although it has no .kw ending.
    if (fs::is_directory(path.toStdString()))
        form.actScanFolder->trigger();
    else if (IsCollectionPath(path.toStdString()))
        form.actLoadCollection->trigger();
    else
        form.actScanFile->trigger();
    TBrowseFolder::SetChooser(oldChooser);
    // Read with no wait in between, which relies on trigger() returning only after the scan or
    // load has ended.
    return Captions(form);
}

// The queued opening of paths, run now: each scan and load ends inside it.
void RunQueuedSteps(TMainForm& form) {
    // Only queued calls addressed to the form itself are delivered. Paint events, timers and
    // events of other objects stay where they are, so the test controls exactly when the opening
    // happens.
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
}

// Plays a whole drag from a file manager: enter, then drop, both sent straight to the grid. A
// failed QVERIFY in here returns from this helper only; the test is marked as failed, but its
// caller goes on.
void Drop(TMainForm& form, const QStringList& paths) {
    // Lives on this stack frame, while the paths are opened later by RunQueuedSteps. The form
    // therefore has to take the paths out during the drop event and not keep a pointer to this
    // object.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // Drag events go to the viewport, the widget really under the pointer in a scrolling view, not
    // to the view around it.
    QWidget* target = form.IconView->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// Takes a copy, so the caller's list keeps its order. Comparing two sorted lists ignores order but
// still counts duplicates, which a comparison of sets would not.
QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// Each private slot is a test, and a slot with the suffix _data supplies the rows for the test of
// the same name. Message boxes, the folder chooser and the icon theme are shared by the whole
// process, so tests that build a main window call FreshStart first, and settings changed on the
// way are put back.
class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A message box would otherwise wait for a click that never comes. Tests that care about
        // the answer or the text put a BoxScope over this default and read its Calls.
        SetMessageBoxAnswerer([](const TMessageBoxCall&) { return IDOK; });
        SetMessageBeeper([](unsigned) {});
        FreshStart();
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        // The action travels as an int, so the enum need not be declared as a metatype; both sides
        // of the comparison are cast the same way.
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("error");
        using L = TCommandLine;
        // A lone "-" counts as a path, not as an option, and paths keep the order in which they
        // were given.
        QTest::newRow("paths") << QStringList{"a", "/b/c.kw", "-"} << int(L::caRun)
                               << QStringList{"a", "/b/c.kw", "-"} << "";
        // Parsing ends at --help: the path before it is kept, and --bogus after it is not reported
        // as an error.
        QTest::newRow("help") << QStringList{"a", "--help", "--bogus"} << int(L::caHelp) << QStringList{"a"}
                              << "";
        QTest::newRow("-h") << QStringList{"-h"} << int(L::caHelp) << QStringList{} << "";
        QTest::newRow("version") << QStringList{"-V"} << int(L::caVersion) << QStringList{} << "";
        QTest::newRow("unknown") << QStringList{"--bogus"} << int(L::caUsageError) << QStringList{}
                                 << "unknown option --bogus";
        // After "--" everything is a path, even a word that is otherwise an option; the "--"
        // itself is dropped.
        QTest::newRow("after --") << QStringList{"--", "--help", "-x"} << int(L::caRun)
                                  << QStringList{"--help", "-x"} << "";
        // Options meant for Qt are skipped, with their values. "-platform" takes the next word,
        // "--style=Fusion" carries its value and has two dashes, and "-reverse" takes none, so "d"
        // is the only path left.
        QTest::newRow("Qt's options") << QStringList{"-platform", "xcb", "--style=Fusion", "-reverse", "d"}
                                      << int(L::caRun) << QStringList{"d"} << "";
        // As the last word, -session has nothing after it to take as its value, which is a usage
        // error and not a path.
        QTest::newRow("Qt's option without its value") << QStringList{"-session"} << int(L::caUsageError)
                                                       << QStringList{} << "option -session needs a value";
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QStringList, paths);
        QFETCH(QString, error);
        // The arguments are passed without the program's name in front; the first element is
        // already the first option or path.
        std::vector<std::string> argv;
        for (const QString& arg : args)
            argv.push_back(arg.toStdString());
        const TCommandLine line = ParseCommandLine(argv);
        QCOMPARE(int(line.Action), action);
        QStringList parsed;
        for (const std::string& path : line.Paths)
            parsed << QString::fromStdString(path);
        QCOMPARE(parsed, paths);
        QCOMPARE(QString::fromStdString(line.Error), error);
    }

    void theRealProgramAnswersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The exit codes tell the outcomes apart: 0 when the question was answered, 1 when there
        // is no display, 2 for a usage error.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: kw [OPTIONS] [PATH...]"
                                << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "kw (Kestrow 3.0) 3.0."
                                   << "";
        // The path after the bad option changes nothing: the error comes first and standard output
        // stays empty.
        QTest::newRow("unknown option") << QStringList{"--bogus", "/tmp"} << 2 << ""
                                        << "kw: unknown option --bogus";
        // The command line itself is good here, so the program gets as far as needing a window and
        // fails there with status 1.
        QTest::newRow("a path") << QStringList{"/tmp"} << 1 << ""
                                << "kw: no display";
    }
    void theRealProgramAnswersWithoutADisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess kw;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would inherit these from the test's own environment. With any of them left in
        // place it could find a platform to run on, and the "no display" row would open a window
        // instead of ending.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        kw.setProcessEnvironment(environment);
        kw.start(KW_BINARY, args);
        // False both when the program could not be started and when it is still running after 60
        // seconds.
        QVERIFY(kw.waitForFinished(60000));
        // Checked before the exit code, which means something only if the program ended normally
        // and did not crash.
        QCOMPARE(kw.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kw.exitCode(), status);
        const QString stdOut = QString::fromUtf8(kw.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(kw.readAllStandardError());
        // Each stream begins with what the row names, or is empty when the row names nothing.
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    }

    // kw PATH... opens its paths once shown, as the commands open each, the later ones joining the list.
    void startPathsOpenAsTheCommandsDo_data() {
        // "five.kw" and "five" in the rows are placeholders: the temporary folder that holds the
        // real files exists only once the test itself runs.
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("folder") << QStringList{Fixture("extract/ico")};
        QTest::newRow("program") << QStringList{Fixture("extract/pe/icons32.exe")};
        QTest::newRow("collection") << QStringList{"five.kw"};
        QTest::newRow("folder and collection") << QStringList{Fixture("extract/bmp"), "five.kw"};
        // Known by its signature, as kwscan knows it: scanned, it would give nothing.
        QTest::newRow("collection without .kw") << QStringList{"five"};
    }
    void startPathsOpenAsTheCommandsDo() {
        QFETCH(QStringList, paths);
        FreshStart();
        kw::test::TempDir dir;
        const QString collection = WriteCollection(dir);
        const QString unnamed = QString::fromStdString(dir / "five");
        // The same bytes under a name without an ending, so only the content can tell that it is a
        // collection.
        fs::copy_file(collection.toStdString(), unnamed.toStdString());
        for (QString& path : paths)
            if (path == "five.kw")
                path = collection;
            else if (path == "five")
                path = unnamed;
        // Expected is the sum of what each path gives in a window of its own, so the test needs no
        // fixed list of captions.
        QStringList expected;
        for (const QString& path : paths)
            expected += CommandCaptions(path);
        // Two empty lists would compare equal, and the test would pass with nothing opened at all.
        QVERIFY(!expected.isEmpty());
        // Set up after the CommandCaptions calls, so that Calls holds only what the window under
        // test asks.
        BoxScope box(IDYES);
        TMainForm form(paths);
        form.show();
        RunQueuedSteps(form);
        QCOMPARE(Sorted(Captions(form)), Sorted(expected));
        // No question may appear: the list is empty at the start, and a second path joins the
        // first one's icons instead of replacing them.
        QVERIFY(box.Calls.empty());
        QVERIFY(!form.FilesScanner->IsScanning());
    }

    void aMissingStartPathIsToldAndTheNextOpens() {
        FreshStart();
        const QString missing = "/nonexistent/kestrow/app.exe";
        BoxScope box(IDOK);
        TMainForm form(QStringList{missing, Fixture("extract/ico")});
        form.show();
        RunQueuedSteps(form);
        // Exactly one box: the missing path is reported once, and the good path after it adds no
        // message.
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(box.Calls[0].Caption, QString("Error"));
        QCOMPARE(box.Calls[0].Text, "\"" + missing + "\" does not exist.");
        // CommandCaptions opens another window while the BoxScope is still in force, so the checks
        // on Calls have to come before this line.
        QCOMPARE(Captions(form), CommandCaptions(Fixture("extract/ico")));
    }

    // Mended: a FIFO named on the command line showed "No icons" without a word; kwscan names it.
    void aFifoStartPathIsToldAndTheNextOpens() {
        FreshStart();
        kw::test::TempDir dir;
        const QString fifo = QString::fromStdString(dir / "pipe.exe");
        // Nothing ever opens the other end of this pipe, so a plain open for reading would block
        // and hang the test. The form has to look at the kind of file before it opens it. The .exe
        // ending makes the name look like a program, so the name alone gives no reason to refuse
        // it.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        BoxScope box(IDOK);
        TMainForm form(QStringList{fifo, Fixture("extract/ico")});
        form.show();
        RunQueuedSteps(form);
        QCOMPARE(box.Calls.size(), size_t(1));
        QCOMPARE(box.Calls[0].Text,
                 "\"" + fifo + "\" is not a regular file: only folders, files and collections are opened.");
        QCOMPARE(Captions(form), CommandCaptions(Fixture("extract/ico")));
    }

    void droppedFilesOpenAsTheCommandsDo() {
        FreshStart();
        kw::test::TempDir dir;
        const QString collection = WriteCollection(dir);
        const QString program = Fixture("extract/pe/icons32.exe");
        TMainForm form;
        // Gives the grid a definite area, since Drop aims at the centre of its viewport.
        form.resize(700, 400);
        form.show();
        // Two icons must be in the list already, or the drop would have nothing to ask about.
        Fill(form, 2);
        BoxScope yes(IDYES);
        Drop(form, {program, collection});
        RunQueuedSteps(form);
        // The icons there were asked about once, and went.
        QCOMPARE(yes.Calls.size(), size_t(1));
        QCOMPARE(yes.Calls[0].Text, QString("Do you want to CLEAR Icon List?"));
        // The two icons from Fill are not in the expected list, so this also shows that they were
        // cleared, and that the collection joined the program's icons without clearing them in
        // turn.
        QCOMPARE(Sorted(Captions(form)), Sorted(CommandCaptions(program) + CommandCaptions(collection)));
    }

    void iconsDraggedOutAsPngFilesAndData() {
        kw::test::TempDir dir;
        TIcon translucent = PatternIcon(16, 16, 1);
        // One half-transparent pixel, set before the icon goes into its TIconObject, to be looked
        // for in the PNG file below.
        translucent.Color.SetPixel(3, 4, RGB(10, 20, 30), 128);
        const TIconObject first(translucent, "setup", "/owner");
        const TIconObject same(PatternIcon(24, 24, 2), "setup", "/owner");
        const TIconObject slash(PatternIcon(16, 16, 3), "a/b", "/owner");
        // This folder is not created here; IconsMimeData has to make it before it writes the
        // files.
        const QString folder = QString::fromStdString(dir / "drag");
        const auto data = IconsMimeData({&first, &same, &slash}, folder);
        QStringList names;
        for (const QUrl& url : data->urls()) {
            QVERIFY(url.isLocalFile());
            // Cuts off the folder and the slash after it. A file put in a subfolder would show up
            // here with a slash in its name.
            names << url.toLocalFile().mid(folder.size() + 1);
        }
        // The second "setup" gets a number so that it does not overwrite the first. "a/b" cannot
        // be a file name because of its slash, so that icon is called "icon" instead.
        QCOMPARE(names, (QStringList{"setup.png", "setup (2).png", "icon.png"}));
        QVERIFY(data->hasFormat("text/uri-list"));
        const QImage file(folder + "/setup.png");
        QCOMPARE(file.size(), QSize(16, 16));
        // The alpha of 128 comes back unchanged, so the picture was saved with its transparency
        // and not flattened onto a background.
        QCOMPARE(qAlpha(file.pixel(3, 4)), 128);
        QCOMPARE(QImage(folder + "/setup (2).png").size(), QSize(24, 24));
        // Image editors get the first icon itself.
        QFile written(folder + "/setup.png");
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(data->data("image/png"), written.readAll());
    }

    // Mended: one caption of 252 bytes or more (a file name of 255 bytes gives one) made the whole drag
    // fail. Such a name is shortened between characters to fit, keeps ".png", and stays its own.
    void longCaptionsAreDraggedOutUnderShortenedNames() {
        kw::test::TempDir dir;
        // One Cyrillic letter, two bytes long in UTF-8. The loop below repeats it up to 300 bytes,
        // or 150 letters.
        const std::string cyrillic = "\xd0\x98";
        std::string wide;
        while (wide.size() < 300)
            wide += cyrillic;
        // 252 bytes, so with ".png" the name would be 256, one over the limit. This caption and
        // the next differ only in their last character, which is exactly the one cut off.
        const TIconObject a(PatternIcon(16, 16, 1), std::string(251, 'n') + "0", "/owner");
        const TIconObject b(PatternIcon(16, 16, 2), std::string(251, 'n') + "1", "/owner");
        const TIconObject c(PatternIcon(16, 16, 3), wide, "/owner");
        // These three bytes are not valid UTF-8. Each becomes U+FFFD, which itself takes three
        // bytes, so the name grows when it is converted. The "0" is a separate literal because a
        // hex escape would otherwise swallow it as another digit.
        const TIconObject d(PatternIcon(16, 16, 4),
                            std::string(240, 'x') + "\xff\xfe\xfd"
                                                    "0",
                            "/owner");
        const QString folder = QString::fromStdString(dir / "drag");
        const auto data = IconsMimeData({&a, &b, &c, &d}, folder);
        QStringList names;
        for (const QUrl& url : data->urls()) {
            const QString name = url.toLocalFile().mid(folder.size() + 1);
            // The limit of 255 counts bytes in the file system, not characters, so the name is
            // measured as UTF-8.
            const QByteArray bytes = name.toUtf8();
            QVERIFY2(bytes.size() <= 255, bytes.constData());
            QVERIFY(name.endsWith(".png"));
            QVERIFY(QFile::exists(url.toLocalFile()));
            names << name;
        }
        QCOMPARE(names.size(), 4);
        QCOMPARE(names[0], QString(251, 'n') + ".png");
        // Cut to 251 letters, this name would equal the first. The " (2)" needs four bytes, so
        // four more letters go: 247 + 4 + 4 = 255.
        QCOMPARE(names[1], QString(247, 'n') + " (2).png");
        // 251 bytes are free before ".png", but that would split a two-byte letter, so the cut
        // falls at 250 and the name has 254 bytes.
        QCOMPARE(names[2], QString::fromStdString(wide.substr(0, 250)) + ".png");
        // A letter cut in half would be decoded as U+FFFD.
        QVERIFY(!names[2].contains(QChar(0xFFFD)));
        QVERIFY(names[3].startsWith(QString(240, 'x') + QChar(0xFFFD)));
    }

    void keysRunTheCommandsAndMenusShowThem_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("menuItem");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << "actSelectAll"
                                << "mitSelectAll";
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << "actDelete"
                                << "mitDelete";
        QTest::newRow("F2") << int(Qt::Key_F2) << 0 << "actRename"
                            << "mitRename";
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << "actProperties"
                                << "mitProperties";
        // Enter on the keypad is a different key from Return in Qt and comes with a modifier, so
        // it needs a shortcut of its own. An empty menu item means that the menu is not checked
        // for that row.
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "actProperties"
                               << "";
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << "actClipboard"
                                << "mitPutToClipboard";
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << "actSave"
                                << "mitSaveIcons";
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << "actLoadCollection"
                                << "";
    }
    void keysRunTheCommandsAndMenusShowThem() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, action);
        QFETCH(QString, menuItem);
        FreshStart();
        TMainForm form;
        form.resize(700, 400);
        form.show();
        form.activateWindow();
        // Shortcuts work only in the active window, so a key sent earlier would be lost.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Fill(form, 3);
        // Selects one cell, the second in the first row, which is "icon0002".
        form.IconView->SelectCells({1, 0, 1, 0});
        // Brings the enabled state of the actions in line with the selection; a disabled action
        // does not answer to its shortcut.
        form.aclMainUpdate();
        // Every command's window answered at once.
        form.InputBox = [](const QString&, const QString&, const QString& proposed) { return proposed; };
        form.OpenDlgExecute = [](const QString&, const QString&) { return QString(); };
        // Cancelled at once, so Ctrl+S shows its dialog but writes no file.
        form.Dialogs->SaveToForm->OnShown = [](TSaveToForm& dialog) { dialog.CancelButton->click(); };
        QString shown;
        form.Dialogs->fmProp->OnShown = [&](TfmProp& dialog) {
            shown = dialog.lblIconNameView->text();
            dialog.btnClose->click();
        };
        // Points at a different icon from the selected one. If the key used this leftover index,
        // the dialog would show the first icon and the comparison with "icon0002" below would
        // fail.
        form.PropertiesIndex = 0; // a right click on the first icon, earlier
        auto* target = form.findChild<QAction*>(action);
        QSignalSpy triggered(target, &QAction::triggered);
        QTest::keyClick(form.IconView, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // One key press must run the command exactly once. Two actions sharing the shortcut would
        // make it ambiguous, and Qt would then trigger neither.
        QCOMPARE(triggered.count(), 1);
        WaitForList(form);
        if (action == "actProperties")
            QCOMPARE(shown, QString("icon0002")); // the selected icon
        if (!menuItem.isEmpty()) {
            auto* item = form.mnuIconList->findChild<QAction*>(menuItem);
            // The menu item is a separate action, so its shortcut could drift from the one that
            // really runs the command.
            QCOMPARE(item->shortcut(), target->shortcut());
        }
    }

    // The desktop's theme gives the pictures it has; the others are drawn at each size asked, so that a
    // screen at twice the pixels gets a picture of twice the pixels, not a smaller one stretched.
    void toolbarIconsFromTheThemeElseDrawnSharp() {
        FreshStart();
        kw::test::TempDir themes;
        const fs::path theme = themes.Path() / "kwtest";
        fs::create_directories(theme / "24x24");
        // The temporary stream is closed at the end of the statement, so the index is complete on
        // disk before the theme is looked up.
        std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=kwtest\nDirectories=24x24\n\n"
                                                "[24x24]\nSize=24\n";
        QImage red(24, 24, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // The only picture in the theme. Save must find it, and the other commands have to draw
        // their own.
        QVERIFY(red.save(QString::fromStdString((theme / "24x24/document-save.png").string())));
        const QStringList oldPaths = QIcon::themeSearchPaths();
        const QString oldTheme = QIcon::themeName();
        QIcon::setThemeSearchPaths({QString::fromStdString(themes.Path().string())});
        QIcon::setThemeName("kwtest");
        {
            // The inner block destroys the form before the old theme is put back, so it lives
            // entirely under "kwtest".
            TMainForm form;
            const QImage themed = form.actSave->icon().pixmap(QSize(24, 24), 1.0).toImage();
            // Pure red in the middle can only come from the theme's file, so the theme was
            // preferred to the drawn picture.
            QCOMPARE(themed.pixelColor(12, 12), QColor(Qt::red));
            for (QAction* action :
                 {form.actExit, form.actCapture, form.actScanAll, form.actScanFolder, form.actScanFile,
                  form.actClipboard, form.actOptions, form.actAbout, form.actLoadCollection,
                  form.actSelectAll, form.actProperties, form.actRename, form.actDelete, form.actClearAll}) {
                // 24 logical pixels at a ratio of 2.0 are 48 real ones. actSave is not in this
                // list, because its theme picture exists at 24 pixels only.
                const QPixmap sharp = action->icon().pixmap(QSize(24, 24), 2.0);
                QVERIFY2(sharp.size() == QSize(48, 48), qPrintable(action->objectName()));
                QCOMPARE(sharp.devicePixelRatio(), 2.0);
            }
        }
        QIcon::setThemeName(oldTheme);
        QIcon::setThemeSearchPaths(oldPaths);
    }

    void escapeClearsTheSelection() {
        FreshStart();
        TMainForm form;
        form.show();
        Fill(form, 3);
        form.actSelectAllExecute();
        QCOMPARE(form.IconView->SelectedIconCount(), 3);
        QTest::keyClick(form.IconView, Qt::Key_Escape);
        QCOMPARE(form.IconView->SelectedIconCount(), 0);
        // Called by hand so that the check does not depend on when the form next refreshes its
        // actions; with nothing selected, Delete has to be disabled.
        form.aclMainUpdate();
        QVERIFY(!form.actDelete->isEnabled());
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
KW_GUI_TEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
