#pragma once
// Values of the served game's ini-form text files as the menus read them.
#include <optional>
#include <string>
#include <string_view>

namespace game::menus::perk_panel {

// The value of the first pair of `section` whose key is `key` (ASCII case
// ignored), trimmed, without one leading and one trailing double quote where
// they are; none when the key is missing.
std::optional<std::string> collect_perk_rows(std::string_view text, std::string_view section, std::string_view key);

} // namespace game::menus::perk_panel
