/*
 * Drives the save dialog with clicks and checks what it hands back: the modal result, the output
 * folder, the stored format and the full target path. Since ExecuteSaveDialog returns only when
 * the dialog has closed, Run places the test's actions in the OnShown hook, and the checks mostly
 * follow after it. Questions, errors and the file and folder choosers are answered by installed
 * handlers instead of a user. Those handlers refer to locals of the test, so each is replaced by
 * the former one before these locals go away.
 */
#include "dialogs/SaveToForm.h"

#include "GuiTestMain.h"
#include "controls/RadioGroup.h"
#include "dialogs/BrowseFolder.h"
#include "dialogs/FolderPath.h"
#include "gui/ErrorHandler.h"
#include "gui/MessageBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <deque>
#include <filesystem>
#include <fstream>

using namespace kw;
namespace fs = std::filesystem;

namespace {

// Answers the questions from a queue and writes them down.
class Questions {
public:
    // The installed handler captures this, so the object must stay in place, neither copied nor
    // moved, and must outlive the dialog run whose questions it answers.
    explicit Questions(std::deque<int> answers = {}) : Answers_(std::move(answers)) {
        Old_ = SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
            Asked.push_back(call);
            // With no answer left the reply is No. An unplanned question thus declines instead of
            // blocking the test, and it still shows up in Asked.
            if (Answers_.empty())
                return IDNO;
            const int answer = Answers_.front();
            Answers_.pop_front();
            return answer;
        });
    }
    // Puts the former answerer back even when a failed check leaves the test early.
    ~Questions() { SetMessageBoxAnswerer(std::move(Old_)); }
    std::vector<TMessageBoxCall> Asked;

private:
    std::deque<int> Answers_;
    TMessageBoxAnswerer Old_;
};

// Shows the dialog modally, acts inside it, and cancels it if it is still open afterwards.
int Run(TSaveToForm& form, TConfigRec& settings, std::string& output, std::function<void(TSaveToForm&)> act,
        TBrowseFolder* browser = nullptr) {
    // The hook runs inside the modal loop. If act leaves the dialog open, for instance after a
    // refused question, the click on Cancel ends the loop, so the test gets mrCancel instead of
    // hanging.
    form.OnShown = [act = std::move(act)](TSaveToForm& shown) {
        act(shown);
        if (shown.isVisible())
            shown.CancelButton->click();
    };
    return form.ExecuteSaveDialog(browser, settings, output);
}

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// return. Its folder must exist already, as a stream does not create one.
void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// Uses a mouse click rather than SetItemIndex because the form adjusts the path only when a click
// changes the choice.
void ChooseMethod(TSaveToForm& form, int method) {
    QTest::mouseClick(form.rgpMethod->Button(method), Qt::LeftButton, {}, QPoint(4, 4));
}

} // namespace

class SaveToFormTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds the typed target, the text after switching to a collection and the text after
    // switching back. The way back does not restore what was typed but keeps the folder part with
    // its separator: "Icons" becomes "Icons/Default.kw" and then "Icons/".
    void methodSwitchProposesAndDropsTheCollectionName_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("back");
        QTest::newRow("folder with separator") << "Icons/"
                                               << "Icons/Default.kw"
                                               << "Icons/";
        QTest::newRow("folder without separator") << "Icons"
                                                  << "Icons/Default.kw"
                                                  << "Icons/";
        QTest::newRow("existing collection stays") << "Icons/mine.KW"
                                                   << "Icons/mine.KW"
                                                   << "Icons/";
        // Nothing of this name exists, and despite its extension it is taken as a folder, so the
        // default name goes below it.
        QTest::newRow("a missing name gets one") << "Icons/none.txt"
                                                 << "Icons/none.txt/Default.kw"
                                                 << "Icons/none.txt/";
    }
    void methodSwitchProposesAndDropsTheCollectionName() {
        QFETCH(QString, target);
        QFETCH(QString, collection);
        QFETCH(QString, back);
        test::TempDir dir;
        fs::create_directory(dir.Path() / "Icons");
        // The rows depend on this state: the folder and mine.KW exist, none.txt does not.
        Touch(dir / "Icons/mine.KW");
        const QString root = QString::fromStdString(dir.Path().string()) + "/";
        TSaveToForm form;
        form.show();
        form.edtSaveTo->setText(root + target);
        ChooseMethod(form, TSaveToForm::smIconCollection);
        QCOMPARE(form.edtSaveTo->text(), root + collection);
        // The format choice belongs to separate files, so it has to be disabled and enabled along
        // with the method.
        QVERIFY(!form.rgpFormat->isEnabled());
        ChooseMethod(form, TSaveToForm::smSeparateFiles);
        QCOMPARE(form.edtSaveTo->text(), root + back);
        QVERIFY(form.rgpFormat->isEnabled());
    }

    // PNG and the icon group come after the two first formats and are stored as 2 and 3.
    void theNewerFormatsAreShownAndStored() {
        test::TempDir dir;
        TSaveToForm form;
        TConfigRec settings;
        settings.SaveFormat = 2;
        std::string output = dir.Path().string();
        Questions questions;
        QString shownItem;
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) {
            // Read before the click, while the group still shows the format loaded from the
            // settings. The stored number is the item's index: 2 is shown as PNG, and the click on
            // button 3 stores 3.
            shownItem = shown.rgpFormat->Item(shown.rgpFormat->ItemIndex());
            QTest::mouseClick(shown.rgpFormat->Button(3), Qt::LeftButton, {}, QPoint(4, 4));
            shown.YesButton->click();
        });
        QCOMPARE(result, mrYes);
        QCOMPARE(shownItem, QString("PNG image (.PNG)"));
        QCOMPARE(settings.SaveFormat, 3);
        QCOMPARE(form.rgpFormat->Item(3), QString("Icon group (.ICO)"));
    }

    void existingFolderSavesAtOnceAsTyped() {
        test::TempDir dir;
        TSaveToForm form;
        TConfigRec settings;
        settings.SaveFormat = 1;
        std::string output = dir.Path().string(); // no trailing "/": none is added
        bool focused = false;
        int formatShown = -1;
        Questions questions;
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) {
            // The findings are kept in locals and checked after Run, because a failed check inside
            // the lambda would return only from the lambda and the test would carry on.
            focused = shown.focusWidget() == shown.YesButton;
            formatShown = shown.rgpFormat->ItemIndex();
            QTest::mouseClick(shown.rgpFormat->Button(0), Qt::LeftButton, {}, QPoint(4, 4));
            shown.YesButton->click();
        });
        QCOMPARE(result, mrYes);
        QVERIFY(focused);
        QCOMPARE(formatShown, 1);
        QCOMPARE(settings.SaveFormat, 0);
        QCOMPARE(output, dir.Path().string());
        // The folder exists and files are saved separately, so there is nothing to create or
        // overwrite and no question to ask.
        QVERIFY(questions.Asked.empty());
        QCOMPARE(form.Method(), TSaveToForm::smSeparateFiles);
    }

    void missingFolderIsCreatedOnYes() {
        test::TempDir dir;
        const std::string target = dir / "New/Sub";
        TSaveToForm form;
        TConfigRec settings;
        std::string output = dir.Path().string() + "/";
        // The first click on Yes meets No, which must leave the dialog open and the disk
        // untouched. The second meets Yes, which creates both missing levels, New and Sub, and
        // closes the dialog.
        Questions questions({IDNO, IDYES});
        bool openAfterNo = false;
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) {
            shown.edtSaveTo->setText(QString::fromStdString(target));
            shown.YesButton->click();
            openAfterNo = shown.isVisible() && !FolderExists(target);
            shown.YesButton->click();
        });
        QVERIFY(openAfterNo);
        QCOMPARE(result, mrYes);
        QVERIFY(FolderExists(dir / "New") && FolderExists(target));
        // The path is handed back as typed, without a separator added at its end.
        QCOMPARE(output, target);
        QCOMPARE(questions.Asked.size(), size_t{2});
        QCOMPARE(questions.Asked[0].Text,
                 QString::fromStdString("Directory \"" + target + "\" does not exist. Create?"));
        QCOMPARE(questions.Asked[0].Flags, 36u);
        QCOMPARE(questions.Asked[0].Owner, static_cast<QWidget*>(&form));
    }

    void bareRelativeNameCannotBeCreated() {
        QStringList errors;
        const TErrorHandler old =
            SetErrorHandler([&](const QString& message, QWidget*) { errors << message; });
        TSaveToForm form;
        TConfigRec settings;
        std::string output = "/nowhere/";
        // The question is answered with Yes, so the failure comes from the creation itself. The
        // dialog then stays open, and it is Run that cancels it, which explains mrCancel and the
        // unchanged output.
        Questions questions({IDYES});
        bool stayed = false;
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) {
            shown.edtSaveTo->setText("IconsThatDoNotExist");
            shown.YesButton->click();
            stayed = shown.isVisible();
        });
        // Restored before the checks, since a failed one returns at once and would leave a handler
        // behind that refers to the destroyed list.
        SetErrorHandler(old);
        QVERIFY(stayed);
        QCOMPARE(result, mrCancel);
        QCOMPARE(errors, QStringList{"Unable to create directory"});
        QCOMPARE(output, std::string("/nowhere/"));
    }

    void existingCollectionAsksBeforeOverwriting() {
        test::TempDir dir;
        fs::create_directory(dir.Path() / "Icons");
        const std::string collection = dir / "Icons/Default.kw";
        Touch(collection);
        TSaveToForm form;
        TConfigRec settings;
        std::string output = dir / "Icons/";
        Questions questions({IDNO, IDYES});
        bool openAfterNo = false;
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) {
            // The switch turns "Icons/" into "Icons/Default.kw", which is the file created above,
            // so Yes has to ask about overwriting it.
            ChooseMethod(shown, TSaveToForm::smIconCollection);
            shown.YesButton->click();
            openAfterNo = shown.isVisible();
            shown.YesButton->click();
        });
        QVERIFY(openAfterNo);
        QCOMPARE(result, mrYes);
        QCOMPARE(questions.Asked.size(), size_t{2});
        QCOMPARE(questions.Asked[0].Text,
                 QString::fromStdString("File \"" + collection + "\" allready exists. Overwrite?"));
        // The caller's output receives only the folder, while Target holds the whole path of the
        // collection.
        QCOMPARE(output, dir / "Icons/");
        QCOMPARE(form.Target(), collection);
        QCOMPARE(form.Method(), TSaveToForm::smIconCollection);
    }

    void collectionChosenBeforeGoesIntoTheFolderAsDefault() {
        test::TempDir dir;
        TSaveToForm form;
        // Set before the dialog opens and without a click, so no method switch adds the file name.
        // The folder taken from output must still end up as a path to Default.kw.
        form.rgpMethod->SetItemIndex(TSaveToForm::smIconCollection);
        TConfigRec settings;
        std::string output = dir.Path().string() + "/";
        Questions questions;
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) { shown.YesButton->click(); });
        QCOMPARE(result, mrYes);
        QCOMPARE(form.Target(), dir / "Default.kw");
        QCOMPARE(output, dir.Path().string() + "/");
    }

    void choosingTheChosenMethodAgainChangesNothing() {
        test::TempDir dir;
        const QString root = QString::fromStdString(dir.Path().string()) + "/";
        TSaveToForm form;
        form.show();
        form.edtSaveTo->setText(root);
        ChooseMethod(form, TSaveToForm::smIconCollection);
        // A second click on the same method must not add the name again, which would give
        // "Default.kw/Default.kw".
        ChooseMethod(form, TSaveToForm::smIconCollection);
        QCOMPARE(form.edtSaveTo->text(), root + "Default.kw");
        // A name typed after the choice must survive another click on the same method.
        form.edtSaveTo->setText(root + "mine.kw");
        ChooseMethod(form, TSaveToForm::smIconCollection);
        QCOMPARE(form.edtSaveTo->text(), root + "mine.kw");
        // The first click below is a real change back to separate files, but the text is already a
        // plain folder, so there is no file name to drop.
        form.edtSaveTo->setText(root + "Icons/");
        ChooseMethod(form, TSaveToForm::smSeparateFiles);
        ChooseMethod(form, TSaveToForm::smSeparateFiles);
        QCOMPARE(form.edtSaveTo->text(), root + "Icons/");
        // Chosen without a click, then clicked: no change of choice, so nothing runs.
        form.rgpMethod->SetItemIndex(TSaveToForm::smIconCollection);
        ChooseMethod(form, TSaveToForm::smIconCollection);
        QCOMPARE(form.edtSaveTo->text(), root + "Icons/");
    }

    void collectionInAMissingFolderOffersToCreateIt() {
        test::TempDir dir;
        // Keeps its final separator because the question and the returned output both name the
        // folder in that form.
        const std::string folder = dir / "New/Sub/";
        const std::string collection = folder + "mine.kw";
        TSaveToForm form;
        form.rgpMethod->SetItemIndex(TSaveToForm::smIconCollection);
        TConfigRec settings;
        std::string output = dir.Path().string() + "/";
        Questions questions({IDNO, IDYES});
        bool openAfterNo = false;
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) {
            shown.edtSaveTo->setText(QString::fromStdString(collection));
            shown.YesButton->click();
            // Evaluated between the two clicks, as the second one creates the folder and closes
            // the dialog.
            openAfterNo = shown.isVisible() && !FolderExists(folder);
            shown.YesButton->click();
        });
        QVERIFY(openAfterNo);
        QCOMPARE(result, mrYes);
        QVERIFY(FolderExists(folder));
        QCOMPARE(output, folder);
        QCOMPARE(form.Target(), collection);
        QCOMPARE(questions.Asked.size(), size_t{2});
        QCOMPARE(questions.Asked[0].Text,
                 QString::fromStdString("Directory \"" + folder + "\" does not exist. Create?"));
    }

    void cancelLeavesTheSettingsUnchanged() {
        test::TempDir dir;
        TSaveToForm form;
        TConfigRec settings;
        const TConfigRec before = settings;
        std::string output = dir.Path().string() + "/";
        const int result = Run(form, settings, output, [&](TSaveToForm& shown) {
            // Format and path are both changed before the cancel, so the comparison with the
            // earlier copy shows that edits inside the dialog do not reach the caller's variables.
            QTest::mouseClick(shown.rgpFormat->Button(1), Qt::LeftButton, {}, QPoint(4, 4));
            shown.edtSaveTo->setText("/elsewhere/");
            shown.CancelButton->click();
        });
        QCOMPARE(result, mrCancel);
        QVERIFY(settings == before);
        QCOMPARE(output, dir.Path().string() + "/");
        // The close box gives the same.
        const int closed = Run(form, settings, output, [&](TSaveToForm& shown) { shown.close(); });
        QCOMPARE(closed, mrCancel);
    }

    void browsingForACollectionSavesAtOnce() {
        test::TempDir dir;
        TSaveDialog seen;
        const auto old = TSaveDialog::SetChooser([&](TSaveDialog& dialog) {
            // Copied before the name is replaced, so that seen keeps what the form proposed and
            // not what the chooser answered.
            seen = dialog;
            // Picked without an extension: the target must become "picked.kw".
            dialog.FileName = QString::fromStdString(dir / "picked");
            return true;
        });
        TBrowseFolder browser;
        TSaveToForm form;
        TConfigRec settings;
        std::string output = dir.Path().string() + "/";
        Questions questions;
        const int result = Run(
            form, settings, output,
            [&](TSaveToForm& shown) {
                ChooseMethod(shown, TSaveToForm::smIconCollection);
                // Yes is never clicked here. Accepting a file in the chooser is enough to close
                // the dialog with mrYes.
                shown.BrowseButton->click();
            },
            &browser);
        TSaveDialog::SetChooser(old);
        QCOMPARE(result, mrYes);
        // The method switch had put "Default.kw" behind the folder, and the form passes the two
        // parts on separately as file name and initial folder.
        QCOMPARE(seen.FileName, QString("Default.kw"));
        QCOMPARE(seen.InitialDir, QString::fromStdString(dir.Path().string() + "/"));
        QCOMPARE(seen.DefaultExt, QString("kw"));
        QCOMPARE(seen.Filter, QString("Kestrow Collections (*.kw);;All Files (*)"));
        QCOMPARE(form.Target(), dir / "picked.kw");
        QVERIFY(questions.Asked.empty());
    }

    void browsingForAFolderStartsAtTheTarget() {
        QString title, selection;
        const auto old = TBrowseFolder::SetChooser([&](TBrowseDialog& dialog, QString& chosen) {
            title = dialog.Title;
            selection = dialog.Selection;
            // Differs from the starting selection, so the text in the edit field can only have
            // come from the chooser.
            chosen = "/srv/out";
            return true;
        });
        TBrowseFolder browser;
        int ownHandler = 0;
        // Counts calls to the handler the browser had before the form borrowed it. It must not run
        // during the form's own browsing, and it must be set again afterwards.
        browser.OnInitialized = [&](TBrowseDialog&, int32_t) { ++ownHandler; };
        TSaveToForm form;
        TConfigRec settings;
        std::string output = "/srv/icons/";
        Run(
            form, settings, output, [&](TSaveToForm& shown) { shown.BrowseButton->click(); }, &browser);
        // Put back ahead of the checks because the chooser refers to title and selection, which
        // end with this function.
        TBrowseFolder::SetChooser(old);
        QCOMPARE(title, QString("Select directory for output icons..."));
        QCOMPARE(selection, QString("/srv/icons/"));
        QCOMPARE(form.edtSaveTo->text(), QString("/srv/out"));
        QCOMPARE(ownHandler, 0);
        QVERIFY(browser.OnInitialized); // its own handler is back
    }

    void createFolderPathRules() {
        test::TempDir dir;
        // One call creates all three levels and accepts the separator at the end. An empty path
        // throws instead of doing nothing.
        CreateFolderPath(dir / "a/b/c/");
        QVERIFY(FolderExists(dir / "a/b/c"));
        QVERIFY_THROWS_EXCEPTION(EKwError, CreateFolderPath(""));
        // The two queries keep files and folders apart: a missing path is no folder, and an
        // existing folder is no file.
        QVERIFY(!FolderExists(dir / "a/b/c/file") && !FileExists(dir / "a"));
    }
};

KW_GUI_TEST_MAIN(SaveToFormTest)
#include "SaveToFormTest.moc"
