/*
 * Builds two small dialogs and checks how TLangWalker walks them and how TFormTranslator puts
 * language file texts on them. Each dialog gives its parts object names, and those names are the
 * keys in the section that carries the dialog's own name. The translation tests write a Test.mlg
 * into a temporary folder, point the language folders at it, load the language and then translate.
 * The loaded language and the folder list are shared by the whole program, so these tests unload
 * and reset them at their end.
 */
#include "gui/LangWalker.h"

#include "GuiTestMain.h"
#include "controls/FileLabel.h"
#include "controls/RadioGroup.h"
#include "lang/Multilingual.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <fstream>

using namespace kw;

namespace {

// A dialog of the kinds of parts the windows have, each under its name.
struct TestDialog : QDialog {
    // The order in which parts are made here is the order walksTheWindowInTheOrderItWasMade
    // expects, so a part added or moved changes that test's list and its indexes.
    TestDialog() {
        setObjectName("TestForm");
        setWindowTitle("Title");
        auto* layout = new QVBoxLayout(this);
        auto* panel = new QWidget(this); // unnamed: its parts belong to the form all the same
        auto* inner = new QVBoxLayout(panel);
        label = new QLabel("Label", panel);
        label->setObjectName("lblInfo");
        inner->addWidget(label);
        button = new QPushButton("Button", panel);
        button->setObjectName("btnGo");
        button->setToolTip("Go hint");
        inner->addWidget(button);
        layout->addWidget(panel);
        group = new QGroupBox("Format", this);
        group->setObjectName("rgpFormat");
        auto* groupLayout = new QVBoxLayout(group);
        for (const char* item : {"ICO", "BMP"})
            groupLayout->addWidget(new QRadioButton(item, group));
        layout->addWidget(group);
        edit = new QLineEdit("typed", this);
        edit->setObjectName("edtName");
        layout->addWidget(edit);
        action = new QAction("Act", this);
        action->setObjectName("actDo");
        // The popup hangs on the dialog itself, not on a button or menu bar, and is still expected
        // among the owned parts.
        menu = new QMenu(this);
        menu->setObjectName("mnuPop");
        auto* item = menu->addAction("Item");
        item->setObjectName("mitOne");
        menu->addSeparator();
        auto* sub = menu->addMenu("Sub");
        // A submenu is reached through its menuAction, so the name goes there. A name set on the
        // QMenu itself would not show up as the item's name.
        sub->menuAction()->setObjectName("mitSub");
        auto* deep = sub->addAction("Deep");
        deep->setObjectName("mitDeep");
        // Without an object name there is no key that could address this label, so it is missing
        // from the walk and keeps its text.
        unnamed = new QLabel("stays", this);
        layout->addWidget(unnamed);
    }
    QLabel* label;
    QPushButton* button;
    QGroupBox* group;
    QLineEdit* edit;
    QAction* action;
    QMenu* menu;
    QLabel* unnamed;
};

// The parts the dialogs add: tab pages, a radio group class of our own, a path label, a spin box.
struct PagedDialog : QDialog {
    PagedDialog() {
        setObjectName("PagedForm");
        auto* layout = new QVBoxLayout(this);
        tabs = new QTabWidget(this);
        tabs->setObjectName("pgcPages");
        // Made without a parent because addTab hands the page to the tab widget, which then owns
        // it.
        page = new QWidget;
        page->setObjectName("tstMain");
        tabs->addTab(page, "Main");
        auto* pageLayout = new QVBoxLayout(page);
        group = new TRadioGroup(page);
        group->setObjectName("rgpMethod");
        group->setTitle("Method");
        group->SetItems({"Files", "Collection"});
        pageLayout->addWidget(group);
        spin = new QSpinBox(page);
        spin->setObjectName("WidthEdit");
        pageLayout->addWidget(spin);
        path = new TFileLabel(page);
        path->setObjectName("lblOwnerPath");
        path->SetFileName("/usr/share/icons/a.ico");
        pageLayout->addWidget(path);
        layout->addWidget(tabs);
    }
    QTabWidget* tabs;
    QWidget* page;
    TRadioGroup* group;
    QSpinBox* spin;
    TFileLabel* path;
};

// Puts the header in front of the caller's sections, so a test gives just the part it is about.
// The stream closes on return, so the file is complete before LoadLanguage reads it.
void WriteLanguage(const std::filesystem::path& file, const char* sections) {
    std::ofstream out(file.string(), std::ios::binary);
    out << "[MULTILINGUAL INIT]\r\nLanguageName=Test\r\nGeneratorVer=1.0a\r\n" << sections;
}

// Reduces components to their names, so a whole walk can be compared in one step, order included.
std::vector<std::string> Names(const std::vector<TLangComponent*>& components) {
    std::vector<std::string> names;
    for (const TLangComponent* c : components)
        names.push_back(c->Name());
    return names;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and each slot builds its own dialog, so no
// texts carry over from one to the next.
class LangWalkerTest : public QObject {
    Q_OBJECT

private slots:
    // The label and the button sit in the unnamed panel, yet they come first in the form's flat
    // list because the panel was made first. The panel itself is left out.
    void walksTheWindowInTheOrderItWasMade() {
        TestDialog dialog;
        TLangWalker form(dialog);
        QCOMPARE(form.Name(), std::string("TestForm"));
        QVERIFY(form.Is(lkForm) && form.Is(lkControl));
        const auto owned = form.Owned();
        QCOMPARE(Names(owned),
                 (std::vector<std::string>{"lblInfo", "btnGo", "rgpFormat", "edtName", "actDo", "mnuPop"}));
        // A plain QGroupBox holding radio buttons counts as a radio group, and its two buttons are
        // items of it rather than owned parts.
        QVERIFY(owned[2]->Is(lkRadioGroup) && owned[2]->Is(lkControl));
        QCOMPARE(owned[2]->ItemCount(), 2);
        QVERIFY(owned[4]->Is(lkAction));
        QVERIFY(owned[5]->Is(lkMenu));
        // Items of a menu are asked for level by level. The separator is skipped, so index 1 is
        // mitSub, and mitDeep appears only below it.
        const auto items = owned[5]->SubItems();
        QCOMPARE(Names(items), (std::vector<std::string>{"mitOne", "mitSub"}));
        QCOMPARE(Names(items[1]->SubItems()), std::vector<std::string>{"mitDeep"});
    }

    void translatesEveryKindOfPart() {
        kw::test::TempDir dir;
        {
            // The inner block closes the stream before the language is loaded. The keys cover the
            // special cases: numbered lines win over the plain lblInfo key and are joined by a
            // line break, Item2 lies past the two radio buttons, and mitDeep is addressed by the
            // popup's name although it sits in a submenu.
            std::ofstream file((dir.Path() / "Test.mlg").string(), std::ios::binary);
            file << "[MULTILINGUAL INIT]\r\nLanguageName=Test\r\nGeneratorVer=1.0a\r\n"
                    "[TestForm]\r\nTestForm=Titel\r\nlblInfo 0=one\r\nlblInfo 1=two\r\nlblInfo=ignored\r\n"
                    "btnGo=Los\r\nbtnGo Hint=Los-Hinweis\r\nrgpFormat=Format!\r\nrgpFormat Item1=Bild\r\n"
                    "rgpFormat Item2=none\r\nedtName=getippt\r\nactDo=Tu\r\nactDo Hint=Tu es\r\n"
                    "mnuPop:mitOne=Eins\r\nmnuPop:mitDeep=Tief\r\nmnuPop:mitDeep Hint=tief unten\r\n";
        }
        SetLanguageFolders({dir.Path()});
        TestDialog dialog;
        // Made before a language is loaded and used twice, so it must look up the texts when
        // Translate runs, not when it is made.
        TFormTranslator translator(dialog);
        translator.Translate(); // no language yet: nothing changes
        QCOMPARE(dialog.windowTitle(), QString("Title"));
        LoadLanguage("Test");
        translator.Translate();
        QCOMPARE(dialog.windowTitle(), QString("Titel"));
        QCOMPARE(dialog.label->text(), QString("one\ntwo"));
        QCOMPARE(dialog.button->text(), QString("Los"));
        QCOMPARE(dialog.button->toolTip(), QString("Los-Hinweis"));
        QCOMPARE(dialog.group->title(), QString("Format!"));
        // The indexes match the item numbers because the buttons are found in the order they were
        // added. The file has no Item0, so the first keeps ICO, and Item1 turns BMP into Bild.
        const auto radios = dialog.group->findChildren<QRadioButton*>();
        QCOMPARE(radios[0]->text(), QString("ICO"));
        QCOMPARE(radios[1]->text(), QString("Bild"));
        QCOMPARE(dialog.edit->text(), QString("getippt"));
        QCOMPARE(dialog.action->text(), QString("Tu"));
        QCOMPARE(dialog.action->toolTip(), QString("Tu es"));
        QCOMPARE(dialog.menu->actions()[0]->text(), QString("Eins"));
        QCOMPARE(dialog.menu->findChild<QAction*>("mitDeep")->text(), QString("Tief"));
        QCOMPARE(dialog.menu->findChild<QAction*>("mitDeep")->toolTip(), QString("tief unten"));
        QCOMPARE(dialog.unnamed->text(), QString("stays"));
        LoadLanguage("");
        ResetLanguageState();
    }

    void walksPagesAndOurRadioGroupButNotQtsInnerParts() {
        PagedDialog dialog;
        // The spin box's inner edit ("qt_spinbox_lineedit") and the tab bar are Qt's; the pages are
        // reached through Qt's stack all the same; the radio group's buttons are its items.
        QCOMPARE(TFormTranslator(dialog).ComponentNames(),
                 (QStringList{"PagedForm", "pgcPages", "tstMain", "rgpMethod", "WidthEdit", "lblOwnerPath"}));
        // ComponentNames counts the form as its first entry but Owned does not, so rgpMethod is
        // index 3 there and index 2 here.
        TLangWalker form(dialog);
        const auto owned = form.Owned();
        QVERIFY(owned[2]->Is(lkRadioGroup));
        QCOMPARE(owned[2]->ItemCount(), 2);
    }

    // Covers the keys that differ by kind of part: a page's name sets its tab text, Item0 changes
    // one entry of the group and leaves Collection, and Item5 has no entry to change.
    void translatesPagesRadioItemsAndLeavesPathLabels() {
        kw::test::TempDir dir;
        WriteLanguage(dir.Path() / "Test.mlg",
                      "[PagedForm]\r\ntstMain=Haupt\r\nrgpMethod=Art\r\nrgpMethod Item0=Dateien\r\n"
                      "rgpMethod Item5=none\r\nlblOwnerPath=overwritten\r\nWidthEdit Hint=Breite\r\n");
        SetLanguageFolders({dir.Path()});
        PagedDialog dialog;
        // Taken before translating, so the check does not depend on how the label chooses to
        // display its path.
        const QString pathCaption = dialog.path->text();
        LoadLanguage("Test");
        TFormTranslator(dialog).Translate();
        QCOMPARE(dialog.tabs->tabText(0), QString("Haupt"));
        QCOMPARE(dialog.group->title(), QString("Art"));
        QCOMPARE(dialog.group->Items(), (QStringList{"Dateien", "Collection"}));
        QCOMPARE(dialog.path->text(), pathCaption);
        QCOMPARE(dialog.spin->toolTip(), QString("Breite"));
        LoadLanguage("");
        ResetLanguageState();
    }
};

KW_GUI_TEST_MAIN(LangWalkerTest)
#include "LangWalkerTest.moc"
