/*
 * Keeps the link files of a shortcut on disk in step with its settings. SetActive, SetPlace and
 * Loaded change the state and call Synchronize, which goes through the places, writes a link for
 * the wanted ones and removes the link of the others. A link's path is the name from the
 * description joined to the place's folder; an empty path means the place is passed over.
 * Synchronize touches the disk only while Active_ is set, so the order of SetPlace and SetActive
 * decides whether links go or stay.
 */
#include "shell/ShortCut.h"

#include "core/Settings.h"
#include "platform/AppFolders.h"
#include "platform/Errors.h"
#include "shell/DesktopEntry.h"
#include "shell/ShellFolders.h"

#include <algorithm>
#include <unistd.h>

namespace kw {

namespace fs = std::filesystem;

std::string FormatPlaces(TPlaces places) {
    return FormatSet(places.Bits(), PlaceNames);
}

std::optional<TPlaces> ParsePlaces(std::string_view text) {
    const auto bits = ParseSet(text, PlaceNames);
    if (!bits)
        return std::nullopt;
    return TPlaces::FromBits(*bits);
}

int PlaceFolderNumber(TPlace place) {
    switch (place) {
    case TPlace::plStartMenu:
        return CSIDL_STARTMENU;
    case TPlace::plProgramsMenu:
        return CSIDL_PROGRAMS;
    case TPlace::plDesktop:
        return CSIDL_DESKTOPDIRECTORY;
    case TPlace::plStartUp:
        return CSIDL_STARTUP;
    case TPlace::plRecent:
        return CSIDL_RECENT;
    case TPlace::plExactFolder:
        break;
    }
    return 0;
}

std::string LinkCreationError(const std::string& fileName) {
    return "IPersistFile.Save - Link creation error!\rFile Name \"" + fileName + "\"";
}

namespace {

// The executable's full path from /proc/self/exe; empty when unknown.
std::string ExecutablePath() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

} // namespace

// While Loading_ is set the value is only stored and OnChanged raised; Loaded makes up for the
// rest. Deactivating leaves the links on disk, since Synchronize then only raises OnSynchronized.
void TShortCut::SetActive(bool value) {
    if (value == Active_)
        return;
    Active_ = value;
    if (!Loading_) {
        Fire(value ? OnActivate : OnDeactivate);
        Synchronize();
    }
    Fire(OnChanged);
}

void TShortCut::SetPlace(TPlaces value) {
    if (value == Place_)
        return;
    Place_ = value;
    Synchronize();
    Fire(OnChanged);
}

std::optional<std::string> TShortCut::LinkFileName() const {
    // The description names a file inside the place's folder: never a path, never a hidden or empty name.
    const std::string& d = Description_;
    // A "/" would lead into another folder, and a NUL would cut the name short in a C call such as
    // unlink.
    if (d.empty() || d == "." || d == ".." || d.find('/') != std::string::npos ||
        d.find('\0') != std::string::npos)
        return std::nullopt;
    return d + ".desktop";
}

fs::path TShortCut::ExactFolderBaseFolder() const {
    switch (ExactFolderBase_) {
    case TFolderBase::fbWindows:
        return KestrowConfigFolder();
    case TFolderBase::fbStartMenu:
        return GetShellFolder(CSIDL_STARTMENU);
    case TFolderBase::fbProgramsMenu:
        return GetShellFolder(CSIDL_PROGRAMS);
    case TFolderBase::fbDesktop:
        return GetShellFolder(CSIDL_DESKTOPDIRECTORY);
    case TFolderBase::fbNone:            // would be relative to the current folder
    case TFolderBase::fbApplicationPath: // not one of the XDG folders
        break;
    }
    return {};
}

fs::path TShortCut::ExactFolderPath() const {
    const fs::path base = ExactFolderBaseFolder();
    if (base.empty())
        return {};
    std::string sub = ExactFolder_;
    std::replace(sub.begin(), sub.end(), '\\', '/');
    // Normalising first leaves ".." only at the front: "Tools\..\Disk" becomes "Disk" and passes,
    // "Tools\..\..\Disk" becomes "../Disk" and is refused. An absolute path must be refused
    // because joining it would replace the base.
    const fs::path relative = fs::path(sub).lexically_normal();
    // The folder stays below its base: no absolute path, no way up.
    if (relative.is_absolute())
        return {};
    for (const auto& part : relative)
        if (part == "..")
            return {};
    if (relative.empty() || relative == ".")
        return base;
    return base / relative;
}

fs::path TShortCut::LinkName(TPlace place) const {
    const auto name = LinkFileName();
    if (!name)
        return {};
    const fs::path folder =
        place == TPlace::plExactFolder ? ExactFolderPath() : GetShellFolder(PlaceFolderNumber(place));
    return folder.empty() ? folder : folder / *name;
}

// Unlike LinkName this creates the folder, for a link about to be written. A failure is not
// reported here but shows when CreateLink cannot write the file.
fs::path TShortCut::ExactFolderLinkName() {
    const fs::path link = LinkName(TPlace::plExactFolder);
    if (!link.empty()) {
        std::error_code ec;
        fs::create_directories(link.parent_path(), ec);
    }
    return link;
}

fs::path TShortCut::SpecialFolderLinkName(int csidl) const {
    const auto name = LinkFileName();
    const fs::path folder = GetShellFolder(csidl);
    return !name || folder.empty() ? fs::path() : folder / *name;
}

fs::path TShortCut::GetShellFolder(int csidl) {
    return ShellFolder(csidl);
}

// Climbs from folder towards stop, which itself stays: with stop /p and folder /p/a/b it removes
// /p/a/b, then /p/a, and ends when the relative path is ".". A folder outside stop gives a path
// beginning with "..", and nothing is removed.
void TShortCut::RemoveEmptyFolders(const fs::path& folder, const fs::path& stop) {
    if (folder.empty() || stop.empty())
        return;
    const fs::path limit = stop.lexically_normal();
    fs::path f = folder.lexically_normal();
    if (f.has_filename() == false)
        f = f.parent_path(); // one trailing separator
    while (true) {
        const fs::path rel = f.lexically_relative(limit);
        if (rel.empty() || rel == "." || *rel.begin() == "..")
            return;
        // rmdir removes only an empty folder, and never follows a symbolic link.
        if (::rmdir(f.c_str()) != 0)
            return;
        f = f.parent_path();
    }
}

void TShortCut::Synchronize() {
    if (Active_) {
        for (const TPlace place : AllPlaces) {
            // A place in SystemPlaces_ counts as not wanted here, so a link written there earlier
            // is taken away.
            if (Place_.Contains(place) && !SystemPlaces_.Contains(place)) {
                fs::path link;
                if (place == TPlace::plExactFolder) {
                    link = ExactFolderLinkName();
                } else {
                    link = SpecialFolderLinkName(PlaceFolderNumber(place));
                    if (!link.empty()) {
                        std::error_code ec;
                        fs::create_directories(link.parent_path(), ec);
                    }
                }
                // A failed write throws out of the loop: later places stay as they were and
                // OnSynchronized is not raised.
                if (!link.empty())
                    CreateLink(link);
            } else {
                // The name is found without creating the exact folder only to take it away again.
                const fs::path link = LinkName(place);
                if (link.empty())
                    continue;
                ::unlink(link.c_str()); // nothing there is fine; a folder of that name is left
                if (place == TPlace::plExactFolder)
                    RemoveEmptyFolders(link.parent_path(), ExactFolderBaseFolder());
            }
        }
    }
    Fire(OnSynchronized);
}

void TShortCut::CreateLink(const fs::path& fileName) {
    if (Path_.empty())
        Path_ = ExecutablePath();
    // Path_ must be settled first: an icon path left empty takes its value, which then selects the
    // program's own icon below.
    if (IconPath_.empty())
        IconPath_ = Path_;
    TDesktopEntry entry;
    entry.Name = Description_;
    entry.Comment = Description_;
    // Only Path_ is quoted; Arguments_ must already be Exec text, with a literal "%" doubled.
    entry.Exec = ExecLine(Path_, Arguments_);
    // An executable holds no icon here: the program's own icon stands in for it.
    if (IconPath_ == Path_) {
        entry.Icon = InstallProgramIcon().string();
    } else {
        entry.Icon = IconPath_;
    }
    entry.WorkingDirectory = WorkingDirectory_;
    // Executable, so that desktops that ask for it launch the link.
    WriteFileReplacing(fileName, DesktopEntryText(entry),
                       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec,
                       LinkCreationError(fileName.string()));
}

void TShortCut::Assign(const TShortCut& source) {
    if (&source == this)
        return;
    Description_ = source.Description_;
    IconPath_ = source.IconPath_;
    IconIndex_ = source.IconIndex_;
    Path_ = source.Path_;
    WorkingDirectory_ = source.WorkingDirectory_;
    Arguments_ = source.Arguments_;
    ShowCmd_ = source.ShowCmd_;
    SetPlace(source.Place_);
    ExactFolder_ = source.ExactFolder_;
    ExactFolderBase_ = source.ExactFolderBase_;
    // Set last, so that a target activated here writes its first links with the values above
    // already copied.
    SetActive(source.Active_);
}

// Raises the OnActivate and writes the links that SetActive held back during loading; an inactive
// shortcut only gets OnChanged.
void TShortCut::Loaded() {
    Loading_ = false;
    if (Active_) {
        Fire(OnActivate);
        Synchronize();
    }
    Fire(OnChanged);
}

void LayOutMainShortCut(TShortCut& sctMain) {
    // Inactive first, so that the SetPlace below changes no files.
    sctMain.SetActive(false);
    sctMain.SetIconIndex(0);
    sctMain.SetShowCmd(TShowCmd::cmdShowNormal);
    sctMain.SetPlace(TPlaces::FromBits(DefaultShortcutPlaces));
    sctMain.SetExactFolder("Quorvel");
    sctMain.SetExactFolderBase(TFolderBase::fbProgramsMenu);
}

void Uninstall(TShortCut& sctMain, const std::function<void()>& stopSettingsWrites) {
    // This comes before the unlink, because a settings write after it would bring the file back.
    if (stopSettingsWrites)
        stopSettingsWrites();
    if (const fs::path settings = SettingsFilePath(); !settings.empty())
        ::unlink(settings.c_str());
    // The places are emptied before the shortcut is deactivated, since Synchronize removes links
    // only while it is active; the other way round they would stay.
    sctMain.SetPlace(TPlaces{});
    sctMain.SetActive(false);
    // The icon was installed for the links; with none left it goes as well.
    for (const TPlace place : AllPlaces)
        if (const fs::path link = sctMain.LinkName(place); !link.empty() && IsFile(link))
            return;
    // Reached only with no link file left, since a remaining one may still show the icon. The
    // icon's folders, from apps up through icons, go as far as they are empty; the data folder
    // stays.
    if (const fs::path icon = ProgramIconPath(); !icon.empty() && ::unlink(icon.c_str()) == 0)
        TShortCut::RemoveEmptyFolders(icon.parent_path(), DataHome());
}

} // namespace kw
