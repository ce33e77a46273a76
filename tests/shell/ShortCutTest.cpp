/*
 * Drives a shortcut object through layout, activation, place changes, loading, assignment and
 * uninstall, and checks the resulting .desktop files on disk under a temporary home. The fixture
 * holds the expected paths, and its layout helper gives the object the defaults most tests start
 * from. Files are written while the object is active, so the tests lay it out first, activate it,
 * and then compare the disk and the recorded events. Two further tests need no home: they check
 * how command arguments are quoted and how place sets are turned into text and back.
 */
#include "shell/ShortCut.h"

#include "core/Settings.h"
#include "platform/Errors.h"
#include "shell/DesktopEntry.h"
#include "shell/ShellFolders.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace kw {
namespace {

namespace fs = std::filesystem;

const std::string Title = "Kestrow 3.0";

// A file that can't be opened gives an empty string instead of an exception, so a missing link
// shows up as a failed text search.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the missing parent folders and replaces earlier content. The temporary stream closes at
// the end of its statement, so the text is on disk when the function returns.
void Touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Every file below a folder, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
    // Folders are left out, so an empty result may still mean that empty folders exist. The root
    // itself must exist, as the iterator throws otherwise.
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory())
            files.insert(fs::relative(e.path(), root).string());
    return files;
}

class ShortCutTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialized from it in declaration order.
    test::TempHome Home;
    fs::path Data = Home.Path() / "home/.local/share";
    fs::path Config = Home.Path() / "home/.config";
    fs::path Quorvel = Data / "applications/Programs/Quorvel";
    // The extension is appended as text because the title contains a dot. Using replace_extension
    // would turn "Kestrow 3.0" into "Kestrow 3.desktop".
    fs::path Link(const fs::path& folder) const { return folder / (Title + ".desktop"); }
    // Spells the folders out by hand instead of asking ShellFolder, so a wrong folder in the
    // tested code appears as a missing file here.
    fs::path PlaceLink(TPlace p) const {
        switch (p) {
        case TPlace::plExactFolder:
            return Link(Quorvel);
        case TPlace::plStartMenu:
            return Link(Data / "applications");
        case TPlace::plProgramsMenu:
            return Link(Data / "applications/Programs");
        case TPlace::plDesktop:
            return Link(Home.Path() / "home/Desktop");
        case TPlace::plStartUp:
            return Link(Config / "autostart");
        case TPlace::plRecent:
            return Link(Data / "Recent");
        }
        // Reached just for a value outside the enumerators. With no default case, compilers can
        // warn when a new place isn't handled above.
        return {};
    }

    // sctMain as the options dialog lays it out and completes it.
    void LayOut(TShortCut& sct) {
        LayOutMainShortCut(sct);
        // Path and icon path are left empty on purpose: after activation both are expected to hold
        // the path of the running executable.
        sct.Configure(Title, "", "");
    }
};

TEST_F(ShortCutTest, ShellFoldersComeFromXdg) {
    EXPECT_EQ(ShellFolder(CSIDL_STARTMENU), Data / "applications");
    EXPECT_EQ(ShellFolder(CSIDL_PROGRAMS), Data / "applications/Programs");
    EXPECT_EQ(ShellFolder(CSIDL_DESKTOPDIRECTORY), Home.Path() / "home/Desktop");
    EXPECT_EQ(ShellFolder(CSIDL_STARTUP), Config / "autostart");
    EXPECT_EQ(ShellFolder(CSIDL_RECENT), Data / "Recent");
    // An identifier without a mapping yields an empty path, not an error.
    EXPECT_EQ(ShellFolder(5), fs::path());

    // With the variable unset, the folder comes from user-dirs.dirs, and from the plain Desktop
    // default while that file doesn't exist.
    unsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(DesktopFolder(), Home.Path() / "home/Desktop");
    // The reader has to skip the comment line, strip the quotes and expand $HOME.
    Touch(Config / "user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(DesktopFolder(), Home.Path() / "home/Schreibtisch");
    // Touch overwrites the file, so this is now its sole entry. A value naming the home folder
    // itself means there is no desktop folder.
    Touch(Config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    EXPECT_EQ(DesktopFolder(), fs::path()); // switched off
}

TEST_F(ShortCutTest, FirstStartWritesBothDefaultLinksWithoutAQuestion) {
    TShortCut sct;
    LayOut(sct);
    std::vector<std::string> events;
    sct.OnActivate = [&](TShortCut&) { events.push_back("activate"); };
    sct.OnSynchronized = [&](TShortCut&) { events.push_back("synchronized"); };
    sct.OnChanged = [&](TShortCut&) { events.push_back("changed"); };
    EXPECT_TRUE(FilesBelow(Data).empty());

    sct.SetActive(true);
    // Comparing the whole list fixes the order and also catches an event fired twice.
    EXPECT_EQ(events, (std::vector<std::string>{"activate", "synchronized", "changed"}));
    EXPECT_TRUE(fs::is_regular_file(PlaceLink(TPlace::plExactFolder)));
    EXPECT_TRUE(fs::is_regular_file(PlaceLink(TPlace::plStartMenu)));
    EXPECT_FALSE(fs::exists(PlaceLink(TPlace::plProgramsMenu)));
    EXPECT_FALSE(fs::exists(PlaceLink(TPlace::plDesktop)));

    const std::string text = ReadText(PlaceLink(TPlace::plStartMenu));
    // The link has to start the running program, which here is the test binary itself.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    // The searches include the line breaks around each entry, so a longer key or value that merely
    // contains the expected text doesn't match.
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Kestrow 3.0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment=Kestrow 3.0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=" + QuoteExecArgument(exe) + "\n"), std::string::npos) << text;
    const fs::path icon = Data / "icons/hicolor/scalable/apps/kestrow.svg";
    EXPECT_NE(text.find("\nIcon=" + icon.string() + "\n"), std::string::npos) << text;
    EXPECT_EQ(ReadText(icon), ProgramIconSvg());
    // The empty Path and IconPath were filled in and kept.
    EXPECT_EQ(sct.Path(), exe);
    EXPECT_EQ(sct.IconPath(), exe);
    EXPECT_EQ(sct.Place(), (TPlaces{TPlace::plExactFolder, TPlace::plStartMenu}));
    EXPECT_EQ(sct.ExactFolder(), "Quorvel");
}

TEST_F(ShortCutTest, UncheckingTheQuorvelMenuRemovesTheLinkAndTheEmptyFolder) {
    TShortCut sct;
    LayOut(sct);
    sct.SetActive(true);
    ASSERT_TRUE(fs::exists(PlaceLink(TPlace::plExactFolder)));
    // The object is active, so SetPlace removes the link itself and no call to Synchronize is
    // needed.
    sct.SetPlace(sct.Place().Without(TPlace::plExactFolder));
    EXPECT_FALSE(fs::exists(Quorvel));
    EXPECT_TRUE(fs::is_directory(Data / "applications/Programs")); // the base folder stays
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plStartMenu)));

    // A folder holding another file stays, with that file.
    sct.SetPlace(sct.Place().With(TPlace::plExactFolder));
    // Checking the place again has recreated the folder, so it now holds both the link and this
    // file.
    Touch(Quorvel / "notes.txt");
    sct.SetPlace(sct.Place().Without(TPlace::plExactFolder));
    EXPECT_FALSE(fs::exists(PlaceLink(TPlace::plExactFolder)));
    EXPECT_TRUE(fs::exists(Quorvel / "notes.txt"));
}

TEST_F(ShortCutTest, CheckingTheDesktopWritesItsLinkAtOnce) {
    TShortCut sct;
    LayOut(sct);
    sct.SetActive(true);
    int changed = 0;
    // Attached after activation, so the event fired by activation isn't counted.
    sct.OnChanged = [&](TShortCut&) { ++changed; };
    sct.SetPlace(sct.Place().With(TPlace::plDesktop));
    EXPECT_TRUE(fs::is_regular_file(PlaceLink(TPlace::plDesktop)));
    EXPECT_EQ(changed, 1);
    // The same set again: no synchronization, no OnChanged.
    fs::remove(PlaceLink(TPlace::plDesktop));
    // The link was deleted behind the object's back, so a synchronization would reveal itself by
    // writing it again.
    sct.SetPlace(sct.Place());
    EXPECT_FALSE(fs::exists(PlaceLink(TPlace::plDesktop)));
    EXPECT_EQ(changed, 1);
}

TEST_F(ShortCutTest, InactiveWritesNothingAndDeactivatingLeavesTheLinks) {
    TShortCut sct;
    LayOut(sct);
    int synchronized = 0;
    sct.OnSynchronized = [&](TShortCut&) { ++synchronized; };
    sct.SetPlace({TPlace::plDesktop});
    EXPECT_EQ(synchronized, 1); // fired, active or not
    EXPECT_FALSE(fs::exists(PlaceLink(TPlace::plDesktop)));
    sct.SetActive(true);
    sct.SetActive(false);
    // Deactivating just stops further writing. Links are removed by unchecking a place or by
    // uninstalling.
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plDesktop)));
}

TEST_F(ShortCutTest, ANewDescriptionLeavesTheOldLinks) {
    TShortCut sct;
    LayOut(sct);
    sct.SetActive(true);
    // The description gives the link its file name, but changing it doesn't synchronize. The later
    // run writes the new name and leaves the old file, so two start menu links exist at the end.
    sct.SetDescription("Kestrow 3.1");
    EXPECT_FALSE(fs::exists(Data / "applications/Kestrow 3.1.desktop"));
    sct.Synchronize();
    EXPECT_TRUE(fs::exists(Data / "applications/Kestrow 3.1.desktop"));
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plStartMenu)));
}

TEST_F(ShortCutTest, UninstallDeletesTheSettingsAndAllSixLinksAndWritesNothing) {
    Touch(SettingsFilePath(), "[Main Options]\n");
    Touch(Data / "applications/other.desktop"); // someone else's
    TShortCut sct;
    LayOut(sct);
    sct.SetActive(true);
    // Leaves two places in the set. The loop below fills the other four by hand, so Uninstall must
    // clear six links and not just those in its current set.
    sct.SetPlace({TPlace::plExactFolder, TPlace::plDesktop});
    // Links left in the other places by earlier runs.
    for (const TPlace p : AllPlaces)
        if (!fs::exists(PlaceLink(p)))
            Touch(PlaceLink(p));

    bool settingsThereWhenStopped = false;
    // The callback records the state at the moment it runs: the settings file must still exist
    // then and be deleted afterwards.
    Uninstall(sct, [&] { settingsThereWhenStopped = fs::exists(SettingsFilePath()); });
    EXPECT_TRUE(settingsThereWhenStopped);
    EXPECT_FALSE(fs::exists(SettingsFilePath()));
    for (const TPlace p : AllPlaces)
        EXPECT_FALSE(fs::exists(PlaceLink(p))) << static_cast<int>(p);
    EXPECT_FALSE(fs::exists(Quorvel));
    // An empty set and an inactive state are what keep a later activation from bringing the links
    // back.
    EXPECT_TRUE(sct.Place().Empty());
    EXPECT_FALSE(sct.Active());
    // Nothing of ours is left, the other program's entry is.
    EXPECT_EQ(FilesBelow(Home.Path()),
              (std::set<std::string>{"home/.local/share/applications/other.desktop"}));

    // Later activations find no stored set and write nothing again.
    sct.SetActive(true);
    // The count covers the whole home, so a rewritten icon or settings file would fail it too.
    EXPECT_EQ(FilesBelow(Home.Path()).size(), 1u);
}

TEST_F(ShortCutTest, UninstallWithAnEmptySetDeletesNoLink) {
    TShortCut sct;
    LayOut(sct);
    sct.SetPlace({});
    sct.SetActive(true);
    Touch(PlaceLink(TPlace::plStartUp));
    // With an empty set even an existing link stays, whereas the two places in the test above led
    // to six being cleared. The callback may be empty.
    Uninstall(sct, {});
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plStartUp)));
}

TEST_F(ShortCutTest, LoadingDefersActivationUntilLoaded) {
    TShortCut sct;
    std::vector<std::string> events;
    sct.OnActivate = [&](TShortCut&) { events.push_back("activate"); };
    sct.OnSynchronized = [&](TShortCut&) { events.push_back("synchronized"); };
    sct.OnChanged = [&](TShortCut&) { events.push_back("changed"); };
    sct.BeginLoading();
    LayOut(sct);
    // Drops whatever the layout fired, so that the next check sees SetActive alone.
    events.clear();
    // While loading, the new value is noted and reported as changed, but nothing is activated or
    // written.
    sct.SetActive(true);
    EXPECT_EQ(events, (std::vector<std::string>{"changed"}));
    EXPECT_FALSE(fs::exists(PlaceLink(TPlace::plStartMenu)));
    events.clear();
    // Carries out the postponed activation with the same three events as a direct one.
    sct.Loaded();
    EXPECT_EQ(events, (std::vector<std::string>{"activate", "synchronized", "changed"}));
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plStartMenu)));
}

TEST_F(ShortCutTest, AssignSetsThePlacesBeforeActivating) {
    TShortCut source;
    LayOut(source);
    source.SetPlace({TPlace::plRecent});
    source.SetActive(true);
    // Removed so that the link found at the end can only have come from the target.
    fs::remove(PlaceLink(TPlace::plRecent));

    TShortCut target;
    std::vector<std::string> events;
    target.OnSynchronized = [&](TShortCut& s) { events.push_back(s.Active() ? "sync active" : "sync idle"); };
    target.Assign(source);
    // The first entry comes from setting the places while still inactive, the second from
    // activation. In the reverse order the target would be activated with its previous places.
    EXPECT_EQ(events, (std::vector<std::string>{"sync idle", "sync active"}));
    EXPECT_EQ(target.Description(), Title);
    EXPECT_EQ(target.ExactFolder(), "Quorvel");
    EXPECT_EQ(target.IconIndex(), 0u);
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plRecent)));
}

TEST_F(ShortCutTest, AnUnwritableLinkEndsTheRunAndKeepsTheLinksBefore) {
    TShortCut sct;
    LayOut(sct);
    sct.SetPlace({TPlace::plExactFolder, TPlace::plStartMenu, TPlace::plDesktop});
    // Touch creates the parents, so the link's own name becomes a folder. As it isn't empty, a
    // file can't simply take its place.
    Touch(PlaceLink(TPlace::plStartMenu) / "blocker"); // a folder where the link should go
    try {
        sct.SetActive(true);
        // FAIL returns from the test without throwing, so the handler below sees just errors from
        // the activation.
        FAIL() << "no error";
    } catch (const EKwError& e) {
        EXPECT_EQ(std::string(e.what()), "IPersistFile.Save - Link creation error!\rFile Name \"" +
                                             PlaceLink(TPlace::plStartMenu).string() + "\"");
    }
    // Places are handled in order: the first link is written, the second fails, and the desktop is
    // not reached. Nothing is rolled back.
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plExactFolder)));
    EXPECT_FALSE(fs::exists(PlaceLink(TPlace::plDesktop)));
    EXPECT_TRUE(fs::exists(PlaceLink(TPlace::plStartMenu) / "blocker"));
}

TEST_F(ShortCutTest, NothingIsWrittenOutsideTheXdgFolders) {
    const fs::path outside = Home.Path() / "outside";
    fs::create_directories(outside);
    const fs::path cwd = fs::current_path();
    // The current folder becomes the watched one, so a link written to a relative path would turn
    // up in it.
    fs::current_path(outside);

    TShortCut sct;
    LayOut(sct);
    sct.SetPlace({TPlace::plExactFolder});
    struct Case {
        std::string Description, ExactFolder;
        TFolderBase Base;
    };
    // Three unusable descriptions, two unusable folders and two other bases. The absolute folder
    // matters because joining an fs::path with an absolute one discards the left side.
    const Case cases[] = {
        {"../../outside/x", "Quorvel", TFolderBase::fbProgramsMenu},
        {"..", "Quorvel", TFolderBase::fbProgramsMenu},
        {"", "Quorvel", TFolderBase::fbProgramsMenu},
        {Title, "../../../../../../outside", TFolderBase::fbProgramsMenu},
        {Title, outside.string(), TFolderBase::fbProgramsMenu},
        {Title, "Quorvel", TFolderBase::fbNone},
        {Title, "Quorvel", TFolderBase::fbApplicationPath},
    };
    for (const Case& c : cases) {
        sct.SetDescription(c.Description);
        sct.SetExactFolder(c.ExactFolder);
        sct.SetExactFolderBase(c.Base);
        sct.SetActive(true);
        // Back to inactive, so that the next case is a real activation again.
        sct.SetActive(false);
    }
    // A symbolic link at the link's name is replaced, its target left alone.
    const fs::path target = outside / "target";
    Touch(target, "keep");
    fs::create_directories(Data / "applications");
    fs::create_symlink(target, PlaceLink(TPlace::plStartMenu));
    // The loop leaves the values of its last case behind, so valid ones are restored before the
    // symbolic link is tried.
    sct.SetDescription(Title);
    sct.SetExactFolder("Quorvel");
    sct.SetExactFolderBase(TFolderBase::fbProgramsMenu);
    sct.SetPlace({TPlace::plStartMenu});
    sct.SetActive(true);
    EXPECT_FALSE(fs::is_symlink(PlaceLink(TPlace::plStartMenu)));
    // Writing through the symbolic link would have replaced this text.
    EXPECT_EQ(ReadText(target), "keep");
    EXPECT_EQ(FilesBelow(outside), (std::set<std::string>{"target"}));

    // Without a home every place is skipped rather than written relative to the current folder.
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"})
        setenv(v, "relative", 1);
    // The object is still active, so this synchronizes at once. If the relative values were used
    // as they are, a folder named "relative" would appear below the current one.
    sct.SetPlace({TPlace::plExactFolder, TPlace::plStartMenu, TPlace::plProgramsMenu, TPlace::plDesktop,
                  TPlace::plStartUp, TPlace::plRecent});
    EXPECT_EQ(FilesBelow(outside), (std::set<std::string>{"target"}));
    // The current folder belongs to the whole process and would otherwise carry over into later
    // tests.
    fs::current_path(cwd);
}

TEST(DesktopEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        std::string Argument, Quoted;
    };
    // Spaces and reserved characters call for quotes; inside them the dollar sign, backquote,
    // double quote and backslash also get a backslash. A percent sign is doubled but needs no
    // quotes, and an apostrophe needs quotes but no backslash.
    const Case cases[] = {
        {"/usr/bin/kw", "/usr/bin/kw"},
        {"/opt/my apps/kw", "\"/opt/my apps/kw\""},
        {"/opt/$HOME/k`w", "\"/opt/\\$HOME/k\\`w\""},
        {"/opt/a\"b", "\"/opt/a\\\"b\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/100%/kw", "/opt/100%%/kw"},
        {"/opt/it's", "\"/opt/it's\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteExecArgument(c.Argument), c.Quoted) << c.Argument;
    // In the file a string value's backslashes are escaped once more: a literal one takes four.
    TDesktopEntry entry{"N", "", ExecLine("/opt/a\\b", ""), "", ""};
    // The eight backslashes in this literal are four in the file: quoting turns one into two, and
    // the string escape doubles those.
    EXPECT_NE(DesktopEntryText(entry).find("\nExec=\"/opt/a\\\\\\\\b\"\n"), std::string::npos);
    entry.Name = "two\nlines";
    // A raw line break would end the value and start a new line in the entry.
    EXPECT_NE(DesktopEntryText(entry).find("\nName=two\\nlines\n"), std::string::npos);
}

TEST(DesktopEntry, PlacesAreStoredByName) {
    EXPECT_EQ(FormatPlaces({TPlace::plExactFolder, TPlace::plStartMenu}), "[plExactFolder,plStartMenu]");
    EXPECT_EQ(FormatPlaces({}), "[]");
    EXPECT_EQ(ParsePlaces("[plDesktop,plRecent]"), (TPlaces{TPlace::plDesktop, TPlace::plRecent}));
    // An unknown name gives no value at all, which callers can tell apart from the valid empty set
    // "[]".
    EXPECT_EQ(ParsePlaces("[plNowhere]"), std::nullopt);
}

TEST_F(ShortCutTest, WrittenLinksPassDesktopFileValidate) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    TShortCut sct;
    LayOut(sct);
    // Combines a space, a dollar sign and a percent sign, so the validator sees quoting, escaping
    // and doubling in one Exec line.
    sct.SetPath("/opt/Kestrow apps/$kw 100%");
    sct.SetWorkingDirectory("/opt/Kestrow apps");
    sct.SetActive(true);
    // The file name contains a space, hence the single quotes for the shell.
    const std::string command = "desktop-file-validate '" + PlaceLink(TPlace::plStartMenu).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(PlaceLink(TPlace::plStartMenu));
}

} // namespace
} // namespace kw
