// What the options dialog asks of the shell-shortcut component sctMain: whether it is active and which
// places hold a link (bit i = place i of PlaceNames in core/Settings.h). Setting Active to true, or
// changing Place while active, brings the link files in line with the places. TShellShortcutPlaces is
// the shell's shortcut component (desktop entries in the XDG folders); TRecordedShortcutPlaces only
// records, for tests.
#pragma once

#include "core/Settings.h"
#include "shell/ShortCut.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace kw {

inline constexpr uint32_t plExactFolder = 1u << 0;
inline constexpr uint32_t plStartMenu = 1u << 1;
inline constexpr uint32_t plProgramsMenu = 1u << 2;
inline constexpr uint32_t plDesktop = 1u << 3;
inline constexpr uint32_t plStartUp = 1u << 4;
inline constexpr uint32_t plRecent = 1u << 5;
// core/ sets the default places by their bits, below these names.
static_assert(DefaultShortcutPlaces == (plExactFolder | plStartMenu));
// The places in the desktop's application menu, where the system's entry for the program shows.
inline constexpr uint32_t MenuPlaces = plExactFolder | plStartMenu | plProgramsMenu;

class TShortcutPlaces {
public:
    virtual ~TShortcutPlaces() = default;

    virtual bool Active() const = 0;
    virtual void SetActive(bool active) = 0;
    virtual uint32_t Place() const = 0;
    virtual void SetPlace(uint32_t places) = 0;
    // Once, when the dialog has been made: the link's description (the program title), its target and
    // its icon (the program's executable).
    virtual void Configure(const std::string& description, const std::string& path,
                           const std::string& iconPath) = 0;
    // The places the system's menu entry for the program stands in for (no link written there).
    virtual uint32_t SystemPlaces() const { return SystemPlaces_; }
    virtual void SetSystemPlaces(uint32_t places) { SystemPlaces_ = places; }
    // The Uninstall button's steps after its controls are disabled, in this order: the settings stores
    // stop writing, kw.ini goes, the places are emptied (removing every link), the component goes
    // inactive.
    virtual void Uninstall(const std::function<void()>& stopSettingsWrites) {
        if (stopSettingsWrites)
            stopSettingsWrites();
        if (const std::filesystem::path settings = SettingsFilePath(); !settings.empty()) {
            std::error_code ignored;
            std::filesystem::remove(settings, ignored);
        }
        SetPlace(0);
        SetActive(false);
    }

private:
    uint32_t SystemPlaces_ = 0;
};

// sctMain itself: the shell's shortcut component as the options dialog lays it out.
class TShellShortcutPlaces final : public TShortcutPlaces {
public:
    TShellShortcutPlaces() { LayOutMainShortCut(S); }
    bool Active() const override { return S.Active(); }
    void SetActive(bool active) override { S.SetActive(active); }
    uint32_t Place() const override { return S.Place().Bits(); }
    void SetPlace(uint32_t places) override { S.SetPlace(TPlaces::FromBits(places)); }
    void Configure(const std::string& description, const std::string& path,
                   const std::string& iconPath) override {
        S.Configure(description, path, iconPath);
    }
    uint32_t SystemPlaces() const override { return S.SystemPlaces().Bits(); }
    void SetSystemPlaces(uint32_t places) override { S.SetSystemPlaces(TPlaces::FromBits(places)); }
    // The same order, and the program's icon goes with the last link.
    void Uninstall(const std::function<void()>& stopSettingsWrites) override {
        kw::Uninstall(S, stopSettingsWrites);
    }

    TShortCut S;
};

// Keeps the state and writes down every change.
class TRecordedShortcutPlaces final : public TShortcutPlaces {
public:
    struct TEvent {
        enum TKind { ekActive, ekPlace } Kind;
        uint32_t Value; // the new Active (0 or 1) or the new Place
        bool operator==(const TEvent&) const = default;
    };

    bool Active() const override { return Active_; }
    void SetActive(bool active) override {
        if (active == Active_)
            return;
        Active_ = active;
        Events.push_back({TEvent::ekActive, active ? 1u : 0u});
    }
    uint32_t Place() const override { return Place_; }
    void SetPlace(uint32_t places) override {
        if (places == Place_)
            return;
        Place_ = places;
        Events.push_back({TEvent::ekPlace, places});
    }
    void Configure(const std::string& description, const std::string& path,
                   const std::string& iconPath) override {
        Description = description;
        Path = path;
        IconPath = iconPath;
    }

    std::vector<TEvent> Events;
    std::string Description;
    std::string Path;
    std::string IconPath;

private:
    bool Active_ = false;
    uint32_t Place_ = DefaultShortcutPlaces;
};

} // namespace kw
