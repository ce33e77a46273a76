/*
 * Checks the wording of the dialogs: which component names each form gives its MLGProcessor, what
 * the forms show after a change of language, and, on request, how they look. Every test that goes
 * ahead builds its own TDialogs and reads the forms through it. The language state is shared by
 * the whole process, so it is reset around each test. One test loads a language while the dialogs
 * already exist; the screenshot run loads it before they are made.
 */
#include "GuiTestMain.h"
#include "controls/FileLabel.h"
#include "controls/ILink.h"
#include "controls/RadioGroup.h"
#include "dialogs/Dialogs.h"
#include "extraction/IconExtract.h"
#include "iconlist/IconObject.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace kw;

// Qt Test finds the tests by their being private slots. It treats init and cleanup apart, calling
// them before and after each of the others, so a new slot here becomes a new test without further
// registration.
class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The folder is named after the reset, so that whatever the reset does to the folders
        // cannot undo it.
        ResetLanguageState();
        SetLanguageFolders({KESTROW_LANG_DIR});
    }
    // Qt Test calls this after a failed test as well, so a test that stops halfway in German does
    // not hand German to the next one.
    void cleanup() { ResetLanguageState(); }

    void everyDialogHasItsComponentNames() {
        TDialogs dialogs;
        const QStringList config = dialogs.ConfigForm->MLGProcessor.ComponentNames();
        // The options form is checked by containment only: further names and another order pass.
        // The first missing name ends the test, and that name is the failure message.
        for (const char* name : {"ConfigForm",
                                 "OkButton",
                                 "DefButton",
                                 "CancelButton",
                                 "tstMain",
                                 "tstMisc",
                                 "gbxSize",
                                 "WidthEdit",
                                 "HeightEdit",
                                 "stxH",
                                 "stxV",
                                 "rgpFormat",
                                 "gbxBackground",
                                 "ColorButton1",
                                 "gbxFiles",
                                 "EXECheck",
                                 "DLLCheck",
                                 "BMPCheck",
                                 "ICOCheck",
                                 "ICLCheck",
                                 "SCRCheck",
                                 "CPLCheck",
                                 "gbxPerformance",
                                 "PriorityTrack",
                                 "lblCPUUsage",
                                 "DupLevelTrack",
                                 "lblDuplicates",
                                 "lblMin",
                                 "lblMax",
                                 "gbxLanguage",
                                 "LanguageControl",
                                 "lnkLanguage",
                                 "lblVisit",
                                 "gbxSwitches",
                                 "DeleteCheck",
                                 "CDROMCheck",
                                 "TranspDetectCheck",
                                 "RecursiveCheck",
                                 "gbxShortcuts",
                                 "cbxBrackwell",
                                 "cbxStart",
                                 "cbxPrograms",
                                 "cbxDesktop",
                                 "btnUninstall"})
            QVERIFY2(config.contains(name), name);
        // From here the whole list is compared, order included, and the form's own name comes
        // first. A component added, removed or moved in one of these three forms has to be changed
        // here too.
        QCOMPARE(dialogs.SaveToForm->MLGProcessor.ComponentNames(),
                 (QStringList{"SaveToForm", "rgpMethod", "rgpFormat", "Label1", "edtSaveTo", "lblSaveSize",
                              "cbxSaveSize", "chkDeleteSaved", "BrowseButton", "YesButton", "CancelButton"}));
        QCOMPARE(
            dialogs.fmProp->MLGProcessor.ComponentNames(),
            (QStringList{"fmProp", "lblIconName", "lblIconNameView", "lblColorFormat", "lblColorFormatView",
                         "lblIconSize", "lblIconSizeView", "Bevel1", "lblTakenFrom", "lblOwnerPath",
                         "lblSize", "lblSizeView", "lblTotIcons", "lblTotIconsView", "lblImages", "lvwImages",
                         "btnSaveImage", "Bevel2", "btnClose"}));
        QCOMPARE(dialogs.AboutBox->MLGProcessor.ComponentNames(),
                 (QStringList{"AboutBox", "Panel1", "ProgramIcon", "lblVersion", "lblCopyright", "ILink2",
                              "ILink1", "OKButton"}));
    }

    void everyDialogSwitchesLanguage() {
        TDialogs dialogs;
        // The dialogs exist already, so the new texts must reach live forms. The references taken
        // below stay good over both changes of language, because no form is made anew.
        LoadLanguage("Deutsch");
        TConfigForm& config = *dialogs.ConfigForm;
        QCOMPARE(config.windowTitle(), QString("Optionen"));
        QCOMPARE(config.pgcOptions->tabText(0), QString("Haupteinstellungen"));
        QCOMPARE(config.gbxSize->title(), QString("Eigene Symbolgröße"));
        QCOMPARE(config.rgpFormat->title(), QString("Ausgabeformat"));
        QCOMPARE(config.rgpFormat->Items(), (QStringList{".ICO", ".BMP", ".PNG", "Symbolgruppe"}));
        // The line break belongs to the translated text and is compared with it.
        QCOMPARE(config.lblVisit->text(),
                 QString("Folgen Sie diesem Verweis und laden Sie\ndie Datei Ihrer Sprache herunter."));
        // The ampersand marks the shortcut letter and is part of the button's text, so a
        // translation that moves it fails here.
        QCOMPARE(config.OkButton->text(), QString("Ü&bernehmen"));
        // The platform's own words: a desktop and an applications menu, not Windows' ones.
        QCOMPARE(config.cbxDesktop->text(), QString("Desktop"));
        QCOMPARE(config.cbxStart->text(), QString("Anwendungsmenü"));
        QCOMPARE(config.lnkLanguage->text(), QString("Ihre Sprache hier!"));

        TSaveToForm& save = *dialogs.SaveToForm;
        QCOMPARE(save.windowTitle(), QString("Ausgewählte Symbole speichern"));
        QCOMPARE(save.rgpMethod->title(), QString(" Art des Speicherns "));
        QCOMPARE(save.rgpMethod->Items(), (QStringList{"Einzelne Dateien", "Symbolsammlung"}));
        QCOMPARE(save.rgpFormat->Item(1), QString("Bitmapdatei (.BMP)"));
        QCOMPARE(save.rgpFormat->Item(3), QString("Symbolgruppe (.ICO)"));
        QCOMPARE(save.YesButton->text(), QString("&Speichern"));

        TfmProp& prop = *dialogs.fmProp;
        QCOMPARE(prop.windowTitle(), QString("Eigenschaften"));
        QCOMPARE(prop.btnClose->text(), QString("&Schließen"));
        // The form is given a pointer to this object, not the object itself, so the icon has to be
        // alive when FormActivate reads it.
        const TIconObject captured(test::SolidIcon(32, 32, 0), "Captured0", "Windows Screen");
        prop.IconObject = &captured;
        // The form is not shown in this test, so its activation is called by hand. It comes after
        // IconObject is set, since the views are filled from that icon.
        prop.FormActivate();
        QCOMPARE(prop.lblSizeView->text(), QString("keine"));
        // An icon of one single colour is reported as one bit per pixel.
        QCOMPARE(prop.lblColorFormatView->text(), QString("1 Bit pro Pixel"));

        TAboutBox& about = *dialogs.AboutBox;
        QCOMPARE(about.windowTitle(), QString("Über"));
        about.FormActivate();
        // Only the beginning is compared, so that the number behind it can change without touching
        // the test.
        QVERIFY(about.lblVersion->text().startsWith("Version "));

        // Going back shows that a form can be translated more than once and that German did not
        // replace the English texts for good.
        LoadLanguage("English");
        QCOMPARE(config.windowTitle(), QString("Options"));
        QCOMPARE(save.rgpMethod->Item(0), QString("Separate files"));
        QCOMPARE(prop.windowTitle(), QString("Properties"));
    }

    // With KESTROW_SCREENSHOTS set to a folder, writes a picture of each dialog there.
    void screenshots() {
        const QString folder = qEnvironmentVariable("KESTROW_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("KESTROW_SCREENSHOTS is not set");
        // The language is loaded before the dialogs are made, so they are built in it. Without the
        // variable they keep the language that init left.
        if (!qEnvironmentVariable("KESTROW_SCREENSHOT_LANGUAGE").isEmpty())
            LoadLanguage(qEnvironmentVariable("KESTROW_SCREENSHOT_LANGUAGE").toStdString());
        TDialogs dialogs;
        // QVERIFY returns from this lambda only: a picture that cannot be written fails the test,
        // but the pictures after it are still tried.
        const auto save = [&](QWidget& w, const char* name) {
            w.show();
            // The wait runs the event loop, which gives the window time to be laid out and painted
            // before it is grabbed.
            QTest::qWait(400);
            QVERIFY(w.grab().save(folder + "/" + name + ".png"));
            w.hide();
        };
        dialogs.ConfigForm->Rec.FileMasks = "*.exe;*.dll;*.ico";
        save(*dialogs.ConfigForm, "options");
        // The same form is shown a second time, now with its second tab in front.
        dialogs.ConfigForm->pgcOptions->setCurrentIndex(1);
        save(*dialogs.ConfigForm, "options-misc");
        dialogs.SaveToForm->edtSaveTo->setText("/home/user/Icons/");
        save(*dialogs.SaveToForm, "save");
        const std::string path = test::FixturePath("extract/pe/icons32.exe");
        // The caption is the file's stem, icons32, followed by the icon's index, 2. The object
        // stands in this scope because the form keeps only its address while it is shown.
        const TIconObject icon(ExtractIconA(path, 2).Icon, "icons322", path);
        dialogs.fmProp->IconObject = &icon;
        save(*dialogs.fmProp, "properties");
        save(*dialogs.AboutBox, "about");
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file has
// no header through which its generated code could be built.
KW_GUI_TEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
