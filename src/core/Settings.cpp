/*
 * Moves the program's options and window states between plain records and a TProfile the caller
 * passes in, and holds the small rules those values follow. LoadSettings replaces the record's
 * options with stored values or defaults, while the window-state loaders parse each text first and
 * leave a field alone when its key is absent or unreadable. Names are matched through FindName,
 * and sets of flags pass through FormatSet and ParseSet, which must agree on the order of the name
 * arrays. Each loader reads the keys its saver writes, so a new field needs a line in both.
 */
#include "core/Settings.h"

#include "files/OutputFile.h"
#include "platform/AppFolders.h"

#include <algorithm>
#include <vector>

namespace kw {

namespace {

// The key texts are fixed; they are never translated.
constexpr std::string_view kDeleteSaved = "Delete Saved";
constexpr std::string_view kCustomWidth = "Custom Width";
constexpr std::string_view kCustomHeight = "Custom Height";
constexpr std::string_view kSaveFormat = "Save Format";
constexpr std::string_view kBackgroundColor = "Background Color";
constexpr std::string_view kFileMasks = "File Masks";
constexpr std::string_view kScanDirectory = "Scan Directory";
constexpr std::string_view kOutputDirectory = "Output Directory";
constexpr std::string_view kDupAnalysisLevel = "Dup Analysis Level";
constexpr std::string_view kCPUUsage = "CPU Usage";
constexpr std::string_view kScanCDDrives = "Scan CD Drives";
constexpr std::string_view kDetectTransparentColor = "Detect Transparent Color";
constexpr std::string_view kRecursiveScan = "Recursive Scan";
constexpr std::string_view kLanguage = "Language";
constexpr std::string_view kLookInsideArchives = "Look Inside Archives";
constexpr std::string_view kArchiveMasks = "Archive Masks";

// These keys belong to the window sections, not to "Main Options": kSctMainPlace is used in the
// section of the options dialog, the others in that of the main window.
constexpr std::string_view kBtnExportAction = "btnExport_Action";
constexpr std::string_view kBtnScanAction = "btnScan_Action";
constexpr std::string_view kTbrIconListAlign = "tbrIconList_Align";
constexpr std::string_view kTbrIconListEdgeBorders = "tbrIconList_EdgeBorders";
constexpr std::string_view kTbrIconListShowCaptions = "tbrIconList_ShowCaptions";
constexpr std::string_view kTbrMainShowCaptions = "tbrMain_ShowCaptions";
constexpr std::string_view kSctMainPlace = "sctMain_Place";
constexpr std::string_view kMnuMainVisible = "mnuMain_Visible";

// "Recent0" … "Recent7": the places opened last, newest first.
std::string RecentKey(size_t index) {
    return "Recent" + std::to_string(index);
}

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Callers cast the returned position straight to an enumerator or use it as a bit number, so the
// order of names carries meaning and must not be changed on its own.
std::optional<size_t> FindName(std::string_view text, std::span<const std::string_view> names) {
    const std::string folded = FoldName(Trim(text));
    for (size_t i = 0; i < names.size(); ++i)
        if (FoldName(names[i]) == folded)
            return i;
    return std::nullopt;
}

// Stored properties are written as the property's text: booleans as True and False; a number is
// accepted too, as a hand-edited file may hold one.
std::optional<bool> ParseBoolean(std::string_view text) {
    static constexpr std::array<std::string_view, 2> names = {"False", "True"};
    if (const auto index = FindName(text, names))
        return *index == 1;
    // Reached only when the text is neither name. Zero is false and any other number true, so "2"
    // gives true.
    if (const auto number = TProfile::ParseInteger(Trim(text)))
        return *number != 0;
    return std::nullopt;
}

// A missing key or unreadable text leaves field as the caller set it, so the caller's value acts
// as the default.
void LoadBoolean(const TProfile& file, std::string_view section, std::string_view key, bool& field) {
    if (const auto value = file.ReadValue(section, key))
        if (const auto parsed = ParseBoolean(*value))
            field = *parsed;
}

void LoadChoice(const TProfile& file, std::string_view section, std::string_view key, std::string& field,
                std::span<const std::string_view> choices) {
    if (const auto value = file.ReadValue(section, key))
        if (const auto index = FindName(*value, choices))
            field = std::string(choices[*index]);
}

} // namespace

// Overwrites these fields whatever they held, so calling it on a scanner already configured
// discards that setup, the entries in MemberFiles included.
void SetUpFilesScanner(TIconScanner& scanner) {
    scanner.Directory = "/";
    scanner.Files = std::string(DefaultScannerFiles);
    scanner.Attributes = {};
    scanner.ExcludeAttributes = {};
    scanner.ScanStrategy = TScanStrategy::ssGlobal;
    scanner.ScanDrives = {TScanDrive::sdHard, TScanDrive::sdCDROM, TScanDrive::sdRAM, TScanDrive::sdNetwork};
    scanner.Recursive = true;
    scanner.Priority = TThreadPriority::tpTimeCritical;
    scanner.ArchiveFiles = std::string(DefaultArchiveFiles);
    scanner.MemberFiles.clear();
}

namespace {
// Must stay in ascending order, as both searches in ZoomedIconSize are binary searches.
constexpr int ZoomSteps[] = {16, 24, 32, 48, 64, 96, 128, MaxZoomIconSize};
} // namespace

int ZoomedIconSize(int side, int steps) {
    const std::vector<int> sizes(std::begin(ZoomSteps), std::end(ZoomSteps));
    // upper_bound finds the first size strictly larger, so a side that is already a step still
    // moves on: 32 gives 48, and so does 40. At 256 or above there is none and the side stays.
    // This loop leaves steps at zero, so at most one of the two loops does any work.
    for (; steps > 0; --steps) {
        const auto next = std::upper_bound(sizes.begin(), sizes.end(), side);
        if (next != sizes.end())
            side = *next;
    }
    // lower_bound finds the first size not smaller, and the entry before it is strictly smaller:
    // both 48 and 40 give 32. A side of 16 or less stays, while 300 lands past the end of the
    // table and comes down to 256.
    for (; steps < 0; ++steps) {
        const auto at = std::lower_bound(sizes.begin(), sizes.end(), side);
        if (at != sizes.begin())
            side = *(at - 1);
    }
    return side;
}

int KeptIconSide(int stored, int shown) {
    // Only a zoom's own sizes pass the range; any other side outside it is brought in, as the box does.
    const bool zoomed = stored > MaxCustomIconSize &&
                        std::find(std::begin(ZoomSteps), std::end(ZoomSteps), stored) != std::end(ZoomSteps);
    // With 96 stored and the box at 72, the result is 96; once the box shows 48, it is 48. A
    // stored 100 is no zoom step, so with the box at 72 it becomes 72.
    return zoomed && shown == MaxCustomIconSize ? stored : shown;
}

// ScanDirectory is left empty here; LoadSettings or SetScanDirectory fills it later. The other
// fields come from the initializers in TConfigRec.
TConfigRec DefaultConfig() {
    TConfigRec settings;
    settings.OutputDirectory = WithTrailingSeparator(HomeOrExecutableFolder());
    return settings;
}

std::filesystem::path SettingsFilePath() {
    const auto folder = KestrowConfigFolder();
    // Appending the name to an empty folder would give the relative path "kw.ini", which points
    // into the working directory and hides from the caller that no folder is known.
    return folder.empty() ? folder : folder / SettingsFileName;
}

// The comparison is on the exact text, so the same folder with and without a trailing "/" counts
// as a change.
bool SetScanDirectory(TConfigRec& settings, const std::string& folder) {
    if (folder.empty() || folder == settings.ScanDirectory)
        return false;
    settings.ScanDirectory = folder;
    return true;
}

// When setScanDirectory is given, ScanDirectory is not assigned here and the callback has to store
// it. It runs midway: the fields read above it are already new, while OutputDirectory and those
// after it still hold their earlier values.
void LoadSettings(const TProfile& file, TConfigRec& settings, std::string_view scannerFiles,
                  const std::function<void(const std::string&)>& setScanDirectory) {
    const std::string_view s = MainOptionsSection;
    const std::string startFolder = WithTrailingSeparator(HomeOrExecutableFolder());
    // Defaults come from a fresh record, not from settings, so a missing key resets its field
    // instead of keeping the earlier value. The file masks and the two folders take their defaults
    // from scannerFiles and startFolder.
    const TConfigRec defaults;
    settings.DeleteSaved = file.ReadBool(s, kDeleteSaved, defaults.DeleteSaved);
    settings.CustomWidth = file.ReadInteger(s, kCustomWidth, defaults.CustomWidth);
    settings.CustomHeight = file.ReadInteger(s, kCustomHeight, defaults.CustomHeight);
    settings.SaveFormat = file.ReadInteger(s, kSaveFormat, defaults.SaveFormat);
    settings.BackgroundColor = static_cast<TColor>(
        file.ReadInteger(s, kBackgroundColor, static_cast<int32_t>(defaults.BackgroundColor)));
    settings.FileMasks = file.ReadString(s, kFileMasks, scannerFiles);
    // Without a callback, an empty text read here leaves the earlier ScanDirectory in place,
    // because SetScanDirectory turns it down.
    const std::string scanDirectory = file.ReadString(s, kScanDirectory, startFolder);
    if (setScanDirectory)
        setScanDirectory(scanDirectory);
    else
        SetScanDirectory(settings, scanDirectory);
    settings.OutputDirectory = file.ReadString(s, kOutputDirectory, startFolder);
    settings.DupAnalysisLevel = file.ReadInteger(s, kDupAnalysisLevel, defaults.DupAnalysisLevel);
    // The level is kept in one byte, as the record declares it.
    settings.CPUUsage = static_cast<uint8_t>(file.ReadInteger(s, kCPUUsage, defaults.CPUUsage) & 0xFF);
    settings.ScanCDDrives = file.ReadBool(s, kScanCDDrives, defaults.ScanCDDrives);
    settings.DetectTransparentColor =
        file.ReadBool(s, kDetectTransparentColor, defaults.DetectTransparentColor);
    settings.RecursiveScan = file.ReadBool(s, kRecursiveScan, defaults.RecursiveScan);
    settings.Language = file.ReadString(s, kLanguage, defaults.Language);
    settings.LookInsideArchives = file.ReadBool(s, kLookInsideArchives, defaults.LookInsideArchives);
    settings.ArchiveMasks = file.ReadString(s, kArchiveMasks, defaults.ArchiveMasks);
}

uint8_t SavedFileFormat(int32_t saveFormat) {
    // The full 32-bit value is tested before it is narrowed. Narrowing first would turn 256 into 0
    // and pass it off as the icon format; as it is, 256 ends as sfBitmap.
    if (saveFormat == sfIcon || saveFormat == sfPng || saveFormat == sfGroup)
        return static_cast<uint8_t>(saveFormat);
    return sfBitmap;
}

// Every key is written, even when its field holds the default, and the values go out without a
// range check.
void SaveSettings(TProfile& file, const TConfigRec& settings) {
    const std::string_view s = MainOptionsSection;
    file.WriteBool(s, kDeleteSaved, settings.DeleteSaved);
    file.WriteInteger(s, kCustomWidth, settings.CustomWidth);
    file.WriteInteger(s, kCustomHeight, settings.CustomHeight);
    file.WriteInteger(s, kSaveFormat, settings.SaveFormat);
    file.WriteInteger(s, kBackgroundColor, settings.BackgroundColor);
    file.WriteString(s, kFileMasks, settings.FileMasks);
    file.WriteString(s, kScanDirectory, settings.ScanDirectory);
    file.WriteString(s, kOutputDirectory, settings.OutputDirectory);
    file.WriteInteger(s, kDupAnalysisLevel, settings.DupAnalysisLevel);
    file.WriteInteger(s, kCPUUsage, settings.CPUUsage);
    file.WriteBool(s, kScanCDDrives, settings.ScanCDDrives);
    file.WriteBool(s, kDetectTransparentColor, settings.DetectTransparentColor);
    file.WriteBool(s, kRecursiveScan, settings.RecursiveScan);
    file.WriteString(s, kLanguage, settings.Language);
    file.WriteBool(s, kLookInsideArchives, settings.LookInsideArchives);
    file.WriteString(s, kArchiveMasks, settings.ArchiveMasks);
}

// The masks themselves stay in settings, so switching the option back on brings them back.
std::string ScannerArchiveFiles(const TConfigRec& settings) {
    return settings.LookInsideArchives ? settings.ArchiveMasks : std::string();
}

std::string FormatSet(uint32_t members, std::span<const std::string_view> names) {
    std::string text = "[";
    // Bits without a name are dropped: with the four EdgeBorderNames, 10 (bits 1 and 3) gives
    // "[ebTop,ebBottom]" and 16 gives "[]". The limit of 32 keeps the shift below the width of the
    // type, past which it is undefined.
    for (size_t i = 0; i < names.size() && i < 32; ++i) {
        if ((members & (1u << i)) == 0)
            continue;
        // More than the opening bracket means a name has already been added, so a comma is due.
        if (text.size() > 1)
            text += ',';
        text += names[i];
    }
    return text + "]";
}

std::optional<uint32_t> ParseSet(std::string_view text, std::span<const std::string_view> names) {
    text = Trim(text);
    // Brackets come as a pair or not at all, so "[ebTop" is refused. Past this test, a text that
    // starts with a bracket has at least two characters, which the size() - 2 below relies on.
    if (text.starts_with('[') != text.ends_with(']') || (text.size() == 1 && text.front() == '['))
        return std::nullopt;
    if (text.starts_with('['))
        text = text.substr(1, text.size() - 2);
    uint32_t members = 0;
    // "[]", "[ ]" and blank text are the valid empty set, distinct from the nullopt of a failed
    // parse. The loop below would look up an empty name and refuse them.
    if (Trim(text).empty())
        return members;
    while (true) {
        const size_t comma = text.find(',');
        // For the last name comma is npos, and substr then takes the rest of the text. A trailing
        // comma leaves an empty name, which fails the whole set.
        const auto index = FindName(text.substr(0, comma), names);
        if (!index || *index >= 32)
            return std::nullopt;
        // A repeated name sets the same bit again and does no harm; "[ebTop,ebBottom]" gives 2 | 8
        // = 10.
        members |= 1u << *index;
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return members;
}

namespace {

// A placement key at a screen scale: the plain key at 100 per cent, else "Key@percent".
std::string ScaledKey(std::string_view key, int scalePercent) {
    std::string name(key);
    if (scalePercent != 100)
        name += "@" + std::to_string(scalePercent);
    return name;
}

} // namespace

void LoadPlacement(const TProfile& file, std::string_view section, TWindowPlacement& placement,
                   int scalePercent) {
    // A scale that has no placement of its own yet starts from the plain one.
    if (scalePercent != 100 && !file.ReadValue(section, ScaledKey("Left", scalePercent)))
        scalePercent = 100;
    // "Left" alone has decided which scale is read. With "Left@200" present but "Top@200" missing,
    // the plain keys are not mixed in and the bounds stay as they were.
    const auto left = file.ReadValue(section, ScaledKey("Left", scalePercent));
    const auto top = file.ReadValue(section, ScaledKey("Top", scalePercent));
    const auto width = file.ReadValue(section, ScaledKey("Width", scalePercent));
    const auto height = file.ReadValue(section, ScaledKey("Height", scalePercent));
    if (left && top && width && height) {
        const auto l = TProfile::ParseInteger(*left);
        const auto t = TProfile::ParseInteger(*top);
        const auto w = TProfile::ParseInteger(*width);
        const auto h = TProfile::ParseInteger(*height);
        // All four numbers are checked before the first is assigned, so the bounds never mix
        // stored and earlier values. Left and Top may be negative, as on a screen to the left of
        // the main one.
        if (l && t && w && h && *w > 0 && *h > 0) {
            placement.HasBounds = true;
            placement.Left = *l;
            placement.Top = *t;
            placement.Width = *w;
            placement.Height = *h;
        }
    }
    // Read independently of the bounds, so a valid state applies even when they were rejected. The
    // cast relies on WindowShowNames following the order of TWindowShow.
    if (const auto show = file.ReadValue(section, ScaledKey("WindowState", scalePercent)))
        if (const auto index = FindName(*show, WindowShowNames))
            placement.Show = static_cast<TWindowShow>(*index);
}

void SavePlacement(TProfile& file, std::string_view section, const TWindowPlacement& placement,
                   int scalePercent) {
    // Without bounds the four keys are not touched, so bounds written earlier at this scale stay
    // in the profile while the state below is still updated.
    if (placement.HasBounds) {
        file.WriteInteger(section, ScaledKey("Left", scalePercent), placement.Left);
        file.WriteInteger(section, ScaledKey("Top", scalePercent), placement.Top);
        file.WriteInteger(section, ScaledKey("Width", scalePercent), placement.Width);
        file.WriteInteger(section, ScaledKey("Height", scalePercent), placement.Height);
    }
    file.WriteString(section, ScaledKey("WindowState", scalePercent),
                     WindowShowNames[static_cast<size_t>(placement.Show)]);
}

void LoadMainFormState(const TProfile& file, TMainFormState& state, int scalePercent) {
    const std::string_view s = MainFormSection;
    static constexpr std::array<std::string_view, 2> exportActions = {"actSave", "actClipboard"};
    static constexpr std::array<std::string_view, 3> scanActions = {"actScanAll", "actScanFolder",
                                                                    "actScanFile"};
    LoadPlacement(file, s, state.Placement, scalePercent);
    LoadChoice(file, s, kBtnExportAction, state.BtnExportAction, exportActions);
    LoadChoice(file, s, kBtnScanAction, state.BtnScanAction, scanActions);
    if (const auto value = file.ReadValue(s, kTbrIconListAlign))
        if (const auto index = FindName(*value, AlignNames))
            state.TbrIconListAlign = static_cast<TAlign>(*index);
    // One unknown name makes ParseSet refuse the whole text, and the borders then stay as they
    // were.
    if (const auto value = file.ReadValue(s, kTbrIconListEdgeBorders))
        if (const auto set = ParseSet(*value, EdgeBorderNames))
            state.TbrIconListEdgeBorders = *set;
    LoadBoolean(file, s, kTbrIconListShowCaptions, state.TbrIconListShowCaptions);
    LoadBoolean(file, s, kTbrMainShowCaptions, state.TbrMainShowCaptions);
    LoadBoolean(file, s, kMnuMainVisible, state.MenuBarVisible);
    // The presence of "Recent0" decides, not its text: SaveMainFormState writes it empty for an
    // empty list, so a cleared list loads as cleared, while a section without the key leaves the
    // list alone. Empty entries are skipped, which closes gaps.
    if (file.ReadValue(s, RecentKey(0))) {
        state.RecentPlaces.clear();
        for (size_t i = 0; i < MaxStoredRecentPlaces; ++i)
            if (const auto place = file.ReadValue(s, RecentKey(i)); place && !place->empty())
                state.RecentPlaces.push_back(*place);
    }
}

void SaveMainFormState(TProfile& file, const TMainFormState& state, int scalePercent) {
    const std::string_view s = MainFormSection;
    SavePlacement(file, s, state.Placement, scalePercent);
    file.WriteString(s, kBtnExportAction, state.BtnExportAction);
    file.WriteString(s, kBtnScanAction, state.BtnScanAction);
    file.WriteString(s, kTbrIconListAlign, AlignNames[static_cast<size_t>(state.TbrIconListAlign)]);
    file.WriteString(s, kTbrIconListEdgeBorders, FormatSet(state.TbrIconListEdgeBorders, EdgeBorderNames));
    file.WriteString(s, kTbrIconListShowCaptions, state.TbrIconListShowCaptions ? "True" : "False");
    file.WriteString(s, kTbrMainShowCaptions, state.TbrMainShowCaptions ? "True" : "False");
    file.WriteString(s, kMnuMainVisible, state.MenuBarVisible ? "True" : "False");
    // All eight keys are written each time. When the list shrinks from five places to three,
    // "Recent3" and "Recent4" are blanked; otherwise the old places would return at the next load.
    // Places beyond the eighth are not stored.
    for (size_t i = 0; i < MaxStoredRecentPlaces; ++i)
        file.WriteString(s, RecentKey(i), i < state.RecentPlaces.size() ? state.RecentPlaces[i] : "");
}

void LoadConfigFormState(const TProfile& file, TConfigFormState& state, int scalePercent) {
    LoadPlacement(file, ConfigFormSection, state.Placement, scalePercent);
    // A stored "[]" clears every place, whereas an absent key or an unknown name keeps the places
    // already in state.
    if (const auto value = file.ReadValue(ConfigFormSection, kSctMainPlace))
        if (const auto set = ParseSet(*value, PlaceNames))
            state.SctMainPlace = *set;
}

void SaveConfigFormState(TProfile& file, const TConfigFormState& state, int scalePercent) {
    SavePlacement(file, ConfigFormSection, state.Placement, scalePercent);
    file.WriteString(ConfigFormSection, kSctMainPlace, FormatSet(state.SctMainPlace, PlaceNames));
}

// Takes the first class that holds the larger side, which needs IconViewSizeClasses in ascending
// order: 48 by 20 gives index 3 (48), 49 by 20 gives index 4 (64), and 300 falls through to the
// last index, 6.
int IconSizeClass(int width, int height) {
    const int side = std::max(width, height);
    for (size_t i = 0; i < IconViewSizeClasses.size(); ++i)
        if (side <= IconViewSizeClasses[i])
            return static_cast<int>(i);
    return static_cast<int>(IconViewSizeClasses.size()) - 1;
}

// The present values serve as defaults, so a missing key keeps what options already holds.
void LoadIconViewOptions(const TProfile& file, TIconViewOptions& options) {
    const std::string_view section = IconViewSection;
    options.ShowNames = file.ReadBool(section, "Show Names", options.ShowNames);
    options.Checkerboard = file.ReadBool(section, "Checkerboard", options.Checkerboard);
    options.OnlyMatching = file.ReadBool(section, "Only Matching", options.OnlyMatching);
    // Five depths give the mask 31 and seven size classes give 127. Masking drops stored bits that
    // stand for no entry; a stored 0 is accepted and selects none.
    const uint32_t allDepths = (1u << IconViewDepths.size()) - 1;
    const uint32_t allSizes = (1u << IconViewSizeClasses.size()) - 1;
    options.Depths =
        static_cast<uint32_t>(file.ReadInteger(section, "Depths", static_cast<int32_t>(options.Depths))) &
        allDepths;
    options.SizeClasses = static_cast<uint32_t>(file.ReadInteger(section, "Size Classes",
                                                                 static_cast<int32_t>(options.SizeClasses))) &
                          allSizes;
    const int32_t sort = file.ReadInteger(section, "Sort", static_cast<int32_t>(options.Sort));
    // Checked as a signed number before the cast, so negative values are caught too. The bound
    // names the last enumerator and has to move when one is added after it.
    if (sort >= 0 && sort <= static_cast<int32_t>(TIconSort::isColour))
        options.Sort = static_cast<TIconSort>(sort);
}

// Depths and size classes are stored by array position and the sort by its ordinal, so reordering
// those arrays or TIconSort would change what existing files mean.
void SaveIconViewOptions(TProfile& file, const TIconViewOptions& options) {
    const std::string_view section = IconViewSection;
    file.WriteBool(section, "Show Names", options.ShowNames);
    file.WriteBool(section, "Checkerboard", options.Checkerboard);
    file.WriteBool(section, "Only Matching", options.OnlyMatching);
    file.WriteInteger(section, "Depths", options.Depths);
    file.WriteInteger(section, "Size Classes", options.SizeClasses);
    file.WriteInteger(section, "Sort", static_cast<int>(options.Sort));
}

} // namespace kw
