// The names table at the end of a collection: what a reader of the records alone makes of a file with
// it (a small reader written from the record format alone, below), the table's bounds, and its round trip.
#include "IconSamples.h"
#include "files/Collection.h"
#include "files/IconFile.h"
#include "imaging/Crc32.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace kw {
namespace {

// --- a reader of the plain format, to the letter -------------------------------------------------
//
// The header: "KW Collection" CR LF, and a count above 0 at offset 16. Then from offset 132 to the end
// of the file, record after record: 6 bytes not examined, a 16-byte entry of which only the image size
// (at 8) and the image offset (at 12) are used, a move forward by offset − 22, then size bytes of image:
// a 40-byte bitmap header whose height is twice the icon's, a colour table of 2, 16 or 256 entries for
// 1, 4 or 8 bits, the colour rows and the mask rows, bottom-up, each padded to 4 bytes. A record that
// cannot be read, or whose bitmap cannot be made (no width, no height, a depth no bitmap has), ends the
// reading; the records before it are the file's icons.
struct TPlainIcon {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Rgb; // red in the low byte, as the pixel query gives it
    std::vector<bool> Masked;
};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

std::optional<TPlainIcon> PlainImage(const std::vector<uint8_t>& image) {
    if (image.size() < 40)
        return std::nullopt;
    const auto width = static_cast<int32_t>(U32At(image, 4));
    const auto height = static_cast<int32_t>(U32At(image, 8)) / 2;
    const int bits = image[14] | image[15] << 8;
    if (width <= 0 || height <= 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return std::nullopt;
    const size_t entries = bits <= 8 ? size_t{1} << bits : 0;
    const size_t colorRow = ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
    const size_t maskRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t colors = 40 + 4 * entries;
    const size_t mask = colors + colorRow * static_cast<size_t>(height);
    if (image.size() < mask + maskRow * static_cast<size_t>(height))
        return std::nullopt;
    TPlainIcon icon;
    icon.Width = width;
    icon.Height = height;
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = image.data() + colors + row * colorRow;
            uint32_t bgr = 0;
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
                const unsigned index = (c[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                const uint8_t* e = image.data() + 40 + 4 * index;
                bgr = uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16;
            } else {
                const uint8_t* p = c + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
                bgr = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
            }
            icon.Rgb.push_back((bgr >> 16) | (bgr & 0xFF00) | ((bgr & 0xFF) << 16));
            const uint8_t* m = image.data() + mask + row * maskRow;
            icon.Masked.push_back(((m[x / 8] >> (7 - x % 8)) & 1) != 0);
        }
    }
    return icon;
}

std::vector<TPlainIcon> PlainRead(const std::vector<uint8_t>& file) {
    std::vector<TPlainIcon> icons;
    if (file.size() < 20 || std::string(file.begin(), file.begin() + 15) != "KW Collection\r\n" ||
        static_cast<int32_t>(U32At(file, 16)) <= 0)
        return icons;
    size_t at = 132;
    while (at < file.size()) {
        if (file.size() - at < 22)
            break;
        const uint32_t size = U32At(file, at + 6 + 8);
        const uint32_t offset = U32At(file, at + 6 + 12);
        const size_t image = at + 22 + (offset - 22);
        if (offset < 22 || image > file.size() || size > file.size() - image)
            break;
        const auto icon =
            PlainImage(std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(image),
                                            file.begin() + static_cast<ptrdiff_t>(image + size)));
        if (!icon)
            break;
        icons.push_back(*icon);
        at = image + size;
    }
    return icons;
}

// --- helpers ----------------------------------------------------------------------------------------

std::vector<TIcon> SampleIcons() {
    TIcon alpha = test::ManyColourIcon(24, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            alpha.Color.SetPixel(x, y, alpha.Color.GetPixel(x, y), static_cast<uint8_t>(x * 10 + 5));
    return {test::VgaIcon(32, 32, 3), test::BlackWhiteIcon(16, 16), test::ManyColourIcon(48, 48), alpha};
}

std::vector<TRecordName> SampleNames() {
    return {{"shell3212", "/usr/lib/wine/shell32.dll", 2},
            {"", "", 0},
            {"Пример\tname", "/media/cd/\xFF odd.exe", 3},
            {"shell3212", "/usr/lib/other/shell32.dll", 1}};
}

std::vector<uint8_t> CollectionBytes(const std::vector<TIcon>& icons, const std::vector<TRecordName>& names) {
    TMemoryStream stream;
    WriteCollectionHeader(stream, static_cast<int32_t>(icons.size()));
    for (const TIcon& icon : icons)
        AppendCollectionRecord(stream, icon);
    AppendCollectionNames(stream, names);
    return stream.Bytes();
}

TCollectionReader ReaderOf(std::vector<uint8_t> bytes) {
    return TCollectionReader(std::make_unique<TMemoryStream>(std::move(bytes)));
}

// --- tests ------------------------------------------------------------------------------------------

TEST(CollectionNames, AReaderOfTheRecordsAloneLoadsTheSameIconsWithAndWithoutTheTable) {
    const auto icons = SampleIcons();
    const auto plain = CollectionBytes(icons, {});
    const auto named = CollectionBytes(icons, SampleNames());
    ASSERT_GT(named.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), named.begin())) << "the records are the same bytes";
    for (const auto* file : {&plain, &named}) {
        const auto read = PlainRead(*file);
        ASSERT_EQ(read.size(), icons.size());
        TCollectionReader reader = ReaderOf(*file);
        for (const TPlainIcon& expected : read) {
            ASSERT_FALSE(reader.AtEnd());
            const TIcon icon = reader.Next();
            ASSERT_EQ(icon.Width(), expected.Width);
            ASSERT_EQ(icon.Height(), expected.Height);
            for (int y = 0; y < icon.Height(); ++y)
                for (int x = 0; x < icon.Width(); ++x) {
                    const size_t i = static_cast<size_t>(y * icon.Width() + x);
                    ASSERT_EQ(icon.Color.GetPixel(x, y), expected.Rgb[i]) << x << "," << y;
                    ASSERT_EQ(icon.Mask.Bit(x, y), expected.Masked[i]) << x << "," << y;
                }
        }
        EXPECT_TRUE(reader.AtEnd()) << "the table is no record";
    }
    EXPECT_TRUE(ReaderOf(plain).Names().empty());
    EXPECT_EQ(ReaderOf(named).Names(), SampleNames());
}

TEST(CollectionNames, TheTableIsLaidOutAsDocumented) {
    const auto names = SampleNames();
    const auto table = CollectionNamesTable(names);
    ASSERT_GT(table.size(), NamesMarkSize + NamesHeadSize + NamesTailSize);
    // The record head: "KW" where a record's reserved word is 0, image size 40 at offset 22, and no
    // bitmap header after it.
    EXPECT_EQ(table[0], 'K');
    EXPECT_EQ(table[1], 'W');
    EXPECT_EQ(U32At(table, 14), 40u);
    EXPECT_EQ(U32At(table, 18), 22u);
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 22, table.begin() + 62), std::vector<uint8_t>(40, 0));
    EXPECT_EQ(std::string(table.begin() + 62, table.begin() + 70), "KW Names");
    EXPECT_EQ(U32At(table, 70), 1u);
    EXPECT_EQ(U32At(table, 74), names.size());
    const uint32_t bodyLength = U32At(table, 78);
    EXPECT_EQ(bodyLength, table.size() - NamesMarkSize - NamesHeadSize - NamesTailSize);
    EXPECT_EQ(U32At(table, 82), UpdateCrc32(0xFFFFFFFFu, table.data() + 86, bodyLength) ^ 0xFFFFFFFFu);
    EXPECT_EQ(U32At(table, 86), 2u); // the first record's order
    EXPECT_EQ(table[90], 9);         // its caption's length
    EXPECT_EQ(U32At(table, table.size() - 8), table.size());
    EXPECT_EQ(std::string(table.end() - 4, table.end()), "KWnt");
}

// Each bound of the table, just inside and just past it: past it the table is not taken.
TEST(CollectionNames, TheTableIsBounded) {
    const auto icons = SampleIcons();
    // A caption or an owner longer than the cap is cut, at a character's start.
    std::vector<TRecordName> names = SampleNames();
    names[0].Caption = std::string(MaxNameBytes - 1, 'a') + "\xD0\x9F" + "tail"; // "П" across the cap
    names[1].Owner = std::string(MaxNameBytes, 'o');
    const auto cut = ReaderOf(CollectionBytes(icons, names)).Names();
    ASSERT_EQ(cut.size(), names.size());
    EXPECT_EQ(cut[0].Caption, std::string(MaxNameBytes - 1, 'a'));
    EXPECT_EQ(cut[1].Owner, names[1].Owner);

    // A table made by hand: count n, then each entry's order, caption and owner.
    const auto handMade = [&](uint32_t count, const std::vector<uint8_t>& body, uint32_t version = 1) {
        std::vector<uint8_t> bytes = CollectionBytes(icons, {});
        const auto mark = CollectionNamesTable({{"x", "y", 0}});
        bytes.insert(bytes.end(), mark.begin(), mark.begin() + NamesMarkSize);
        const auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        bytes.insert(bytes.end(), {'K', 'W', ' ', 'N', 'a', 'm', 'e', 's'});
        put32(version);
        put32(count);
        put32(static_cast<uint32_t>(body.size()));
        put32(UpdateCrc32(0xFFFFFFFFu, body.data(), body.size()) ^ 0xFFFFFFFFu);
        bytes.insert(bytes.end(), body.begin(), body.end());
        put32(static_cast<uint32_t>(NamesMarkSize + NamesHeadSize + body.size() + NamesTailSize));
        bytes.insert(bytes.end(), {'K', 'W', 'n', 't'});
        return bytes;
    };
    const auto entry = [](uint32_t order, size_t captionLength) {
        std::vector<uint8_t> e{
            static_cast<uint8_t>(order),         static_cast<uint8_t>(order >> 8),        0, 0,
            static_cast<uint8_t>(captionLength), static_cast<uint8_t>(captionLength >> 8)};
        e.insert(e.end(), captionLength, 'c');
        e.insert(e.end(), {1, 0, 'o'});
        return e;
    };
    const auto body = [&](std::vector<uint32_t> orders, size_t captionLength = 1) {
        std::vector<uint8_t> b;
        for (const uint32_t order : orders) {
            const auto e = entry(order, captionLength);
            b.insert(b.end(), e.begin(), e.end());
        }
        return b;
    };
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Taken;
    } cases[] = {
        {"whole", handMade(4, body({3, 2, 1, 0})), true},
        {"a caption at the cap", handMade(4, body({0, 1, 2, 3}, MaxNameBytes)), true},
        {"a caption past the cap", handMade(4, body({0, 1, 2, 3}, MaxNameBytes + 1)), false},
        {"an order twice", handMade(4, body({0, 1, 1, 3})), false},
        {"an order past the count", handMade(4, body({0, 1, 2, 4})), false},
        {"fewer names than records", handMade(3, body({0, 1, 2})), false},
        {"more names than records", handMade(5, body({0, 1, 2, 3, 4})), false},
        {"a count past the cap", handMade(MaxNamedRecords + 1, body({0, 1, 2, 3})), false},
        {"no names", handMade(0, {}), false},
        {"bytes after the last entry",
         [&] {
             auto b = body({0, 1, 2, 3});
             b.push_back(0);
             return handMade(4, b);
         }(),
         false},
        {"version 2", handMade(4, body({0, 1, 2, 3}), 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCollectionReader reader = ReaderOf(c.Bytes);
        EXPECT_EQ(reader.Names().size(), c.Taken ? 4u : 0u);
        // Taken or not, the records are the file's four and nothing more.
        int records = 0;
        while (!reader.AtEnd()) {
            reader.Next();
            ++records;
        }
        EXPECT_EQ(records, 4);
        EXPECT_EQ(PlainRead(c.Bytes).size(), 4u);
    }

    // A table that would pass the bytes a table may have is not written.
    std::vector<TRecordName> many(MaxNamesTableBytes / (2 * MaxNameBytes) + 1,
                                  {std::string(MaxNameBytes, 'c'), std::string(MaxNameBytes, 'o'), 0});
    for (size_t i = 0; i < many.size(); ++i)
        many[i].Order = static_cast<uint32_t>(i);
    EXPECT_TRUE(CollectionNamesTable(many).empty());
    many.resize(many.size() / 2);
    EXPECT_FALSE(CollectionNamesTable(many).empty());
    // A tail that says the table is longer than any is not looked for.
    auto bytes = CollectionBytes(icons, SampleNames());
    const size_t tail = bytes.size() - 8;
    const uint64_t huge = MaxNamesTableBytes + 1;
    for (int i = 0; i < 4; ++i)
        bytes[tail + static_cast<size_t>(i)] = static_cast<uint8_t>(huge >> (8 * i));
    EXPECT_TRUE(ReaderOf(bytes).Names().empty());
}

} // namespace
} // namespace kw
