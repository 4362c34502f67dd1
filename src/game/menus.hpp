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

// The menu pages open now, the top one last, and the two highlighted rows.
struct MenuState {
    std::vector<MenuPage> open;
    std::optional<std::uint32_t> selected;
    std::optional<std::uint32_t> hovered;
};

// Whether matches start in the lobby, and why.
struct LobbySettings {
    bool enabled = false;
    std::string reason;
};

} // namespace game::menus
