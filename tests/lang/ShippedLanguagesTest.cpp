// The language files shipped in lang/: complete against English, format specifiers kept, each one
// loading under its own charset.
#include "lang/Multilingual.h"
#include "platform/Profile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>

namespace kw {
namespace {

const std::filesystem::path LangDir = KESTROW_LANG_DIR;

TProfile ReadShipped(const std::string& name) {
    TProfile profile;
    EXPECT_TRUE(profile.LoadFromFile((LangDir / name).string())) << name;
    return profile;
}

// The "%" sequences of a text in order, such as {"%s"}.
std::vector<std::string> FormatSpecifiers(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%')
            found.push_back(text.substr(i, 2)), ++i;
    return found;
}

TEST(ShippedLanguages, EnglishHoldsEveryResourceStringWithItsBuiltInText) {
    const std::map<std::string, std::string> builtIn = {
        {"sError", "Error"},
        {"sConfirmation", "Confirm"},
        {"sWarning", "Warning"},
        {"sInformation", "Information"},
        {"sVersion", "Version"},
        {"sKWfiles", "Kestrow Collections"},
        {"sAllFiles", "All Files"},
        {"sIconFiles", "Icon Files"},
        {"sSelOutputDir", "Select directory for output icons..."},
        {"sFileExists", "File \"%s\" allready exists. Overwrite?"},
        {"sDirCreate", "Directory \"%s\" does not exist. Create?"},
        {"sBPPixel", "bit per pixel"},
        {"sNone", "none"},
        {"sBytes", "bytes"},
        {"sClearList", "Do you want to CLEAR Icon List?"},
        {"sSize", "Size:"},
        {"sNoIcons", "No icons"},
        {"sIconsFound", "Icons found :"},
        {"sCaptured", "Captured"},
        {"sWindowsScreen", "Windows Screen"},
        {"sSetSize", "Changing icons Size ..."},
        {"sScanForIcon", "Scanning for icons : "},
        {"sRenaming", "Renaming icons ..."},
        {"sSelectDir", "Select directory for scanning..."},
        {"sEnterName", "Enter new icon name"},
        {"sRename", "Renaming selected icons"},
        {"sDeleting", "Deleting icons from list ..."},
        {"sSaving", "Saving icons to disk ..."},
        {"sClipboard", "Posting icons into Clipboard ..."},
        {"sNotSaved", "These icons could not be saved:"},
        {"sPathNotFound", "\"%s\" does not exist."},
        {"sNotRegularFile", "\"%s\" is not a regular file: only folders, files and collections are opened."},
        {"sTipCaption", "Name:"},
        {"sTipSource", "Source:"},
        {"sTipFingerprint", "Fingerprint:"},
        {"sFindNone", "No matches"},
        {"sFindMatches", "%s matches"},
        {"sFindPosition", "%s of %s"},
        {"sUndone", "Undone: %s icons back as they were"},
        {"sScanProblems", "%s files could not be read"},
        {"sScanNotes", "%s passed over: no icon files, or folders not entered"},
        {"sSavedFiles", "%s files saved to %s"},
        {"sSavedCollection", "%s icons saved into %s"},
        {"sReportFile", "File"},
        {"sReportReason", "Reason"},
        {"sErrPerm", "Operation not permitted"},
        {"sErrNoEnt", "No such file or directory"},
        {"sErrIO", "Input/output error"},
        {"sErrNoMem", "Cannot allocate memory"},
        {"sErrAccess", "Permission denied"},
        {"sErrExist", "File exists"},
        {"sErrNotDir", "Not a directory"},
        {"sErrIsDir", "Is a directory"},
        {"sErrInvalid", "Invalid argument"},
        {"sErrMFile", "Too many open files"},
        {"sErrFBig", "File too large"},
        {"sErrNoSpace", "No space left on device"},
        {"sErrROFS", "Read-only file system"},
        {"sErrNameTooLong", "File name too long"},
        {"sErrLoop", "Too many levels of symbolic links"},
        {"sErrQuota", "Disk quota exceeded"},
        {"sProbDamagedIcon", "damaged icon %s"},
        {"sProbDamagedIcons", "damaged icons %s"},
        {"sProbMoreIcons", "and %s more"},
        {"sProbOutputLimit", "damaged file: its icons would take more memory than one file may"},
        {"sProbOutOfMemory", "out of memory"},
        {"sProbInvalidImage", "Invalid image"},
        {"sProbGraphicError", "Graphic error"},
        {"sProbRecord", "record %s"},
        {"sProbNotIconFile", "not an icon file"},
        {"sProbCursorFile", "a cursor file, not an icon"},
        {"sProbPseudoFs", "a pseudo file system (%s), not entered"},
        {"sProbLinkedFolder", "a linked folder, not followed"},
        {"sSelected", "%s selected"},
        {"sIconGrid", "Icons"},
        {"sLicense", "Free software under the GNU General Public License, version 3 or later"},
    };
    const TProfile english = ReadShipped("English.mlg");
    EXPECT_EQ(english.Keys(ResourceStringsSection).size(), builtIn.size());
    for (const auto& [key, text] : builtIn)
        EXPECT_EQ(english.ReadValue(ResourceStringsSection, key), text) << key;
    EXPECT_EQ(english.Sections(), (std::vector<std::string>{"MULTILINGUAL INIT", "RESOURCE STRINGS",
                                                            "MainForm", "AboutBox", "ConfigForm", "fmProp",
                                                            "SaveToForm", "ProgressForm", "ScanReportDlg"}));
    EXPECT_EQ(english.ReadValue("MainForm", "actScanAll Hint"), "Scan all disk drives");
    EXPECT_EQ(english.ReadValue("MainForm", "mnuIconList:mitDelete"), "Delete");
    EXPECT_EQ(english.ReadValue("SaveToForm", "rgpMethod"), " Saving method ");
    EXPECT_EQ(english.ReadValue("ConfigForm", "rgpFormat Item1"), ".BMP");
}

class ShippedTranslation : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(ShippedTranslation, HasEveryKeyOfEnglishAndKeepsItsFormatSpecifiers) {
    const auto [name, charset] = GetParam();
    const TProfile english = ReadShipped("English.mlg");
    const TProfile translation = ReadShipped(std::string(name) + ".mlg");
    EXPECT_EQ(translation.ReadInteger(InitSection, "Charset", -1), charset);
    EXPECT_FALSE(translation.ReadString(InitSection, "GeneratorVer", "").empty());
    EXPECT_TRUE(translation.ValueExists(InitSection, "LanguageName"));
    for (const std::string& section : english.Sections()) {
        if (section == InitSection)
            continue;
        for (const std::string& key : english.Keys(section)) {
            const auto text = translation.ReadValue(section, key);
            ASSERT_TRUE(text.has_value()) << name << ": [" << section << "] " << key;
            EXPECT_FALSE(text->empty()) << name << ": [" << section << "] " << key;
            EXPECT_EQ(FormatSpecifiers(*text), FormatSpecifiers(*english.ReadValue(section, key)))
                << name << ": [" << section << "] " << key;
        }
        EXPECT_EQ(translation.Keys(section).size(), english.Keys(section).size()) << name << ": " << section;
    }
    EXPECT_EQ(translation.Sections(), english.Sections());
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedTranslation,
                         ::testing::Values(std::pair{"Deutsch", 0}, std::pair{"Russian", 204}));

TEST(ShippedLanguages, LoadUnderTheirOwnCharsets) {
    ResetLanguageState();
    SetLanguageFolders({LangDir});
    LoadLanguage("Deutsch");
    EXPECT_EQ(TranslateString("sFileExists", ""),
              "Die Datei \xE2\x80\x9E%s\xE2\x80\x9C existiert bereits. \xC3\x9C"
              "berschreiben?");
    LoadLanguage("Russian");
    EXPECT_EQ(TranslateString("sError", ""), "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"); // Ошибка
    LoadLanguage("English");
    EXPECT_EQ(TranslateString("sScanForIcon", ""), "Scanning for icons : ");
    ResetLanguageState();
}

} // namespace
} // namespace kw
