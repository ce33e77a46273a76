// The window as a newcomer meets it: the save dialog says that saving takes the icons off the list and
// the status bar says how to bring them back; the menu bar holds every command with its key; Undo and
// Redo go many steps and say which; the icons' files open and copy; the first window shows its
// toolbars whole; the about box's links read on any palette; Properties lists the icon's whole group;
// the menu places of an installed package and of a program run from its build folder.
#include "GuiTestMain.h"
#include "MainFormHarness.h"
#include "app/MainForm.h"
#include "controls/ILink.h"
#include "controls/RadioGroup.h"
#include "dialogs/ShortcutPlaces.h"
#include "extraction/IconExtract.h"
#include "iconlist/IconObject.h"
#include "lang/Multilingual.h"
#include "platform/Profile.h"
#include "shell/ShellFolders.h"
#include "shell/ShortCut.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariantAnimation>
#include <filesystem>
#include <fstream>

using namespace kw;
namespace fs = std::filesystem;
using kw::test::BoxScope;
using kw::test::Fill;
using kw::test::FreshStart;
using kw::test::ShownForm;
using kw::test::WaitForList;

namespace {

// Icons whose owners are files of a folder, as a scan gives them.
void FillFromFiles(TMainForm& form, const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const fs::path owner = folder / ("file" + std::to_string(i) + ".dll");
        std::ofstream(owner) << "x";
        form.IconList.Add(
            std::make_unique<TIconObject>(kw::test::PatternIcon(32, 32, static_cast<uint32_t>(i + 1)),
                                          "icon" + std::to_string(i), owner.string()));
    }
    form.aclMainUpdate();
}

// The actions the menu bar's items stand for, with the items' keys.
std::vector<const QAction*> MenuBarActions(TMainForm& form, QStringList& keys) {
    std::vector<const QAction*> found;
    for (const QAction* top : form.mnuMain->actions())
        for (const QAction* item : top->menu()->actions()) {
            if (item->isSeparator())
                continue;
            found.push_back(item);
            keys << item->shortcut().toString();
        }
    return found;
}

std::optional<std::string> StoredMainForm(const char* key) {
    TProfile file;
    file.LoadFromFile(SettingsFilePath().string());
    return file.ReadValue(MainFormSection, key);
}

QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    dark.setColor(QPalette::LinkVisited, QColor(160, 120, 230));
    return dark;
}

} // namespace

class NewcomerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        SetMessageBoxAnswerer([](const TMessageBoxCall&) { return IDYES; });
        SetMessageBeeper([](unsigned) {});
    }

    // The save dialog shows "Delete Saved" as the settings hold it and writes the choice back; the
    // status bar then says how many icons went where, and that Undo brings them back.
    void theSaveDialogSaysThatSavedIconsLeaveTheList() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir out;
        const QString folder = QString::fromStdString(out.Path().string());
        Fill(form, 6);
        form.Settings.DeleteSaved = true;
        form.IconView->SelectCells({0, 0, 2, 0});
        form.aclMainUpdate();
        bool shownChecked = false;
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            shownChecked = dialog.chkDeleteSaved->isChecked();
            dialog.edtSaveTo->setText(folder);
            dialog.YesButton->click();
        };
        form.actSave->trigger();
        WaitForList(form);
        QVERIFY(shownChecked);
        QCOMPARE(form.IconList.Count(), 3);
        QCOMPARE(form.StatusPanels[2]->toolTip(), QString("3 icons saved to %1 and taken off the list \u2014 "
                                                          "Ctrl+Z brings them back")
                                                      .arg(folder));
        QCOMPARE(form.actUndo->text(), QString("&Undo Save 3 icons"));

        // Unchecked in the dialog: the setting follows, and the icons stay.
        form.IconView->SelectCells({0, 0, 0, 0});
        form.aclMainUpdate();
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            dialog.chkDeleteSaved->setChecked(false);
            dialog.edtSaveTo->setText(folder);
            dialog.YesButton->click();
        };
        form.actSave->trigger();
        WaitForList(form);
        QVERIFY(!form.Settings.DeleteSaved);
        QCOMPARE(form.IconList.Count(), 3);
        QCOMPARE(form.StatusPanels[2]->toolTip(), QString("1 icon saved to %1").arg(folder));
    }

    // The size chosen in the save dialog is the size of the file written: made again from the icon's
    // source, and every stored size is the format that saves the whole group.
    void theSaveDialogOffersTheSizeToSaveAt() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir out;
        const std::string program = kw::test::FixturePath("wine/hh.exe");
        TExtractResult icon = ExtractIconA(program, 0);
        QCOMPARE(icon.Status, TExtractStatus::Icon);
        auto object = std::make_unique<TIconObject>(std::move(icon.Icon), "hh0", program);
        object->SourceIndex = 0;
        form.IconList.Add(std::move(object));
        form.Settings.DeleteSaved = false;
        form.IconView->SelectCells({0, 0, 0, 0});
        form.aclMainUpdate();
        QStringList offered;
        form.Dialogs->SaveToForm->OnShown = [&](TSaveToForm& dialog) {
            for (int i = 0; i < dialog.cbxSaveSize->count(); ++i)
                offered << dialog.cbxSaveSize->itemText(i);
            dialog.cbxSaveSize->setCurrentIndex(dialog.cbxSaveSize->findData(48));
            dialog.edtSaveTo->setText(QString::fromStdString(out.Path().string()));
            dialog.YesButton->click();
        };
        form.actSave->trigger();
        WaitForList(form);
        QCOMPARE(offered.first(), QString("As in the list (32 \u00d7 32)"));
        QVERIFY(offered.contains(QString("256 \u00d7 256")));
        QCOMPARE(offered.last(), QString("Every stored size (icon group)"));
        const TExtractResult saved = ExtractIconA((out.Path() / "hh0.ico").string(), 0, 48, 48);
        QCOMPARE(saved.Status, TExtractStatus::Icon);
        std::ifstream file(out.Path() / "hh0.ico", std::ios::binary);
        std::vector<char> head(8);
        file.read(head.data(), 8);
        QCOMPARE(static_cast<unsigned char>(head[6]), 48u); // the one image is 48 wide

        // Choosing every stored size chooses the group format, and back.
        TSaveToForm& dialog = *form.Dialogs->SaveToForm;
        dialog.cbxSaveSize->setCurrentIndex(dialog.cbxSaveSize->count() - 1);
        emit dialog.cbxSaveSize->activated(dialog.cbxSaveSize->count() - 1);
        QCOMPARE(dialog.rgpFormat->ItemIndex(), 3);
        QCOMPARE(dialog.SaveSide(), 0);
    }

    // Every command of the window is in the menu bar, with its key; Ctrl+M hides the bar and the
    // next start remembers it.
    void theMenuBarHoldsEveryCommandAndHides() {
        {
            ShownForm shown;
            TMainForm& form = shown.form;
            QStringList keys;
            const auto items = MenuBarActions(form, keys);
            QStringList titles;
            for (const QAction* top : form.mnuMain->actions())
                titles << top->text();
            QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Help"}));
            for (QActionGroup* group :
                 {form.aclMain, form.actIconList, form.aclTools, form.aclMenus, form.aclView})
                for (const QAction* action : group->actions()) {
                    const bool listed = std::any_of(items.begin(), items.end(), [&](const QAction* item) {
                        return item->text() == action->text() && item->shortcut() == action->shortcut();
                    });
                    QVERIFY2(listed, qPrintable(action->objectName()));
                }
            // A switch shows its check box, not a picture in its place.
            for (const QAction* item : items)
                if (item->isCheckable())
                    QVERIFY2(item->icon().isNull(), qPrintable(item->objectName()));
            for (const char* key : {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+S", "Ctrl+F", "Ctrl+M", "F2", "Del"})
                QVERIFY2(keys.contains(key), key);
            QVERIFY(form.mnuMain->isVisible());
            QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
            QVERIFY(!form.mnuMain->isVisible());
            QVERIFY(!form.actShowMenu->isChecked());
            form.close();
        }
        QCOMPARE(StoredMainForm("mnuMain_Visible").value_or(""), std::string("False"));
        BoxScope box(IDYES);
        TMainForm form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(!form.mnuMain->isVisible());
        QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier); // the key works with the bar hidden
        QVERIFY(form.mnuMain->isVisible());
    }

    // Undo and Redo through the keys, each named after its step, and the status message says what
    // happened, then fades.
    void undoAndRedoNameTheirStepsAndTheMessageFades() {
        ShownForm shown;
        TMainForm& form = shown.form;
        Fill(form, 8);
        form.IconView->SelectCells({0, 0, 1, 0});
        form.aclMainUpdate();
        form.actDelete->trigger();
        WaitForList(form);
        form.IconView->SelectCells({0, 0, 0, 0});
        form.aclMainUpdate();
        form.actDelete->trigger();
        WaitForList(form);
        QCOMPARE(form.StatusPanels[2]->toolTip(), QString("1 icon deleted \u2014 Ctrl+Z brings it back"));
        QCOMPARE(form.actUndo->text(), QString("&Undo Delete 1 icon"));
        QVERIFY(!form.actRedo->isEnabled());
        QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form.IconList.Count(), 6);
        QCOMPARE(form.StatusPanels[2]->toolTip(), QString("Undone: 1 icon back as it was"));
        QCOMPARE(form.actUndo->text(), QString("&Undo Delete 2 icons"));
        QCOMPARE(form.actRedo->text(), QString("&Redo Delete 1 icon"));
        QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form.IconList.Count(), 8);
        QVERIFY(!form.actUndo->isEnabled());
        QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(form.IconList.Count(), 6);
        QCOMPARE(form.StatusPanels[2]->toolTip(), QString("Done again: Delete 2 icons"));
        // The message goes after a while (here at once).
        form.StatusTimer->setInterval(1);
        form.StatusFade->setDuration(20);
        form.IconView->SelectCells({0, 0, 0, 0});
        form.aclMainUpdate();
        form.actClipboard->trigger();
        WaitForList(form);
        QCOMPARE(form.StatusPanels[2]->toolTip(), QString("Copied to the clipboard"));
        QTRY_COMPARE(form.StatusPanels[2]->text(), QString());
    }

    // The context menu reaches the files the selected icons came from.
    void theIconsFilesOpenAndCopy() {
        ShownForm shown;
        TMainForm& form = shown.form;
        kw::test::TempDir dir;
        FillFromFiles(form, dir.Path(), 3);
        form.IconList.Add(
            std::make_unique<TIconObject>(kw::test::PatternIcon(32, 32, 99), "icon9", "Screen"));
        QStringList names;
        for (const QAction* item : form.mnuIconList->actions())
            names << item->objectName();
        QVERIFY(names.contains("mitOpenFolder") && names.contains("mitCopyPath") &&
                names.contains("mitUndo") && names.contains("mitFind") && names.contains("mitZoomIn"));
        form.IconView->SelectCells({0, 0, 3, 0});
        form.aclMainUpdate();
        QVERIFY(form.actCopyPath->isEnabled());
        form.actCopyPath->trigger();
        const QString folder = QString::fromStdString(dir.Path().string());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 folder + "/file0.dll\n" + folder + "/file1.dll\n" + folder + "/file2.dll");
        QString opened;
        form.OpenFolderExecute = [&](const QString& f) {
            opened = f;
            return true;
        };
        form.actOpenFolder->trigger();
        QCOMPARE(opened, folder);
        // A capture names no file.
        form.IconView->SelectCells({3, 0, 3, 0});
        form.aclMainUpdate();
        QVERIFY(!form.actCopyPath->isEnabled());
    }

    // The scan button's menu lists the folders, files and collections opened last, kept over a restart.
    void theLastPlacesAreKeptOnTheScanMenu() {
        kw::test::TempDir dir;
        const QString folder = QString::fromStdString(dir.Path().string());
        {
            ShownForm shown;
            TMainForm& form = shown.form;
            form.OpenPaths({folder});
            WaitForList(form);
            QCOMPARE(form.RecentPlaces, QStringList{folder});
            form.close();
        }
        QCOMPARE(StoredMainForm("Recent0").value_or(""), folder.toStdString());
        BoxScope box(IDYES);
        TMainForm form;
        form.show();
        QCOMPARE(form.RecentPlaces, QStringList{folder});
        emit form.mnuScan->aboutToShow();
        QStringList tips;
        for (const QAction* item : form.mnuScan->actions())
            tips << item->toolTip();
        QVERIFY(tips.contains(folder));
    }

    // At the first start the window is as wide as its toolbars' captions in the language loaded, so
    // that none is cut, as far as the screen allows.
    void theFirstWindowShowsItsToolBarsWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("Deutsch") << "Deutsch";
        QTest::newRow("Russian") << "Russian";
    }
    void theFirstWindowShowsItsToolBarsWhole() {
        QFETCH(QString, language);
        FreshStart();
        TProfile file;
        file.WriteString(MainOptionsSection, "Language", language.toStdString());
        file.SaveToFile(SettingsFilePath().string());
        BoxScope box(IDYES);
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int room = QGuiApplication::primaryScreen()->availableGeometry().width();
        QVERIFY(form.frameGeometry().width() <= room);
        if (form.ToolBarCaptionsWidth() <= form.width()) {
            form.aclMainUpdate();
            for (TToolBar* toolbar : {form.tbrMain, form.tbrIconList})
                for (const QToolButton* button : toolbar->Buttons())
                    QCOMPARE(button->text(), button->defaultAction()->text());
        } else {
            QVERIFY(form.frameGeometry().width() >= room - 2); // as wide as the screen lets it be
        }
        LoadLanguage("");
    }

    // The links keep their own colours where they read, and take readable ones where they would not
    // (blue on the about box's black): a contrast of 4.5:1 at least, on light and dark palettes.
    void aboutBoxLinksReadOnEveryPalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aboutBoxLinksReadOnEveryPalette() {
        QFETCH(bool, dark);
        const QPalette old = QApplication::palette();
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
        {
            TAboutBox box;
            box.OnShown = [](TAboutBox& shown) { shown.OKButton->click(); };
            ShowAboutBox(box);
            const QColor background = box.palette().color(QPalette::Window);
            for (TILink* link : {box.ILink1, box.ILink2}) {
                for (const QColor& wanted : {link->ColorNormal(), link->ColorLight(), link->ColorVisited()}) {
                    const QColor shownColor = link->ReadableColor(wanted);
                    QVERIFY2(TILink::ContrastRatio(shownColor, background) >= 4.5,
                             qPrintable(shownColor.name()));
                }
                QVERIFY(TILink::ContrastRatio(link->FontColor(), background) >= 4.5);
            }
            QCOMPARE(box.ILink1->ColorNormal(), QColor(0, 0, 255)); // the colour asked for stays as set
        }
        {
            // On the options dialog's own background the language link's navy reads on a light palette.
            TConfigForm options;
            const QColor background = options.lnkLanguage->palette().color(QPalette::Window);
            const QColor shownColor = options.lnkLanguage->FontColor();
            QVERIFY(TILink::ContrastRatio(shownColor, background) >= 4.5);
            if (!dark)
                QCOMPARE(shownColor, QColor(0, 0, 128));
        }
        QApplication::setPalette(old);
    }

    // Properties lists every image of the icon's group as icotool lists the group of the same Wine
    // program, and saves any one of them.
    void propertiesListsTheWholeGroupAsIcotoolDoes() {
        FreshStart(); // in English
        const std::string program = kw::test::FixturePath("wine/hh.exe");
        TExtractResult extracted = ExtractIconA(program, 0);
        QCOMPARE(extracted.Status, TExtractStatus::Icon);
        TIconObject icon(std::move(extracted.Icon), "hh0", program);
        icon.SourceIndex = 0;
        // Every image of the program's groups as icotool -l, wrestool -l and objdump list them
        // (fixtures/wine/list-images.py): GROUP, IMAGE, WxH, DEPTH, png|bmp, BYTES, OFFSET.
        std::ifstream listing(kw::test::FixturePath("wine/expected/hh.exe.images"));
        QStringList expected;
        for (std::string text; std::getline(listing, text);) {
            const QStringList fields = QString::fromStdString(text).split('\t');
            QCOMPARE(fields.size(), 7);
            if (fields[0] != "0")
                continue;
            const QStringList side = fields[2].split('x');
            expected << QString("%1 \u00d7 %2 %3 %4 %5")
                            .arg(side[0], side[1], fields[3], fields[4] == "png" ? "PNG" : "Bitmap",
                                 fields[5]);
        }
        QCOMPARE(expected.size(), 10);
        kw::test::TempDir out;
        const std::string savedPath = (out.Path() / "chosen.ico").string();
        const auto oldChooser = TSaveDialog::SetChooser([&](TSaveDialog& dialog) {
            dialog.FileName = QString::fromStdString(savedPath);
            return true;
        });
        TfmProp dialog;
        QStringList rows;
        bool previews = true;
        dialog.OnShown = [&](TfmProp& shown) {
            for (int i = 0; i < shown.lvwImages->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = shown.lvwImages->topLevelItem(i);
                rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(' ');
                previews = previews && !item->icon(0).isNull();
            }
            shown.lvwImages->setCurrentItem(shown.lvwImages->topLevelItem(1)); // 32 × 32, 32 bits
            shown.btnSaveImage->click();
            shown.btnClose->click();
        };
        ShowProperties(dialog, icon);
        TSaveDialog::SetChooser(oldChooser);
        QCOMPARE(rows, expected);
        QVERIFY(previews);
        // The saved file holds that one image as the program holds it.
        const TExtractResult saved = ExtractIconA(savedPath, -1);
        QCOMPARE(saved.Count, 1);
        const auto group = ReadGroupImages(savedPath, 0);
        QCOMPARE(group.size(), size_t(1));
        QCOMPARE(group[0].Bytes, dialog.GroupImages()[1].Bytes);
        QCOMPARE(dialog.isSizeGripEnabled(), true);
    }

    // With the system's menu entry of an installed package, the menu places count as present: checked,
    // and no link of ours is written beside it (one written before goes). Without it the default places
    // get their links. A program run from its build folder places none until the user asks.
    void menuPlacesWithAndWithoutASystemEntry_data() {
        QTest::addColumn<bool>("systemEntry");
        QTest::addColumn<bool>("buildFolder");
        QTest::newRow("no system entry") << false << false;
        QTest::newRow("system entry") << true << false;
        QTest::newRow("run from its build folder") << false << true;
    }
    void menuPlacesWithAndWithoutASystemEntry() {
        QFETCH(bool, systemEntry);
        QFETCH(bool, buildFolder);
        FreshStart();
        const fs::path applications =
            fs::path(qEnvironmentVariable("XDG_DATA_DIRS").toStdString()) / "applications";
        const fs::path entry = applications / SystemDesktopEntryName;
        std::error_code ignored;
        fs::remove(entry, ignored);
        if (systemEntry) {
            fs::create_directories(applications);
            std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Kestrow\nExec=kw %F\n";
        }
        TConfigForm::SetBuildFolderRun(buildFolder);
        {
            TConfigForm form;
            TShortCut probe;
            LayOutMainShortCut(probe);
            const std::string exe = QCoreApplication::applicationFilePath().toStdString();
            probe.Configure(ProductTitle(), exe, exe);
            const fs::path start = probe.LinkName(TPlace::plStartMenu);
            const fs::path quorvel = probe.LinkName(TPlace::plExactFolder);
            const fs::path desktop = probe.LinkName(TPlace::plDesktop);
            if (systemEntry) {
                // A duplicate an earlier run wrote goes.
                fs::create_directories(start.parent_path());
                std::ofstream(start) << "[Desktop Entry]\n";
            }
            form.MainWindowActivated();
            QCOMPARE(fs::exists(start), !systemEntry && !buildFolder);
            QCOMPARE(fs::exists(quorvel), !systemEntry && !buildFolder);
            form.PlacesToChecks();
            QVERIFY(form.cbxStart->isChecked() && form.cbxBrackwell->isChecked());
            QCOMPARE(form.cbxStart->isEnabled(), !systemEntry);
            QCOMPARE(form.cbxPrograms->isEnabled(), !systemEntry);
            QVERIFY(form.cbxDesktop->isEnabled());
            QCOMPARE(fs::exists(start), !systemEntry && !buildFolder);
            // The user asks for a desktop link: it is written at once, and the places checked with it.
            form.cbxDesktop->click();
            QVERIFY(fs::exists(desktop));
            QCOMPARE(fs::exists(start), !systemEntry);
            form.sctMain().SetPlace(0);
        }
        TConfigForm::SetBuildFolderRun(std::nullopt);
        fs::remove(entry, ignored);
    }
};

KW_GUI_TEST_MAIN(NewcomerTest)
#include "NewcomerTest.moc"
