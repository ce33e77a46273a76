// The language chooser's rules without its widget: the list of language files, the selection of a name,
// and loading the entry the user picked.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kw {

// The language names of the files "*.mlg" (in either case) of every language folder, in folder order
// and within a folder in file-name order: each file's name up to its first ".". A file is listed when its
// "MULTILINGUAL INIT" has "LanguageName", whatever its value, within the file's first 64 KiB (its
// header: only that much of each file is read); hidden files and folders are not.
std::vector<std::string> ListLanguages();

// A language as the chooser lists it: the name it is loaded by (the file's name up to its first ".")
// and the name it gives itself ("LanguageName", in its own charset): "Russian" shown as "Русский".
struct TLanguageEntry {
    std::string Name;
    std::string Shown;
    friend bool operator==(const TLanguageEntry&, const TLanguageEntry&) = default;
};
// The languages of ListLanguages, each once (the first file of a name), with their own names; a file
// whose LanguageName is empty shows its name.
std::vector<TLanguageEntry> ListLanguageEntries();

// The index of the first entry equal to name (exact, case-sensitive); none leaves the selection as it was.
std::optional<size_t> SelectLanguage(const std::vector<std::string>& entries, const std::string& name);

// The user picked an entry: loads it unless it is the current language. Throws ELanguageError.
void PickLanguage(const std::string& entry);

} // namespace kw
