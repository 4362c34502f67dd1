#pragma once
// The menus' draw list: each frame begin_menu_draw starts it from what another module drew beneath
// (the new-style buy menu), the system of the top page draws into it (one of draw_lobby,
// draw_profile, draw_model_select, draw_pause, draw_audio, draw_map_vote), and finish_menu_draw
// dumps it when asked, keeps its click targets for the next frame's input and shows it.
#include "core/app.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_machine.hpp"
#include "game/menus/under_page.hpp"
#include "game/perks.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus {

// Resource: the frame's painter while the pages draw (none when the GUI or the window is not
// there), the pool slots in use, and the last frame's quads, whose memory the next frame draws into.
struct MenuCanvas {
    std::optional<gui::GuiPainter> painter;
    std::size_t shown = 0;
    std::vector<gui::GuiQuad> last_frame;
};

// The set of the menus' draw systems in PostUpdate: what is drawn beneath them draws before it.
struct MenuDrawSystems {};

// The run condition of the pages' draw systems besides their page on top.
bool canvas_open(core::Res<MenuCanvas> canvas);

// "menu_dump"'s field text of a frame: top page, canvas, quad count, hit boxes
// and the labelled quads (those whose label holds an apostrophe left out).
std::string dump_text(const std::optional<MenuPage>& top, const gui::GuiPainter& painter);

// The preview picture of that slot (0 profile, 1 character select), if the GUI has it.
std::optional<std::uint64_t> preview_texture(const gui::Gui& gui, std::size_t slot);

// The profile page, alone or under the character select.
void draw_profile_view(gui::GuiPainter& painter, const MenuState& state, const MenuData& data,
                       const perks::Veterancy& vet);

// Darkens what lies under a window drawn on top; the pages below lose their targets.
void fade(gui::GuiPainter& painter, std::string_view label);

void begin_menu_draw(core::Res<gui::Gui> gui,
                     core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                     std::optional<core::Res<gui::UnderPage>> under, core::ResMut<MenuCanvas> canvas);

// The frame's draw list shown, and "menu_dump" logged when the script asks.
struct MenuShown {
    static constexpr bool param_group = true;
    core::Res<gui::Gui> gui;
    core::Query<const gui::MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                core::Mut<render::gpu::Visibility>>
        slots;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
    core::Res<core::FrameCount> frame;
};
void finish_menu_draw(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state,
                      std::optional<core::Res<gui::UnderPage>> under, core::ResMut<MenuHits> hits,
                      MenuShown shown);

} // namespace game::menus
