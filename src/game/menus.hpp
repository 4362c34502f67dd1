#pragma once
// Menu values that are also typed outside the menus (command line, launcher).
#include "weapons/aim.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus {

// Mouse sensitivity from 0.25 to 25, brought to the nearest 0.01 (halves away
// from zero), or the message to show: "not a number: TEXT" or
// "mouse sensitivity must be 0.25 to 25: TEXT", TEXT as received.
std::expected<float, std::string> parse_mouse_sensitivity(std::string_view text);

// "toggle" or "hold" after trimming, any case, or "not toggle/hold: TEXT".
std::expected<weapons::weapon::aim::AimMode, std::string> parse_aim_mode(std::string_view text);

enum class MenuPage : std::uint8_t { Lobby = 0, Profile = 1, Pause = 2, ModelSelect = 3, Audio = 4, MapVote = 5 };

// The page's name as logs print it.
std::string_view page_name(MenuPage page);

enum class PauseTab : std::uint8_t { Perks = 0, Communication = 1, Help = 2 };

// The tab's name as logs print it.
std::string_view tab_name(PauseTab tab);

// What a held left button is dragging: a preview's turn or a settings slider.
struct MenuDrag {
    enum class Kind : std::uint8_t { Profile, ModelSelect, Volume, Sensitivity };
    Kind kind = Kind::Profile;
    std::uint8_t slider = 0; // Volume: 0 master, 1 effects, 2 music
    friend bool operator==(const MenuDrag&, const MenuDrag&) = default;
};

inline constexpr std::uint8_t LOBBY_PERK_UNSET = 254;

// The menu pages open now (the top one last is drawn and takes the input),
// the highlighted rows, the drag in progress, the preview turns and the tab.
struct MenuState {
    std::vector<MenuPage> pages;
    std::optional<MenuDrag> drag;
    std::optional<std::uint32_t> vote_pick;
    std::uint32_t vote_top_row = 0;
    std::string character;          // chosen on the profile page
    std::uint8_t profile_row = 0;   // perk rows 0..6
    std::uint32_t select_cursor = 0;
    std::uint32_t select_top_row = 0;
    std::uint8_t pause_row = 0;
    std::uint8_t audio_row = 0;
    std::uint16_t profile_yaw = 0; // 65536ths of a turn
    std::uint16_t select_yaw = 0;
    std::uint8_t lobby_perk = LOBBY_PERK_UNSET; // what the lobby hands to the first pawn
    std::uint8_t lobby_level = 0;
    bool portrait = false;
    bool pause_grabbed = false;
    bool vote_grabbed = false;
    PauseTab pause_tab = PauseTab::Perks;
};

// Whether that page is open anywhere in the stack.
bool page_open(const MenuState& state, MenuPage page);

// The top page, if any.
std::optional<MenuPage> top_page(const MenuState& state);

// Whether matches start in the lobby, and why; the player's name when the
// command line gives one.
struct LobbySettings {
    bool enabled = false;
    std::string reason;
    std::optional<std::string> name;
};

} // namespace game::menus
