/*
 * Checks how the program's settings and window layout travel to and from the text of a TProfile,
 * and what a missing, empty or malformed value turns into on the way. Most tests build a profile
 * from literal text, load it into a record, and compare the record with a default one changed only
 * where the text should have an effect. The save tests go the other way and read their own output
 * back. Defaults and file paths depend on the home folder and the environment, so the tests that
 * check exact paths set up a temporary home first. The last tests run a real folder scan with the
 * settings' scanner setup and check the arithmetic for icon sizes.
 */
#include "core/Settings.h"

#include "files/OutputFile.h"
#include "platform/AppFolders.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace kw {
namespace {

TEST(Settings, TheRecordStartsWithItsDefaults) {
    // Has to exist before DefaultConfig runs, because the default output folder is worked out from
    // the home folder at that moment.
    test::TempHome home;
    const TConfigRec settings = DefaultConfig();
    EXPECT_EQ(settings.CustomWidth, 32);
    EXPECT_EQ(settings.CustomHeight, 32);
    EXPECT_EQ(settings.SaveFormat, 0);
    EXPECT_TRUE(settings.DeleteSaved && settings.ScanCDDrives && settings.RecursiveScan &&
                settings.DetectTransparentColor);
    EXPECT_EQ(settings.DupAnalysisLevel, 9);
    EXPECT_EQ(settings.CPUUsage, 6);
    EXPECT_EQ(settings.BackgroundColor, 8421504u);
    EXPECT_EQ(settings.FileMasks, "*.exe;*.dll;*.ico;*.icl;*.bmp");
    EXPECT_EQ(settings.ScanDirectory, "");
    // The home folder, not the program's.
    EXPECT_EQ(settings.OutputDirectory, (home.Path() / "home").string() + "/");
    EXPECT_EQ(settings.Language, "English");
}

TEST(Settings, NoFileGivesEveryDefault) {
    TConfigRec settings = DefaultConfig();
    // The third argument stands in for File Masks when the profile has no such key, which is why
    // the masks expected below are not the record's own default.
    LoadSettings(TProfile(), settings, "*.ico");
    TConfigRec expected = DefaultConfig();
    expected.FileMasks = "*.ico"; // the scanner's Files at the time of reading
    // An absent Scan Directory key falls back to the home folder, whereas a key that is present
    // but empty sets nothing.
    expected.ScanDirectory = WithTrailingSeparator(HomeOrExecutableFolder());
    EXPECT_EQ(settings, expected);
}

TEST(Settings, EachStoredSaveFormatSavesFilesInOneFormat) {
    struct Case {
        const char* Stored;
        uint8_t Format;
    };
    // 2 and 3 are the newer formats; any value older programs did not write still saves .bmp.
    const Case cases[] = {{"0", sfIcon},   {"1", sfBitmap},  {"2", sfPng}, {"3", sfGroup},
                          {"4", sfBitmap}, {"-1", sfBitmap}, {"x", sfIcon}};
    // Bad text and an unknown number end differently: "x" is no number, so the default 0 stays and
    // gives sfIcon, while "4" and "-1" are numbers without a format and give sfBitmap. The second
    // half checks that whatever number was loaded survives a save and another load, so
    // SavedFileFormat must do its mapping without the stored value being rewritten.
    for (const Case& c : cases) {
        TConfigRec settings = DefaultConfig();
        LoadSettings(TProfile::FromText(std::string("[Main Options]\nSave Format=") + c.Stored + "\n"),
                     settings);
        EXPECT_EQ(SavedFileFormat(settings.SaveFormat), c.Format) << c.Stored;
        TProfile written;
        SaveSettings(written, settings);
        TConfigRec back = DefaultConfig();
        LoadSettings(written, back);
        EXPECT_EQ(back.SaveFormat, settings.SaveFormat) << c.Stored;
    }
}

TEST(Settings, ReadsStoredValuesAndDefaultsForBadOnes) {
    // The section name is in lower case on purpose, as lookups must ignore case. Text that is no
    // number, such as "x" for the analysis level or "no" for the CD drives, leaves the default,
    // while the empty Output Directory is a real value and replaces it.
    const TProfile file =
        TProfile::FromText("[main options]\n"
                           "Delete Saved=0\nCustom Width=48\nCustom Height=$20\nSave Format=1\n"
                           "Background Color=0xFF\nFile Masks=*.ICO\nScan Directory=/icons/\n"
                           "Output Directory=\nDup Analysis Level=x\nCPU Usage=259\n"
                           "Scan CD Drives=no\nDetect Transparent Color=0\nRecursive Scan=2\n"
                           "Language=Deutsch\n");
    TConfigRec settings = DefaultConfig();
    LoadSettings(file, settings);
    EXPECT_FALSE(settings.DeleteSaved);
    EXPECT_EQ(settings.CustomWidth, 48);
    EXPECT_EQ(settings.CustomHeight, 32);
    EXPECT_EQ(settings.SaveFormat, 1);
    EXPECT_EQ(settings.BackgroundColor, 0xFFu);
    EXPECT_EQ(settings.FileMasks, "*.ICO");
    EXPECT_EQ(settings.ScanDirectory, "/icons/");
    EXPECT_EQ(settings.OutputDirectory, "");
    EXPECT_EQ(settings.DupAnalysisLevel, 9);
    EXPECT_EQ(settings.CPUUsage, 3); // one byte: 259 keeps its low byte
    EXPECT_TRUE(settings.ScanCDDrives);
    EXPECT_FALSE(settings.DetectTransparentColor);
    EXPECT_TRUE(settings.RecursiveScan);
    EXPECT_EQ(settings.Language, "Deutsch");
}

TEST(Settings, TheScanDirectoryGoesThroughSetScanDirectory) {
    TConfigRec settings = DefaultConfig();
    LoadSettings(TProfile::FromText("[Main Options]\nScan Directory=\n"), settings);
    EXPECT_EQ(settings.ScanDirectory, ""); // present but empty: nothing set
    std::vector<std::string> calls;
    // When a callback is given, LoadSettings hands it the folder and leaves the record alone, so
    // ScanDirectory is still empty afterwards; the caller is then responsible for storing it.
    LoadSettings(TProfile::FromText("[Main Options]\nScan Directory=/x/\n"), settings, DefaultScannerFiles,
                 [&](const std::string& folder) { calls.push_back(folder); });
    EXPECT_EQ(calls, std::vector<std::string>{"/x/"});
    EXPECT_EQ(settings.ScanDirectory, "");
    // The result tells whether the folder changed: the first call stores it, repeating it gives
    // false, and an empty folder is turned down without clearing the one already set.
    EXPECT_TRUE(SetScanDirectory(settings, "/x/"));
    EXPECT_FALSE(SetScanDirectory(settings, "/x/"));
    EXPECT_FALSE(SetScanDirectory(settings, ""));
    EXPECT_EQ(settings.ScanDirectory, "/x/");
}

TEST(Settings, SavesTheFourteenKeysInOrderAndReadsThemBack) {
    TConfigRec settings = DefaultConfig();
    settings.CustomWidth = 48;
    settings.DeleteSaved = false;
    settings.ScanDirectory = "/home/me/icons/";
    // The outer spaces must survive being written as text and parsed again, or the final
    // comparison fails.
    settings.OutputDirectory = " spaced ";
    settings.CPUUsage = 0;
    // Starts with another section so that the test can show that saving the options leaves the
    // window's keys in the same file untouched.
    TProfile file = TProfile::FromText("[TMainForm]\nLeft=1\n");
    SaveSettings(file, settings);
    EXPECT_EQ(file.Keys(MainOptionsSection),
              (std::vector<std::string>{
                  "Delete Saved", "Custom Width", "Custom Height", "Save Format", "Background Color",
                  "File Masks", "Scan Directory", "Output Directory", "Dup Analysis Level", "CPU Usage",
                  "Scan CD Drives", "Detect Transparent Color", "Recursive Scan", "Language"}));
    EXPECT_EQ(file.ReadValue(MainOptionsSection, "Delete Saved"), "0");
    EXPECT_EQ(file.ReadValue(MainOptionsSection, "Background Color"), "8421504");
    EXPECT_EQ(file.ReadValue("TMainForm", "Left"), "1");
    // Begins as a bare record instead of DefaultConfig, so the comparison rests on what
    // LoadSettings fills in.
    TConfigRec reread;
    LoadSettings(TProfile::FromText(file.Text()), reread);
    EXPECT_EQ(reread, settings);
}

TEST(Settings, TheFileLivesInTheXdgConfigFolder) {
    test::TempHome home;
    // The path is worked out anew on each call, so each change of the environment below shows at
    // once. An unset or relative XDG_CONFIG_HOME falls back to .config under the home folder; only
    // the absolute one is followed.
    EXPECT_EQ(SettingsFilePath(), home.Path() / "home/.config/kestrow/kw.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFilePath(), home.Path() / "home/.config/kestrow/kw.ini");
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(SettingsFilePath(), home.Path() / "home/.config/kestrow/kw.ini");
    setenv("XDG_CONFIG_HOME", (home.Path() / "elsewhere").c_str(), 1);
    EXPECT_EQ(SettingsFilePath(), home.Path() / "elsewhere/kestrow/kw.ini");

    // A save creates the folder; a second run reads what the first wrote.
    TProfile file;
    TConfigRec settings = DefaultConfig();
    settings.Language = "Russian";
    SaveSettings(file, settings);
    // XDG_CONFIG_HOME still points to "elsewhere" here, so the file is written there and not under
    // .config.
    file.SaveToFile(SettingsFilePath().string());
    TProfile again;
    ASSERT_TRUE(again.LoadFromFile(SettingsFilePath().string()));
    TConfigRec reread = DefaultConfig();
    LoadSettings(again, reread);
    EXPECT_EQ(reread.Language, "Russian");
}

TEST(Settings, SetsAreStoredAsTheirMemberNames) {
    EXPECT_EQ(FormatSet(0b11, PlaceNames), "[plExactFolder,plStartMenu]");
    EXPECT_EQ(FormatSet(0, PlaceNames), "[]");
    EXPECT_EQ(FormatSet(0b111111, PlaceNames),
              "[plExactFolder,plStartMenu,plProgramsMenu,plDesktop,plStartUp,plRecent]");
    // Bit i stands for the i-th name, so plDesktop and plRecent, at places 3 and 5, give 0b101000.
    // Case, spaces around names and a missing pair of brackets are forgiven, but a lone bracket, a
    // trailing comma or one unknown name spoils the whole text. That gives nullopt and not 0,
    // since 0 is a valid empty set.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"[plExactFolder,plStartMenu]", 0b11u},
        {"[]", 0u},
        {"[ plDesktop , PLRECENT ]", 0b101000u},
        {"plStartUp", 0b10000u},
        {"", 0u},
        {"[plNowhere]", std::nullopt},
        {"[plDesktop", std::nullopt},
        {"[plDesktop,]", std::nullopt},
        {"[", std::nullopt},
        {"]", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseSet(text, PlaceNames), expected) << text;
}

TEST(Settings, TheFormSectionsKeepPlacementAndStoredProperties) {
    TProfile file;
    TMainFormState main;
    main.Placement = {true, 10, 20, 600, 350, TWindowShow::wsMaximized};
    main.BtnScanAction = "actScanFolder";
    main.BtnExportAction = "actClipboard";
    main.TbrIconListAlign = TAlign::alBottom;
    main.TbrIconListEdgeBorders = ebTop;
    main.TbrMainShowCaptions = false;
    SaveMainFormState(file, main);
    TConfigFormState config;
    config.SctMainPlace = 0;
    SaveConfigFormState(file, config);
    // An empty set is written out as "[]" and not left out, because a missing key would make the
    // next load keep its current set instead of clearing it.
    EXPECT_EQ(file.ReadValue(ConfigFormSection, "sctMain_Place"), "[]");
    EXPECT_EQ(file.ReadValue(MainFormSection, "tbrIconList_EdgeBorders"), "[ebTop]");

    TMainFormState mainBack;
    TConfigFormState configBack;
    // Loading from the text and not from the same object makes the test cover formatting and
    // parsing as well.
    LoadMainFormState(TProfile::FromText(file.Text()), mainBack);
    LoadConfigFormState(TProfile::FromText(file.Text()), configBack);
    EXPECT_EQ(mainBack, main);
    EXPECT_EQ(configBack, config);
}

TEST(Settings, BadOrMissingFormValuesKeepTheLayout) {
    const TProfile file =
        TProfile::FromText("[TMainForm]\nLeft=5\nTop=5\nWidth=0\nHeight=100\n"
                           "btnScan_Action=actExit\ntbrIconList_Align=alSideways\n"
                           "tbrIconList_EdgeBorders=[ebMiddle]\ntbrMain_ShowCaptions=maybe\n"
                           "tbrIconList_ShowCaptions=0\nWindowState=wsMinimized\n"
                           "[TConfigForm]\nsctMain_Place=[plDesktop,plMoon]\n");
    TMainFormState main;
    TConfigFormState config;
    LoadMainFormState(file, main);
    LoadConfigFormState(file, config);
    // Placement is taken as a whole or not at all: with a width of 0, the usable Left, Top and
    // Height are dropped too. The window state is judged separately and still applies, as does the
    // one valid caption flag.
    TMainFormState expected;
    expected.TbrIconListShowCaptions = false;
    expected.Placement.Show = TWindowShow::wsMinimized;
    EXPECT_EQ(main, expected);
    // The unknown plMoon discards the entire set, so plDesktop is not picked up from it either.
    EXPECT_EQ(config.SctMainPlace, DefaultShortcutPlaces);
    // A missing key keeps the current set.
    config.SctMainPlace = 0b1000;
    LoadConfigFormState(TProfile(), config);
    EXPECT_EQ(config.SctMainPlace, 0b1000u);
}

// The programs' scanner asks no attribute of an entry: a link to an icon file is reported as the file
// is, and its icons are read through it.
TEST(Settings, TheFilesScannerReportsALinkToAnIconFileAndReadsIt) {
    test::TempDir dir;
    std::filesystem::copy_file(test::FixturePath("extract/ico/depth8.ico"), dir / "real.ico");
    // The target is relative to the link's own folder, so it leads to the copy made just above.
    std::filesystem::create_symlink("real.ico", dir / "link.ico");
    PumpedMainThread main;
    TIconScanner scanner(main);
    SetUpFilesScanner(scanner);
    scanner.Directory = dir.Path().string();
    scanner.ScanStrategy = TScanStrategy::ssSpecifiedDir;
    std::set<std::string> files;
    std::set<std::string> owners;
    bool done = false;
    scanner.OnFileFound = [&](const std::string& name, const std::string&, int32_t, int32_t, TDateTime) {
        files.insert(name);
    };
    scanner.OnIconFound = [&](TFoundIcon& icon) { owners.insert(icon.Owner); };
    // The handlers have to be in place before BeginScan, and the sets may only be compared once
    // this one has run, since until then the scan may still be reporting.
    scanner.OnProcessDone = [&](uint32_t, uint32_t) { done = true; };
    scanner.BeginScan();
    main.PumpUntil([&] { return done; });
    // OnFileFound reports bare names while an icon's Owner holds the full path, hence the two
    // forms. Finding the link among the owners proves that icons were read through it, not just
    // that it was listed.
    EXPECT_EQ(files, (std::set<std::string>{"link.ico", "real.ico"}));
    EXPECT_EQ(owners, (std::set<std::string>{dir / "link.ico", dir / "real.ico"}));
}

TEST(ZoomedIconSize, StepsThroughTheZoomSizes) {
    const struct {
        // A side between two zoom sizes moves to the nearest one in the direction of the step: 72
        // goes up to 96 and down to 64. Further steps count from there, so 32 by 5 passes 48, 64,
        // 96 and 128 to reach 256. The ends hold at 16 and 256, and 0 steps changes nothing.
        int Side, Steps, Zoomed;
    } cases[] = {
        {32, 1, 48},   {48, 1, 64},  {64, 1, 96},  {72, 1, 96},    {96, 1, 128},   {128, 1, 256},
        {256, 1, 256}, {16, -1, 16}, {24, -1, 16}, {32, -2, 16},   {40, 1, 48},    {40, -1, 32},
        {10, 1, 16},   {72, -1, 64}, {32, 0, 32},  {200, -1, 128}, {256, -1, 128}, {32, 5, 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoomedIconSize(c.Side, c.Steps), c.Zoomed) << c.Side << " by " << c.Steps;
}

// The options dialog's spin boxes end at 72: a zoomed size beyond it survives the dialog unless the
// user changes the box; a hand-edited size outside the range is brought in as before.
TEST(KeptIconSide, AZoomedSizeSurvivesTheDialogUnlessEdited) {
    const struct {
        // A stored 128 can only be shown as 72, so 72 coming back counts as unedited and 128 is
        // kept, while 64 is an edit and wins. A stored 80 is no zoom size, so it becomes 72, and 5
        // is raised to the lower end, 10.
        int Stored, Shown, Kept;
    } cases[] = {{128, 72, 128}, {128, 64, 64}, {32, 32, 32}, {32, 48, 48},
                 {256, 72, 256}, {96, 72, 96},  {80, 72, 72}, {5, 10, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(KeptIconSide(c.Stored, c.Shown), c.Kept) << c.Stored << " shown as " << c.Shown;
}

} // namespace
} // namespace kw
