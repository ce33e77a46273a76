/*
 * Exercises the translation layer from language files on disk to the texts of windows. A test
 * writes small .mlg files into a temporary folder, loads one by name, and then reads texts with
 * TranslateString or lets TMLGFileLoader walk a tree of TLangNode. The current language, its
 * charset, the loaded flag and the folders searched are state shared by the whole process, so the
 * fixture resets them around each test. Loading comes first in every path: until a file is loaded,
 * lookups return the caller's built-in text and translating a form changes nothing. Charset
 * decoding and placeholder formatting need none of that state and are tested on their own.
 */
#include "lang/Multilingual.h"

#include "lang/Charset.h"
#include "lang/LangNode.h"
#include "lang/LanguageList.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace kw {
namespace {

// Enough for a file to load, since it has a generator version. It ends inside the init section, so
// tests add keys such as Charset= directly after it, before they open another section.
constexpr const char* Header = "[MULTILINGUAL INIT]\nLanguageName=Test\nGeneratorVer=1.0a\n";

// The name used for a load is relative to Dir, the only folder searched unless a test sets others.
class Multilingual : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLanguageState();
        SetLanguageFolders({Dir.Path()});
    }
    // Resets again so that no later test in the process finds a language whose file went away with
    // Dir.
    void TearDown() override { ResetLanguageState(); }

    // The bytes go out as they are, with no conversion, so a test can write text in any code page
    // or text that is malformed.
    void Write(const std::string& name, const std::string& text) {
        test::WriteFileBytes(Dir / name, {text.begin(), text.end()});
    }
    // Returns the message of the ELanguageError, or an empty string if the load succeeded. Any
    // other exception type passes through and fails the test.
    std::string LoadError(const std::string& name) {
        try {
            LoadLanguage(name);
        } catch (const ELanguageError& e) {
            return e.what();
        }
        return "";
    }

    test::TempDir Dir;
};

TEST_F(Multilingual, StartsWithNoLanguage) {
    EXPECT_EQ(CurrentLanguage(), "Default");
    EXPECT_FALSE(LanguageLoaded());
    // 1 is the charset reported when no file has set one.
    EXPECT_EQ(LanguageCharset(), 1);
    EXPECT_EQ(TranslateString("sNoIcons", "No icons"), "No icons");
}

TEST_F(Multilingual, FindsTheFileByTheNameRules) {
    // This file and the next differ only in the case of the extension, so the test needs a file
    // system that tells case apart; elsewhere the second write would replace the first.
    Write("English.mlg", std::string(Header) + "[RESOURCE STRINGS]\nsNoIcons=plain\n");
    Write("English.MLG", std::string(Header) + "[RESOURCE STRINGS]\nsNoIcons=capitals\n");
    Write("Chinese.Big5.mlg", std::string(Header) + "[RESOURCE STRINGS]\nsNoIcons=big5\n");
    Write("Deutsch.Mlg.MLG", std::string(Header) + "[RESOURCE STRINGS]\nsNoIcons=odd\n");
    const struct {
        const char* Name;
        const char* Text;
        const char* Current;
    } cases[] = {
        {"English", "plain", "English"},
        {"English.mlg", "plain", "English"},
        {"English.MLG", "capitals", "English"},
        {"Chinese.Big5", "big5", "Chinese"},
        // ".Mlg" is no extension by the rule: Deutsch.Mlg.mlg is looked for, and found in other case.
        {"Deutsch.Mlg", "odd", "Deutsch"},
    };
    for (const auto& c : cases) {
        // A full .mlg or .MLG picks that very file; other names get an extension added.
        // CurrentLanguage then gives the name without what follows the dot, so Chinese.Big5 reads
        // as Chinese.
        LoadLanguage(c.Name);
        EXPECT_TRUE(LanguageLoaded()) << c.Name;
        EXPECT_EQ(TranslateString("sNoIcons", "No icons"), c.Text) << c.Name;
        EXPECT_EQ(CurrentLanguage(), c.Current) << c.Name;
    }
    // The name looked for is English.Mlg.mlg, which matches no file in either case, although
    // English.mlg is there.
    EXPECT_EQ(LoadError("English.Mlg"), "Can't load language");
}

TEST_F(Multilingual, MatchesTheFileNameInEitherCase) {
    Write("Deutsch.MLG", std::string(Header) + "[RESOURCE STRINGS]\nsNoIcons=Keine Symbole\n");
    LoadLanguage("Deutsch");
    EXPECT_EQ(TranslateString("sNoIcons", "No icons"), "Keine Symbole");
    // The file is found in spite of the small d, and the current language keeps the caller's
    // spelling, not the file's, nor the LanguageName written inside it.
    LoadLanguage("deutsch");
    EXPECT_EQ(CurrentLanguage(), "deutsch");
    EXPECT_TRUE(LanguageLoaded());
}

TEST_F(Multilingual, AMissingFileUnloadsAndKeepsTheName) {
    Write("English.mlg", std::string(Header) + "Charset=204\n[RESOURCE STRINGS]\nsNoIcons=x\n");
    LoadLanguage("English");
    // A file that is not found changes only the loaded flag. The name and charset still describe
    // English, but its texts are no longer used.
    EXPECT_EQ(LoadError("Klingon"), "Can't load language");
    EXPECT_FALSE(LanguageLoaded());
    EXPECT_EQ(CurrentLanguage(), "English");
    EXPECT_EQ(LanguageCharset(), 204);
    EXPECT_EQ(TranslateString("sNoIcons", "No icons"), "No icons");
}

TEST_F(Multilingual, AFileWithoutGeneratorVersionIsRejectedAfterItsNameAndCharset) {
    // $CC is hexadecimal for 204. The key GeneratorVer is present but empty, which counts as
    // missing.
    Write("Bad.mlg", "[MULTILINGUAL INIT]\nLanguageName=Bad\nGeneratorVer=\nCharset=$CC\n");
    // This one lacks the version key altogether, and its charset is not a number, so the charset
    // falls back to 1.
    Write("Worse.mlg", "[MULTILINGUAL INIT]\nLanguageName=Worse\nCharset=oops\n");
    EXPECT_EQ(LoadError("Bad"), "Can't load language");
    // Unlike a missing file, a rejected one has already replaced the name and charset by the time
    // the error is thrown. Callers cannot take CurrentLanguage as proof of a successful load.
    EXPECT_EQ(CurrentLanguage(), "Bad");
    EXPECT_EQ(LanguageCharset(), 204);
    EXPECT_FALSE(LanguageLoaded());
    EXPECT_EQ(LoadError("Worse"), "Can't load language");
    EXPECT_EQ(CurrentLanguage(), "Worse");
    EXPECT_EQ(LanguageCharset(), 1);
}

TEST_F(Multilingual, NamesThatLeadOutOfTheFolderFindNothing) {
    const std::filesystem::path sub = Dir.Path() / "sub";
    std::filesystem::create_directories(sub);
    test::WriteFileBytes((sub / "Hidden.mlg").string(), {});
    // A folder whose name fits the pattern must not be taken for a language file.
    std::filesystem::create_directories(Dir.Path() / "Dir.mlg");
    for (const char* name : {"sub/Hidden", "../x", "..", "Dir.mlg"})
        EXPECT_EQ(LoadError(name), "Can't load language") << name;
    // This is what shows that nothing was found. Hidden.mlg is empty and would be rejected anyway,
    // but a rejected file would have changed the current name.
    EXPECT_EQ(CurrentLanguage(), "Default");
}

TEST_F(Multilingual, BadFilesGiveTheErrorNeverACrash) {
    // The step of 7 is odd, so the bytes run through all 256 values, zero and line ends included.
    std::vector<uint8_t> binary(50000);
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<uint8_t>(i * 7 + 1);
    test::WriteFileBytes(Dir / "Binary.mlg", binary);
    Write("Empty.mlg", "");
    Write("NoInit.mlg", "[RESOURCE STRINGS]\nsNoIcons=x\n");
    Write("Huge.mlg", std::string(Header) + "[RESOURCE STRINGS]\nsNoIcons=" + std::string(3'000'000, 'y'));
    for (const char* name : {"Binary", "Empty", "NoInit"})
        EXPECT_EQ(LoadError(name), "Can't load language") << name;
    LoadLanguage("Huge");
    // A value is cut to 2047 bytes, however long its line is in the file.
    EXPECT_EQ(TranslateString("sNoIcons", "No icons"), std::string(2047, 'y'));
}

TEST_F(Multilingual, AnEmptyNameOnlyUnloads) {
    Write("English.mlg", Header);
    LoadLanguage("English");
    // No error is thrown for an empty name, and the last language's name stays.
    LoadLanguage("");
    EXPECT_FALSE(LanguageLoaded());
    EXPECT_EQ(CurrentLanguage(), "English");
}

TEST_F(Multilingual, TranslateStringReadsTheCurrentFile) {
    // The section is written in small letters and the key is asked for in capitals, as neither is
    // matched by case. The text given to sBytes is the one the reader uses for a key it cannot
    // find, so it yields the built-in text, while an empty value is a real translation.
    Write("A.mlg", std::string(Header) + "[resource strings]\nsSize=Size here\nsNone=\n"
                                         "sBytes=_Multilingual reading ERROR\n");
    LoadLanguage("A");
    EXPECT_EQ(TranslateString("SSIZE", "Size:"), "Size here");
    EXPECT_EQ(TranslateString("sNone", "none"), "");
    EXPECT_EQ(TranslateString("sBytes", "bytes"), "bytes");
    EXPECT_EQ(TranslateString("sMissing", "built in"), "built in");

    // The file changes on disk: the next lookup sees the new text without another load.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Write("A.mlg", std::string(Header) + "[RESOURCE STRINGS]\nsNone=nichts\n");
    EXPECT_EQ(TranslateString("sNone", "none"), "nichts");
    // With its file gone the language gives built-in texts again; the lookup does not throw.
    std::filesystem::remove(Dir / "A.mlg");
    EXPECT_EQ(TranslateString("sNone", "none"), "none");
}

TEST_F(Multilingual, ValuesAreTurnedIntoUtf8ByTheCharsetOrTheByteOrderMark) {
    // The Ansi strings are split before the e because it is a hexadecimal digit and would
    // otherwise be read as part of the escape \xDF.
    const struct {
        const char* Name;
        // Placed between the header and the strings section, so that it still belongs to the init
        // section. Left empty, the charset is 1, which decodes as CP1252: 0x80 becomes the euro
        // sign.
        std::string Init;
        std::string Bytes;
        // A byte with no meaning in the code page, such as 0x81 in CP1252, becomes U+FFFD, written
        // EF BF BD. So does a lead byte whose second byte is cut off.
        std::string Utf8;
    } cases[] = {
        {"Ansi", "Charset=0\n",
         "Gr\xF6\xDF"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"Default", "", "\x80", "\xE2\x82\xAC"},
        {"Russian", "Charset=204\n", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"Greek", "Charset=0xA1\n", "\xE1", "\xCE\xB1"},
        {"Japanese", "Charset=128\n", "\x83\x41", "\xE3\x82\xA2"},
        {"Other", "Charset=77\n", "\xE9", "\xC3\xA9"},
        {"Undefined", "Charset=0\n", "a\x81z", "a\xEF\xBF\xBDz"},
        {"CutOff", "Charset=128\n", "a\x83", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        Write(std::string(c.Name) + ".mlg",
              std::string(Header) + c.Init + "[RESOURCE STRINGS]\nk=" + c.Bytes + "\n");
        LoadLanguage(c.Name);
        EXPECT_EQ(TranslateString("k", ""), c.Utf8) << c.Name;
    }
    // A byte-order mark makes the file UTF-8 whatever its charset says; bad UTF-8 is replaced.
    Write("Bom.mlg",
          "\xEF\xBB\xBF" + std::string(Header) + "Charset=204\n[RESOURCE STRINGS]\nk=\xD0\x9F\nbad=\xFF\n");
    LoadLanguage("Bom");
    // The charset is still reported as the file states it, though it played no part in decoding:
    // under 204 the two bytes D0 9F would have become two letters, not one.
    EXPECT_EQ(LanguageCharset(), 204);
    EXPECT_EQ(TranslateString("k", ""), "\xD0\x9F");
    EXPECT_EQ(TranslateString("bad", ""), "\xEF\xBF\xBD");
}

TEST(FormatTranslated, PutsTheArgumentInTheFirstPlaceholderOnly) {
    // The argument may itself contain %s, as in the first case, and must come out untouched. Other
    // percent signs in the text are plain characters, and a text with no placeholder drops the
    // argument.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"File \"%s\" allready exists. Overwrite?", "/a b/%s.kw",
         "File \"/a b/%s.kw\" allready exists. Overwrite?"},
        {"%s%s %n %d 100%", "x", "x%s %n %d 100%"},
        {"no placeholder", "x", "no placeholder"},
        {"", "x", ""},
    };
    for (const auto& [text, argument, expected] : cases)
        EXPECT_EQ(FormatTranslated(text, argument), expected) << text;
}

TEST(Charset, MapsEveryCharsetToItsCodePage) {
    // The last row ends with 2 and -1, which have no code page of their own and fall back to
    // CP1252.
    const std::pair<int, const char*> cases[] = {
        {0, "CP1252"},   {1, "CP1252"},   {128, "CP932"},  {129, "CP949"},  {134, "CP936"},  {136, "CP950"},
        {161, "CP1253"}, {162, "CP1254"}, {163, "CP1258"}, {177, "CP1255"}, {178, "CP1256"}, {186, "CP1257"},
        {204, "CP1251"}, {222, "CP874"},  {238, "CP1250"}, {2, "CP1252"},   {-1, "CP1252"},
    };
    for (const auto& [charset, codePage] : cases)
        EXPECT_EQ(CodePageForCharset(charset), codePage) << charset;
}

TEST(Charset, UTF8TextKeepsOnlyWellFormedSequences) {
    const TTextDecoder decoder("UTF-8");
    const std::pair<std::string, std::string> cases[] = {
        {"\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80", "\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFC\x9A\x9A\x9A\x9A\x9A", std::string(6 * 3, '?')}, // a six-byte form: six bad bytes
        {"\xC0\xAF", std::string(2 * 3, '?')},                 // overlong "/"
        {"\xED\xA0\x80", std::string(3 * 3, '?')},             // a surrogate
        {"\xF4\x90\x80\x80", std::string(4 * 3, '?')},         // above U+10FFFF
        {"a\xE2\x82", "a" + std::string(2 * 3, '?')},          // cut off
    };
    for (const auto& [in, expected] : cases) {
        // Each bad byte gives one U+FFFD of three bytes, and the loop turns every one into three
        // question marks. So the expected length is 3 times the number of bad bytes: the overlong
        // pair C0 AF gives six.
        std::string out = decoder.ToUtf8(in);
        for (size_t at; (at = out.find("\xEF\xBF\xBD")) != std::string::npos;)
            out.replace(at, 3, "???");
        EXPECT_EQ(out, expected);
    }
}

// A window that counts the notices and translates its form.
class TTestWindow : public TLanguageWindow {
public:
    // The log is borrowed, not owned, and must outlive the window.
    explicit TTestWindow(std::vector<std::string>* log, std::string name) : Log(log), Name(std::move(name)) {}
    // Looking a text up inside the notice shows that the new language is already in force when the
    // window hears of it. The entry is logged before OnNotice runs, so a handler that throws still
    // leaves its trace.
    void LanguageChanged() override {
        Log->push_back(Name + ":" + TranslateString("sNoIcons", "No icons"));
        if (OnNotice)
            OnNotice();
    }
    std::vector<std::string>* Log;
    std::string Name;
    std::function<void()> OnNotice;
};

TEST_F(Multilingual, EveryRegisteredWindowGetsTheNoticeBeforeLoadReturns) {
    Write("A.mlg", std::string(Header) + "[RESOURCE STRINGS]\nsNoIcons=a\n");
    Write("Bad.mlg", "[MULTILINGUAL INIT]\nLanguageName=Bad\n");
    std::vector<std::string> log;
    TTestWindow first(&log, "first"), second(&log, "second"), third(&log, "third");
    TLanguageWindowRegistration r1(first), r2(second);
    {
        // The registration lasts as long as this object. After the block the third window gets no
        // notices, though it still exists.
        TLanguageWindowRegistration r3(third);
        LoadLanguage("A");
        EXPECT_EQ(log, (std::vector<std::string>{"first:a", "second:a", "third:a"}));
    }
    log.clear();
    // Loading the same language again notifies again; a failed load or an unload notifies nobody.
    LoadLanguage("A");
    EXPECT_THROW(LoadLanguage("Bad"), ELanguageError);
    EXPECT_THROW(LoadLanguage("Missing"), ELanguageError);
    LoadLanguage("");
    // Of the four calls since the log was cleared, only the first gave notice, and in the order of
    // registration.
    EXPECT_EQ(log, (std::vector<std::string>{"first:a", "second:a"}));

    // A window closed by an earlier window's handler is skipped; a failing handler stops no other.
    log.clear();
    first.OnNotice = [&] {
        UnregisterLanguageWindow(second);
        throw std::runtime_error("handler failed");
    };
    // The handler's exception reaches the caller of LoadLanguage, but the load itself is complete
    // by then and is not undone.
    EXPECT_THROW(LoadLanguage("A"), std::runtime_error);
    EXPECT_EQ(log, std::vector<std::string>{"first:a"});
    EXPECT_TRUE(LanguageLoaded());
}

// The main window's parts as the translator sees them.
struct TMainFormTree {
    // Owns the nodes that the pointers below refer to, so they are valid only as long as this
    // tree.
    TLangNode Form{"MainForm", lkForm | lkControl, "Kestrow 3.0"};
    TLangNode* Button;
    TLangNode* Action;
    TLangNode* Label;
    TLangNode* Group;
    TLangNode* Menu;
    TLangNode* Item;
    TLangNode* SubItem;

    TMainFormTree() {
        Button = &Form.Own("btnExit", lkControl, "&Exit", "Exit from Kestrow");
        Action = &Form.Own("actExit", lkAction, "&Exit", "Exit from Kestrow");
        // Ties the button to the action, so that a text set on the action is passed on to the
        // button.
        Action->Linked.push_back(Button);
        Label = &Form.Own("lblVisit", lkControl, "Visit");
        Group = &Form.Own("rgpFormat", lkControl | lkRadioGroup, "Output Format");
        Group->Items = {".ICO", ".BMP"};
        Menu = &Form.Own("mnuIconList", lkMenu);
        Item = &Menu->AddItem("mitDelete", "Delete", "Delete selected icons");
        // A nested item is still looked up by the menu's name and its own, as mnuIconList:mitDeep,
        // with no mention of the item between them.
        SubItem = &Item->AddItem("mitDeep", "Deep");
        Form.Own("mitDelete", lkMenuItem, "Delete"); // menu items owned by the form are left alone
    }
};

TEST_F(Multilingual, TranslatesControlsActionsRadioGroupsAndMenus) {
    Write("X.mlg", std::string(Header) +
                       "Charset=204\n[MainForm]\nMainForm=Main\nactExit=Q&uit\nactExit Hint=Leave\n"
                       "btnExit=Button text\nlblVisit=plain\nlblVisit 0=one\nlblVisit 2=three\n"
                       "lblVisit Hint=tip\nrgpFormat Item1=Bitmap\nrgpFormat Item2=none\n"
                       "mnuIconList:mitDelete=Remove\nmnuIconList:mitDelete Hint=Remove them\n"
                       "mnuIconList:mitDeep=Deeper\nmitDelete=owned\n");
    TMainFormTree tree;
    TMLGFileLoader translator(tree.Form);
    translator.Translate(); // no language yet: nothing happens
    EXPECT_EQ(tree.Form.Text(), "Kestrow 3.0");
    // -1 marks a node whose charset no translation has set yet.
    EXPECT_EQ(tree.Form.Charset, -1);

    LoadLanguage("X");
    translator.Translate();
    EXPECT_EQ(tree.Form.Text(), "Main");
    EXPECT_EQ(tree.Form.Charset, 204);
    // The action comes after its button: its caption and hint overwrite the button's.
    EXPECT_EQ(tree.Action->Text(), "Q&uit");
    EXPECT_EQ(tree.Action->Hint(), "Leave");
    EXPECT_EQ(tree.Button->Text(), "Q&uit");
    EXPECT_EQ(tree.Button->Hint(), "Leave");
    EXPECT_EQ(tree.Button->Charset, 204);
    // Numbered lines stop at the first gap and win over the plain key.
    EXPECT_EQ(tree.Label->Text(), "one\r\n");
    EXPECT_EQ(tree.Label->Hint(), "tip");
    // Items count from 0, so Item1 replaces .BMP. The first entry has no key and stays, and Item2
    // does not lengthen the list.
    EXPECT_EQ(tree.Group->Items, (std::vector<std::string>{".ICO", "Bitmap"}));
    EXPECT_EQ(tree.Group->Text(), "Output Format");
    EXPECT_EQ(tree.Group->Charset, 204);
    EXPECT_EQ(tree.Item->Text(), "Remove");
    EXPECT_EQ(tree.Item->Hint(), "Remove them");
    EXPECT_EQ(tree.SubItem->Text(), "Deeper");
    EXPECT_EQ(tree.Form.Find("mitDelete")->Text(), "Remove"); // the menu's item, found first
}

TEST_F(Multilingual, AKeyTheNewLanguageLacksKeepsTheOldText) {
    Write("A.mlg", std::string(Header) + "[MainForm]\nactExit=A-exit\nmnuIconList:mitDelete=A-delete\n");
    Write("B.mlg", std::string(Header) + "[MainForm]\nlblVisit=B-visit\n");
    TMainFormTree tree;
    TMLGFileLoader translator(tree.Form);
    LoadLanguage("A");
    translator.Translate();
    LoadLanguage("B");
    // Translating never goes back to the original texts, so after this the form mixes both
    // languages: A's texts stay wherever B has no key.
    translator.Translate();
    EXPECT_EQ(tree.Action->Text(), "A-exit");
    EXPECT_EQ(tree.Item->Text(), "A-delete");
    EXPECT_EQ(tree.Label->Text(), "B-visit");
}

// A control whose text cannot be set, as a widget might refuse.
class TStubbornControl : public TLangNode {
public:
    using TLangNode::TLangNode;
    void SetText(const std::string&) override { throw std::runtime_error("read-only"); }
};

TEST_F(Multilingual, AFailureWhileSettingATextIsIgnored) {
    Write("A.mlg", std::string(Header) + "[F]\nc=text\nc Hint=hint\n");
    TLangNode form("F", lkForm | lkControl);
    TStubbornControl control("c", lkControl, "old");
    LoadLanguage("A");
    TMLGFileLoader translator(form);
    // The control is not a child of the form. The form supplies only the section name F in which
    // the keys are looked up.
    translator.TranslateComponent(control);
    EXPECT_EQ(control.Text(), "old");
    // The hint is still set after the caption has thrown, so one refused text does not cost the
    // control its other ones.
    EXPECT_EQ(control.Hint(), "hint");
    EXPECT_EQ(control.Charset, 1);
}

TEST_F(Multilingual, ListsLanguagesAndPicksThem) {
    Write("English.mlg", Header);
    // The header has already given a version, and the empty second one does not keep the file off
    // the list.
    Write("English.old.mlg", std::string(Header) + "GeneratorVer=\n");
    Write("Deutsch.MLG", Header);
    Write("Empty.mlg", "[MULTILINGUAL INIT]\nLanguageName=\n");
    // The value equals the reader's marker for a key not found, so this file counts as having no
    // name and is left out, like NoName.mlg.
    Write("Reserved.mlg", "[MULTILINGUAL INIT]\nLanguageName=_Multilingual reading ERROR\n");
    Write("NoName.mlg", "[MULTILINGUAL INIT]\nGeneratorVer=1\n");
    Write(".Hidden.mlg", Header);
    Write("Other.txt", Header);
    std::filesystem::create_directories(Dir.Path() / "Folder.mlg");
    // Entries come from the file names up to the first dot, in sorted order. English and
    // English.old therefore give the same entry twice, and an empty LanguageName is enough to be
    // listed.
    EXPECT_EQ(ListLanguages(), (std::vector<std::string>{"Deutsch", "Empty", "English", "English"}));

    const std::vector<std::string> entries = {"Deutsch", "English", "English"};
    // Of two equal entries the first is chosen, and the match is exact in case, unlike the search
    // for a file.
    EXPECT_EQ(SelectLanguage(entries, "English"), 1u);
    EXPECT_EQ(SelectLanguage(entries, "english"), std::nullopt);

    std::vector<std::string> log;
    TTestWindow window(&log, "w");
    TLanguageWindowRegistration registration(window);
    // Picking the language already loaded does nothing, whereas LoadLanguage would load it and
    // notify the windows again. Hence a single log entry after both calls.
    PickLanguage("Deutsch");
    PickLanguage("Deutsch"); // already loaded: nothing
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(CurrentLanguage(), "Deutsch");
    // Being listed does not mean that a file can be loaded: this one has a LanguageName key but no
    // generator version. The failed pick also unloads Deutsch.
    EXPECT_THROW(PickLanguage("Empty"), ELanguageError);
    EXPECT_FALSE(LanguageLoaded());
}

// Mended: every language file was read whole at start, at about 150 bytes a line, so that one of 5 MB
// of blank lines took 775 MB whichever language was chosen. The list reads each file's header only, and
// a loaded file costs about its size.
TEST_F(Multilingual, LanguageFilesCostAboutTheirSize) {
    constexpr size_t Size = 5u << 20;
    Write("English.mlg", std::string(Header) + "[RESOURCE STRINGS]\nk=english\n");
    // The header stands at the start and the strings come after 5 MB of blank lines, so listing
    // needs only the beginning while a load must get through to the end.
    Write("Blank.mlg", std::string(Header) + std::string(Size, '\n') + "[RESOURCE STRINGS]\nk=blank\n");
    // A wrong result aborts, so a figure that comes back belongs to work that gave the right
    // answer.
    const auto listed = test::PeakMemoryGrowth([] {
        if (ListLanguages() != std::vector<std::string>{"Blank", "English"})
            std::abort();
        LoadLanguage("English");
    });
    if (!listed)
        GTEST_SKIP() << "no measure of peak memory here";
    // Reading the 5 MB file whole would take 5 MB at least.
    EXPECT_LE(*listed, Size / 2) << "the list and English with a 5 MB file beside them";
    const auto loaded = test::PeakMemoryGrowth([] {
        LoadLanguage("Blank");
        if (TranslateString("k", "") != "blank")
            std::abort();
    });
    if (!loaded)
        GTEST_SKIP() << "no measure of peak memory here";
    // Allows one more copy of the file's size on top of the file itself, about 10 MB in all.
    EXPECT_LE(*loaded, 2 * Size) << "the 5 MB file loaded";
    // A header past the first 64 KiB is no header: the file is not listed.
    Write("Late.mlg", std::string(70000, '\n') + Header);
    // The 70000 line ends before Late's header exceed the 65536 bytes that are searched for it.
    EXPECT_EQ(ListLanguages(), (std::vector<std::string>{"Blank", "English"}));
}

TEST_F(Multilingual, NoLanguageFilesGiveAnEmptyList) {
    // The folder does not exist, which must give an empty list and not an exception.
    SetLanguageFolders({Dir.Path() / "nowhere"});
    EXPECT_TRUE(ListLanguages().empty());
}

TEST_F(Multilingual, EarlierFoldersWin) {
    test::TempDir second;
    // Empty, so if this folder won, the load would fail for want of a generator version. Having no
    // LanguageName, it also adds no second entry to the list.
    test::WriteFileBytes(second / "English.mlg", {});
    const std::string text = std::string(Header) + "[RESOURCE STRINGS]\nk=first\n";
    Write("English.mlg", text);
    SetLanguageFolders({Dir.Path(), second.Path()});
    LoadLanguage("English");
    EXPECT_EQ(TranslateString("k", ""), "first");
    EXPECT_EQ(ListLanguages(), std::vector<std::string>{"English"});
}

} // namespace
} // namespace kw
