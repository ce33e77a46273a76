// The archive reader over archives made by zip, 7z, tar with xz, gzip, bzip2 and zstd, gcab and
// xorriso (tests/fixtures/archive/make.sh): which members it reads and what it unpacks to read them,
// archives inside archives, what it names instead of reading, and every cap.
#include "archive/ArchiveReader.h"

#include "platform/MemberPath.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace kw {
namespace {

using test::FixturePath;
using test::ReadFileBytes;

std::string ArchivePath(const std::string& name) {
    return FixturePath("archive/" + name);
}

// The size is compared first because text.size() - end.size() would wrap around for a text shorter
// than end, and substr would then throw. An end equal to the whole text matches, so a full name
// such as "level2.zip" works as a mask too.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Matches with regard to case, and gives false for an empty list, which is how a visit can take
// nothing.
bool AnyOf(std::string_view name, const std::vector<std::string_view>& ends) {
    for (const std::string_view end : ends)
        if (EndsWith(name, end))
            return true;
    return false;
}

// What a visit gives: every member read with its bytes read whole, and the problems named as
// "KIND MEMBER" (the levels of a member path joined by " > ").
struct TVisited {
    // In the order OnMember was called. Tests that compare a whole set sort a copy first; those
    // that check the order compare this list directly.
    std::vector<std::string> Members;
    // Keyed by the raw member path, not by the readable form, because Original needs the real
    // level separators to find the file name.
    std::map<std::string, std::vector<uint8_t>> Bytes;
    std::vector<TProblem> Problems;
    TArchiveStats Stats;
};

// Advances by what each view really holds, so a short read loses nothing. An empty view ends the
// loop before Size is reached: a member whose data turns out unreadable states a size but gives no
// bytes, and the loop would otherwise never end.
std::vector<uint8_t> ReadWhole(TByteSource& source) {
    std::vector<uint8_t> bytes;
    for (uint64_t at = 0; at < source.Size();) {
        const ByteView view = source.Read(at, 8192);
        if (view.Empty())
            break;
        bytes.insert(bytes.end(), view.Data(), view.Data() + view.Size());
        at += view.Size();
    }
    return bytes;
}

// Member paths hold a zero byte between levels, which would be unreadable in a failure message.
// "level2.zip", zero byte, "icons64.dll" becomes "level2.zip > icons64.dll"; a path of one level
// stays as it is.
std::string Readable(const std::string& member) {
    std::string text;
    for (const std::string_view level : MemberLevels(member))
        text += (text.empty() ? "" : " > ") + std::string(level);
    return text;
}

// Builds a visit that records into out. The callbacks hold a reference to out, so it must outlive
// the visit and must not be moved while the visit is in use. Both name lists are compared as
// endings by AnyOf.
TArchiveVisit IconVisit(TVisited& out,
                        std::initializer_list<std::string_view> members = {".exe", ".dll", ".ico"},
                        std::initializer_list<std::string_view> archives = {".zip", ".7z"}) {
    TArchiveVisit visit;
    // The lists kept: an initializer list's elements end with the call that made it.
    visit.WantMember = [ends = std::vector<std::string_view>(members)](std::string_view name) {
        return AnyOf(name, ends);
    };
    visit.WantArchive = [ends = std::vector<std::string_view>(archives)](std::string_view name) {
        return AnyOf(name, ends);
    };
    // The bytes are read inside the callback, while the reader still stands at this member. No
    // lock is taken here, so this callback suits a walk on one thread; the test with several jobs
    // supplies its own with a mutex.
    visit.OnMember = [&out](TArchiveMember& member) {
        out.Members.push_back(Readable(member.Path));
        out.Bytes[member.Path] = ReadWhole(*member.Bytes);
    };
    visit.OnProblem = [&out](const TProblem& problem, uint64_t) { out.Problems.push_back(problem); };
    return visit;
}

// Runs a visit the caller has prepared. Only Stats is filled in the result: members and problems
// land in whatever object the caller's callbacks refer to, so the tests look for them there.
TVisited VisitFile(const std::string& name, TArchiveVisit visit) {
    TVisited out;
    auto onMember = visit.OnMember;
    const int fd = open(ArchivePath(name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    out.Stats = VisitArchive(fd, ArchivePath(name), visit);
    close(fd);
    return out;
}

// Makes the visit and its record together, so the result holds members, bytes, problems and stats.
// The visit refers to the local out, which is sound because the walk has ended before out is
// returned.
TVisited Visit(const std::string& name, const TArchiveLimits& limits = {},
               std::initializer_list<std::string_view> members = {".exe", ".dll", ".ico"}) {
    TVisited out;
    TArchiveVisit visit = IconVisit(out, members);
    visit.Limits = limits;
    const int fd = open(ArchivePath(name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    out.Stats = VisitArchive(fd, ArchivePath(name), visit);
    close(fd);
    return out;
}

// A problem of one member reads "encrypted @ bin/icons32.exe"; one of the whole archive has an
// empty Member and reads just "encrypted". The order is the one in which the problems were
// reported.
std::vector<std::string> Named(const TVisited& visited) {
    std::vector<std::string> named;
    for (const TProblem& problem : visited.Problems)
        named.push_back(ProblemReason(problem) +
                        (problem.Member.empty() ? "" : " @ " + Readable(problem.Member)));
    return named;
}

// Finds the fixture a member was packed from by its file name alone, so the folders and the outer
// archives in its path do not matter. A new fixture member must therefore have a file name of its
// own, and lie in extract/pe unless it gets a case here.
std::vector<uint8_t> Original(const std::string& member) {
    const std::string_view name = MemberFileName(member);
    if (name == "multi.ico")
        return ReadFileBytes(FixturePath("extract/ico/multi.ico"));
    return ReadFileBytes(FixturePath("extract/pe/" + std::string(name)));
}

TEST(ArchiveReader, ReadsTheMembersTheMasksTakeInEveryFormatAndOnlyThoseAreUnpacked) {
    const std::vector<std::string> tree = {"bin/icons32.exe", "bin/icons64.dll", "bin/noicons.dll",
                                           "icons/multi.ico"};
    // The sizes of the four members in tree, 92241 bytes together. An archive that can skip a
    // member must report exactly this; one that has to unpack what it passes over may report more.
    const uint64_t wanted = 36561 + 36497 + 4241 + 14942;
    const struct {
        const char* Name;
        // Whether passing over a member unpacks it: a compressed stream, a solid block.
        bool SharedStream;
    } cases[] = {
        {"tools.zip", false},    {"tools.7z", true},     {"tools.tar", false},
        {"tools.tar.xz", true},  {"tools.tar.gz", true}, {"tools.tar.bz2", true},
        {"tools.tar.zst", true}, {"tools.cab", true},    {"tools.iso", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TVisited visited = Visit(c.Name);
        EXPECT_TRUE(visited.Stats.Opened);
        std::vector<std::string> members = visited.Members;
        // Each format may hold the members in another order, so a sorted copy is compared with
        // tree, which is itself written in sorted order.
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, tree);
        for (const auto& [member, bytes] : visited.Bytes)
            EXPECT_EQ(bytes, Original(member)) << member;
        EXPECT_TRUE(visited.Problems.empty()) << testing::PrintToString(Named(visited));
        // The readme is unpacked only where passing over it means unpacking it.
        if (c.SharedStream)
            EXPECT_GE(visited.Stats.Unpacked, wanted);
        else
            EXPECT_EQ(visited.Stats.Unpacked, wanted);
        EXPECT_GT(visited.Stats.Packed, 0u);
    }
}

TEST(ArchiveReader, AZipWithNothingToReadIsNotWalked) {
    // Its central directory names no member the masks take: libarchive is not asked, nothing is
    // unpacked, its entries are counted.
    const TVisited none = Visit("tools.zip", {}, {".none"});
    EXPECT_TRUE(none.Stats.Opened);
    // Seven entries are counted although none was handed on: Members counts what the archive
    // holds, not the calls of OnMember.
    EXPECT_EQ(none.Stats.Members, 7u);
    EXPECT_EQ(none.Stats.Unpacked, 0u);
    EXPECT_LT(none.Stats.Packed, 1000u);
    EXPECT_TRUE(none.Problems.empty());
    // A zip inside a zip is a member to walk: the outer one is.
    const TVisited nested = Visit("nested.zip", {}, {".none"});
    // The inner zip has to be unpacked before anyone can tell what it holds, so bytes are spent
    // here even though the mask takes no member at any level.
    EXPECT_GT(nested.Stats.Unpacked, 0u);
    EXPECT_TRUE(nested.Members.empty());
}

TEST(ArchiveReader, AMemberIsUnpackedOnlyAsFarAsItIsRead) {
    // A sparse member of 10 GiB: its holes are never unpacked, and cost no memory.
    TVisited out;
    TArchiveVisit visit = IconVisit(out);
    uint64_t bigSize = 0;
    std::vector<uint8_t> head;
    // Replaces the recording callback, since ReadWhole on big.exe would fetch the whole view. Two
    // small reads, at the start and at the end, are enough to show the limits. OnProblem still
    // records into out.
    visit.OnMember = [&](TArchiveMember& member) {
        out.Members.push_back(member.Path);
        if (member.Path == "big.exe") {
            bigSize = member.Size;
            const ByteView view = member.Bytes->Read(0, 4096);
            head.assign(view.Data(), view.Data() + view.Size());
            // member.Size tells the true 10 GiB, while the source over the member ends at
            // MaxMemberViewBytes. Code that loops up to Size() therefore stays within the view,
            // not within the member.
            EXPECT_EQ(member.Bytes->Size(), MaxMemberViewBytes);
            // Starts 16 bytes before the end of the view and asks for 64: the read is clipped to
            // the 16 that remain instead of failing.
            const ByteView far = member.Bytes->Read(MaxMemberViewBytes - 16, 64);
            EXPECT_EQ(far.Size(), 16u);
        } else {
            out.Bytes[member.Path] = ReadWhole(*member.Bytes);
        }
    };
    const TVisited visited = VisitFile("sparse.tar", visit);
    EXPECT_EQ(out.Members, (std::vector<std::string>{"big.exe", "bin/icons32.exe"}));
    EXPECT_EQ(bigSize, 10ull << 30);
    EXPECT_EQ(head, std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(out.Bytes["bin/icons32.exe"], Original("icons32.exe"));
    // Exactly the size of icons32.exe: the zeros given for the holes of big.exe count as nothing
    // unpacked.
    EXPECT_EQ(visited.Stats.Unpacked, 36561u);
    EXPECT_TRUE(out.Problems.empty()) << testing::PrintToString(Named(out));
}

TEST(ArchiveReader, ArchivesInsideArchivesAreWalkedToTheDepthAndTheNextOneIsNamed) {
    const TVisited three = Visit("nested.zip");
    // Not sorted, because the order is part of the check: the member beside an inner archive comes
    // before what that archive holds. nested.zip itself is the first level, so the default depth
    // reaches level3.zip and names level4.zip.
    EXPECT_EQ(three.Members, (std::vector<std::string>{"icons64.dll", "level2.zip > icons64.dll",
                                                       "level2.zip > level3.zip > icons64.dll"}));
    for (const auto& [member, bytes] : three.Bytes)
        EXPECT_EQ(bytes, Original("icons64.dll"));
    EXPECT_EQ(Named(three), (std::vector<std::string>{
                                "not opened: an archive inside more archives than are opened @ level2.zip > "
                                "level3.zip > level4.zip"}));
    TArchiveLimits deeper;
    // One level more than the default takes in level4.zip, which gives a fourth member and leaves
    // nothing to name.
    deeper.Depth = 4;
    const TVisited four = Visit("nested.zip", deeper);
    EXPECT_EQ(four.Members.size(), 4u);
    EXPECT_EQ(four.Members.back(), "level2.zip > level3.zip > level4.zip > icons64.dll");
    EXPECT_TRUE(four.Problems.empty());
    // A member both read and walked is read first.
    const TVisited both = Visit("nested.zip", {}, {".dll", "level2.zip"});
    // level2.zip is taken by both the member mask and the archive mask, so it is handed on as
    // bytes first and its own members follow.
    EXPECT_EQ(both.Members[1], "level2.zip");
    EXPECT_EQ(both.Members[2], "level2.zip > icons64.dll");
}

TEST(ArchiveReader, EncryptedMembersAndUnsupportedVariantsAreNamedAndTheRestIsRead) {
    const struct {
        const char* Name;
        std::vector<std::string> Members;
        std::vector<std::string> Named;
    } cases[] = {
        {"encrypted.zip", {"icons/multi.ico"}, {"encrypted @ bin/icons32.exe"}},
        {"encrypted-index.7z", {}, {"encrypted"}},
        // The member is handed on before its data turns out unreadable: it gives no bytes. (libarchive
        // tells a filter it does not know, read from a seekable archive, as damage.)
        {"unsupported.7z", {"bin/icons32.exe"}, {"damaged archive: Damaged 7-Zip archive @ bin/icons32.exe"}},
        // An archive inside that cannot be read on ends only its own walk.
        {"unsupported-inside.zip",
         {"icons/multi.ico", "unsupported.7z > bin/icons32.exe"},
         {"damaged archive: Damaged 7-Zip archive @ unsupported.7z > bin/icons32.exe"}},
        {"not-a-zip.zip", {}, {"unsupported archive: Unrecognized archive format"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TVisited visited = Visit(c.Name);
        std::vector<std::string> members = visited.Members;
        std::sort(members.begin(), members.end());
        // The members are sorted before this comparison, so the table must list them in sorted
        // order; the named problems below are compared as reported.
        EXPECT_EQ(members, c.Members);
        EXPECT_EQ(Named(visited), c.Named);
        // File is the path given to VisitArchive, also when the trouble lies in an inner archive
        // as in unsupported-inside.zip; the inner levels appear only in Member.
        for (const TProblem& problem : visited.Problems)
            EXPECT_EQ(problem.File, ArchivePath(c.Name));
    }
}

TEST(ArchiveReader, AZipCutShortIsReadByItsLocalHeaders) {
    // A zip keeps its central directory at its end, which a cut file has lost; the header in front
    // of each member still tells enough to read it. Only the members and their bytes are compared
    // here, not which problems are named.
    const TVisited visited = Visit("cut.zip");
    EXPECT_TRUE(visited.Stats.Opened);
    std::vector<std::string> members = visited.Members;
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"bin/icons32.exe", "bin/icons64.dll", "bin/noicons.dll",
                                                 "icons/multi.ico"}));
    for (const auto& [member, bytes] : visited.Bytes)
        EXPECT_EQ(bytes, Original(member)) << member;
}

TEST(ArchiveReader, EachCapEndsTheArchiveWithItsNameAndKeepsTheMembersReadBefore) {
    TArchiveLimits member;
    // Below both members the masks take, icons32.exe with 36561 bytes and multi.ico with 14942, so
    // each is cut and named on its own.
    member.MemberBytes = 10000;
    TArchiveLimits archive;
    // icons32.exe takes 36561 of the 50000 and leaves 13439, too little for the 36497 of
    // icons64.dll: that member is still handed on, but cut, and ends the walk.
    archive.ArchiveBytes = 50000;
    TArchiveLimits entries;
    // Entries the masks do not take count as well: two members have been read when the fourth
    // entry ends the walk.
    entries.Members = 3;
    TArchiveLimits ratio;
    ratio.Ratio = 2;
    // With the floor at zero the ratio applies even to an archive as small as this fixture.
    ratio.RatioFloor = 0;
    TArchiveLimits solid;
    // icons32.exe alone, 36561 bytes, would fit within 40000, so the refusal rests on more of the
    // solid block than that one member.
    solid.ArchiveBytes = 40000;
    const struct {
        const char* What;
        const char* Name;
        TArchiveLimits Limits;
        // The array behind each list lives as long as cases, because the list is initialized in
        // place by the braces. A visit that keeps the names has to copy them, as IconVisit does.
        std::initializer_list<std::string_view> Masks;
        std::vector<std::string> Members;
        std::vector<std::string> Named;
    } cases[] = {
        // The member alone is cut: the walk goes on.
        {"member",
         "tools.zip",
         member,
         {".exe", ".ico"},
         {"bin/icons32.exe", "icons/multi.ico"},
         {"stopped: the member would unpack to more than one member may @ bin/icons32.exe",
          "stopped: the member would unpack to more than one member may @ icons/multi.ico"}},
        {"archive",
         "tools.tar",
         archive,
         {".exe", ".dll", ".ico"},
         {"bin/icons32.exe", "bin/icons64.dll"},
         {"stopped: the archive would unpack to more than one archive may @ bin/icons64.dll"}},
        {"members",
         "tools.zip",
         entries,
         {".exe", ".dll", ".ico"},
         {"bin/icons32.exe", "bin/noicons.dll"},
         {"stopped: the archive holds more members than one archive may"}},
        {"ratio",
         "tools.tar.xz",
         ratio,
         {".exe", ".dll", ".ico"},
         {"bin/icons32.exe"},
         {"stopped: the archive unpacks to more times its size than an archive may @ bin/icons32.exe"}},
        // Passing over a solid 7z's members unpacks them: counted before, so that a bomb is refused unread.
        {"solid",
         "tools.7z",
         solid,
         {".dll"},
         {},
         {"stopped: the archive would unpack to more than one archive may @ bin/icons32.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TVisited visited = Visit(c.Name, c.Limits, c.Masks);
        // Compared unsorted, because the order shows which members were read before the cap took
        // effect.
        EXPECT_EQ(visited.Members, c.Members);
        EXPECT_EQ(Named(visited), c.Named);
    }
    // What a capped member gives is its head, as it is.
    const TVisited capped = Visit("tools.zip", member, {".exe"});
    const std::vector<uint8_t> whole = Original("icons32.exe");
    EXPECT_EQ(capped.Bytes.at("bin/icons32.exe"), std::vector<uint8_t>(whole.begin(), whole.begin() + 10000));
}

TEST(ArchiveReader, TheScansBudgetIsSharedByItsArchives) {
    // Room for one pass over tools.zip but not for two: the first takes 92241 bytes and leaves
    // 7759, less than the 36561 the second needs for its first member.
    TArchiveBudget budget(100000);
    TVisited first;
    TArchiveVisit visit = IconVisit(first);
    visit.Budget = &budget;
    const int fd = open(ArchivePath("tools.zip").c_str(), O_RDONLY | O_CLOEXEC);
    VisitArchive(fd, "tools.zip", visit);
    EXPECT_EQ(first.Members.size(), 4u);
    EXPECT_TRUE(first.Problems.empty());
    EXPECT_EQ(budget.Left(), 100000u - (36561 + 36497 + 4241 + 14942));
    TVisited second;
    TArchiveVisit again = IconVisit(second);
    again.Budget = &budget;
    // The same descriptor is walked a second time without being rewound here, so the reader must
    // not depend on where the previous walk left the file offset.
    VisitArchive(fd, "tools.zip", again);
    close(fd);
    EXPECT_EQ(Named(second), (std::vector<std::string>{
                                 "stopped: the scan has unpacked all that one scan may @ bin/icons32.exe"}));
}

TEST(ArchiveReader, MembersStoredAsTheyAreAreReadOnSeveralThreadsAsOneThreadReadsThem) {
    struct TRead {
        // Threads finish in no fixed order, so the ordinal is what lets both runs be sorted alike.
        // It is also part of the comparison, so a member must get the same number on four threads
        // as on one.
        uint64_t Ordinal;
        std::string Member;
        std::vector<uint8_t> Bytes;
        bool operator==(const TRead&) const = default;
    };
    // The threads that called OnMember in the latest run only, since read clears the set at its
    // start. The check on its size must therefore follow the run with four jobs directly.
    std::set<std::thread::id> threads;
    const auto read = [&threads](const std::string& name, int jobs, TArchiveBudget* budget,
                                 TArchiveStats& stats) {
        threads.clear();
        std::mutex mutex;
        std::vector<TRead> got;
        TArchiveVisit visit;
        visit.Jobs = jobs;
        visit.Budget = budget;
        // Zero lets even these small fixtures be shared out among threads.
        visit.ParallelBytes = 0;
        visit.WantMember = [](std::string_view n) { return AnyOf(n, {".exe", ".dll", ".ico"}); };
        visit.OnMember = [&](TArchiveMember& member) {
            // Read before the lock is taken, so members are really unpacked side by side; the
            // mutex guards only the set and the list that the threads share.
            TRead r{member.Ordinal, member.Path, ReadWhole(*member.Bytes)};
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            got.push_back(std::move(r));
        };
        const int fd = open(ArchivePath(name).c_str(), O_RDONLY | O_CLOEXEC);
        stats = VisitArchive(fd, name, visit);
        close(fd);
        std::sort(got.begin(), got.end(),
                  [](const TRead& a, const TRead& b) { return a.Ordinal < b.Ordinal; });
        return got;
    };
    // A zip is read on one thread (its members compressed), and so is an archive holding an archive.
    for (const auto& [name, apart] : std::vector<std::pair<std::string, bool>>{
             {"tools.iso", true}, {"tools.tar", true}, {"tools.zip", false}, {"nested.zip", false}}) {
        SCOPED_TRACE(name);
        TArchiveStats one;
        TArchiveStats four;
        // A fresh budget for each archive, with 1 GiB to unpack and three helpers. It must not
        // outlive the round, because the last check takes the helpers and does not give them back.
        TArchiveBudget budget(1 << 30, 3);
        const std::vector<TRead> alone = read(name, 1, nullptr, one);
        EXPECT_EQ(read(name, 4, &budget, four), alone);
        EXPECT_EQ(threads.size() > 1, apart);
        EXPECT_EQ(four.Unpacked, one.Unpacked);
        EXPECT_EQ(four.Members, one.Members);
        // What was taken for the threads, bytes and helpers, is given back but for what was unpacked.
        EXPECT_EQ(budget.Left(), (1u << 30) - four.Unpacked);
        // Asks for more helpers than there are and gets what is left: three means that the walk
        // has returned each one it took.
        EXPECT_EQ(budget.TakeHelpers(8), 3);
    }
}

TEST(ArchiveReader, AStopEndsTheWalkBetweenMembers) {
    TVisited out;
    TArchiveVisit visit = IconVisit(out);
    // Turns true once the first member has been recorded. That member is still read whole, and the
    // next one is not handed on.
    visit.Stopped = [&] { return !out.Members.empty(); };
    VisitFile("tools.7z", visit);
    EXPECT_EQ(out.Members.size(), 1u);
}

TEST(ArchiveReader, AnArchiveInMemoryReadsAsTheFileDoes) {
    const std::vector<uint8_t> bytes = ReadFileBytes(ArchivePath("nested.zip"));
    // The view only points into bytes, which is declared first and so outlives the source.
    TMemorySource source(ByteView(bytes.data(), bytes.size()));
    TVisited out;
    const TArchiveStats stats = VisitArchive(source, "nested.zip", IconVisit(out));
    EXPECT_TRUE(stats.Opened);
    EXPECT_EQ(out.Members, Visit("nested.zip").Members);
}

TEST(ArchiveReader, OneMemberIsReadAgainByItsMemberPath) {
    const struct {
        const char* Name;
        // A raw member path. Nested ones are built with JoinMemberLevel, because a plain string
        // literal would end at the zero byte between two levels.
        std::string Member;
        bool Found;
    } cases[] = {
        {"tools.7z", "bin/icons64.dll", true},
        {"tools.tar.xz", "icons/multi.ico", true},
        {"tools.iso", "bin/icons32.exe", true},
        {"nested.zip", JoinMemberLevel(JoinMemberLevel("level2.zip", "level3.zip"), "icons64.dll"), true},
        {"tools.zip", "bin/missing.exe", false},
        {"tools.zip", "readme", false},
        {"encrypted.zip", "bin/icons32.exe", false},
        // Past the depth: level4.zip lies at the fourth level.
        {"nested.zip",
         JoinMemberLevel(JoinMemberLevel(JoinMemberLevel("level2.zip", "level3.zip"), "level4.zip"),
                         "icons64.dll"),
         false},
        {"not-a-zip.zip", "x.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + Readable(c.Member));
        std::vector<uint8_t> bytes;
        // The source is read within the callback and only the copied bytes are kept. A member that
        // is absent, encrypted or too deep gives false, so the bytes are compared only where one
        // was found.
        const bool found = ReadArchiveMember(ArchivePath(c.Name), c.Member,
                                             [&](TByteSource& source) { bytes = ReadWhole(source); });
        EXPECT_EQ(found, c.Found);
        if (c.Found)
            EXPECT_EQ(bytes, Original(c.Member));
    }
    // A folder in place of an archive, and a path that does not exist, give false just as an
    // absent member does; neither throws.
    EXPECT_FALSE(ReadArchiveMember(FixturePath("archive"), "x", [](TByteSource&) {}));
    EXPECT_FALSE(ReadArchiveMember(ArchivePath("missing.zip"), "x", [](TByteSource&) {}));
}

TEST(MemberPath, LevelsJoinApartAndShowWithArrows) {
    const std::string nested = JoinMemberLevel(JoinMemberLevel("", "inner.zip"), "bin/app.exe");
    // The length is given because the constructor would otherwise stop at the zero byte: 9 for
    // "inner.zip", 1 for the separator and 11 for "bin/app.exe" make 21. Joining to an empty path
    // adds no separator in front.
    EXPECT_EQ(nested, std::string("inner.zip\0bin/app.exe", 21));
    EXPECT_EQ(MemberLevels(nested), (std::vector<std::string_view>{"inner.zip", "bin/app.exe"}));
    EXPECT_TRUE(MemberLevels("").empty());
    EXPECT_EQ(MemberPlace("Downloads/tools.zip", nested), "Downloads/tools.zip ▸ inner.zip ▸ bin/app.exe");
    EXPECT_EQ(MemberPlace("a.exe", ""), "a.exe");
    EXPECT_EQ(MemberFileName(nested), "app.exe");
    // Only "/" and the level separator end a folder; a backslash is an ordinary character of the
    // name.
    EXPECT_EQ(MemberFileName("WIN\\SYSTEM\\shell.dll"), "WIN\\SYSTEM\\shell.dll");
    EXPECT_EQ(MemberFileName("plain.exe"), "plain.exe");
    TProblem problem = KindProblem(TProblemKind::EncryptedMember, "tools.zip");
    problem.Member = "bin/app.exe";
    EXPECT_EQ(ProblemMessage(problem), "tools.zip ▸ bin/app.exe: encrypted");
}

} // namespace
} // namespace kw
