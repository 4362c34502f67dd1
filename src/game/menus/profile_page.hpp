#pragma once
// The profile page's systems: its perk rows, the portrait switch, the character pick and the save,
// the turn of the two character previews (dragged or scripted), and its drawing.
#include "core/app.hpp"
#include "game/menus.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_draw.hpp"
#include "game/menus/page_machine.hpp"
#include "game/perks.hpp"
#include "player/character.hpp"

#include <optional>

namespace game::menus {

// The profile's buttons, while the profile is on top.
void profile_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state, core::Res<MenuData> data,
                     std::optional<core::Res<perks::Veterancy>> veterancy,
                     core::MessageWriter<perks::PerkRequest> perk_requests,
                     core::MessageWriter<player::ChangeCharacter> changes);

// "rotate:PIXELS": the character select's preview while it is on top, else the profile's.
void rotate_preview(core::ResMut<MenuAction> action, core::ResMut<MenuState> state);
bool rotate_action(core::Res<MenuAction> action);

// A press on a preview starts its drag; the held button turns it by the mouse's motion.
void drag_preview(core::Res<MenuInput> frame, core::ResMut<MenuState> state);
bool preview_drag_input(core::Res<MenuInput> frame, core::Res<MenuState> state);

void draw_profile(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                  std::optional<core::Res<perks::Veterancy>> veterancy);

} // namespace game::menus
