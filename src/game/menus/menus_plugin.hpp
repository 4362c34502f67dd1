#pragma once
// The menus' plugin: the page machine's input systems, each page's draw system
// into the GUI layer's draw list (the click targets kept for the next frame's
// input), and the two character previews asked for and shown.
#include "core/app.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_draw.hpp"
#include "game/menus/page_machine.hpp"
#include "player/body/preview.hpp"

#include <optional>
#include <string>
#include <vector>

namespace game::menus {

// The two preview requests this frame wants (profile, then character select).
std::array<std::optional<player::body::preview::PreviewRequest>, 2>
wanted_previews(const MenuState& state, const gui::Gui& gui, const MenuData& data, const gui::Rect& canvas);

// The frame's systems besides the pages' (page_machine.hpp, page_draw.hpp).
void request_previews(core::Res<MenuState> state, core::Res<gui::Gui> gui, core::Res<MenuData> data,
                      core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                      std::optional<core::ResMut<player::body::preview::CharacterPreview>> preview);

void sync_previews(std::optional<core::Res<player::body::preview::CharacterPreview>> preview,
                   core::ResMut<gui::Gui> gui, std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images);

struct MenusPlugin {
    void build(core::App& app) const;
};

} // namespace game::menus
