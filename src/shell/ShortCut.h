// The program's own shell links and its removal. A link is a desktop entry named after the program's
// title ("Kestrow 3.0.desktop") in the folder of each place (see shell/ShellFolders.h); its Exec is the
// running executable, its Icon the program's icon (installed as DATA/icons/hicolor/scalable/apps/kestrow.svg
// and named by its absolute path), its Name and Comment the description.
//
// Use (the options dialog owns one, sctMain):
//   TShortCut sct;                       // inactive, Place = {plProgramsMenu}
//   LayOutMainShortCut(sct);             // Place = {plExactFolder, plStartMenu}, ExactFolder "Quorvel"
//   sct.Configure(ProductTitle(), exe, exe); // the description is also the link's file name
//   sct.SetActive(true);                 // at every activation of the main window: synchronizes once
//   sct.SetPlace(...);                   // a shortcut check box: synchronizes at once
//   Uninstall(sct, stopSettingsWrites);  // the Uninstall button, after disabling its controls
// A place whose folder cannot be found is skipped; nothing is written outside the XDG folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kw {

enum class TPlace : uint8_t { plExactFolder, plStartMenu, plProgramsMenu, plDesktop, plStartUp, plRecent };
inline constexpr TPlace AllPlaces[] = {TPlace::plExactFolder, TPlace::plStartMenu, TPlace::plProgramsMenu,
                                       TPlace::plDesktop,     TPlace::plStartUp,   TPlace::plRecent};

// A set of places; bit i stands for the place with ordinal i, as the settings file stores it.
class TPlaces {
public:
    constexpr TPlaces() = default;
    constexpr TPlaces(std::initializer_list<TPlace> places) {
        for (const TPlace p : places)
            Bits_ |= Bit(p);
    }
    static constexpr TPlaces FromBits(uint32_t bits) {
        TPlaces set;
        set.Bits_ = bits & 0x3Fu;
        return set;
    }
    constexpr uint32_t Bits() const { return Bits_; }
    constexpr bool Contains(TPlace p) const { return (Bits_ & Bit(p)) != 0; }
    constexpr bool Empty() const { return Bits_ == 0; }
    constexpr TPlaces With(TPlace p) const { return FromBits(Bits_ | Bit(p)); }
    constexpr TPlaces Without(TPlace p) const { return FromBits(Bits_ & ~Bit(p)); }
    friend constexpr bool operator==(TPlaces, TPlaces) = default;

private:
    static constexpr uint32_t Bit(TPlace p) { return 1u << static_cast<unsigned>(p); }
    uint32_t Bits_ = 0;
};

// As stored under sctMain_Place: "[plExactFolder,plStartMenu]", "[]" for none.
std::string FormatPlaces(TPlaces places);
std::optional<TPlaces> ParsePlaces(std::string_view text);

enum class TFolderBase : uint8_t {
    fbNone,
    fbWindows,
    fbStartMenu,
    fbProgramsMenu,
    fbDesktop,
    fbApplicationPath
};
enum class TShowCmd : uint8_t { cmdShowNormal, cmdShowMinimized, cmdShowMaximized };

// The shell's number of a place's folder (0 for plExactFolder, whose folder comes from ExactFolderBase).
int PlaceFolderNumber(TPlace place);

// The message of a link that could not be written.
std::string LinkCreationError(const std::string& fileName);

class TShortCut {
public:
    using TNotifyEvent = std::function<void(TShortCut& sender)>;

    TShortCut() = default;
    virtual ~TShortCut() = default;
    TShortCut(const TShortCut&) = delete;
    TShortCut& operator=(const TShortCut&) = delete;

    // While true, the link files follow Place. Becoming true or false fires OnActivate or OnDeactivate
    // and synchronizes (not while loading); OnChanged always. Becoming false removes no link.
    bool Active() const { return Active_; }
    void SetActive(bool value);
    bool DesignTimeActive() const { return DesignTimeActive_; }
    void SetDesignTimeActive(bool value) { DesignTimeActive_ = value; }

    // These store a differing value and fire OnChanged; existing links are left as they are.
    const std::string& Description() const { return Description_; }
    void SetDescription(const std::string& value) { Change(Description_, value); }
    const std::string& IconPath() const { return IconPath_; }
    void SetIconPath(const std::string& value) { Change(IconPath_, value); }
    uint32_t IconIndex() const { return IconIndex_; }
    void SetIconIndex(uint32_t value) { Change(IconIndex_, value); }
    const std::string& Path() const { return Path_; }
    void SetPath(const std::string& value) { Change(Path_, value); }
    const std::string& WorkingDirectory() const { return WorkingDirectory_; }
    void SetWorkingDirectory(const std::string& value) { Change(WorkingDirectory_, value); }
    const std::string& Arguments() const { return Arguments_; }
    void SetArguments(const std::string& value) { Change(Arguments_, value); }
    TShowCmd ShowCmd() const { return ShowCmd_; }
    void SetShowCmd(TShowCmd value) { Change(ShowCmd_, value); }

    // A differing set is stored, synchronized and announced by OnChanged; the same set does nothing.
    TPlaces Place() const { return Place_; }
    void SetPlace(TPlaces value);

    // The places where the system's own menu entry for the program stands in for a link: none is
    // written there, and one of ours there goes at the next synchronization, as a duplicate.
    TPlaces SystemPlaces() const { return SystemPlaces_; }
    void SetSystemPlaces(TPlaces places) { SystemPlaces_ = places; }

    // Stored without any further effect. ExactFolder is relative to the base ("\" counts as "/").
    const std::string& ExactFolder() const { return ExactFolder_; }
    void SetExactFolder(const std::string& value) { ExactFolder_ = value; }
    TFolderBase ExactFolderBase() const { return ExactFolderBase_; }
    void SetExactFolderBase(TFolderBase value) { ExactFolderBase_ = value; }

    TNotifyEvent OnChanged;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnSynchronized;

    // While active: in the order of TPlace, writes the link of every place in Place (over an existing
    // file) and deletes it in every other place, then removes the exact folder and its parents below the
    // base while they are empty. Then, active or not, fires OnSynchronized. A link that cannot be written
    // throws EKwError (LinkCreationError) and ends the run; links already written stay.
    void Synchronize();
    // Writes one link file. An empty Path becomes the running executable and an empty IconPath the Path.
    void CreateLink(const std::filesystem::path& fileName);

    // The link in the exact folder; creates the folder with its parents. Empty when it cannot be found.
    std::filesystem::path ExactFolderLinkName();
    // The link in one of the shell's folders; empty when the folder cannot be found.
    std::filesystem::path SpecialFolderLinkName(int csidl) const;
    // A place's link without creating any folder; empty when it cannot be found.
    std::filesystem::path LinkName(TPlace place) const;
    // The folder where ExactFolder starts; empty for fbNone and fbApplicationPath (not an XDG folder).
    std::filesystem::path ExactFolderBaseFolder() const;
    static std::filesystem::path GetShellFolder(int csidl);
    // Removes folder, then its parents, while they are empty, but never stop itself or anything above it.
    static void RemoveEmptyFolders(const std::filesystem::path& folder, const std::filesystem::path& stop);

    // What the options dialog sets once it has been made: the program title, its executable twice.
    void Configure(const std::string& description, const std::string& path, const std::string& iconPath) {
        SetDescription(description);
        SetPath(path);
        SetIconPath(iconPath);
    }

    // Copies the published properties from source, Place through its setter and, last, Active.
    void Assign(const TShortCut& source);
    // The owner reads its layout between BeginLoading and Loaded; Loaded then activates as stored.
    void BeginLoading() { Loading_ = true; }
    void Loaded();
    bool Loading() const { return Loading_; }

private:
    template <typename T> void Change(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        Fire(OnChanged);
    }
    void Fire(const TNotifyEvent& event) {
        if (event)
            event(*this);
    }
    // The link file's name, or empty when Description cannot name a file inside a folder.
    std::optional<std::string> LinkFileName() const;
    std::filesystem::path ExactFolderPath() const;

    bool Active_ = false;
    bool DesignTimeActive_ = false;
    bool Loading_ = false;
    std::string Description_;
    std::string IconPath_;
    uint32_t IconIndex_ = 1;
    std::string Path_;
    std::string WorkingDirectory_;
    std::string Arguments_;
    TShowCmd ShowCmd_ = TShowCmd::cmdShowNormal;
    TPlaces Place_{TPlace::plProgramsMenu};
    TPlaces SystemPlaces_;
    std::string ExactFolder_;
    TFolderBase ExactFolderBase_ = TFolderBase::fbProgramsMenu;
};

// sctMain as the options dialog lays it out: inactive, IconIndex 0, cmdShowNormal, places the exact folder
// and the Start menu, the exact folder "Quorvel" in the Programs menu.
void LayOutMainShortCut(TShortCut& sctMain);

// The options dialog's Uninstall after it has disabled its controls, without any question: stops the two
// settings stores from writing (stopSettingsWrites), deletes kw.ini, empties sctMain's places (with it
// active this deletes the link in all six places and the empty exact folder), makes it inactive, and
// removes the program's icon when no link is left to show it.
void Uninstall(TShortCut& sctMain, const std::function<void()>& stopSettingsWrites);

} // namespace kw
