#pragma once
// The character-select window's systems: its cells, scrolling, the scripted pick, OK and Cancel,
// and its drawing over the faded profile page.
#include "core/app.hpp"
#include "game/menus.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_draw.hpp"
#include "game/menus/page_machine.hpp"
#include "game/perks.hpp"

#include <optional>
#include <string_view>

namespace game::menus {

// Logs the highlighted character ("model_select" event=highlight).
void log_highlight(const MenuState& state, const MenuData& data, std::string_view why);

// The window's buttons, while it is on top.
void select_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state, core::Res<MenuData> data);

void draw_model_select(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                       std::optional<core::Res<perks::Veterancy>> veterancy);

} // namespace game::menus
