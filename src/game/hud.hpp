#pragma once
// The HUD's message lines as other modules write them, and class names as the
// HUD and the command line give them.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace game::hud {

// Adds one line to the HUD's message list: a predefined message by number or a
// text. Messages of the same kind replace each other.
struct LocalMessage {
    std::variant<std::uint32_t, std::string> content;
    std::uint8_t kind = 0;
    bool second = false;
};

// Puts "BHMod." before every name without a "." (the served game's main script
// package); names holding a "." stay as they are.
std::vector<std::string> qualify_class_names(std::vector<std::string> names);

} // namespace game::hud
