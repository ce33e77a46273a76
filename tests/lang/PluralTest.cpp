// Counted texts: the form a count takes under each rule, and the shipped languages' texts of each form.
#include "lang/Plural.h"

#include "lang/Multilingual.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kw {
namespace {

// Runs a table of rule, count and expected form through PluralFormOf alone, so no language file or
// shared language state is involved.
TEST(Plural, FormsOfEachRule) {
    using enum TPluralForm;
    // The Russian rows sit where the last two digits overrule the last one: 21 and 101 end in 1
    // and are One, yet 11 and 111 are Many; 22 and 104 are Few, yet 12 and 14 are Many. Polish
    // differs from Russian at 21, which is Many because only 1 itself is One. French counts 0 as
    // One, the unlisted rule "xx" gives the same as English for 1 and 3, and -2 takes the form of
    // 2.
    const struct {
        const char* Rule;
        int64_t Count;
        TPluralForm Form;
    } cases[] = {
        {"en", 0, Other}, {"en", 1, One},    {"en", 2, Other},   {"en", 11, Other}, {"en", 21, Other},
        {"de", 1, One},   {"de", 5, Other},  {"ru", 1, One},     {"ru", 21, One},   {"ru", 101, One},
        {"ru", 11, Many}, {"ru", 111, Many}, {"ru", 2, Few},     {"ru", 4, Few},    {"ru", 22, Few},
        {"ru", 104, Few}, {"ru", 12, Many},  {"ru", 14, Many},   {"ru", 0, Many},   {"ru", 5, Many},
        {"ru", 20, Many}, {"ru", 25, Many},  {"ru", 1000, Many}, {"uk", 3, Few},    {"pl", 1, One},
        {"pl", 21, Many}, {"pl", 22, Few},   {"pl", 12, Many},   {"fr", 0, One},    {"fr", 1, One},
        {"fr", 2, Other}, {"ja", 1, Other},  {"xx", 1, One},     {"xx", 3, Other},  {"ru", -2, Few},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed rule and count tell
    // which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(PluralFormOf(c.Rule, c.Count), c.Form) << c.Rule << " " << c.Count;
}

// Each shipped language says 1, 2, 5, 11, 21 and 22 files in its own grammar; without a language the
// built-in English does.
TEST(Plural, ShippedLanguagesCountInTheirOwnGrammar) {
    ResetLanguageState();
    // Naming the folder loads nothing by itself, so the checks before the loop still see the
    // built-in English.
    SetLanguageFolders({KESTROW_LANG_DIR});
    // The count is used twice: as a number it selects the form, then as text it fills the "%s" of
    // the form that was chosen.
    const auto counted = [](int64_t n) {
        return FormatTranslated(
            TranslateCount("sScanProblems", n, "%s file could not be read", "%s files could not be read"),
            std::to_string(n));
    };
    EXPECT_EQ(LanguagePluralRule(), "en");
    EXPECT_EQ(counted(1), "1 file could not be read");
    EXPECT_EQ(counted(2), "2 files could not be read");
    // The count 21 separates the languages: English and German use the plural, while Russian goes
    // back to the form of 1.
    const struct {
        const char* Language;
        const char* Rule;
        std::vector<std::pair<int64_t, std::string>> Texts;
    } languages[] = {
        {"English",
         "en",
         {{1, "1 file could not be read"},
          {2, "2 files could not be read"},
          {11, "11 files could not be read"},
          {21, "21 files could not be read"}}},
        {"Deutsch",
         "de",
         {{1, "1 Datei konnte nicht gelesen werden"},
          {2, "2 Dateien konnten nicht gelesen werden"},
          {21, "21 Dateien konnten nicht gelesen werden"}}},
        {"Russian",
         "ru",
         {{1, "1 файл не удалось прочитать"},
          {2, "2 файла не удалось прочитать"},
          {5, "5 файлов не удалось прочитать"},
          {11, "11 файлов не удалось прочитать"},
          {21, "21 файл не удалось прочитать"},
          {22, "22 файла не удалось прочитать"},
          {112, "112 файлов не удалось прочитать"}}},
    };
    // There is no reset between the languages, so each load also has to replace the rule and the
    // texts of the one before it.
    for (const auto& language : languages) {
        LoadLanguage(language.Language);
        EXPECT_EQ(LanguagePluralRule(), language.Rule);
        for (const auto& [n, text] : language.Texts)
            EXPECT_EQ(counted(n), text) << language.Language << " " << n;
    }
    // The loaded language outlives the test body, so it is dropped here to keep later tests in the
    // same process from starting in Russian.
    ResetLanguageState();
}

// A language file of an older make, with one plain key for a counted text, still gives its text; one
// with only "other" gives that for every form.
TEST(Plural, OlderFilesFallBackToThePlainKey) {
    test::TempDir dir;
    // The file has no "Plurals" entry. It gives sScanProblems without any form suffix and sRenamed
    // only as "_other", one case for each fallback.
    const std::string text =
        "[MULTILINGUAL INIT]\r\nLanguageName=Old\r\nGeneratorVer=1.0a\r\n[RESOURCE STRINGS]\r\n"
        "sScanProblems=%s Dateien nicht gelesen\r\nsRenamed_other=%s umbenannt\r\n";
    test::WriteFileBytes((dir.Path() / "Old.mlg").string(), std::vector<uint8_t>(text.begin(), text.end()));
    ResetLanguageState();
    SetLanguageFolders({dir.Path()});
    LoadLanguage("Old");
    // TranslateCount only chooses the text, so the "%s" is still in it; putting the number in is
    // left to FormatTranslated.
    EXPECT_EQ(TranslateCount("sScanProblems", 1, "one", "other"), "%s Dateien nicht gelesen");
    EXPECT_EQ(TranslateCount("sRenamed", 1, "one", "other"), "%s umbenannt");
    // With neither a suffixed nor a plain key in the file, the caller's own two texts are used,
    // and the count still chooses between them: 1 gives the first, 7 the second.
    EXPECT_EQ(TranslateCount("sMissing", 1, "one", "other"), "one");
    EXPECT_EQ(TranslateCount("sMissing", 7, "one", "other"), "other");
    ResetLanguageState();
}

} // namespace
} // namespace kw
