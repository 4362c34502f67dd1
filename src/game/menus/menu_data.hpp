#pragma once
// The served game's texts and pictures the menu pages show: perk texts, the
// current map's title and story, the player's name, the playable characters
// with their portraits and their biographies.
#include "game/menus/perk_panel.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus {

struct MenuCharacter {
    std::string name;
    std::optional<std::string> portrait; // texture path
};

struct MenuData {
    perk_panel::PerkTexts perk_texts;
    std::string map_title;
    std::string map_description;
    std::string player_name;
    std::vector<MenuCharacter> characters; // in list order
    std::map<std::string, std::string> bios; // character name to biography
};

// The first character of that name, ASCII case ignored; null without one.
const MenuCharacter* find_character(const MenuData& data, std::string_view name);

// The character's biography, its name compared ASCII case-insensitively;
// empty without one.
std::string_view biography(const MenuData& data, std::string_view name);

} // namespace game::menus
