#include "lang/LanguageList.h"

#include "lang/Charset.h"
#include "lang/Multilingual.h"
#include "platform/Profile.h"

#include <algorithm>
#include <filesystem>

namespace kw {

namespace {

constexpr size_t LanguageHeaderBytes = 64 * 1024;

bool HasLanguageExtension(const std::string& fileName) {
    const std::string folded = FoldName(fileName);
    // The length test rejects a file named just ".mlg".
    return folded.size() > 4 && folded.ends_with(".mlg");
}

} // namespace

namespace {

// Every language file as ListLanguages finds it, with the name it gives itself.
std::vector<TLanguageEntry> FindLanguages() {
    namespace fs = std::filesystem;
    std::vector<TLanguageEntry> languages;
    for (const fs::path& folder : LanguageFolders()) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            if (name.starts_with('.') || !HasLanguageExtension(name) || !it->is_regular_file(typeError))
                continue;
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // The list needs only each file's header, whatever the size of the rest.
            TProfile file;
            if (!file.LoadHeadFromFile((folder / name).string(), LanguageHeaderBytes))
                continue;
            const auto value = file.ReadValue(InitSection, "LanguageName");
            if (!value || *value == MultilingualReadingError)
                continue;
            const std::string entry = name.substr(0, name.find('.'));
            int charset = DefaultCharset;
            if (const auto number = TProfile::ParseInteger(file.ReadString(InitSection, "Charset", "")))
                charset = *number;
            const TTextDecoder decoder(file.HasUtf8Bom() ? "UTF-8" : CodePageForCharset(charset));
            std::string shown = decoder.ToUtf8(*value);
            languages.push_back({entry, shown.empty() ? entry : std::move(shown)});
        }
    }
    return languages;
}

} // namespace

std::vector<std::string> ListLanguages() {
    std::vector<std::string> names;
    for (TLanguageEntry& language : FindLanguages())
        names.push_back(std::move(language.Name));
    return names;
}

std::vector<TLanguageEntry> ListLanguageEntries() {
    std::vector<TLanguageEntry> entries;
    for (TLanguageEntry& language : FindLanguages()) {
        const bool known = std::any_of(entries.begin(), entries.end(),
                                       [&](const TLanguageEntry& e) { return e.Name == language.Name; });
        if (!known)
            entries.push_back(std::move(language));
    }
    return entries;
}

std::optional<size_t> SelectLanguage(const std::vector<std::string>& entries, const std::string& name) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == name)
            return i;
    return std::nullopt;
}

void PickLanguage(const std::string& entry) {
    if (entry != CurrentLanguage())
        LoadLanguage(entry);
}

} // namespace kw
