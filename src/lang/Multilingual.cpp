/*
 * Keeps one language file open at a time and turns its values into the texts of forms and of
 * strings built at run time. LoadLanguage finds the file, reads its init section, marks it loaded
 * and then notifies the registered windows. Later lookups go through LanguageValue, which reads
 * the file again if it changed on disk and converts the value to UTF-8. A form is translated by
 * walking its owned components and menu items with such lookups. The file, charset, folders and
 * window list share one static state without a lock, so calls must stay on one thread.
 */
#include "lang/Multilingual.h"

#include "lang/Charset.h"
#include "platform/AppFolders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

namespace fs = std::filesystem;

// Menus and owned components nest a few levels; the cap stops a tree that loops back on itself.
constexpr int MaxTreeDepth = 256;

// Device and inode reveal a file replaced by another under the same name; size and time reveal one
// edited in place.
struct TFileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

// None when stat fails. stat follows symbolic links, so a change to the link's target is noticed
// too.
std::optional<TFileStamp> StampOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return TFileStamp{info.st_dev, info.st_ino, info.st_size,
                      int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

// The open language file. Lookups always see the file as it is now: a file changed on disk is read
// again, a file gone gives no values, as reading the file for every lookup would.
class TLanguageFile {
public:
    // Reads at once, so that Decoder already knows whether there is a byte-order mark.
    explicit TLanguageFile(fs::path path) : Path_(std::move(path)) { Refresh(); }

    // The reference stays valid, but the next call may replace the contents behind it.
    const TProfile& Profile() {
        Refresh();
        return Profile_;
    }
    // A file that begins with a UTF-8 byte-order mark is UTF-8 whatever its charset says.
    const TTextDecoder& Decoder(int charset) {
        // Judges by the profile as last refreshed, so a lookup through Profile() has to come
        // first.
        const std::string codePage = Profile_.HasUtf8Bom() ? "UTF-8" : CodePageForCharset(charset);
        // The decoder is kept between lookups and rebuilt only when the code page differs, for
        // example after the file on disk gained a byte-order mark.
        if (!Decoder_ || Decoder_->CodePage() != codePage)
            Decoder_ = std::make_unique<TTextDecoder>(codePage);
        return *Decoder_;
    }

private:
    void Refresh() {
        const auto stamp = StampOf(Path_);
        // Two missing stamps do not count as equal; both must exist for the profile to be kept.
        if (stamp && Stamp_ && *stamp == *Stamp_)
            return;
        // Stored before the read and even if it fails: a change made during the read shows at the
        // next lookup, and an unreadable file is not tried again until its stamp changes.
        Stamp_ = stamp;
        // An empty profile replaces the old one, so that values of a vanished file are not served
        // any longer.
        if (!stamp || !Profile_.LoadFromFile(Path_.string()))
            Profile_ = TProfile();
    }

    fs::path Path_;
    std::optional<TFileStamp> Stamp_;
    TProfile Profile_;
    std::unique_ptr<TTextDecoder> Decoder_;
};

struct TLanguageState {
    std::string CurrentLanguage = "Default";
    bool LanguageLoaded = false;
    int LanguageCharset = DefaultCharset;
    std::unique_ptr<TLanguageFile> File;
    // Unset means the defaults have not been worked out yet; a list set to empty stays empty.
    std::optional<std::vector<fs::path>> Folders;
    // Not owned, in order of registration.
    std::vector<TLanguageWindow*> Windows;
};

TLanguageState& State() {
    static TLanguageState state;
    return state;
}

// Leaves the language name, charset, folders and windows as they are.
void Unload() {
    State().File.reset();
    State().LanguageLoaded = false;
}

std::optional<std::string> RawValue(TLanguageFile& file, std::string_view section, std::string_view key) {
    auto value = file.Profile().ReadValue(section, key);
    if (value && *value == MultilingualReadingError)
        return std::nullopt;
    return value;
}

// The extension may stand anywhere in the name: "a.mlg.old" is kept as it is, while "a.Mlg"
// matches neither spelling and becomes "a.Mlg.mlg".
bool IsLanguageFileName(const std::string& name) {
    return name.find(".MLG") != std::string::npos || name.find(".mlg") != std::string::npos;
}

void SendLanguageChanged() {
    // A copy, because a handler may register or unregister windows and so change the list during
    // the walk.
    const std::vector<TLanguageWindow*> windows = State().Windows;
    std::exception_ptr first;
    for (TLanguageWindow* window : windows) {
        // Only the pointer is compared, against the live list, before the window is touched: one
        // that has unregistered may already be destroyed.
        const auto& now = State().Windows;
        if (std::find(now.begin(), now.end(), window) == now.end())
            continue;
        // One window's failure does not keep the others in the old language; the first one is reported.
        try {
            window->LanguageChanged();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace

std::vector<fs::path> DefaultLanguageFolders() {
    const fs::path folder = ExecutableFolder();
    return {folder, folder.parent_path() / "share" / "kestrow" / "lang"};
}

std::vector<fs::path> LanguageFolders() {
    if (!State().Folders)
        State().Folders = DefaultLanguageFolders();
    return *State().Folders;
}

void SetLanguageFolders(std::vector<fs::path> folders) {
    State().Folders = std::move(folders);
}

std::optional<fs::path> FindFileIgnoringCase(const fs::path& folder, const std::string& fileName) {
    std::error_code ec;
    const fs::path exact = folder / fileName;
    // An exact match wins without scanning the folder.
    if (fs::is_regular_file(exact, ec))
        return exact;
    const std::string wanted = FoldName(fileName);
    std::optional<std::string> best;
    // With the error code, a folder that is missing or cannot be read ends the scan without a
    // throw.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (FoldName(name) != wanted || !it->is_regular_file(ec))
            continue;
        // Directory order is unspecified, so the smallest name in byte order is taken: of "DE.mlg"
        // and "de.mlg" it is "DE.mlg" on each run.
        if (!best || name < *best)
            best = name;
    }
    if (!best)
        return std::nullopt;
    return folder / *best;
}

void LoadLanguage(const std::string& name) {
    TLanguageState& state = State();
    // The old language goes first, so a failed load leaves none loaded.
    Unload();
    if (name.empty())
        return;
    std::string fileName = name;
    if (!IsLanguageFileName(fileName))
        fileName += ".mlg";
    std::optional<fs::path> path;
    // Language files lie in the language folders themselves: a name that leads elsewhere finds none.
    if (fileName.find('/') == std::string::npos && fileName.find('\0') == std::string::npos &&
        fileName != "." && fileName != "..") {
        for (const fs::path& folder : LanguageFolders())
            if ((path = FindFileIgnoringCase(folder, fileName)))
                break;
    }
    if (!path) {
        Unload();
        throw ELanguageError();
    }
    state.File = std::make_unique<TLanguageFile>(*path);
    const std::string version = RawValue(*state.File, InitSection, "GeneratorVer").value_or("");
    const auto charset = RawValue(*state.File, InitSection, "Charset");
    state.LanguageCharset =
        charset ? TProfile::ParseInteger(*charset).value_or(DefaultCharset) : DefaultCharset;
    // Set before the version check: a file refused below still changes the current name, a file
    // not found does not. "german.mlg" gives "german".
    state.CurrentLanguage = name.substr(0, name.find('.'));
    // An empty "GeneratorVer" is refused like a missing one.
    if (version.empty()) {
        Unload();
        throw ELanguageError();
    }
    // Must come before the notice, since the windows' lookups give nothing while it is false. An
    // exception from a window reaches the caller with the language still loaded.
    state.LanguageLoaded = true;
    SendLanguageChanged();
}

std::optional<std::string> LanguageValue(std::string_view section, std::string_view key) {
    TLanguageState& state = State();
    if (!state.LanguageLoaded || !state.File)
        return std::nullopt;
    // This lookup refreshes the profile whose byte-order mark Decoder checks below, so the order
    // matters.
    const auto value = RawValue(*state.File, section, key);
    if (!value)
        return std::nullopt;
    return state.File->Decoder(state.LanguageCharset).ToUtf8(*value);
}

std::string TranslateString(std::string_view key, std::string_view builtIn) {
    auto value = LanguageValue(ResourceStringsSection, key);
    // Presence decides, not content: an empty value in the file replaces the built-in text.
    return value ? std::move(*value) : std::string(builtIn);
}

std::string FormatTranslated(std::string_view text, std::string_view argument) {
    std::string out(text);
    // Searched once, before the insertion, so a "%s" inside the argument stays as text.
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, argument);
    return out;
}

std::string CurrentLanguage() {
    return State().CurrentLanguage;
}
bool LanguageLoaded() {
    return State().LanguageLoaded;
}
int LanguageCharset() {
    return State().LanguageCharset;
}

void ResetLanguageState() {
    // Also drops the window list; a registration object still alive can end later, as removing an
    // absent pointer does nothing.
    State() = TLanguageState();
}

void RegisterLanguageWindow(TLanguageWindow& window) {
    auto& windows = State().Windows;
    // A window is listed once however often it registers, and one unregister removes it.
    if (std::find(windows.begin(), windows.end(), &window) == windows.end())
        windows.push_back(&window);
}

void UnregisterLanguageWindow(TLanguageWindow& window) {
    std::erase(State().Windows, &window);
}

void TMultilingual::Translate() {
    if (!LanguageLoaded())
        return;
    TranslateComponent(Form_);
    for (TLangComponent* owned : Form_.Owned())
        if (owned != nullptr)
            TranslateOwned(*owned, 1);
}

void TMultilingual::TranslateOwned(TLangComponent& component, int depth) {
    TranslateComponent(component);
    // A component at the cap is still translated; only what it owns is left out.
    if (depth >= MaxTreeDepth)
        return;
    for (TLangComponent* owned : component.Owned())
        if (owned != nullptr)
            TranslateOwned(*owned, depth + 1);
}

namespace {

void TranslateMenuItems(const std::string& section, const std::string& menu, const TLangComponent& parent,
                        int depth) {
    if (depth >= MaxTreeDepth)
        return;
    for (TLangComponent* item : parent.SubItems()) {
        if (item == nullptr)
            continue;
        // The menu's own name is the prefix at each depth: item "Open" in a submenu of "Main" is
        // read from "Main:Open" and "Main:Open Hint".
        const std::string key = menu + ":" + item->Name();
        // Without a value the item is given the text it already has.
        item->SetText(LanguageValue(section, key).value_or(item->Text()));
        item->SetHint(LanguageValue(section, key + " Hint").value_or(item->Hint()));
        TranslateMenuItems(section, menu, *item, depth + 1);
    }
}

} // namespace

// The kinds are tested one after another, not as alternatives, so a component of several kinds
// passes through several blocks. Text and hint have separate try blocks: a failure in one does not
// stop the other.
void TMLGFileLoader::TranslateComponent(TLangComponent& x) {
    if (!LanguageLoaded())
        return;
    const std::string section = Form().Name();
    const std::string name = x.Name();
    auto value = [&](const std::string& key) { return LanguageValue(section, key); };

    if (x.Is(lkAction)) {
        try {
            x.SetText(value(name).value_or(x.Text()));
        } catch (const std::exception&) {
        }
        try {
            x.SetHint(value(name + " Hint").value_or(x.Hint()));
        } catch (const std::exception&) {
        }
    }
    if (x.Is(lkControl) || x.Is(lkForm)) {
        try {
            // A key with number 0 marks a text of several lines. "Memo 0" = a and "Memo 1" = b
            // give "a\r\nb\r\n"; the first missing number ends the text, so "Memo 3" is not
            // reached without "Memo 2".
            if (value(name + " 0")) {
                std::string text;
                for (int line = 0;; ++line) {
                    const auto part = value(name + " " + std::to_string(line));
                    if (!part)
                        break;
                    text += *part;
                    text += "\r\n";
                }
                x.SetText(text);
            } else {
                x.SetText(value(name).value_or(x.Text()));
            }
        } catch (const std::exception&) {
        }
        try {
            x.SetHint(value(name + " Hint").value_or(x.Hint()));
            x.SetCharset(LanguageCharset());
        } catch (const std::exception&) {
        }
    }
    if (x.Is(lkRadioGroup)) {
        const int count = x.ItemCount();
        for (int i = 0; i < count; ++i)
            if (const auto item = value(name + " Item" + std::to_string(i)))
                x.SetItem(i, *item);
    }
    if (x.Is(lkMenu))
        TranslateMenuItems(section, name, x, 0);
}

} // namespace kw
