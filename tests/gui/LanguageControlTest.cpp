/*
 * Tests the language box with small language files written to a temporary folder and, in the last
 * test, with those of the source tree. The box lists the languages it finds in the language
 * folders; selecting an entry changes the box alone, and Change loads it and tells the registered
 * windows. The folders and the loaded language are shared by the whole process.
 */
#include "controls/LanguageControl.h"

#include "GuiTestMain.h"
#include "gui/ErrorHandler.h"
#include "lang/Multilingual.h"

#include <fstream>

using namespace kw;

namespace {

// Binary mode keeps the \r\n as written, and the unnamed stream is closed at the end of the
// statement, so the file is complete before it is read.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Writes down whether it was told of a new language.
class Window final : public TLanguageWindow {
public:
    void LanguageChanged() override { ++Notices; }
    int Notices = 0;
};

} // namespace

class LanguageControlTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test, and cleanup after it, so no language or folder is carried over.
    void init() { ResetLanguageState(); }
    void cleanup() { ResetLanguageState(); }

    void listsSortedNamesAndLoadsThePick() {
        test::TempDir dir;
        // English and Deutsch are sound, the latter with its ending in capitals. Blank has an
        // empty name and is listed by its file name. Nameless has no name entry and is left out,
        // as are the name with a second dot and the .txt file. Broken has no GeneratorVer: it is
        // listed but does not load.
        Write(dir / "English.mlg", "[MULTILINGUAL INIT]\r\nLanguageName=English\r\nGeneratorVer=1.0a\r\n");
        Write(dir / "English.old.mlg",
              "[MULTILINGUAL INIT]\r\nLanguageName=Old English\r\nGeneratorVer=1.0a\r\n");
        Write(dir / "Deutsch.MLG", "[MULTILINGUAL INIT]\r\nLanguageName=Deutsch\r\nGeneratorVer=1.0a\r\n");
        Write(dir / "Blank.mlg", "[MULTILINGUAL INIT]\r\nLanguageName=\r\nGeneratorVer=1.0a\r\n");
        Write(dir / "Nameless.mlg", "[MULTILINGUAL INIT]\r\nGeneratorVer=1.0a\r\n");
        Write(dir / "Broken.mlg", "[MULTILINGUAL INIT]\r\nLanguageName=Broken\r\n");
        Write(dir / "readme.txt", "[MULTILINGUAL INIT]\r\nLanguageName=Text\r\n");
        SetLanguageFolders({dir.Path()});

        TLanguageControl control;
        QVERIFY(!control.isEditable());
        QStringList entries;
        for (int i = 0; i < control.count(); ++i)
            entries << control.itemText(i);
        QCOMPARE(entries, (QStringList{"Blank", "Broken", "Deutsch", "English"}));
        QCOMPARE(control.currentIndex(), -1);

        Window window;
        TLanguageWindowRegistration registration(window);
        control.SelectLanguage("Deutsch");
        QCOMPARE(window.Notices, 0); // selecting loads nothing
        QVERIFY(!LanguageLoaded());
        control.Change();
        QCOMPARE(CurrentLanguage(), std::string("Deutsch"));
        QCOMPARE(window.Notices, 1);
        control.Change(); // the language already loaded: nothing
        QCOMPARE(window.Notices, 1);

        control.SelectLanguage("deutsch"); // exact names only
        QCOMPARE(control.currentText(), QString("Deutsch"));
        control.SelectLanguage("English");
        control.Change();
        QCOMPARE(CurrentLanguage(), std::string("English"));
        QCOMPARE(LanguageValue(InitSection, "LanguageName"), std::optional<std::string>("English"));

        QStringList errors;
        // The handler refers to the local list of errors, so the old one is put back before the
        // test ends.
        const TErrorHandler old =
            SetErrorHandler([&](const QString& message, QWidget*) { errors << message; });
        control.SelectLanguage("Broken");
        control.Change();
        SetErrorHandler(old);
        QCOMPARE(errors, QStringList{"Can't load language"});
        QCOMPARE(control.currentText(), QString("Broken"));
        // The failed load leaves no language, not even the English loaded before.
        QVERIFY(!LanguageLoaded());
    }

    void noLanguageFiles() {
        test::TempDir dir;
        SetLanguageFolders({dir.Path()});
        TLanguageControl control;
        QCOMPARE(control.count(), 0);
        // With no entry there is nothing to load, and the call must simply do nothing.
        control.Change();
        QVERIFY(!LanguageLoaded());
    }

    void selectsTheLoadedLanguageWhenMade() {
        SetLanguageFolders({KESTROW_LANG_DIR});
        LoadLanguage("Russian");
        TLanguageControl control;
        // Shown by its own name, loaded by its file's.
        QCOMPARE(control.currentText(), QString("Русский"));
        QCOMPARE(control.EntryName(control.currentIndex()), std::string("Russian"));
    }
};

KW_GUI_TEST_MAIN(LanguageControlTest)
#include "LanguageControlTest.moc"
