// Interface languages: the loaded language file, TranslateString for texts built at run time, the
// translator of a form, and the "language changed" notice to every window. All of it runs on the main
// thread.
#pragma once

#include "lang/LangComponent.h"
#include "platform/Errors.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// "Can't load language": the language file is missing or has no "GeneratorVer".
class ELanguageError : public EKwError {
public:
    ELanguageError() : EKwError("Can't load language") {}
};

// The number of the window message that tells a window to translate itself again (WM_USER + 1500).
inline constexpr int WM_LANGUAGECHANGED = 2524;
// The default that marks a key as absent; a value of exactly this text counts as absent too.
inline constexpr std::string_view MultilingualReadingError = "_Multilingual reading ERROR";
inline constexpr std::string_view InitSection = "MULTILINGUAL INIT";
inline constexpr std::string_view ResourceStringsSection = "RESOURCE STRINGS";

// Loads the language file Name (".mlg" is added unless Name holds ".mlg" or ".MLG") from the first
// language folder that has it, the file name matched in either case. On success every registered window
// gets the notice before this returns. An empty Name only unloads. Throws ELanguageError.
void LoadLanguage(const std::string& name);
// BuiltIn when no language is loaded or its "RESOURCE STRINGS" lack Key; else the file's text, in UTF-8.
std::string TranslateString(std::string_view key, std::string_view builtIn);
// The part before the first "." of the last name given to LoadLanguage; "Default" at start.
std::string CurrentLanguage();
bool LanguageLoaded();
// The "Charset" of the last file opened by LoadLanguage (1 by default).
int LanguageCharset();
// A translated text with argument in place of its first "%s". Every other "%" sequence stays as written:
// a language file is edited by hand, so its texts are never used as printf formats.
std::string FormatTranslated(std::string_view text, std::string_view argument);
// The loaded file's value of key in section, in UTF-8; none when no language is loaded or it lacks the key.
std::optional<std::string> LanguageValue(std::string_view section, std::string_view key);

// The folders searched for language files, in order. By default the folder of the running executable,
// then <prefix>/share/kestrow/lang for an executable installed in <prefix>/bin.
std::vector<std::filesystem::path> LanguageFolders();
std::vector<std::filesystem::path> DefaultLanguageFolders();
void SetLanguageFolders(std::vector<std::filesystem::path> folders);
// The file named fileName in folder: the exact name, else the first name equal to it in either case.
std::optional<std::filesystem::path> FindFileIgnoringCase(const std::filesystem::path& folder,
                                                          const std::string& fileName);

// Back to the state at program start: no language, "Default", charset 1, default folders, no windows.
void ResetLanguageState();

// A window that translates itself on the notice (the handler of WM_LANGUAGECHANGED).
class TLanguageWindow {
public:
    virtual void LanguageChanged() = 0;

protected:
    ~TLanguageWindow() = default;
};
// Windows get the notice in the order they registered. A window unregistered while the notice is under
// way is skipped; a window must unregister before it is destroyed.
void RegisterLanguageWindow(TLanguageWindow& window);
void UnregisterLanguageWindow(TLanguageWindow& window);

// Registers a window for its lifetime.
class TLanguageWindowRegistration {
public:
    explicit TLanguageWindowRegistration(TLanguageWindow& window) : Window_(window) {
        RegisterLanguageWindow(window);
    }
    ~TLanguageWindowRegistration() { UnregisterLanguageWindow(Window_); }
    TLanguageWindowRegistration(const TLanguageWindowRegistration&) = delete;
    TLanguageWindowRegistration& operator=(const TLanguageWindowRegistration&) = delete;

private:
    TLanguageWindow& Window_;
};

// The translator of one form (the component MLGProcessor).
class TMultilingual {
public:
    explicit TMultilingual(TLangComponent& form) : Form_(form) {}
    virtual ~TMultilingual() = default;
    TMultilingual(const TMultilingual&) = delete;
    TMultilingual& operator=(const TMultilingual&) = delete;

    // After the form's layout is built.
    void Loaded() { Translate(); }
    // The form, then every component it owns in layout order, each before the components it owns in
    // turn. Nothing while no language is loaded.
    void Translate();
    virtual void TranslateComponent(TLangComponent& component) = 0;

    TLangComponent& Form() const { return Form_; }

private:
    void TranslateOwned(TLangComponent& component, int depth);

    TLangComponent& Form_;
};

// The translator placed on forms: reads the section named after the form.
class TMLGFileLoader : public TMultilingual {
public:
    using TMultilingual::TMultilingual;
    void TranslateComponent(TLangComponent& component) override;
};

} // namespace kw
