#include "game/menus/perk_panel.hpp"

#include "game/loading_screen_text.hpp"

#include <pkg_assets/text_read.hpp>

namespace game::menus::perk_panel {

std::optional<std::string> collect_perk_rows(std::string_view text, std::string_view section, std::string_view key)
{
    for (const auto& [name, value] : loading_screen::ini_section(text, section)) {
        if (!pkg_assets::text::equals_ignoring_ascii_case(name, key))
            continue;
        std::string_view v = pkg_assets::text::trim(value);
        if (v.starts_with('"'))
            v.remove_prefix(1);
        if (v.ends_with('"'))
            v.remove_suffix(1);
        return std::string(v);
    }
    return std::nullopt;
}

} // namespace game::menus::perk_panel
