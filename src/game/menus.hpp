#pragma once
// Menu values that are also typed outside the menus (command line, launcher).
#include <expected>
#include <string>
#include <string_view>

namespace game::menus {

// Mouse sensitivity from 0.25 to 25, brought to the nearest 0.01 (halves away
// from zero), or the message to show: "not a number: TEXT" or
// "mouse sensitivity must be 0.25 to 25: TEXT", TEXT as received.
std::expected<float, std::string> parse_mouse_sensitivity(std::string_view text);

} // namespace game::menus
