/*
 * Finds characters and biographies by name with linear scans of the menu data, and returns views
 * into that data, not copies.
 */
#include "game/menus/menu_data.hpp"

#include <pkg_assets/text_read.hpp>

#include <algorithm>

namespace game::menus {

const MenuCharacter* find_character(const MenuData& data, std::string_view name)
{
    const auto found = std::ranges::find_if(data.characters, [&](const MenuCharacter& character) {
        return pkg_assets::text::equals_ignoring_ascii_case(character.name, name);
    });
    return found == data.characters.end() ? nullptr : &*found;
}

std::string_view biography(const MenuData& data, std::string_view name)
{
    // The map's own find would compare letter case, hence the scan.
    for (const auto& [character, text] : data.bios)
        if (pkg_assets::text::equals_ignoring_ascii_case(character, name))
            return text;
    return {};
}

} // namespace game::menus
