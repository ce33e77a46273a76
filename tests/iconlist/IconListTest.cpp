/*
 * Checks how the icon list accepts, orders, finds and reports icons when it is used directly, with
 * no operation running. Add refuses icons without a usable colour plane and icons whose pixels it
 * already finds among those it compares; the others go in by caption. The prefix length P decides
 * what is compared: 0 means every icon, 9 means none, and a length between them means the run of
 * captions holding the first P characters. ReferenceList states the same rules in plain code, and
 * a long random run holds the two against each other.
 */
#include "iconlist/IconList.h"

#include "imaging/Crc32.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace kw {
namespace {

// The pattern number and the size alone decide the pixels, so two objects with the same number and
// size are duplicates whatever their captions.
std::unique_ptr<TIconObject> Object(const std::string& caption, uint32_t pattern, int size = 32) {
    return std::make_unique<TIconObject>(test::PatternIcon(size, size, pattern), caption,
                                         "/icons/" + caption);
}

std::vector<std::string> Captions(const TIconList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Items(i)->Caption());
    return out;
}

// Level L of the setting is the depth NamePrefixLengthForLevel(L), 9 - L.
struct LevelCase {
    std::string First;
    std::string Second;
    int Level;
    // Whether the second icon, which has the first one's pixels, is turned away.
    bool SecondRefused;
};

TEST(IconListAdd, DuplicateAnalysisByLevel) {
    // Level 2 gives P = 7: the key of shell3214 is "shell32", which shell3212 holds, so the two
    // are compared and the second is refused. At level 8, P is 1 and the key "x" is not in abc5,
    // so xyz5 stays. Level 9 compares everything and level 0 nothing.
    const LevelCase cases[] = {
        {"shell3212", "shell3214", 9, true}, {"shell3212", "shell3214", 0, false},
        {"shell3212", "shell3214", 2, true}, {"shell3212", "shell3214", 1, true},
        {"abc5", "xyz5", 9, true},           {"abc5", "xyz5", 8, false},
        {"abc5", "xyz5", 1, false},          {"abc5", "xyz5", 0, false},
    };
    for (const LevelCase& c : cases) {
        TIconList list;
        list.SetNamePrefixLength(NamePrefixLengthForLevel(c.Level));
        EXPECT_TRUE(list.Add(Object(c.First, 1)));
        EXPECT_EQ(list.Add(Object(c.Second, 1)), !c.SecondRefused)
            << c.First << " " << c.Second << " level " << c.Level;
        EXPECT_EQ(list.Count(), c.SecondRefused ? 1 : 2);
    }
}

TEST(IconListAdd, LevelsPastTheRangeAnalyseAsTheNearestLevel) {
    // The level is brought into 0 to 9 before it is subtracted from 9: -3 counts as 0 and gives 9,
    // and 12 counts as 9 and gives 0.
    const std::pair<int, int> levels[] = {{-3, 9}, {0, 9}, {1, 8}, {8, 1}, {9, 0}, {12, 0}};
    for (const auto& [level, length] : levels)
        EXPECT_EQ(NamePrefixLengthForLevel(level), length) << "level " << level;
}

TEST(IconListAdd, SingleCharacterKeyWalksCaptionsContainingIt) {
    // Level 8: the key of "Xa" is "X"; the run from X's sort position holds X1 (compared), ends at "Y".
    TIconList list;
    list.SetNamePrefixLength(1);
    ASSERT_TRUE(list.Add(Object("X1", 7)));
    ASSERT_TRUE(list.Add(Object("Y", 8)));
    EXPECT_FALSE(list.Add(Object("Xa", 7))) << "X1 is in the run and has the same pixels";
    // An icon equal to Y's pixels is not compared with Y: the run of "X" ends before it.
    EXPECT_TRUE(list.Add(Object("Xb", 8)));
    // An empty caption has an empty key, found in no caption: never a duplicate at P >= 1.
    EXPECT_TRUE(list.Add(Object("", 7)));
}

TEST(IconListAdd, RefusesIconsWithoutColourAndOneBitPlanes) {
    // Level 0 compares nothing and level 9 everything, so the refusals below cannot come from the
    // duplicate analysis.
    for (int level : {0, 9}) {
        TIconList list;
        list.SetNamePrefixLength(NamePrefixLengthForLevel(level));
        // A mask alone, with no colour plane.
        TIcon mono;
        mono.Mask = TBitmap(32, 32, 1);
        auto monoObject = std::make_unique<TIconObject>(mono, "mono", "");
        EXPECT_FALSE(list.Add(std::move(monoObject)));
        TIcon oneBit;
        oneBit.Mask = TBitmap(32, 32, 1);
        oneBit.Color = TBitmap(32, 32, 1);
        EXPECT_FALSE(list.Add(std::make_unique<TIconObject>(oneBit, "bits", "")));
        EXPECT_FALSE(list.Add(std::make_unique<TIconObject>(TIcon(), "none", "")));
        EXPECT_EQ(list.Count(), 0);
    }
}

TEST(IconListAdd, OrderSizeAndFingerprint) {
    TIconList list;
    list.SetNamePrefixLength(9);
    // The size is set while the list is empty, so there is nothing to resize; icons added later
    // are brought to 16 × 24, whether they come at 32 or at 48.
    list.SetIconSizeWithoutResize(16, 24);
    int changes = 0;
    auto subscription = list.Subscribe([&](const TListChange&) { ++changes; });
    auto first = Object("b", 1);
    // The list takes ownership on Add. The bare pointer is kept only to recognise the object
    // later, which holds as long as nothing is removed.
    TIconObject* firstPtr = first.get();
    list.Add(std::move(first));
    list.Add(Object("a", 2));
    list.Add(Object("c", 3, 48));
    auto equal = Object("b", 4);
    TIconObject* equalPtr = equal.get();
    list.Add(std::move(equal));
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"a", "b", "b", "c"}));
    EXPECT_EQ(list.Items(1), equalPtr) << "a new icon goes before equal captions";
    EXPECT_EQ(list.Items(2), firstPtr);
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.Items(i)->Icon().Width(), 16);
        EXPECT_EQ(list.Items(i)->Icon().Height(), 24);
        EXPECT_EQ(list.Items(i)->Icon().Color.Width(), 16);
    }
    // The fingerprint describes the icon as it arrived, before resizing.
    const TIcon original = test::PatternIcon(32, 32, 1);
    // Taking the fingerprint after the resize would hash 16 × 24 pixels, and the same source icon
    // would then give different values in lists of different sizes.
    EXPECT_EQ(firstPtr->Fingerprint, BitmapFingerprint(0xFFFFFFFFu, original.Color));
    EXPECT_EQ(changes, 4);
}

TEST(IconList, DeleteClearUpdateAndVisibleItem) {
    TIconList list;
    list.SetNamePrefixLength(9);
    int changes = 0;
    auto subscription = list.Subscribe([&](const TListChange&) { ++changes; });
    list.Add(Object("a", 1));
    list.Add(Object("b", 2));
    // The two adds have notified already; the count starts again for the deletes.
    changes = 0;
    // With two icons the valid indexes are 0 and 1, so these are the nearest ones outside on
    // either side.
    list.Delete(-1);
    list.Delete(2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(changes, 0) << "indexes out of range change nothing and do not notify";
    list.Delete(0);
    EXPECT_EQ(Captions(list), std::vector<std::string>{"b"});
    EXPECT_EQ(changes, 1);

    list.BeginUpdate();
    EXPECT_EQ(list.VisibleItem(0), nullptr) << "nothing is visible while updating";
    list.Add(Object("c", 3));
    EXPECT_EQ(changes, 1) << "no notification while updating";
    list.EndUpdate();
    EXPECT_EQ(changes, 2);
    // The list now holds b and c: index 1 is the last icon and index 2 lies past the end.
    EXPECT_NE(list.VisibleItem(1), nullptr);
    EXPECT_EQ(list.VisibleItem(2), nullptr);

    changes = 0;
    list.BeginUpdate();
    list.Clear();
    list.EndUpdate();
    EXPECT_EQ(changes, 2) << "Clear ends the caller's update and the caller's EndUpdate notifies again";
    EXPECT_EQ(list.Count(), 0);
    // After a delete or a clear the fingerprint is free again.
    list.SetNamePrefixLength(0);
    EXPECT_TRUE(list.Add(Object("a", 1)));
}

TEST(IconList, SortRestoresOrderAndNameExistsFindsAnywhere) {
    TIconList list;
    list.SetNamePrefixLength(9);
    // The letter's code serves as the pattern, so the five icons differ in their pixels too.
    for (const char* c : {"d", "b", "a", "c", "e"})
        list.Add(Object(c, static_cast<uint32_t>(c[0])));
    list.Items(0)->SetCaption("z"); // a rename disturbs the order
    // The renamed icon still stands at index 0, where a binary search for "z" would not look, so
    // the name has to be found without relying on the order.
    EXPECT_TRUE(TIconList::NameExists(list, "z"));
    EXPECT_FALSE(TIconList::NameExists(list, "a"));
    // Find relies on caption order, so the list is sorted before it is asked.
    list.Sort();
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"b", "c", "d", "e", "z"}));
    int index = -1;
    EXPECT_TRUE(list.Find(*list.Items(2), index));
    EXPECT_EQ(index, 2);
}

// The list's results must be those of the plain algorithm: a sorted array, a binary search for the
// place, and a walk of the caption run comparing fingerprints.
struct ReferenceList {
    struct Entry {
        std::string Caption;
        uint32_t Fingerprint;
    };
    // Kept in caption order, which FindPlace needs for its binary search.
    std::vector<Entry> Items;
    // The prefix length: 0 or less compares with every entry, 9 or more with none.
    int P = 0;

    // Gives the first position whose caption is not less than the one asked for. In a, b, b, c the
    // search for "b" looks at index 1, goes left on the equal caption, passes "a" and returns 1,
    // so a new entry lands before its equals. An empty list gives 0.
    int FindPlace(const std::string& caption) const {
        int low = 0, high = static_cast<int>(Items.size()) - 1;
        while (low <= high) {
            const int mid = (low + high) / 2;
            if (Items[static_cast<size_t>(mid)].Caption.compare(caption) < 0)
                low = mid + 1;
            else
                high = mid - 1;
        }
        return low;
    }
    bool IsDuplicate(const Entry& e) const {
        if (P >= 9)
            return false;
        // A caption shorter than P is its own key, since substr stops at the end of the text.
        const std::string key = P <= 0 ? "" : e.Caption.substr(0, static_cast<size_t>(P));
        const int start = P <= 0 ? 0 : FindPlace(key);
        for (size_t i = static_cast<size_t>(start); i < Items.size(); ++i) {
            // The key may stand anywhere in the caption, not only at its beginning. The walk
            // starts where the key itself would be sorted and ends at the first caption without
            // it, so equal pixels further on are not found.
            const bool inRun = P <= 0 || (!key.empty() && Items[i].Caption.find(key) != std::string::npos);
            if (!inRun)
                return false;
            if (Items[i].Fingerprint == e.Fingerprint)
                return true;
        }
        return false;
    }
    bool Add(const Entry& e) {
        if (IsDuplicate(e))
            return false;
        Items.insert(Items.begin() + FindPlace(e.Caption), e);
        return true;
    }
};

TEST(IconList, SameResultsAsThePlainAlgorithm) {
    // The fixed seed makes a failure come back in the next run.
    std::mt19937 random(20261222);
    // Some stems begin with others, so a short key gathers the captions of several stems into one
    // run.
    const std::vector<std::string> stems = {"shell32", "shell", "sh", "moricons", "x", "ab", "b"};
    for (int p : {0, 1, 2, 3, 7, 8, 9}) {
        TIconList list;
        list.SetNamePrefixLength(p);
        // The icons are made at 4 × 4 as well, so none has to be resized and the many adds stay
        // cheap.
        list.SetIconSizeWithoutResize(4, 4);
        ReferenceList reference;
        reference.P = p;
        for (int n = 0; n < 1500; ++n) {
            // Every 97th turn deletes instead of adding, at the same index in both lists. That
            // keeps them alike only while their orders agree.
            if (n % 97 == 96 && list.Count() > 0) {
                const int index = static_cast<int>(random() % static_cast<uint32_t>(list.Count()));
                list.Delete(index);
                reference.Items.erase(reference.Items.begin() + index);
                continue;
            }
            const std::string caption = stems[random() % stems.size()] + std::to_string(random() % 40);
            const uint32_t pattern = random() % 60; // many equal pixels
            auto object = Object(caption, pattern, 4);
            const bool added = list.Add(std::move(object));
            const bool expected = reference.Add(
                {caption, BitmapFingerprint(0xFFFFFFFFu, test::PatternIcon(4, 4, pattern).Color)});
            // The run stops at the first difference, because after it the two lists hold different
            // icons and later results would say nothing.
            ASSERT_EQ(added, expected) << "P=" << p << " add " << n << " " << caption;
        }
        ASSERT_EQ(list.Count(), static_cast<int>(reference.Items.size()));
        for (int i = 0; i < list.Count(); ++i)
            ASSERT_EQ(list.Items(i)->Caption(), reference.Items[static_cast<size_t>(i)].Caption);
    }
}

TEST(IconList, EveryListenerHearsWhatChangedInItsOrder) {
    TIconList list;
    list.SetNamePrefixLength(9);
    std::vector<std::string> heard;
    auto listen = [&](const char* who) {
        return list.Subscribe([&heard, who](const TListChange& change) {
            // The texts stand in the order of the enumerators of Kind, whose value is the index
            // here; a new kind needs its text at the same place.
            static const char* const Kinds[] = {"reset", "inserted", "removed", "changed"};
            heard.push_back(std::string(who) + " " + Kinds[static_cast<int>(change.Kind)] + " " +
                            std::to_string(change.First) + "+" + std::to_string(change.Count));
        });
    };
    auto first = listen("grid");
    auto second = listen("window");
    // "b" goes to 0, then "a" goes before it at 0, so Delete(1) removes "b". Sort reports a reset,
    // and the add and the delete inside the update are told as a single reset when it ends.
    list.Add(Object("b", 1));
    list.Add(Object("a", 2));
    list.Delete(1);
    list.Sort();
    list.BeginUpdate();
    list.Add(Object("c", 3));
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(heard, (std::vector<std::string>{"grid inserted 0+1", "window inserted 0+1",
                                               "grid inserted 0+1", "window inserted 0+1", "grid removed 1+1",
                                               "window removed 1+1", "grid reset 0+0", "window reset 0+0",
                                               "grid reset 0+0", "window reset 0+0"}));
    // A listener that has gone hears nothing, and one that goes while being told does no harm.
    heard.clear();
    second.Reset();
    // Declared before it is assigned, because the listener has to reach its own subscription. It
    // ends that subscription during the first notification, while the list is still going through
    // its listeners.
    TListSubscription leaving;
    leaving = list.Subscribe([&](const TListChange&) { leaving.Reset(); });
    // Only "c" is left in the list, so "d" goes to 1 and "e" to 2.
    list.Add(Object("d", 4));
    list.Add(Object("e", 5));
    EXPECT_EQ(heard, (std::vector<std::string>{"grid inserted 1+1", "grid inserted 2+1"}));
    // A subscription may outlive its list.
    auto list2 = std::make_unique<TIconList>();
    auto outliving = list2->Subscribe([](const TListChange&) {});
    list2.reset();
    // The list is gone by now, so giving up the subscription must not reach into it.
    outliving.Reset();
}

TEST(IconList, IconMemoryStaysWithinItsPlanes) {
    for (int size : {16, 32, 48, 256}) {
        TIcon icon = test::PatternIcon(size, size, 1);
        const size_t w = static_cast<size_t>(size);
        // A mask row takes one bit per pixel, rounded up to whole bytes: 48 pixels take 6 bytes,
        // and 48 rows take 288.
        const size_t maskBytes = (w + 7) / 8 * w;
        // Four bytes for each colour pixel, the mask, and 128 bytes to spare: 1184 bytes at most
        // for a 16 × 16 icon.
        EXPECT_LE(icon.MemoryBytes(), 4 * w * w + maskBytes + 128) << size;
    }
}

} // namespace
} // namespace kw
