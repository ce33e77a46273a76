#include "lang/Plural.h"

#include "lang/Multilingual.h"

#include <array>

namespace kw {

std::string_view PluralFormName(TPluralForm form) {
    switch (form) {
    case TPluralForm::One:
        return "one";
    case TPluralForm::Few:
        return "few";
    case TPluralForm::Many:
        return "many";
    case TPluralForm::Other:
        break;
    }
    return "other";
}

namespace {

bool IsOneOf(std::string_view rule, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names)
        if (rule == name)
            return true;
    return false;
}

} // namespace

TPluralForm PluralFormOf(std::string_view rule, int64_t count) {
    const uint64_t n = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    const uint64_t last = n % 10;
    const uint64_t lastTwo = n % 100;
    const bool teen = lastTwo >= 12 && lastTwo <= 14;
    if (IsOneOf(rule, {"ru", "uk", "be"})) {
        if (last == 1 && lastTwo != 11)
            return TPluralForm::One;
        if (last >= 2 && last <= 4 && !teen)
            return TPluralForm::Few;
        return TPluralForm::Many;
    }
    if (rule == "pl") {
        if (n == 1)
            return TPluralForm::One;
        if (last >= 2 && last <= 4 && !teen)
            return TPluralForm::Few;
        return TPluralForm::Many;
    }
    if (IsOneOf(rule, {"fr", "pt"}))
        return n <= 1 ? TPluralForm::One : TPluralForm::Other;
    if (IsOneOf(rule, {"ja", "zh", "ko", "tr", "vi"}))
        return TPluralForm::Other;
    return n == 1 ? TPluralForm::One : TPluralForm::Other;
}

std::string LanguagePluralRule() {
    if (!LanguageLoaded())
        return "en";
    const auto rule = LanguageValue(InitSection, "Plurals");
    return rule && !rule->empty() ? *rule : std::string("en");
}

std::string TranslateCount(std::string_view key, int64_t count, std::string_view builtInOne,
                           std::string_view builtInOther) {
    const TPluralForm form = PluralFormOf(LanguagePluralRule(), count);
    const std::string base(key);
    for (const std::string& candidate :
         std::array<std::string, 3>{base + "_" + std::string(PluralFormName(form)), base + "_other", base})
        if (auto value = LanguageValue(ResourceStringsSection, candidate))
            return std::move(*value);
    return std::string(count == 1 ? builtInOne : builtInOther);
}

} // namespace kw
