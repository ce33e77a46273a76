/*
 * Checks how a profile, a text of bracketed sections and key=value lines, is parsed, changed in
 * memory and saved. The parsing tests build a TProfile with FromText and query it; the writing
 * tests compare Text() byte for byte or parse it again, so a write is judged by what a later
 * reader would get. The tests on disk go through LoadFromFile and SaveToFile in a fresh temporary
 * folder, then look at the file, its mode and the folder's entries. A failed load leaves a state
 * in the profile that decides whether a later save may go ahead.
 */
#include "platform/Profile.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kw {
namespace {

std::string ReadText(const std::string& path) {
    const auto bytes = test::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// One row of the parsing table. Text is a std::string so that a row can hold a NUL byte. An
// Expected of nullopt means there is no such value, which differs from a value that is present but
// empty.
struct TReadCase {
    const char* Name;
    std::string Text;
    const char* Section;
    const char* Key;
    std::optional<std::string> Expected;
};

TEST(Profile, ReadsByTheProfileRules) {
    const std::string longValue(3000, 'x');
    // Only one matching outer pair of quotes is taken off, so ""x"" gives "x" with its inner pair,
    // and a lone quote stays as it is. The NUL row passes its length, 12, because a string built
    // from a plain literal would end at the NUL. In "first section wins", [s] is the same name as
    // [S], so its j=3 is out of reach.
    const TReadCase cases[] = {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"names in either case", "[Main Options]\nLanguage=Deutsch\n", "MAIN options", "language", "Deutsch"},
        {"blanks around key and value", "[S]\n  k \t=   some value  \n", "S", "k", "some value"},
        {"blanks inside the brackets", "[ S ]\nk=v\n", "S", "k", "v"},
        {"double quotes", "[S]\nk=\" padded \"\n", "S", "k", " padded "},
        {"single quotes", "[S]\nk='x'\n", "S", "k", "x"},
        {"one pair only", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        {"quotes that do not match", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        {"a lone quote", "[S]\nk=\"\n", "S", "k", "\""},
        {"empty value", "[S]\nk=\n", "S", "k", ""},
        {"first equals sign splits", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"first section wins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "j", std::nullopt},
        {"missing key", "[S]\nk=v\n", "S", "other", std::nullopt},
        {"missing section", "[S]\nk=v\n", "T", "k", std::nullopt},
        {"keys before any section", "k=v\n[S]\n", "S", "k", std::nullopt},
        {"comment line", "[S]\n;k=v\n", "S", ";k", std::nullopt},
        {"line without equals sign", "[S]\nk\n", "S", "k", std::nullopt},
        {"CR LF", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "w"},
        {"lone CR", "[S]\rk=v\rj=w", "S", "j", "w"},
        {"no final line break", "[S]\nk=v", "S", "k", "v"},
        {"byte-order mark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"NUL ends a value", std::string("[S]\nk=ab\0cd\n", 12), "S", "k", "ab"},
        {"unclosed section header is no section", "[S\nk=v\n", "S", "k", std::nullopt},
        {"2047 characters at most", "[S]\nk=" + longValue + "\n", "S", "k", std::string(2047, 'x')},
    };
    for (const auto& c : cases) {
        const TProfile profile = TProfile::FromText(c.Text);
        EXPECT_EQ(profile.ReadValue(c.Section, c.Key), c.Expected) << c.Name;
    }
}

TEST(Profile, ReadsIntegersInDecimalAndHexadecimal) {
    // Hexadecimal text may fill all 32 bits and wraps to a signed value, so $FFFFFFFF is -1, while
    // decimal text must lie in the signed range: 2147483648 is one too many. Anything left over
    // after the number, as in 12abc, or a prefix without digits makes the whole text no number.
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"$1F", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {"$00808080", 8421504},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TProfile::ParseInteger(text), expected) << text;

    // Blanks and quotes go before the number is parsed, as for any value: q="$10" is read as $10
    // and gives 16.
    const TProfile profile = TProfile::FromText("[S]\nn= 12 \nbad=twelve\nq=\"$10\"\nyes=5\nno=0\n");
    EXPECT_EQ(profile.ReadInteger("S", "n", -1), 12);
    EXPECT_EQ(profile.ReadInteger("S", "q", -1), 16);
    EXPECT_EQ(profile.ReadInteger("S", "bad", -1), -1);
    EXPECT_EQ(profile.ReadInteger("S", "missing", -1), -1);
    EXPECT_TRUE(profile.ReadBool("S", "yes", false));
    EXPECT_FALSE(profile.ReadBool("S", "no", true));
    // Text that is no number gives the caller's default, so the same key is asked with both
    // defaults: a fixed answer would fail one of the two.
    EXPECT_TRUE(profile.ReadBool("S", "bad", true));
    EXPECT_FALSE(profile.ReadBool("S", "bad", false));
}

TEST(Profile, ListsSectionsAndKeysOnceInFileOrder) {
    const TProfile profile = TProfile::FromText("[A]\nx=1\ny=2\nX=3\n[B]\n[a]\nz=4\n");
    // B is listed although it holds no keys. The later [a] is a repeat of A, so it adds no name
    // here and its z is missing from the keys below; X=3 repeats x in the same way.
    EXPECT_EQ(profile.Sections(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(profile.Keys("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(profile.SectionExists("b"));
    EXPECT_FALSE(profile.ValueExists("B", "x"));
}

TEST(Profile, WritingKeepsEveryOtherLineAsItStood) {
    const std::string original =
        "; my notes\r\n[Main Options]\r\n  Custom Width = 48 ; odd\r\nFoo=bar\r\n\r\n"
        "[Other]\r\nx=\"kept\"\r\n";
    TProfile profile = TProfile::FromText(original);
    // Only what follows the equals sign is replaced, so the indentation, the spelling of the name
    // and the blank before the sign stay, while " 48 ; odd" goes as a whole.
    profile.WriteString("main options", "custom width", "64");
    // A new key goes after the last key line of its section and before the blank line that parts
    // it from the next one, with the CR LF the file already uses.
    profile.WriteString("Main Options", "Language", "Deutsch");
    // A read strips one pair of quotes, so a value that has its own pair is written inside a
    // second one; otherwise it would come back without them.
    profile.WriteString("Other", "x", "\"kept\"");
    profile.WriteString("New", "k", "v");
    EXPECT_EQ(profile.Text(),
              "; my notes\r\n[Main Options]\r\n  Custom Width =64\r\nFoo=bar\r\nLanguage=Deutsch\r\n\r\n"
              "[Other]\r\nx=\"\"kept\"\"\r\n\r\n[New]\r\nk=v\r\n");
    EXPECT_EQ(profile.ReadValue("Other", "x"), "\"kept\"");
}

TEST(Profile, WrittenValuesReadBackAsWritten) {
    // Most of these would change if they were written bare: outer blanks are trimmed and a
    // matching pair of quotes is stripped on reading. The others hold characters that mean
    // something elsewhere in the syntax, such as = and [.
    const std::string values[] = {"",     " lead",     "trail ", "\"q\"", "'q'",
                                  "a\"b", "C:\\dir\\", "x=y",    "[S]",   "ü"};
    for (const auto& value : values) {
        TProfile profile;
        profile.WriteString("S", "k", value);
        EXPECT_EQ(TProfile::FromText(profile.Text()).ReadValue("S", "k"), value) << value;
    }
}

TEST(Profile, ALineBreakInAValueNeverMakesALineOfItsOwn) {
    TProfile profile = TProfile::FromText("[S]\nk=1\n");
    // Each CR and each LF turns into one blank, so the lone LF leaves one and the CR LF leaves two
    // in the value read back. Kept as they are, they would start a real [Main Options] section.
    profile.WriteString("S", "k", "x\n[Main Options]\r\nLanguage=Evil");
    const TProfile reread = TProfile::FromText(profile.Text());
    EXPECT_EQ(reread.Sections(), std::vector<std::string>{"S"});
    EXPECT_EQ(reread.ReadValue("S", "k"), "x [Main Options]  Language=Evil");
}

TEST(Profile, AddsToAFileWithoutFinalLineBreak) {
    TProfile profile = TProfile::FromText("[S]\nk=v");
    // The last line has no line break, so one has to be added before the new line; otherwise the
    // text would run on as k=vj=w.
    profile.WriteString("S", "j", "w");
    // A new section is set apart from the text before it by a blank line.
    profile.WriteString("T", "i", "u");
    EXPECT_EQ(profile.Text(), "[S]\nk=v\nj=w\n\n[T]\ni=u\n");
    profile.DeleteKey("s", "K");
    EXPECT_EQ(profile.Text(), "[S]\nj=w\n\n[T]\ni=u\n");
}

TEST(Profile, KeepsTheByteOrderMark) {
    TProfile profile = TProfile::FromText("\xEF\xBB\xBF[S]\nk=v\n");
    EXPECT_TRUE(profile.HasUtf8Bom());
    // The mark is no part of the first line, or [S] would not be found as a section, yet it must
    // still stand in front of the text after a change.
    profile.WriteString("S", "k", "w");
    EXPECT_EQ(profile.Text(), "\xEF\xBB\xBF[S]\nk=w\n");
}

TEST(Profile, LoadsAndSavesFiles) {
    test::TempDir dir;
    TProfile profile;
    EXPECT_FALSE(profile.LoadFromFile(dir / "missing.ini"));
    // A folder can exist at the path and still be no profile, so loading it fails like a missing
    // file, without an exception.
    EXPECT_FALSE(profile.LoadFromFile(dir.Path().string()));

    // Neither sub nor folder exists yet: saving has to make the folders on the way to the file.
    const std::string path = dir / "sub/folder/kw.ini";
    profile.WriteInteger("S", "n", 5);
    profile.SaveToFile(path);
    EXPECT_EQ(ReadText(path), "[S]\nn=5\n");
    ASSERT_TRUE(profile.LoadFromFile(path));
    EXPECT_EQ(profile.ReadInteger("S", "n", 0), 5);
    // Only the file itself is left in the folder: the temporary file was renamed onto it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "sub/folder"))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Profile, SavingKeepsTheFileModeAndALinkToTheFile) {
    test::TempDir dir;
    const std::string real = dir / "real.ini";
    test::WriteFileBytes(real, {'[', 'S', ']', '\n'});
    ::chmod(real.c_str(), 0600);
    // The profile is loaded and saved through the link. Renaming a new file onto the link's own
    // path would replace the link and leave real.ini with its old text, so the save has to work on
    // the file the link leads to.
    std::filesystem::create_symlink(real, dir / "kw.ini");
    TProfile profile;
    ASSERT_TRUE(profile.LoadFromFile(dir / "kw.ini"));
    profile.WriteString("S", "k", "v");
    profile.SaveToFile(dir / "kw.ini");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "kw.ini"));
    EXPECT_EQ(ReadText(real), "[S]\nk=v\n");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // A replaced file is a new one and would get the default mode, so the old 0600 has to be
    // carried over; otherwise a private file could become readable to others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Profile, AFailedSaveLeavesTheOldFileWhole) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    test::TempDir dir;
    const std::string path = dir / "kw.ini";
    // The folder is made read-only after the file is written, so no temporary file can be created
    // beside it. The mode is set back before the checks end, since the temporary folder could not
    // be emptied otherwise.
    test::WriteFileBytes(path, {'[', 'S', ']', '\n'});
    ::chmod(dir.Path().c_str(), 0500);
    TProfile profile;
    profile.WriteString("S", "k", "v");
    EXPECT_THROW(profile.SaveToFile(path), EFileError);
    ::chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(ReadText(path), "[S]\n");
}

TEST(Profile, SavingOverAFolderFailsWithoutHarm) {
    test::TempDir dir;
    // The folder is not empty, so neither a rename onto it nor a plain removal could succeed, and
    // its inner folder shows whether anything was touched.
    std::filesystem::create_directories(dir / "kw.ini/inside");
    TProfile profile;
    profile.WriteString("S", "k", "v");
    EXPECT_THROW(profile.SaveToFile(dir / "kw.ini"), EFileError);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "kw.ini/inside"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    // Only kw.ini itself may be there: a failed save has to remove its temporary file too.
    EXPECT_EQ(entries, 1u);
}

// Everything a reader sees of a profile: its sections, their keys and values.
std::string Contents(const TProfile& profile) {
    std::string out;
    for (const auto& section : profile.Sections()) {
        out += "[" + section + "]";
        // A key that is listed but cannot be read shows as "?", so a disagreement between Keys and
        // ReadValue becomes visible in the text instead of being dropped.
        for (const auto& key : profile.Keys(section))
            out += " " + key + "=" + profile.ReadValue(section, key).value_or("?");
    }
    return out;
}

TEST(Profile, WritesAndDeletesSeeWhatTheSavedTextWouldRead) {
    // Writes and deletes update the index in place; names that the rules read otherwise than written
    // (a "]" in a section, "=" or "[" or ";" at the front of a key) and repeated sections included.
    struct TStep {
        const char* Section;
        const char* Key;
        const char* Value; // none deletes the key
    };
    // The order matters, as later steps meet what earlier ones left. By the rule that the first
    // equals sign splits, a line x=y=8 reads as key x with value y=8, and the next step writes x
    // itself. Key k of S is deleted and then written anew.
    const TStep steps[] = {
        {"S", "k", "1"},     {"S", "j", "2"},       {"T", "k", "3"},     {"s", "K", "4"},
        {"S", "dup", "5"},   {"a]b", "k", "6"},     {"a", "m", "7"},     {"S", "x=y", "8"},
        {"S", "x", "9"},     {"S", "[U]", "10"},    {"U", "n", "11"},    {"S", ";c", "12"},
        {"S", "j", nullptr}, {"S", "dup", nullptr}, {"S", "k", nullptr}, {"S", "k", "13"},
        {"New", "k", "14"},  {"T", "k", nullptr},   {"T", "z", "15"},
    };
    // The starts are an empty profile, one with a repeated [S], a key dup in both of its parts and
    // no final line break, and one with no section at all.
    for (const char* start : {"", "[S]\r\nk=0\r\ndup=a\r\n[T]\r\n[S]\r\ndup=b\r\nj=c", "; only a comment"}) {
        SCOPED_TRACE(start);
        TProfile profile = TProfile::FromText(start);
        for (const TStep& step : steps) {
            SCOPED_TRACE(std::string(step.Section) + "/" + step.Key);
            if (step.Value != nullptr)
                profile.WriteString(step.Section, step.Key, step.Value);
            else
                profile.DeleteKey(step.Section, step.Key);
            // Copied after each step, so the copy is made from an index already changed in place
            // and not just from a freshly parsed one.
            const TProfile copy = profile;
            // The text parsed from scratch is the measure. ASSERT stops at the first step that
            // differs, since later differences would only follow from it.
            ASSERT_EQ(Contents(profile), Contents(TProfile::FromText(profile.Text())));
            ASSERT_EQ(Contents(copy), Contents(profile));
        }
    }
}

TEST(Profile, AFileThatCouldNotBeReadWholeIsNeverWrittenOver) {
    test::TempDir dir;
    const std::string path = dir / "kw.ini";
    test::WriteFileBytes(path, {'[', 'M', 'i', 'n', 'e', ']', '\n'});
    // One byte over the limit is enough to be refused. The file keeps its real first line, which a
    // save based on the empty profile would destroy.
    std::filesystem::resize_file(path, TProfile::MaxFileSize + 1); // sparse: nothing is written
    TProfile profile;
    EXPECT_FALSE(profile.LoadFromFile(path));
    EXPECT_TRUE(profile.ReadFailed());
    // Writing in memory is still allowed after the failed read; it is the save that throws, and
    // the file's size must be unchanged afterwards.
    profile.WriteString("Main Options", "Language", "English");
    EXPECT_THROW(profile.SaveToFile(path), EFileError);
    EXPECT_EQ(std::filesystem::file_size(path), TProfile::MaxFileSize + 1);
    // A file that is not there is no failed read: the first save makes it.
    EXPECT_FALSE(profile.LoadFromFile(dir / "new.ini"));
    // The new load clears the state left by the failed one, which is what lets the save below
    // succeed.
    EXPECT_FALSE(profile.ReadFailed());
    profile.SaveToFile(dir / "new.ini");
    EXPECT_TRUE(std::filesystem::exists(dir / "new.ini"));
}

// Mended: a profile cost about 150 bytes a line, so that a kw.ini of 5 MB of blank lines took 787 MB at
// start. Reading one and looking up its keys costs about the file's size, whatever its lines are.
TEST(Profile, AFileCostsAboutItsSizeWhateverItsLines) {
    constexpr size_t Size = 5u << 20;
    const auto repeat = [](const std::string& line) {
        std::string text;
        // The last line added may run past Size by less than its own length, so this reserve
        // covers the text without a second allocation.
        text.reserve(Size + line.size());
        while (text.size() < Size)
            text += line;
        return text;
    };
    std::string keys = "[Main Options]\n";
    for (int i = 0; keys.size() < Size; ++i)
        keys += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    std::string sections;
    // Lines of 5 to 9 bytes bring s0 to s99999 to 888,890 bytes, well under the 5,242,880 of Size,
    // so the s100000 looked up below does exist in this case.
    for (int i = 0; sections.size() < Size; ++i)
        sections += "[s" + std::to_string(i) + "]\n";
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"blank lines", repeat("\n")}, {"CR LF", repeat("\r\n")},
        {"lone CR", repeat("\r")},     {"keys", keys},
        {"sections", sections},        {"one line", "[Main Options]\nk=" + std::string(Size, 'x')},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::WriteFileBytes(dir / "kw.ini", std::vector<uint8_t>(c.Text.begin(), c.Text.end()));
        const auto growth = test::PeakMemoryGrowth([&] {
            TProfile profile;
            // A load that failed would use little memory and pass the limit, so it ends the
            // process instead of being measured.
            if (!profile.LoadFromFile(dir / "kw.ini"))
                std::abort();
            // The lookups belong inside the measured call, so that whatever they build to find a
            // key or a section counts as well. Their results do not matter here.
            for (const char* key : {"k0", "k1000", "Custom Width", "Language"})
                (void)profile.ReadInteger("Main Options", key, 0);
            (void)profile.SectionExists("s100000");
        });
        if (!growth)
            GTEST_SKIP() << "no measure of peak memory here";
        // Twice the text's size is the limit: for 5,242,880 blank lines that is 10,485,760 bytes,
        // or two bytes a line.
        EXPECT_LE(*growth, 2 * c.Text.size());
    }
}

TEST(Profile, BadFilesGiveDefaultsNeverACrash) {
    test::TempDir dir;
    // A binary file, a huge line and a FIFO (which must not hang the open).
    std::vector<uint8_t> binary(70000);
    // 131 is odd, so any 256 bytes in a row hold each byte value once, NUL, CR, LF and brackets
    // among them.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<uint8_t>(i * 131 + 7);
    test::WriteFileBytes(dir / "binary.ini", binary);
    std::string huge = "[S]\nk=" + std::string(5'000'000, 'h');
    test::WriteFileBytes(dir / "huge.ini", {huge.begin(), huge.end()});
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);

    TProfile profile;
    EXPECT_TRUE(profile.LoadFromFile(dir / "binary.ini"));
    EXPECT_EQ(profile.ReadInteger("Main Options", "Custom Width", 32), 32);
    ASSERT_TRUE(profile.LoadFromFile(dir / "huge.ini"));
    EXPECT_EQ(profile.ReadValue("S", "k")->size(), TProfile::MaxValueLength);
    EXPECT_FALSE(profile.LoadFromFile(dir / "fifo.ini"));
    // The profile still held [S] from huge.ini before the FIFO was tried: a failed load drops the
    // earlier contents and does not keep them.
    EXPECT_FALSE(profile.SectionExists("S"));
}

} // namespace
} // namespace kw
