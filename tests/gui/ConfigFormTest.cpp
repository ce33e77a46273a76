/*
 * Runs the options dialog without a main window and checks what it hands back. A settings record
 * goes in through Run(), the test acts on the controls while the dialog is shown, and
 * actOptionsExecute() returns the result after an OK has copied the values back and called the
 * steps of TOptionsApply. The settings file and the loaded language are shared by the tests, so
 * init() resets both before each one. MainWindowActivated() brings the stored shortcut places and
 * position into the dialog, so tests about them call it before Run().
 */
#include "dialogs/ConfigForm.h"

#include "GuiTestMain.h"
#include "controls/ColorButton.h"
#include "controls/LanguageControl.h"
#include "controls/RadioGroup.h"
#include "core/VersionInfo.h"
#include "gui/ErrorHandler.h"
#include "lang/Multilingual.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

using namespace kw;
namespace fs = std::filesystem;

namespace {

using TEvent = TRecordedShortcutPlaces::TEvent;

// The dialog is modal, so act runs from OnShown inside actOptionsExecute(). If act has not closed
// the dialog, it is cancelled here, or the call would not return; after an accepted OK it is
// hidden and Cancel is not clicked. The result is mrOk or mrCancel accordingly.
int Run(TConfigForm& form, TConfigRec& settings, const TOptionsApply& apply,
        std::function<void(TConfigForm&)> act) {
    form.OnShown = [act = std::move(act)](TConfigForm& shown) {
        act(shown);
        if (shown.isVisible())
            shown.CancelButton->click();
    };
    return actOptionsExecute(form, settings, apply);
}

// The dialog's shortcut component replaced by one that records, the first time it is asked for.
TRecordedShortcutPlaces& Recorder(TConfigForm& form) {
    // Has to be called before the form's first MainWindowActivated(), so that the places go to the
    // recorder and not to real links. Later calls find the recorder already there and return the
    // same one with its events kept.
    if (auto* recorder = dynamic_cast<TRecordedShortcutPlaces*>(&form.sctMain()))
        return *recorder;
    form.SetShortcuts(std::make_unique<TRecordedShortcutPlaces>());
    return dynamic_cast<TRecordedShortcutPlaces&>(form.sctMain());
}

// The order is exe, dll, bmp, ico, icl, scr, cpl, as in the table of masksToChecks_data().
// ChecksToMasks() writes icl before ico, so the positions here are not those in its string.
std::array<bool, 7> Checks(const TConfigForm& form) {
    return {form.EXECheck->isChecked(), form.DLLCheck->isChecked(), form.BMPCheck->isChecked(),
            form.ICOCheck->isChecked(), form.ICLCheck->isChecked(), form.SCRCheck->isChecked(),
            form.CPLCheck->isChecked()};
}

// Reads the file afresh, not the dialog's memory. "(none)" tells a missing key from a stored set.
std::string StoredPlaces() {
    TProfile file;
    file.LoadFromFile(SettingsFilePath().string());
    return file.ReadString(ConfigFormSection, "sctMain_Place", "(none)");
}

// The profile starts empty instead of being loaded first, so other keys in the settings file are
// not carried over.
void WriteStoredPlaces(const std::string& places) {
    TProfile file;
    file.WriteString(ConfigFormSection, "sctMain_Place", places);
    file.SaveToFile(SettingsFilePath().string());
}

} // namespace

using TChecks = std::array<bool, 7>;
// The macro takes one argument, and the comma in std::array<bool, 7> would split it in two, hence
// the alias. addColumn and QFETCH need the type known to Qt.
Q_DECLARE_METATYPE(TChecks)

class ConfigFormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each row of data. Without it the places, the position or
    // the language of one test would be found by the next. A settings file that does not exist is
    // no error.
    void init() {
        std::error_code ec;
        fs::remove(SettingsFilePath(), ec);
        ResetLanguageState();
        SetLanguageFolders({KESTROW_LANG_DIR});
    }
    void cleanup() { ResetLanguageState(); }

    void masksToChecks_data() {
        QTest::addColumn<QString>("masks");
        QTest::addColumn<TChecks>("checks"); // exe dll bmp ico icl scr cpl
        QTest::newRow("design value") << "*.exe;*.dll;*.ico;*.icl;*.bmp" << TChecks{1, 1, 1, 1, 1, 0, 0};
        QTest::newRow("capitals match nothing") << "*.EXE;*.DLL;*.ICO;*.ICL;*.BMP;*.SCR;*.CPL" << TChecks{};
        // "*.scr" is found inside "x*.scrap", so the scr box is ticked though the mask is a
        // different one.
        QTest::newRow("a substring is enough") << "x*.scrap" << TChecks{0, 0, 0, 0, 0, 1, 0};
        QTest::newRow("empty") << "" << TChecks{};
    }
    void masksToChecks() {
        QFETCH(QString, masks);
        QFETCH(TChecks, checks);
        TConfigForm form;
        form.MasksToChecks(masks.toStdString());
        QCOMPARE(Checks(form), checks);
    }

    void checksToMasksInFixedOrder() {
        TConfigForm form;
        // The boxes keep no trace of the order the masks came in: cpl, ico, exe goes in and exe,
        // ico, cpl comes out.
        form.MasksToChecks("*.cpl;*.ico;*.exe");
        QCOMPARE(form.ChecksToMasks(), std::string("*.exe;*.ico;*.cpl"));
        form.MasksToChecks("");
        QCOMPARE(form.ChecksToMasks(), std::string());
        form.MasksToChecks(std::string(AllFileMasks));
        QCOMPARE(form.ChecksToMasks(), std::string("*.exe;*.dll;*.bmp;*.icl;*.ico;*.scr;*.cpl"));
    }

    void applyCopiesBackAndAppliesInOrder() {
        TConfigForm form;
        TConfigRec settings;
        // Both sizes lie outside the range of the edit fields, which take 5 as 10 and 80 as 72.
        // The bounded values are written back on OK although nobody touched the fields.
        settings.CustomWidth = 5;
        settings.CustomHeight = 80;
        // Capital masks tick no box, so the one ticked below is all that is left in the masks
        // after OK.
        settings.FileMasks = "*.EXE;*.DLL";
        settings.DupAnalysisLevel = 3;
        settings.CPUUsage = 2;
        settings.BackgroundColor = RGB(1, 2, 3);
        settings.ScanDirectory = "/scan/";
        settings.OutputDirectory = "/out/";
        QStringList applied;
        TOptionsApply apply;
        apply.SetScannerFiles = [&](const std::string& m) {
            applied << "files " + QString::fromStdString(m);
        };
        apply.SetScannerPriority = [&](int p) { applied << "priority " + QString::number(p); };
        apply.SetScanCDROM = [&](bool on) { applied << QString("cdrom ") + (on ? "on" : "off"); };
        apply.SetViewColor = [&](TColor c) { applied << "color " + QString::number(c, 16); };
        apply.SetNamePrefixLength = [&](int n) { applied << "prefix " + QString::number(n); };
        apply.SetIconSize = [&](int w, int h) { applied << QString("size %1x%2").arg(w).arg(h); };
        int shownWidth = 0, shownHeight = 0;
        TChecks shownChecks{};
        const int result = Run(form, settings, apply, [&](TConfigForm& shown) {
            shownWidth = shown.WidthEdit->value();
            shownHeight = shown.HeightEdit->value();
            shownChecks = Checks(shown);
            shown.ICOCheck->setChecked(true);
            shown.CDROMCheck->setChecked(false);
            shown.OkButton->click();
        });
        QCOMPARE(result, mrOk);
        QCOMPARE(shownWidth, 10);
        QCOMPARE(shownHeight, 72);
        QCOMPARE(shownChecks, TChecks{});
        QCOMPARE(settings.CustomWidth, 10);
        QCOMPARE(settings.CustomHeight, 72);
        QCOMPARE(settings.FileMasks, std::string("*.ico"));
        QCOMPARE(settings.Language, std::string("Default")); // no language file was ever loaded
        QCOMPARE(settings.ScanDirectory, std::string("/scan/"));
        QCOMPARE(settings.OutputDirectory, std::string("/out/"));
        // The color 30201 is RGB(1, 2, 3) in hexadecimal: red is in the lowest byte, so the value
        // is 0x030201, and its leading zero is not written. The size comes last and already
        // bounded: 10 and 72, not 5 and 80.
        QCOMPARE(applied, (QStringList{"files *.ico", "priority 2", "cdrom off", "color 30201", "prefix 6",
                                       "size 10x72"}));
    }

    // The switch and its masks: shown, taken back, applied as the masks the scanner looks inside (none
    // when off); an invalid mask is named and keeps the dialog open; Default turns them back.
    void archivesSwitchAndMasks() {
        QStringList errors;
        // Collects the error texts instead of showing them. The handler refers to a local list, so
        // the earlier one is put back at the end.
        const TErrorHandler before = SetErrorHandler([&](const QString& text, QWidget*) { errors << text; });
        TConfigForm form;
        TConfigRec settings;
        QStringList applied;
        TOptionsApply apply;
        // The other steps stay empty, and the dialog passes over them.
        apply.SetScannerArchives = [&](const std::string& m) { applied << QString::fromStdString(m); };
        bool shownOn = false;
        QString shownMasks;
        bool editEnabled = true;
        bool stayedOpen = false;
        QCOMPARE(Run(form, settings, apply,
                     [&](TConfigForm& shown) {
                         shownOn = shown.ArchiveCheck->isChecked();
                         shownMasks = shown.ArchiveMasksEdit->text();
                         // The box governs the field: unticked, it disables the masks. It is
                         // ticked again before the text is set, because the masks count for the
                         // scanner only while it is on.
                         shown.ArchiveCheck->setChecked(false);
                         editEnabled = shown.ArchiveMasksEdit->isEnabled();
                         shown.ArchiveCheck->setChecked(true);
                         shown.ArchiveMasksEdit->setText("*.zip;[]");
                         // This first OK is refused because of the second mask and applies
                         // nothing: applied ends with one entry, from the second OK.
                         shown.OkButton->click();
                         stayedOpen = shown.isVisible();
                         shown.ArchiveMasksEdit->setText("*.zip; *.jar");
                         shown.OkButton->click();
                     }),
                 mrOk);
        QVERIFY(shownOn);
        QCOMPARE(shownMasks.toStdString(), std::string(DefaultArchiveFiles));
        QVERIFY(!editEnabled);
        QVERIFY(stayedOpen);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("'[]' is an invalid mask at (2)"), qPrintable(errors[0]));
        QCOMPARE(settings.ArchiveMasks, std::string("*.zip; *.jar"));
        QVERIFY(settings.LookInsideArchives);
        QCOMPARE(applied, QStringList{"*.zip; *.jar"});

        applied.clear();
        Run(form, settings, apply, [&](TConfigForm& shown) {
            // Turning the switch off keeps the masks in the settings for the next time; the
            // scanner is told by an empty list of masks.
            shown.ArchiveCheck->setChecked(false);
            shown.OkButton->click();
        });
        QVERIFY(!settings.LookInsideArchives);
        QCOMPARE(settings.ArchiveMasks, std::string("*.zip; *.jar"));
        QCOMPARE(applied, QStringList{""});

        bool defaults = false;
        Run(form, settings, apply, [&](TConfigForm& shown) {
            shown.DefButton->click();
            defaults = shown.ArchiveCheck->isChecked() && shown.ArchiveMasksEdit->isEnabled() &&
                       shown.ArchiveMasksEdit->text().toStdString() == DefaultArchiveFiles;
        });
        QVERIFY(defaults);
        SetErrorHandler(before);
    }

    void defaultThenCancelChangesNoSetting() {
        TConfigForm form;
        form.MainWindowActivated();
        // Written between two activations: the second one reads the file again and replaces the
        // places the first had set by default.
        WriteStoredPlaces("[plDesktop]");
        form.MainWindowActivated();
        QCOMPARE(form.sctMain().Place(), plDesktop);
        TConfigRec settings;
        settings.FileMasks = "*.exe";
        settings.CustomWidth = 48;
        settings.BackgroundColor = RGB(0, 0, 255);
        settings.DetectTransparentColor = false;
        const TConfigRec before = settings;
        int appliedSteps = 0;
        TOptionsApply apply;
        apply.SetIconSize = [&](int, int) { ++appliedSteps; };
        bool defaultsShown = false;
        const int result = Run(form, settings, apply, [&](TConfigForm& shown) {
            QVERIFY(shown.cbxDesktop->isChecked() && !shown.cbxStart->isChecked());
            // Default only fills the controls, so a Cancel afterwards drops the new values. The
            // shortcut boxes are different: they move the links at once, and Cancel does not bring
            // them back.
            shown.DefButton->click();
            defaultsShown = shown.WidthEdit->value() == 32 && Checks(shown) == TChecks{1, 1, 1, 1, 1, 1, 1} &&
                            shown.ColorButton1->Color() == QColor(128, 128, 128) &&
                            shown.rgpFormat->ItemIndex() == 0 && !shown.TranspDetectCheck->isChecked() &&
                            shown.cbxBrackwell->isChecked() && shown.cbxStart->isChecked() &&
                            !shown.cbxDesktop->isChecked() && shown.isVisible();
            shown.CancelButton->click();
        });
        QVERIFY(defaultsShown);
        QCOMPARE(result, mrCancel);
        QVERIFY(settings == before);
        QCOMPARE(appliedSteps, 0);
        // The shortcuts moved at once, and the storage keeps them.
        QCOMPARE(form.sctMain().Place(), plExactFolder | plStartMenu);
        QCOMPARE(StoredPlaces(), std::string("[plExactFolder,plStartMenu]"));
    }

    void shortcutBoxesSetThePlacesAtOnce() {
        TConfigForm form;
        TConfigRec settings;
        Recorder(form);
        form.MainWindowActivated();
        QVERIFY(form.sctMain().Active());
        QCOMPARE(Recorder(form).Description, ProductTitle());
        // Drops the events of the activation, so that the list below holds just what the dialog
        // caused.
        Recorder(form).Events.clear();
        Run(form, settings, {}, [&](TConfigForm& shown) {
            // A mouse click needs a visible target, so the page with the boxes is brought to the
            // front first.
            shown.pgcOptions->setCurrentWidget(shown.tstMisc);
            QTest::mouseClick(shown.cbxDesktop, Qt::LeftButton, {}, QPoint(4, 4));
            QTest::mouseClick(shown.cbxBrackwell, Qt::LeftButton, {}, QPoint(4, 4));
        });
        // Each showing makes the component inactive and active again, which brings the links in line.
        const std::vector<TEvent> expected = {{TEvent::ekActive, 0},
                                              {TEvent::ekActive, 1},
                                              {TEvent::ekPlace, plExactFolder | plStartMenu | plDesktop},
                                              {TEvent::ekPlace, plStartMenu | plDesktop}};
        QVERIFY(Recorder(form).Events == expected);
        QCOMPARE(StoredPlaces(), std::string("[plStartMenu,plDesktop]"));
    }

    void uninstallRemovesTheSettingsAndTheShortcuts() {
        TConfigForm form;
        TConfigRec settings;
        form.MainWindowActivated();
        WriteStoredPlaces("[plStartMenu]");
        bool mainStorageStopped = false;
        form.OnUninstall = [&] { mainStorageStopped = true; };
        Run(form, settings, {}, [&](TConfigForm& shown) { shown.btnUninstall->click(); });
        QVERIFY(mainStorageStopped);
        QVERIFY(!fs::exists(SettingsFilePath())); // and the closing dialog wrote nothing back
        QCOMPARE(form.sctMain().Place(), 0u);
        QVERIFY(!form.sctMain().Active());
        for (QWidget* w :
             std::initializer_list<QWidget*>{form.btnUninstall, form.gbxShortcuts, form.cbxBrackwell,
                                             form.cbxStart, form.cbxPrograms, form.cbxDesktop})
            QVERIFY(!w->isEnabled());
    }

    void cancelRestoresTheLanguageOfTheSettings() {
        LoadLanguage("English");
        TConfigForm form;
        QCOMPARE(form.windowTitle(), QString("Options"));
        TConfigRec settings; // Language "English"
        // Every way out but OK is a cancel: the button, Escape and the window's close box.
        const std::vector<std::pair<const char*, std::function<void(TConfigForm&)>>> ways = {
            {"Cancel", [](TConfigForm& shown) { shown.CancelButton->click(); }},
            {"Escape", [](TConfigForm& shown) { QTest::keyClick(&shown, Qt::Key_Escape); }},
            {"close", [](TConfigForm& shown) { shown.close(); }},
        };
        for (const auto& [way, leave] : ways) {
            QString titleInside;
            const int result = Run(form, settings, {}, [&](TConfigForm& shown) {
                QCOMPARE(shown.LanguageControl->currentText(), QString("English"));
                shown.LanguageControl->setCurrentIndex(shown.LanguageControl->findText("Deutsch"));
                // An index set from code is not a user's choice, so Change() is called to have the
                // language loaded. The title changes at once, with the dialog still open.
                shown.LanguageControl->Change();
                titleInside = shown.windowTitle();
                leave(shown);
            });
            QVERIFY2(result == mrCancel, way);
            QVERIFY2(titleInside == QString("Optionen"), way);
            // Cancel loads the language of the settings again, and both the title and the list of
            // languages go back with it.
            QVERIFY2(CurrentLanguage() == std::string("English"), way);
            QVERIFY2(form.windowTitle() == QString("Options"), way);
            QVERIFY2(settings.Language == std::string("English"), way);
            QVERIFY2(form.LanguageControl->currentText() == QString("English"), way);
        }

        // Apply keeps the language picked.
        Run(form, settings, {}, [&](TConfigForm& shown) {
            shown.LanguageControl->setCurrentIndex(shown.LanguageControl->findText("Deutsch"));
            shown.LanguageControl->Change();
            shown.OkButton->click();
        });
        QCOMPARE(settings.Language, std::string("Deutsch"));
        QCOMPARE(CurrentLanguage(), std::string("Deutsch"));
    }

    void placementIsStoredOnlyOnceTheDialogHasShown() {
        // Returns an optional, so a key that was not written can be told from one with an empty
        // value.
        auto stored = [](const char* key) {
            TProfile file;
            file.LoadFromFile(SettingsFilePath().string());
            return file.ReadValue(ConfigFormSection, key);
        };
        {
            TConfigForm form;
            Recorder(form);
            form.MainWindowActivated();
        } // the program's end writes the section
        QCOMPARE(stored("sctMain_Place").value_or(""), std::string("[plExactFolder,plStartMenu]"));
        // A dialog that was not shown has no position of its own yet, so its end writes the places
        // but none of these four keys.
        QVERIFY(!stored("Left") && !stored("Top") && !stored("Width") && !stored("Height"));

        QPoint shownAt;
        {
            TConfigForm form;
            Recorder(form);
            form.MainWindowActivated();
            TConfigRec settings;
            Run(form, settings, {}, [&](TConfigForm& shown) {
                shown.move(120, 90);
                // The dialog's inside, which the store keeps whatever frame the window system adds.
                shownAt = shown.geometry().topLeft();
                shown.CancelButton->click();
            });
        }
        QCOMPARE(stored("Left").value_or(""), std::to_string(shownAt.x()));
        QCOMPARE(stored("Top").value_or(""), std::to_string(shownAt.y()));

        // A later run that never shows the dialog keeps where it stood, and restores it there.
        {
            TConfigForm form;
            Recorder(form);
            form.MainWindowActivated();
            // The activation alone puts the dialog where it last stood, without showing it.
            QCOMPARE(form.geometry().topLeft(), shownAt);
        }
        QCOMPARE(stored("Left").value_or(""), std::to_string(shownAt.x()));
    }

    // Shown, closed and restored again and again, the dialog stays where it was: its position is stored
    // and restored in one unit, so that no frame is added or taken on the way.
    void noCreepOverTenShowings() {
        auto storedTop = [] {
            TProfile file;
            file.LoadFromFile(SettingsFilePath().string());
            return file.ReadInteger(ConfigFormSection, "Top", -1);
        };
        TConfigForm form;
        Recorder(form);
        form.MainWindowActivated();
        TConfigRec settings;
        Run(form, settings, {}, [&](TConfigForm& shown) {
            shown.move(10, 109);
            shown.CancelButton->click();
        });
        // Taken after the first showing as the reference for all ten: each round is compared with
        // this start, not with the round before, so small shifts cannot add up unnoticed.
        const QPoint first = form.geometry().topLeft();
        const int top = storedTop();
        for (int showing = 0; showing < 10; ++showing) {
            form.MainWindowActivated(); // the main window activated: the placement restored again
            QPoint shownAt;
            Run(form, settings, {}, [&](TConfigForm& shown) {
                shownAt = shown.geometry().topLeft();
                shown.CancelButton->click();
            });
            QCOMPARE(shownAt, first);
            // The stored value is compared too, since a shift on saving and an opposite one on
            // restoring would cancel out on the screen.
            QCOMPARE(storedTop(), top);
        }
    }
};

KW_GUI_TEST_MAIN(ConfigFormTest)
#include "ConfigFormTest.moc"
