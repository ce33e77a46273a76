/*
 * Builds a Windows-style version resource in memory from build-time macros and answers text
 * queries about it. ApplicationVersionResource creates the one shared resource, TVersionInfo reads
 * it through a pointer, and the free functions at the end wrap it for each call. Data that cannot
 * be found comes back as "Unknown".
 */
#include "core/VersionInfo.h"

#include "BuildInfo.h"
#include "platform/Profile.h"

#include <cstdio>

namespace kw {

namespace {

constexpr std::string_view Unknown = "Unknown";

TVersionResource MakeApplicationResource() {
    TVersionResource resource;
    resource.Fixed = TVersionResource::TFixedInfo{(static_cast<uint32_t>(KESTROW_VERSION_MAJOR) << 16) |
                                                      static_cast<uint32_t>(KESTROW_VERSION_MINOR),
                                                  (static_cast<uint32_t>(KESTROW_VERSION_PATCH + 0) << 16) |
                                                      static_cast<uint32_t>(KESTROW_VERSION_TWEAK + 0)};
    // U.S. English, Windows code page 1252: the translation of the program's own strings.
    resource.Translations = {{0x0409, 0x04E4}};
    // The key spells the translation above in hexadecimal, language first; VersionString finds the
    // table only while the two agree.
    resource.StringTables["040904E4"] = {
        {"CompanyName", "Quorvel"},
        {"FileDescription", "Kestrow icon finder"},
        {"FileVersion", KESTROW_VERSION_TEXT},
        {"InternalName", "kw"},
        {"LegalCopyright", "Copyright \xC2\xA9 Quorvel"},
        {"OriginalFilename", "kw"},
        {"ProductName", "Kestrow"},
        {"ProductVersion", KESTROW_VERSION_TEXT},
    };
    return resource;
}

// Names inside a version resource are found in either case.
const std::string* FindIgnoringCase(const std::map<std::string, std::string>& table,
                                    const std::string& name) {
    // The map is ordered by exact spelling, so its own lookup cannot serve here. The result points
    // into table.
    const std::string wanted = FoldName(name);
    for (const auto& [key, value] : table)
        if (FoldName(key) == wanted)
            return &value;
    return nullptr;
}

} // namespace

const TVersionResource& ApplicationVersionResource() {
    // Built on the first call and kept until the program ends, so pointers to it stay valid.
    static const TVersionResource resource = MakeApplicationResource();
    return resource;
}

std::string TVersionInfo::VersionString(const std::string& name) const {
    if (Resource_ == nullptr || Resource_->Translations.empty())
        return std::string(Unknown);
    const auto [language, codePage] = Resource_->Translations.front();
    char translation[16];
    // 0x0409 and 0x04E4 give "040904e4" in lower case, which is why both sides are folded before
    // comparing.
    std::snprintf(translation, sizeof translation, "%.8x",
                  (static_cast<unsigned>(language) << 16) | static_cast<unsigned>(codePage));
    const std::string wanted = FoldName(translation);
    for (const auto& [key, table] : Resource_->StringTables) {
        if (FoldName(key) != wanted)
            continue;
        if (const std::string* value = FindIgnoringCase(table, name))
            return *value;
        // Only the first matching table is asked; a name missing there gives "Unknown".
        break;
    }
    return std::string(Unknown);
}

std::string TVersionInfo::VersionNumber(bool shortForm) const {
    if (Resource_ == nullptr || !Resource_->Fixed)
        return std::string(Unknown);
    const auto& fixed = *Resource_->Fixed;
    // Undoes the packing: 0x00020005 yields 2 and 5, so the short form is "2.5".
    const uint32_t parts[] = {fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                              fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF};
    std::string text;
    for (size_t i = 0; i < (shortForm ? 2u : 4u); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(parts[i]);
    }
    return text;
}

// Each half falls back on its own, so a null resource gives "Unknown Unknown".
std::string TVersionInfo::ProductTitle() const {
    return VersionString("ProductName") + " " + VersionNumber(true);
}

std::string VersionString(const std::string& name) {
    return TVersionInfo(&ApplicationVersionResource()).VersionString(name);
}
std::string VersionNumber(bool shortForm) {
    return TVersionInfo(&ApplicationVersionResource()).VersionNumber(shortForm);
}
std::string ProductTitle() {
    return TVersionInfo(&ApplicationVersionResource()).ProductTitle();
}

} // namespace kw
