#pragma once
// The menus' plugin and their frame: each frame the open page is drawn from
// nothing into the GUI layer's draw list, its click targets kept for the next
// frame's input, and the two character previews asked for and shown.
#include "audio/output.hpp"
#include "core/app.hpp"
#include "engine/mouse.hpp"
#include "game/map_vote.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_machine.hpp"
#include "game/menus/under_page.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "net/session.hpp"
#include "player/body/preview.hpp"
#include "weapons/weapon.hpp"

#include <optional>
#include <string>
#include <vector>

namespace game::menus {

// "menu_dump"'s field text of a frame: top page, canvas, quad count, hit boxes
// and the labelled quads (those whose label holds an apostrophe left out).
std::string dump_text(const std::optional<MenuPage>& top, const gui::GuiPainter& painter);

// The two preview requests this frame wants (profile, then character select).
std::array<std::optional<player::body::preview::PreviewRequest>, 2>
wanted_previews(const MenuState& state, const gui::Gui& gui, const MenuData& data, const gui::Rect& canvas);

// What the menus' draw system keeps between frames: the pool slots in use, and the last frame's
// quads, whose memory the next frame draws into.
struct DrawnQuads {
    std::size_t shown = 0;
    std::vector<gui::GuiQuad> last_frame;
};

// The match the pages show: the perk, the wave, the mode, the lobby and its players.
struct MatchShown {
    static constexpr bool param_group = true;
    std::optional<core::Res<perks::Veterancy>> veterancy;
    std::optional<core::Res<waves::WaveGame>> wave;
    std::optional<core::Res<waves::GameOptions>> options;
    std::optional<core::Res<net::NetLobby>> lobby;
    core::Query<const net::NetPlayer&> players;
};

// The settings the audio, controls and vote pages show.
struct SettingsShown {
    static constexpr bool param_group = true;
    std::optional<core::Res<audio::Audio>> audio;
    std::optional<core::Res<engine::mouse::MouseSettings>> mouse;
    std::optional<core::Res<weapons::weapon::aim::AimSetting>> aim;
    std::optional<core::Res<map_vote::MapVote>> vote;
};

// The frame's systems.
void draw_menus(core::Res<gui::Gui> gui, core::Res<MenuState> state, core::Res<MenuData> data, MatchShown match,
                std::optional<core::Res<weapons::weapon::ScriptedInput>> script, core::Res<core::FrameCount> frame,
                core::ResMut<MenuHits> hits,
                core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                core::Query<const gui::MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                            core::Mut<render::gpu::Visibility>>
                    slots,
                SettingsShown settings, std::optional<core::Res<gui::UnderPage>> under, core::Local<DrawnQuads> drawn);

void request_previews(core::Res<MenuState> state, core::Res<gui::Gui> gui, core::Res<MenuData> data,
                      core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                      std::optional<core::ResMut<player::body::preview::CharacterPreview>> preview);

void sync_previews(std::optional<core::Res<player::body::preview::CharacterPreview>> preview,
                   core::ResMut<gui::Gui> gui, std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images);

struct MenusPlugin {
    void build(core::App& app) const;
};

} // namespace game::menus
