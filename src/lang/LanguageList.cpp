#include "lang/LanguageList.h"

#include "lang/Multilingual.h"
#include "platform/Profile.h"

#include <algorithm>
#include <filesystem>

namespace kw {

namespace {

constexpr size_t LanguageHeaderBytes = 64 * 1024;

bool HasLanguageExtension(const std::string& fileName) {
    const std::string folded = FoldName(fileName);
    return folded.size() > 4 && folded.ends_with(".mlg");
}

} // namespace

std::vector<std::string> ListLanguages() {
    namespace fs = std::filesystem;
    std::vector<std::string> languages;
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
            languages.push_back(name.substr(0, name.find('.')));
        }
    }
    return languages;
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
