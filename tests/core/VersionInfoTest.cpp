/*
 * Checks the answers TVersionInfo draws from a version record: numbers from the fixed part, texts
 * from the string table chosen by the first translation, and "Unknown" for whatever is missing.
 * Records are built by hand and passed by pointer, and a null pointer is a valid way to say there
 * is none. The last test asks the free functions about the program's own record instead.
 */
#include "core/VersionInfo.h"

#include "BuildInfo.h"

#include <gtest/gtest.h>

namespace kw {
namespace {

TVersionResource Resource(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
    TVersionResource resource;
    // Two 16-bit numbers share each 32-bit word, the first in the upper half: 2 and 1 give
    // 0x00020001.
    resource.Fixed =
        TVersionResource::TFixedInfo{(uint32_t{major} << 16) | minor, (uint32_t{release} << 16) | build};
    resource.Translations = {{0x0409, 0x04E4}, {0x0407, 0x04E4}};
    resource.StringTables["040904E4"] = {{"ProductName", "Kestrow"}, {"LegalCopyright", ""}};
    // This key has lower-case hex digits, unlike the one above.
    resource.StringTables["040704e4"] = {{"ProductName", "Zweite"}};
    return resource;
}

TEST(VersionInfo, AnswersFromTheRecord) {
    const TVersionResource resource = Resource(2, 1, 0, 57);
    const TVersionInfo info(&resource);
    EXPECT_EQ(info.VersionNumber(false), "2.1.0.57");
    EXPECT_EQ(info.VersionNumber(true), "2.1");
    EXPECT_EQ(info.VersionString("ProductName"), "Kestrow"); // the first translation, found in either case
    EXPECT_EQ(info.VersionString("productname"), "Kestrow");
    // An empty text that is present is returned as it is; only an absent name such as Comments
    // gives "Unknown".
    EXPECT_EQ(info.VersionString("LegalCopyright"), "");
    EXPECT_EQ(info.VersionString("Comments"), "Unknown");
    EXPECT_EQ(info.ProductTitle(), "Kestrow 2.1");
}

TEST(VersionInfo, MissingPartsGiveUnknown) {
    TVersionResource noTable = Resource(3, 0, 1, 324);
    // The string tables remain, but without a translation nothing selects one. The numbers do not
    // depend on it.
    noTable.Translations.clear();
    const TVersionInfo withoutTable(&noTable);
    EXPECT_EQ(withoutTable.VersionString("ProductName"), "Unknown");
    EXPECT_EQ(withoutTable.VersionString("LegalCopyright"), "Unknown");
    EXPECT_EQ(withoutTable.VersionNumber(false), "3.0.1.324");
    EXPECT_EQ(withoutTable.ProductTitle(), "Unknown 3.0");

    TVersionResource noStrings = Resource(3, 0, 1, 324);
    noStrings.StringTables.clear();
    // With the fixed part gone too, the number is unknown as well.
    noStrings.Fixed.reset();
    const TVersionInfo withoutStrings(&noStrings);
    EXPECT_EQ(withoutStrings.VersionString("ProductName"), "Unknown");
    EXPECT_EQ(withoutStrings.VersionNumber(true), "Unknown");

    const TVersionInfo none(nullptr);
    EXPECT_EQ(none.VersionString("ProductName"), "Unknown");
    EXPECT_EQ(none.VersionNumber(false), "Unknown");
    EXPECT_EQ(none.ProductTitle(), "Unknown Unknown");
}

TEST(VersionInfo, TheProgramsOwnRecordCarriesTheBuildVersion) {
    EXPECT_EQ(VersionString("ProductName"), "Kestrow");
    EXPECT_NE(VersionString("LegalCopyright"), "Unknown");
    // Adding 0 keeps the expression valid even if a macro expands to nothing, which then counts as
    // 0.
    EXPECT_EQ(VersionNumber(false), std::to_string(KESTROW_VERSION_MAJOR) + "." +
                                        std::to_string(KESTROW_VERSION_MINOR) + "." +
                                        std::to_string(KESTROW_VERSION_PATCH + 0) + "." +
                                        std::to_string(KESTROW_VERSION_TWEAK + 0));
    EXPECT_EQ(ProductTitle(), "Kestrow " + std::to_string(KESTROW_VERSION_MAJOR) + "." +
                                  std::to_string(KESTROW_VERSION_MINOR));
}

} // namespace
} // namespace kw
