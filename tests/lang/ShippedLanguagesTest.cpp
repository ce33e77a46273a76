// The language files shipped in lang/: complete against English, format specifiers kept, each one
// loading under its own charset.
#include "lang/Charset.h"
#include "lang/Multilingual.h"
#include "platform/Profile.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace kw {
namespace {

// Both ways into the shipped files start here: ReadShipped reads them raw as profiles, and the
// last test hands the folder to SetLanguageFolders.
const std::filesystem::path LangDir = KESTROW_LANG_DIR;

// Reads a shipped file as a plain profile, without LoadLanguage, so values come back in the file's
// own code page and the shared language state stays untouched. GoogleTest's ASSERT macros need a
// function returning void, hence EXPECT: after a failed load the profile is still returned and the
// caller's checks go on.
TProfile ReadShipped(const std::string& name) {
    TProfile profile;
    EXPECT_TRUE(profile.LoadFromFile((LangDir / name).string())) << name;
    return profile;
}

// The "%" sequences of a text in order, such as {"%s"}.
std::vector<std::string> FormatSpecifiers(const std::string& text) {
    // Each "%" is taken with the character after it, and that character is then skipped, so "%%"
    // counts as one entry and not two. "%s icons saved to %s" gives {"%s", "%s"}; a "%" at the
    // very end gives just "%", because substr stops at the end of the text.
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%')
            found.push_back(text.substr(i, 2)), ++i;
    return found;
}

// Checks the file in both directions: every text listed here must be in it, and the number of keys
// must agree, so a key that only the file has fails too. The other sections are sampled by a few
// entries each.
TEST(ShippedLanguages, EnglishHoldsEveryResourceStringWithItsBuiltInText) {
    // A new resource string has to be entered both here and in English.mlg, and the test of the
    // translations then demands it of them as well. Texts are compared exactly, including spaces
    // at the end. A key listed twice would go unnoticed, since the map keeps the first entry and
    // counts it once.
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
        {"sFindMatches_one", "%s match"},
        {"sFindMatches_other", "%s matches"},
        {"sFindPosition", "%s of %s"},
        {"sScanNotes", "%s passed over: no icon files, or folders not entered"},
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
        {"sProbMemberLimit", "stopped: the member would unpack to more than one member may"},
        {"sProbArchiveLimit", "stopped: the archive would unpack to more than one archive may"},
        {"sProbScanLimit", "stopped: the scan has unpacked all that one scan may"},
        {"sProbMembersLimit", "stopped: the archive holds more members than one archive may"},
        {"sProbRatioLimit", "stopped: the archive unpacks to more times its size than an archive may"},
        {"sProbDepthLimit", "not opened: an archive inside more archives than are opened"},
        {"sProbEncrypted", "encrypted"},
        {"sProbUnsupportedArchive", "unsupported archive"},
        {"sProbDamagedArchive", "damaged archive"},
        {"sUndoStep", "&Undo %s"},
        {"sRedoStep", "&Redo %s"},
        {"sRedone", "Done again: %s"},
        {"sCopied", "Copied to the clipboard"},
        {"sRecentPlaces", "Opened lately"},
        {"sNoFileManager", "No program could open \"%s\"."},
        {"sSaveListSize", "As in the list (%s)"},
        {"sSaveEverySize", "Every stored size (icon group)"},
        {"sImgSize", "Size"},
        {"sImgDepth", "Bits per pixel"},
        {"sImgKind", "Stored as"},
        {"sImgBytes", "Bytes"},
        {"sImgPng", "PNG"},
        {"sImgBitmap", "Bitmap"},
        {"sIconFileFilter", "Icon file"},
        {"sPngFileFilter", "PNG image"},
        {"sSystemEntry", "The system's menu entry for the program stands here"},
        {"sOK", "OK"},
        {"sCancel", "Cancel"},
        // Counted texts: one key per form of the language's rule (English: one and other).
        {"sUndone_one", "Undone: %s icon back as it was"},
        {"sUndone_other", "Undone: %s icons back as they were"},
        {"sScanProblems_one", "%s file could not be read"},
        {"sScanProblems_other", "%s files could not be read"},
        {"sSavedFiles_one", "%s icon saved to %s"},
        {"sSavedFiles_other", "%s icons saved to %s"},
        {"sSavedCollection_one", "%s icon saved into %s"},
        {"sSavedCollection_other", "%s icons saved into %s"},
        {"sSavedFilesTaken_one", "%s icon saved to %s and taken off the list \u2014 %s brings it back"},
        {"sSavedFilesTaken_other", "%s icons saved to %s and taken off the list \u2014 %s brings them back"},
        {"sSavedCollectionTaken_one",
         "%s icon saved into %s and taken off the list \u2014 %s brings it back"},
        {"sSavedCollectionTaken_other",
         "%s icons saved into %s and taken off the list \u2014 %s brings them back"},
        {"sDeleted_one", "%s icon deleted \u2014 %s brings it back"},
        {"sDeleted_other", "%s icons deleted \u2014 %s brings them back"},
        {"sCleared_one", "%s icon cleared from the list \u2014 %s brings it back"},
        {"sCleared_other", "%s icons cleared from the list \u2014 %s brings them back"},
        {"sRenamed_one", "%s icon renamed"},
        {"sRenamed_other", "%s icons renamed"},
        {"sPathsCopied_one", "%s path copied to the clipboard"},
        {"sPathsCopied_other", "%s paths copied to the clipboard"},
        {"sStepDelete_one", "Delete %s icon"},
        {"sStepDelete_other", "Delete %s icons"},
        {"sStepSave_one", "Save %s icon"},
        {"sStepSave_other", "Save %s icons"},
        {"sStepCollect_one", "Save %s icon into a collection"},
        {"sStepCollect_other", "Save %s icons into a collection"},
        {"sStepClear_one", "Clear All (%s icon)"},
        {"sStepClear_other", "Clear All (%s icons)"},
        {"sStepRename_one", "Rename %s icon"},
        {"sStepRename_other", "Rename %s icons"},
        {"sProbNotIconFile", "not an icon file"},
        {"sProbCursorFile", "a cursor file, not an icon"},
        {"sProbPseudoFs", "a pseudo file system (%s), not entered"},
        {"sProbLinkedFolder", "a linked folder, not followed"},
        {"sSelected", "%s selected"},
        {"sIconGrid", "Icons"},
        {"sLicense", "Free software under the GNU General Public License, version 3 or later"},
    };
    // Where the built-in text keeps a Windows word, the shipped file says the platform's own.
    const std::map<std::string, std::string> platformWords = {{"sWindowsScreen", "Screen"}};
    const TProfile english = ReadShipped("English.mlg");
    // The two maps must share no key, or the sum would be larger than the number of keys the file
    // can hold.
    EXPECT_EQ(english.Keys(ResourceStringsSection).size(), builtIn.size() + platformWords.size());
    // The file is in code page 1252, as its Charset says.
    const TTextDecoder cp1252("CP1252");
    // The decoding matters for the dashes: code page 1252 stores the em dash as one byte, while
    // the expected text has it in UTF-8. value_or turns a missing key into an ordinary mismatch
    // that names the key, where dereferencing the empty optional would be undefined.
    for (const auto& [key, text] : builtIn)
        EXPECT_EQ(cp1252.ToUtf8(english.ReadValue(ResourceStringsSection, key).value_or("")), text) << key;
    // These words are plain ASCII, the same bytes in code page 1252 and UTF-8, so they are
    // compared without decoding. A missing key is an empty optional, which equals no string.
    for (const auto& [key, text] : platformWords)
        EXPECT_EQ(english.ReadValue(ResourceStringsSection, key), text) << key;
    // This rule has to agree with the suffixes above: "en" uses the "_one" and "_other" keys.
    EXPECT_EQ(english.ReadValue(InitSection, "Plurals"), "en");
    EXPECT_EQ(english.ReadValue("ConfigForm", "cbxStart"), "Applications Menu");
    EXPECT_EQ(english.ReadValue("ConfigForm", "cbxDesktop"), "Desktop");
    EXPECT_EQ(english.ReadValue("MainForm", "mnuMain:mitFile"), "&File");
    // The vectors are compared in order, so moving a section within the file fails as well as
    // adding or removing one.
    EXPECT_EQ(english.Sections(), (std::vector<std::string>{"MULTILINGUAL INIT", "RESOURCE STRINGS",
                                                            "MainForm", "AboutBox", "ConfigForm", "fmProp",
                                                            "SaveToForm", "ProgressForm", "ScanReportDlg"}));
    // These samples cover the less usual shapes of entry: a key with a space in it, a key with a
    // colon, and a value whose leading and trailing spaces must survive reading.
    EXPECT_EQ(english.ReadValue("MainForm", "actScanAll Hint"), "Scan all disk drives");
    EXPECT_EQ(english.ReadValue("MainForm", "mnuIconList:mitDelete"), "Delete");
    EXPECT_EQ(english.ReadValue("SaveToForm", "rgpMethod"), " Saving method ");
    EXPECT_EQ(english.ReadValue("ConfigForm", "rgpFormat Item1"), ".BMP");
}

// The key of a counted text without its form ("sUndone" of "sUndone_other"), or none for a plain key.
std::optional<std::string> CountedBase(const std::string& key) {
    // The underscore is part of the suffix, so "sFindNone" stays a plain key although it ends in
    // "one". The size check keeps a key that is nothing but a suffix from giving an empty base. A
    // language whose rule needs a further form needs its suffix added here, if English uses it
    // too.
    for (const char* form : {"_one", "_few", "_many", "_other"})
        if (key.size() > std::strlen(form) && key.ends_with(form))
            return key.substr(0, key.size() - std::strlen(form));
    return std::nullopt;
}

// What is expected of one translation. Name is the file name without ".mlg", while Charset and
// Plurals must equal the entries of the same names in the file's first section.
struct TShipped {
    const char* Name;
    // Must not be -1, which the test reads when the entry is missing and which would then pass
    // unnoticed.
    int Charset;
    const char* Plurals;
    // Written with the leading underscore, because the test appends them to the base of the key as
    // they are.
    std::vector<std::string> Forms; // the suffixes its counted texts have, one per form of its rule
};

// Holds no state of its own; it only hands each test its TShipped row, so a further language is
// one more row in the instantiation below.
class ShippedTranslation : public ::testing::TestWithParam<TShipped> {};

// Walks English key by key, works out which keys the translation must have for each, and counts
// them. The lookups find what is missing, and the count at the end of each section finds what is
// left over.
TEST_P(ShippedTranslation, HasEveryKeyOfEnglishAndKeepsItsFormatSpecifiers) {
    const TShipped shipped = GetParam();
    const char* name = shipped.Name;
    // Both files are read undecoded, which is enough here: only key names, emptiness and the ASCII
    // format specifiers are compared.
    const TProfile english = ReadShipped("English.mlg");
    const TProfile translation = ReadShipped(std::string(name) + ".mlg");
    EXPECT_EQ(translation.ReadInteger(InitSection, "Charset", -1), shipped.Charset);
    EXPECT_EQ(translation.ReadValue(InitSection, "Plurals"), shipped.Plurals);
    EXPECT_FALSE(translation.ReadString(InitSection, "GeneratorVer", "").empty());
    EXPECT_TRUE(translation.ValueExists(InitSection, "LanguageName"));
    for (const std::string& section : english.Sections()) {
        // This section describes the file itself, so its values differ by language; the entries
        // that matter were checked above.
        if (section == InitSection)
            continue;
        // Counts the translation's keys, not those of English: sUndone has two keys in English and
        // adds two for German, but three for Russian.
        size_t expected = 0;
        for (const std::string& key : english.Keys(section)) {
            // A counted text has a key for every form of the translation's rule, each with the
            // specifiers of English's "other".
            std::vector<std::string> keys{key};
            // A counted text is handled once, at its "_other" key. Without skipping the other
            // forms, each of them would add the whole set of translated keys again and the count
            // would come out too high.
            if (const auto base = CountedBase(key)) {
                if (!key.ends_with("_other"))
                    continue;
                // The list started with the English key itself, which the translation need not
                // have: the Russian row has no "_other" form.
                keys.clear();
                for (const std::string& form : shipped.Forms)
                    keys.push_back(*base + form);
            }
            for (const std::string& translated : keys) {
                ++expected;
                const auto text = translation.ReadValue(section, translated);
                // Has to be an ASSERT, because the next lines dereference the optional. It ends
                // the test for this language, so keys after the first missing one are not reported
                // in the same run.
                ASSERT_TRUE(text.has_value()) << name << ": [" << section << "] " << translated;
                EXPECT_FALSE(text->empty()) << name << ": [" << section << "] " << translated;
                // Number and order of the specifiers must agree, for the singular too: the Russian
                // "_one" also serves 21, so a text without its "%s" would lose the number.
                EXPECT_EQ(FormatSpecifiers(*text), FormatSpecifiers(*english.ReadValue(section, key)))
                    << name << ": [" << section << "] " << translated;
            }
        }
        // Catches keys English no longer has, and forms the rule does not use, such as an "_other"
        // left in the Russian file.
        EXPECT_EQ(translation.Keys(section).size(), expected) << name << ": " << section;
    }
    EXPECT_EQ(translation.Sections(), english.Sections());
}

// The suffixes must fit the rule beside them: "ru" yields One, Few and Many for the whole numbers
// tested in PluralTest, never Other. GoogleTest only numbers these instances, which is why the
// messages above include the language's name.
INSTANTIATE_TEST_SUITE_P(Shipped, ShippedTranslation,
                         ::testing::Values(TShipped{"Deutsch", 0, "de", {"_one", "_other"}},
                                           TShipped{"Russian", 204, "ru", {"_one", "_few", "_many"}}));

// Goes through LoadLanguage and TranslateString, unlike the tests above, so it covers the
// conversion from each file's charset to UTF-8. The languages follow one another without a reset,
// so each load must also replace the charset and texts of the one before.
TEST(ShippedLanguages, LoadUnderTheirOwnCharsets) {
    ResetLanguageState();
    SetLanguageFolders({LangDir});
    LoadLanguage("Deutsch");
    // The escapes are the UTF-8 bytes of the German quotation marks and of "Ü". The literal is
    // split after \x9C because a hex escape takes in every hex digit that follows, and the "b" of
    // "berschreiben" is one.
    EXPECT_EQ(TranslateString("sFileExists", ""),
              "Die Datei \xE2\x80\x9E%s\xE2\x80\x9C existiert bereits. \xC3\x9C"
              "berschreiben?");
    LoadLanguage("Russian");
    // Six Cyrillic letters, two bytes each in UTF-8.
    EXPECT_EQ(TranslateString("sError", ""), "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"); // Ошибка
    LoadLanguage("English");
    EXPECT_EQ(TranslateString("sScanForIcon", ""), "Scanning for icons : ");
    // Leaves no language loaded for tests that run later in the same process.
    ResetLanguageState();
}

} // namespace
} // namespace kw
