// Counted texts: which grammatical form a number takes in a language, and the language file's text of
// that form. A language file names its rule under "Plurals" in MULTILINGUAL INIT ("en", "de", "ru", ...)
// and gives a counted text one key per form: "sKey_one", "sKey_few", "sKey_many", "sKey_other".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

enum class TPluralForm : uint8_t { One, Few, Many, Other };

// The form's key suffix without its "_": "one", "few", "many", "other".
std::string_view PluralFormName(TPluralForm form);

// The form a count takes under a rule: "ru", "uk" and "be" tell one (1, 21, 31, … but not 11), few (2–4,
// 22–24, … but not 12–14) and many (the rest); "pl" the same but one only for 1; "fr" and "pt" one for 0
// and 1; "ja", "zh", "ko", "tr" and "vi" always other; any other rule (English, German and the rest)
// one for 1 and other for the rest.
TPluralForm PluralFormOf(std::string_view rule, int64_t count);

// The loaded language's rule ("Plurals" of its MULTILINGUAL INIT); "en" when it names none or no
// language is loaded.
std::string LanguagePluralRule();

// The loaded language's text of key for count: the form's own key, else "key_other", else the plain key
// as older language files have it; without any of them the built-in English text, builtInOne for 1 and
// builtInOther for the rest. "%s" is not replaced.
std::string TranslateCount(std::string_view key, int64_t count, std::string_view builtInOne,
                           std::string_view builtInOther);

} // namespace kw
