/*
 * Pins down how a mask text is compiled and matched, and how a semicolon list of masks is split.
 * One table drives TMask and IsMatch over case folding, sets, backtracking and UTF-8; other tests
 * read Steps() directly, because a wrong step list can still match by luck. Invalid masks are
 * checked through the position and text that EInvalidMask carries. The list tests go through
 * ParseMaskList and look at the resulting FMask entries or at MatchesAny.
 */
#include "scanning/Mask.h"

#include <gtest/gtest.h>
#include <string>

namespace kw {
namespace {

// Builds masks with a known number of stars; a count of 0 gives an empty text.
std::string Times(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct MatchCase {
    std::string Mask;
    std::string Name;
    bool Expected;
};

TEST(Mask, MatchesTheTable) {
    const MatchCase cases[] = {
        {"*", "", true},
        {"*", "anything at all", true},
        {"*.*", "a.b", true},
        {"*.*", ".", true},
        {"*.*", "ab", false},
        {"*.exe", "SETUP.EXE", true},
        {"*.exe", "setup.Exe", true},
        {"*.exe", "a.b.exe", true},
        {"*.exe", ".exe", true},
        {"*.exe", "a.exe.bak", false},
        {"*.exe", "setup.ex", false},
        {"*.exe", "exe", false},
        {"*.exe", "\xC3\xA9.EXE", true},
        {"*.ex?", "a.exe", true},
        {"*.e*e", "a.exe", true},
        {"a*?", "a", true},
        {"*?x", "x", true},
        {"*??", "", true},
        {"*??", "abc", true},
        {"?x", "x", false},
        {"??", "ab", true},
        {"??", "a", false},
        {"??", "abc", false},
        {"[a-d]*", "apple", true},
        {"[a-d]*", "Dog", true},
        {"[a-d]*", "egg", false},
        {"[!a-d]*", "egg", true},
        {"[!a-d]*", "Apple", false},
        {"[!a-d]*", "", false},
        {"[a-c-e]", "d", true},
        {"[a-c-e]", "f", false},
        {"[z-a]", "z", true},
        {"[z-a]", "a", false},
        {"[z-a]", "y", false},
        {"[a-]]", "]", true},
        {"[a-]]", "\\", true},
        {"[a-]]", "^", false},
        {"setup[1].exe", "setup1.exe", true},
        {"setup[1].exe", "setup[1].exe", false},
        {"my file.exe", "MY FILE.EXE", true},
        {"*a*b*c", "xaxbxcx", false},
        {"*a*b*c", "xaxbxc", true},
        {"*ab*ab", "abab", true},
        {"*ab*ab", "aabab", true},
        {"*ab*ab", "abaab", true},
        {"*ab*ab", "abba", false},
        {"a*b?c", "axxbyc", true},
        {"a*b?c", "abbbc", true},
        {"a*b?c", "abc", false},
        // UTF-8: an accented letter matches only itself; "?" and sets take one whole character.
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},  // é* vs été
        {"\xC3\xA9*", "\xC3\x89T\xC3\x89", false}, // é* vs ÉTÉ
        {"?", "\xC3\xA9", true},                   // one character of two bytes
        {"??", "\xC3\xA9", false},
        {"?", "\xE2\x82\xAC", true},     // € is three bytes
        {"?", "\xF0\x9F\x98\x80", true}, // an emoji is four
        {"[!a]", "\xC3\xA9", true},
        {"[a\xC3\xA9]", "\xC3\xA9", false}, // no multi-byte member: only a is in the set
        {"[a\xC3\xA9]", "A", true},
        {"*\xC3\xA9", "caf\xC3\xA9", true},
        {"*\xA9", "caf\xC3\xA9", false}, // a stray byte never matches half a character
        {"*\xE2\x82\xAC?", "\xE2\x82\xAC\xE2\x82\xAC", true},
        // Invalid UTF-8 in names: a byte that starts no whole character is one character.
        {"?", "\xC3", true},
        {"??",
         "\xC3"
         "A",
         true},
        {"?",
         "\xC3"
         "A",
         false},
        {"a\xC3", "a\xC3", true}, // a mask may end in a lead byte
        {"a\xC3", "a\xC3\xA9", false},
        {"*\xC3\xA9", "\xC3", false}, // the name ends inside the character
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(TMask(c.Mask).IsMatch(c.Name), c.Expected) << "mask " << c.Mask << " name " << c.Name;
}

TEST(Mask, SetsAreMadeAsTheRangesSay) {
    // After the range a-c, the next "-e" stretches on from c, so the two spellings give the same
    // bits.
    EXPECT_EQ(TMask("[a-c-e]").Steps()[0].Set, TMask("[a-e]").Steps()[0].Set);
    // Range ends are folded to upper case before the set is filled, so the expected bits start at
    // 'A' and not at 'a'.
    std::bitset<256> aToBracket;
    for (unsigned c = 'A'; c <= ']'; ++c)
        aToBracket.set(c);
    EXPECT_EQ(TMask("[a-]]").Steps()[0].Set, aToBracket);
    EXPECT_EQ(TMask("[z-a]").Steps()[0].Set.count(), 1u);
    // A negated set stores the characters as written plus a flag; the set is not inverted. The bit
    // for X is therefore on, although the mask refuses X.
    const TMask negated("[!x]");
    EXPECT_TRUE(negated.Steps()[0].Negate);
    EXPECT_TRUE(negated.Steps()[0].Set.test('X'));
}

TEST(Mask, CompilesIntoSteps) {
    // A star makes no step of its own: it sets SkipBefore on the step that follows. This mask
    // gives A with a skip, two single-character steps, the two-byte letter with a skip, and the
    // end step, five in all.
    const TMask mask("*?a??*\xC3\xA9");
    const auto& steps = mask.Steps();
    // Must be an ASSERT, because the lines below index up to steps[4].
    ASSERT_EQ(steps.size(), 5u) << "the ? after * is dropped";
    EXPECT_TRUE(steps[0].SkipBefore);
    EXPECT_EQ(steps[0].Literal, 'A');
    EXPECT_EQ(steps[1].Kind, TMaskStepKind::AnyCharStep);
    EXPECT_FALSE(steps[1].SkipBefore);
    EXPECT_EQ(steps[2].Kind, TMaskStepKind::AnyCharStep);
    EXPECT_EQ(steps[3].Kind, TMaskStepKind::DoubleByteStep);
    EXPECT_TRUE(steps[3].SkipBefore);
    EXPECT_EQ(steps[3].Length, 2);
    EXPECT_EQ(steps[3].Bytes[0], 0xC3);
    EXPECT_EQ(steps[3].Bytes[1], 0xA9);
    EXPECT_EQ(steps[4].Kind, TMaskStepKind::LiteralStep);
    EXPECT_EQ(steps[4].Literal, 0) << "the end step";
}

struct InvalidCase {
    std::string Mask;
    // Counted from 1; a mask that ends too early is reported one past its last character.
    int Position;
};

TEST(Mask, InvalidMasksNameTheirPosition) {
    // In "[]" the closing bracket is character 2. In "[a-]" the bracket is taken as the end of the
    // range, so the set is still open at the end of the text and the position is 5. The last three
    // rows exceed the limit of 30 skip steps: the error falls where the step after the 31st star
    // is complete, which is its letter (62), the end step (62) or the closing bracket of the set
    // (65).
    const InvalidCase cases[] = {
        {"[]", 2},
        {"[!]", 3},
        {"[-a]", 2},
        {"[!-a]", 3},
        {"[abc", 5},
        {"[a-]", 5},
        {"[a-", 4},
        {"x[", 3},
        {Times("*a", 31), 62},
        {Times("*a", 30) + "*", 62},
        {Times("*a", 30) + "*[xy]", 65},
    };
    for (const InvalidCase& c : cases) {
        try {
            TMask mask(c.Mask);
            // Reached only when the constructor accepts the mask, which would otherwise let the
            // case pass unnoticed.
            ADD_FAILURE() << c.Mask << " compiled";
        } catch (const EInvalidMask& e) {
            EXPECT_EQ(e.Position(), c.Position) << c.Mask;
            EXPECT_EQ(e.Mask(), c.Mask);
            EXPECT_EQ(std::string(e.what()),
                      "'" + c.Mask + "' is an invalid mask at (" + std::to_string(c.Position) + ")");
        }
    }
    // Thirty skip steps are the most a mask may have.
    EXPECT_NO_THROW(TMask(Times("*a", 30)));
    EXPECT_NO_THROW(TMask(Times("*?", 40))) << "the ? after * adds no step";
}

TEST(Mask, ManyStarsStayFast) {
    // With 30 skip steps a naive backtracking search would try every way of placing them.
    const TMask mask(Times("*a", 29) + "*b");
    // No b exists, so a search that retries earlier stars would have to exhaust every placement
    // before it could answer false.
    EXPECT_FALSE(mask.IsMatch(std::string(255, 'a')));
    EXPECT_TRUE(mask.IsMatch(std::string(254, 'a') + "b"));
}

TEST(MaskList, SplitsAtSemicolonsAndTrimsSpaces) {
    TMaskList list;
    ParseMaskList(list, " *.exe ; *.dll ;");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].FMask.IsMatch("a.exe"));
    // Shows that the blank before the semicolon was cut: the mask "*.exe " would match this name.
    EXPECT_FALSE(list[0].FMask.IsMatch("a.exe "));
    EXPECT_TRUE(list[1].FMask.IsMatch("b.dll"));

    TMaskList comma;
    // A comma does not separate masks, so the whole text becomes one mask that wants a literal
    // comma in the name.
    ParseMaskList(comma, "*.exe,*.dll");
    ASSERT_EQ(comma.size(), 1u);
    EXPECT_FALSE(comma[0].FMask.IsMatch("a.exe"));
    EXPECT_TRUE(comma[0].FMask.IsMatch("a.exe,b.dll"));

    TMaskList inner;
    ParseMaskList(inner, "  my file.exe");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_TRUE(inner[0].FMask.IsMatch("my file.exe"));

    TMaskList tab;
    ParseMaskList(tab, "\t*.exe");
    ASSERT_EQ(tab.size(), 1u);
    EXPECT_FALSE(tab[0].FMask.IsMatch("a.exe")) << "a tab is part of the mask";

    // Items that are empty after trimming are dropped, so these lists hold no mask and match
    // nothing.
    for (const char* empty : {"", ";;", "   ;  ; "}) {
        TMaskList none;
        ParseMaskList(none, empty);
        EXPECT_TRUE(none.empty()) << "'" << empty << "'";
    }
}

TEST(MaskList, AnInvalidItemThrowsAfterTheItemsBeforeIt) {
    TMaskList list;
    try {
        ParseMaskList(list, "*.exe; [] ;*.dll");
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidMask& e) {
        // The position counts within the trimmed item "[]", not within the whole list text.
        EXPECT_STREQ(e.what(), "'[]' is an invalid mask at (2)");
    }
    // Masks parsed before the bad item stay in the list; the one after it is not reached.
    EXPECT_EQ(list.size(), 1u);
}

TEST(MaskList, AFileNameUsedAsAMaskMatchesItself) {
    // These names hold no "*", "?", "[" or ";", which is why they can serve as masks. A name like
    // "setup[1].exe" would not match itself.
    for (const char* name : {"setup.exe", "My Program (x86).exe", "a.b.c", "\xC3\xA9t\xC3\xA9.ico"}) {
        TMaskList list;
        ParseMaskList(list, name);
        EXPECT_TRUE(MatchesAny(list, name)) << name;
    }
}

} // namespace
} // namespace kw
