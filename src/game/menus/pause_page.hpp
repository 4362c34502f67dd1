#pragma once
// The pause menu's systems: Escape opens it (any page), its tabs, perk rows and footer buttons while
// it is on top, the game clock that stops while it is open in a game alone, and its drawing.
#include "core/app.hpp"
#include "core/time.hpp"
#include "game/menus.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_draw.hpp"
#include "game/menus/page_machine.hpp"
#include "game/perks.hpp"
#include "base/net_session.hpp"

#include <optional>

namespace game::menus {

// "pause.open" and the inert "pause.spectate", whatever page is on top.
void open_pause(core::ResMut<MenuAction> action, core::ResMut<MenuState> state,
                std::optional<core::Res<perks::Veterancy>> veterancy, core::ResMut<MenuInput> frame);
bool opens_pause(core::Res<MenuAction> action);

// The page's other buttons, while it is on top.
struct PauseTouches {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<net::NetLobby>> lobby;
    core::MessageWriter<perks::PerkRequest> perk_requests;
    core::MessageWriter<core::AppExit> exit;
};
void pause_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state,
                   std::optional<core::Res<perks::Veterancy>> veterancy, core::ResMut<MenuInput> frame,
                   PauseTouches touches);
bool for_pause_page(core::Res<MenuAction> action, core::Res<MenuState> state);

// The game clock stops while the pause menu is open, in a game alone; logs "pause".
void pause_game_clock(core::Res<MenuState> state, std::optional<core::Res<net::NetLobby>> lobby,
                      core::ResMut<core::Time<core::Virtual>> clock, core::Res<core::FrameCount> frame,
                      core::Local<bool> paused);

void draw_pause(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                std::optional<core::Res<perks::Veterancy>> veterancy);

} // namespace game::menus
