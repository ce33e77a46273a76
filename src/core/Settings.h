// The settings record and its store in kw.ini: section "Main Options" for the record, "TMainForm" and
// "TConfigForm" for the placement stores of the main window and the options dialog.
#pragma once

#include "imaging/Bitmap.h"
#include "platform/Profile.h"
#include "scanning/IconScanner.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// The icon scanner's "Files" as the main window is built, and so the default of "File Masks".
inline constexpr std::string_view DefaultScannerFiles = DefaultIconMasks;
// The archives the scanner looks inside as the main window is built, and so the default of
// "Archive Masks".
inline constexpr std::string_view DefaultArchiveFiles = DefaultArchiveMasks;

// The icon scanner as the main window is built, and as kwscan uses it: every drive kind but floppies,
// recursive, time-critical, the default masks, and no attribute asked of an entry, so that a link to an
// icon file is reported and its icons are read through it.
void SetUpFilesScanner(TIconScanner& scanner);

inline constexpr std::string_view SettingsFileName = "kw.ini";
inline constexpr std::string_view MainOptionsSection = "Main Options";
inline constexpr std::string_view MainFormSection = "TMainForm";
inline constexpr std::string_view ConfigFormSection = "TConfigForm";

// The icon sizes the options dialog offers ("Custom Icon Size"), each side.
inline constexpr int MinCustomIconSize = 10;
inline constexpr int MaxCustomIconSize = 72;

// The largest icon side a zoom reaches (and kwscan's --size): beyond the dialog's range, which shows a
// larger size at its own largest and keeps it unless the user edits it (KeptIconSide).
inline constexpr int MaxZoomIconSize = 256;

// The size a zoom of steps (positive: larger) gives from side: through 16, 24, 32, 48, 64, 96, 128 and
// 256. A side between two steps goes to the next one; past the last step it stays.
int ZoomedIconSize(int side, int steps);

// The side the options dialog stores: a zoom's size beyond the spin box's range (96, 128, 256) while
// the box still shows it at its largest, else the box's value (which keeps any other side in range).
int KeptIconSide(int stored, int shown);

struct TConfigRec {
    int32_t CustomWidth = 32;
    int32_t CustomHeight = 32;
    int32_t SaveFormat = 0; // 0: .ICO, 1: .BMP, 2: .PNG, 3: the icon's group as .ICO
    bool DeleteSaved = true;
    bool ScanCDDrives = true;
    bool RecursiveScan = true;
    int32_t DupAnalysisLevel = 9;
    bool DetectTransparentColor = true;
    uint8_t CPUUsage = 6;
    TColor BackgroundColor = 0x808080;
    std::string FileMasks{DefaultScannerFiles};
    std::string ScanDirectory;
    std::string OutputDirectory; // the home folder with a trailing "/", see DefaultConfig
    std::string Language = "English";
    // Whether a scan looks inside the archives ArchiveMasks takes.
    bool LookInsideArchives = true;
    std::string ArchiveMasks{DefaultArchiveFiles};

    bool operator==(const TConfigRec&) const = default;
};

// The archive masks the scanner takes from the settings: none when archives are not looked inside.
std::string ScannerArchiveFiles(const TConfigRec& settings);

// The record with its defaults, the output folder being the home folder (HomeOrExecutableFolder).
TConfigRec DefaultConfig();

// $XDG_CONFIG_HOME/kestrow/kw.ini (default ~/.config/kestrow/kw.ini); empty when no home is known.
std::filesystem::path SettingsFilePath();

// The main window's SetScanDirectory as far as the record goes: a non-empty folder that differs becomes
// ScanDirectory. True when it changed (the window then sets its caption).
bool SetScanDirectory(TConfigRec& settings, const std::string& folder);

// Reads "Main Options" into settings, key by key in the stored order. "File Masks" defaults to the
// scanner's Files; "Scan Directory" and "Output Directory" default to the home folder, and the first
// goes through setScanDirectory, which defaults to SetScanDirectory on the record. Values out of range
// are taken as they are; "CPU Usage" keeps its low byte.
void LoadSettings(const TProfile& file, TConfigRec& settings,
                  std::string_view scannerFiles = DefaultScannerFiles,
                  const std::function<void(const std::string&)>& setScanDirectory = {});
// Writes the sixteen keys of "Main Options" in the same order.
void SaveSettings(TProfile& file, const TConfigRec& settings);

// The file format "Save Format" saves separate files in: 0, 2 and 3 as they are, any other value .BMP
// (1), as every value but 0 did before there were more than two.
uint8_t SavedFileFormat(int32_t saveFormat);

// Names of a set's members as they are stored: "[plExactFolder,plStartMenu]", "[]" for the empty set.
// Bit i of the set stands for the member with ordinal i.
std::string FormatSet(uint32_t members, std::span<const std::string_view> names);
// The members of a stored set (names in either case, blanks allowed, brackets optional); none when a
// name is unknown.
std::optional<uint32_t> ParseSet(std::string_view text, std::span<const std::string_view> names);

// The shortcut places in their order (bit i of sctMain.Place is place i).
inline constexpr std::array<std::string_view, 6> PlaceNames = {
    "plExactFolder", "plStartMenu", "plProgramsMenu", "plDesktop", "plStartUp", "plRecent"};
inline constexpr uint32_t DefaultShortcutPlaces = (1u << 0) | (1u << 1); // exact folder, Start menu

enum class TWindowShow : uint8_t { wsNormal, wsMinimized, wsMaximized };
inline constexpr std::array<std::string_view, 3> WindowShowNames = {"wsNormal", "wsMinimized", "wsMaximized"};

// Where a window stood. Bounds are restored only when all four are stored and the size is positive.
struct TWindowPlacement {
    bool HasBounds = false;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TWindowShow Show = TWindowShow::wsNormal;
    bool operator==(const TWindowPlacement&) const = default;
};

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
inline constexpr std::array<std::string_view, 6> AlignNames = {"alNone", "alTop",   "alBottom",
                                                               "alLeft", "alRight", "alClient"};
inline constexpr std::array<std::string_view, 4> EdgeBorderNames = {"ebLeft", "ebTop", "ebRight", "ebBottom"};
inline constexpr uint32_t ebTop = 1u << 1;
inline constexpr uint32_t ebBottom = 1u << 3;

// Section "TMainForm": the placement and the six stored properties, with the values of the layout.
struct TMainFormState {
    TWindowPlacement Placement;
    std::string BtnExportAction = "actSave";  // actSave or actClipboard
    std::string BtnScanAction = "actScanAll"; // actScanAll, actScanFolder or actScanFile
    TAlign TbrIconListAlign = TAlign::alTop;
    uint32_t TbrIconListEdgeBorders = ebBottom;
    bool TbrIconListShowCaptions = true;
    bool TbrMainShowCaptions = true;
    bool MenuBarVisible = true;
    // The folders, files and collections opened last, newest first.
    std::vector<std::string> RecentPlaces;
    bool operator==(const TMainFormState&) const = default;
};

// Section "TConfigForm": the dialog's placement and sctMain.Place.
struct TConfigFormState {
    TWindowPlacement Placement;
    uint32_t SctMainPlace = DefaultShortcutPlaces;
    bool operator==(const TConfigFormState&) const = default;
};

// The most recent places kept.
inline constexpr size_t MaxStoredRecentPlaces = 8;

// Loading changes only what the section holds in a valid form; everything else keeps its value.
// A placement is kept per screen scale, in logical pixels of that scale: at 100 per cent under "Left",
// "Top", "Width", "Height" and "WindowState", at any other scale under the same keys followed by "@"
// and the per cent ("Left@200"). A scale without keys of its own reads the plain ones.
void LoadPlacement(const TProfile& file, std::string_view section, TWindowPlacement& placement,
                   int scalePercent = 100);
void SavePlacement(TProfile& file, std::string_view section, const TWindowPlacement& placement,
                   int scalePercent = 100);
void LoadMainFormState(const TProfile& file, TMainFormState& state, int scalePercent = 100);
void SaveMainFormState(TProfile& file, const TMainFormState& state, int scalePercent = 100);
void LoadConfigFormState(const TProfile& file, TConfigFormState& state, int scalePercent = 100);
void SaveConfigFormState(TProfile& file, const TConfigFormState& state, int scalePercent = 100);

// Section "Icon View": how the grid shows the list, each a switch of its context menu. The list's own
// order and its duplicate analysis do not depend on them.
inline constexpr std::string_view IconViewSection = "Icon View";
// The colour depths a filter keeps, bit i for IconViewDepths[i]; the size classes likewise, an icon
// falling in the first class at least as large as the image it was made from (the last takes the rest).
inline constexpr std::array<int, 5> IconViewDepths = {1, 4, 8, 24, 32};
inline constexpr std::array<int, 7> IconViewSizeClasses = {16, 24, 32, 48, 64, 128, 256};
enum class TIconSort : uint8_t { isCaption, isSource, isColour };
struct TIconViewOptions {
    bool ShowNames = false;    // the caption under each icon
    bool Checkerboard = false; // a checkerboard behind transparent pixels
    bool OnlyMatching = false; // only the icons the find bar's text matches
    uint32_t Depths = (1u << IconViewDepths.size()) - 1;
    uint32_t SizeClasses = (1u << IconViewSizeClasses.size()) - 1;
    TIconSort Sort = TIconSort::isCaption;
    bool operator==(const TIconViewOptions&) const = default;
};
// The size class of an image's larger side: an index into IconViewSizeClasses.
int IconSizeClass(int width, int height);
void LoadIconViewOptions(const TProfile& file, TIconViewOptions& options);
void SaveIconViewOptions(TProfile& file, const TIconViewOptions& options);

} // namespace kw
