#include "app/LangWalker.h"

#include "GuiTestMain.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <fstream>

using namespace kw;

namespace {

// A dialog of the kinds of parts the windows have, each under its name.
struct TestDialog : QDialog {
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
        menu = new QMenu(this);
        menu->setObjectName("mnuPop");
        auto* item = menu->addAction("Item");
        item->setObjectName("mitOne");
        menu->addSeparator();
        auto* sub = menu->addMenu("Sub");
        sub->menuAction()->setObjectName("mitSub");
        auto* deep = sub->addAction("Deep");
        deep->setObjectName("mitDeep");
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

std::vector<std::string> Names(const std::vector<TLangComponent*>& components) {
    std::vector<std::string> names;
    for (const TLangComponent* c : components)
        names.push_back(c->Name());
    return names;
}

} // namespace

class LangWalkerTest : public QObject {
    Q_OBJECT

private slots:
    void walksTheWindowInTheOrderItWasMade() {
        TestDialog dialog;
        TLangWalker form(dialog);
        QCOMPARE(form.Name(), std::string("TestForm"));
        QVERIFY(form.Is(lkForm) && form.Is(lkControl));
        const auto owned = form.Owned();
        QCOMPARE(Names(owned),
                 (std::vector<std::string>{"lblInfo", "btnGo", "rgpFormat", "edtName", "actDo", "mnuPop"}));
        QVERIFY(owned[2]->Is(lkRadioGroup) && owned[2]->Is(lkControl));
        QCOMPARE(owned[2]->ItemCount(), 2);
        QVERIFY(owned[4]->Is(lkAction));
        QVERIFY(owned[5]->Is(lkMenu));
        const auto items = owned[5]->SubItems();
        QCOMPARE(Names(items), (std::vector<std::string>{"mitOne", "mitSub"}));
        QCOMPARE(Names(items[1]->SubItems()), std::vector<std::string>{"mitDeep"});
    }

    void translatesEveryKindOfPart() {
        kw::test::TempDir dir;
        {
            std::ofstream file((dir.Path() / "Test.mlg").string(), std::ios::binary);
            file << "[MULTILINGUAL INIT]\r\nLanguageName=Test\r\nGeneratorVer=1.0a\r\n"
                    "[TestForm]\r\nTestForm=Titel\r\nlblInfo 0=one\r\nlblInfo 1=two\r\nlblInfo=ignored\r\n"
                    "btnGo=Los\r\nbtnGo Hint=Los-Hinweis\r\nrgpFormat=Format!\r\nrgpFormat Item1=Bild\r\n"
                    "rgpFormat Item2=none\r\nedtName=getippt\r\nactDo=Tu\r\nactDo Hint=Tu es\r\n"
                    "mnuPop:mitOne=Eins\r\nmnuPop:mitDeep=Tief\r\nmnuPop:mitDeep Hint=tief unten\r\n";
        }
        SetLanguageFolders({dir.Path()});
        TestDialog dialog;
        TWindowTranslator translator(dialog);
        translator.Translate(); // no language yet: nothing changes
        QCOMPARE(dialog.windowTitle(), QString("Title"));
        LoadLanguage("Test");
        translator.Translate();
        QCOMPARE(dialog.windowTitle(), QString("Titel"));
        QCOMPARE(dialog.label->text(), QString("one\ntwo"));
        QCOMPARE(dialog.button->text(), QString("Los"));
        QCOMPARE(dialog.button->toolTip(), QString("Los-Hinweis"));
        QCOMPARE(dialog.group->title(), QString("Format!"));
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
};

KW_GUI_TEST_MAIN(LangWalkerTest)
#include "LangWalkerTest.moc"
