#pragma once
// The pause menu in the look of the served game's in-game window: a frame,
// the map's title, the Perks, Communication and Help tabs, the Perks tab's
// page and four footer buttons. Hit ids "pause.tab:perks",
// "pause.tab:communication", "pause.tab:help", "pause.perk:0".."6",
// "pause.save", "pause.settings", "pause.spectate", "pause.forfeit" and
// "pause.exit".
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/perks.hpp"

namespace game::menus {

struct PauseView {
    const MenuState& state;
    const MenuData& data;
    perks::Veterancy veterancy;
};

void draw_pause_frame(gui::GuiPainter& painter, const PauseView& view);

// The whole frame: 11.0313 % to 92.5157 % of the width, 0.6158 % to
// 99.6469 % of the height.
gui::Rect pause_frame_rect(float width, float height);

} // namespace game::menus
