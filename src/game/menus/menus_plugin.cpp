#include "game/menus/menus_plugin.hpp"

#include "engine/scripted_keys.hpp"
#include "game/menus/audio_page.hpp"
#include "game/menus/map_vote_page.hpp"
#include "game/menus/gui_pages.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/menus/menu_loading.hpp"
#include "game/menus/model_select.hpp"
#include "game/menus/pause_frame.hpp"
#include "game/menus/settings_input.hpp"
#include "main/event_log.hpp"
#include "render/gpu/plugin.hpp"
#include "world/map_change.hpp"
#include "main/input_actions.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

namespace game::menus {
namespace {

namespace preview = player::body::preview;
using gui::GuiPainter;
using gui::Rect;

// Black at 175 of 255 over the whole canvas.
constexpr std::uint32_t FADE = 0xAF000000u;

std::optional<std::uint64_t> preview_texture(const gui::Gui& gui, std::size_t slot)
{
    return slot < gui.previews.size() ? std::optional(gui.previews[slot]) : std::nullopt;
}

gui::LobbyView lobby_view(const MenuState& state, const MenuData& data, const perks::Veterancy& vet,
                          const waves::WaveGame* wave, const waves::GameOptions* options, const net::NetLobby* lobby)
{
    gui::LobbyView view;
    view.data = &data;
    view.character = state.character;
    view.perk = vet.pending_perk;
    view.level = vet.chosen_level;
    if (wave && wave->final_wave > 0)
        view.wave = {static_cast<std::uint32_t>(wave->wave + 1), static_cast<std::uint32_t>(wave->final_wave)};
    if (options)
        view.difficulty = options->difficulty;
    if (lobby && lobby->active) {
        for (const net::LobbyRow& row : lobby->rows)
            view.players.push_back({row.name, row.ready, row.perk, row.level});
        view.ready_caption = lobby->my_ready ? "Unready" : "Ready";
        view.countdown = lobby->lobby_timeout;
    } else {
        view.players.push_back({data.player_name, !page_open(state, MenuPage::Lobby), vet.pending_perk, vet.chosen_level});
    }
    return view;
}

gui::ProfileView profile_view(const MenuState& state, const MenuData& data, const perks::Veterancy& vet)
{
    return {state.character, state.portrait, state.profile_row, vet.chosen_level, &data};
}

void draw_profile(GuiPainter& painter, const MenuState& state, const MenuData& data, const perks::Veterancy& vet)
{
    const auto preview = preview_texture(*painter.gui, 0);
    gui::draw_profile_page(painter, profile_view(state, data, vet), preview.has_value(), preview.value_or(0));
}

// Darkens what lies under a window drawn on top; the pages below lose their targets.
void fade(GuiPainter& painter, std::string_view label)
{
    painter.hits.clear();
    if (painter.gui->white)
        gui::push_draw_item(painter, *painter.gui->white, {0, 0, 1, 1}, painter.screen, FADE, label);
}

// What the settings and vote pages show besides the menus' own state.
struct PageInputs {
    const audio::Audio* audio = nullptr;
    ControlsView controls;
    VoteDrawInputs vote;
};

void draw_page(GuiPainter& painter, MenuPage top, const MenuState& state, const MenuData& data,
               const perks::Veterancy& vet, const gui::LobbyView& lobby, const PageInputs& inputs)
{
    switch (top) {
    case MenuPage::Lobby: gui::draw_lobby_page(painter, lobby); return;
    case MenuPage::Profile: draw_profile(painter, state, data, vet); return;
    case MenuPage::Pause: draw_pause_frame(painter, {state, data, vet}); return;
    case MenuPage::ModelSelect: {
        draw_profile(painter, state, data, vet);
        fade(painter, "ModelSelect.Fade");
        const auto preview = preview_texture(*painter.gui, 1);
        gui::draw_model_select_page(painter, {state.select_cursor, state.select_top_row, &data}, preview.has_value(),
                                    preview.value_or(0));
        return;
    }
    case MenuPage::Audio: {
        draw_pause_frame(painter, {state, data, vet});
        fade(painter, "Audio.Fade");
        const bool volume_drag = state.drag && state.drag->kind == MenuDrag::Kind::Volume;
        draw_audio_page(painter, inputs.audio, state.audio_row, volume_drag, volume_drag ? state.drag->slider : 0,
                        inputs.controls);
        return;
    }
    case MenuPage::MapVote: draw_map_vote_page(painter, state, inputs.vote); return;
    }
}

bool same_request(const std::optional<preview::PreviewRequest>& a, const std::optional<preview::PreviewRequest>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->character == b->character && a->width == b->width && a->height == b->height && a->fov == b->fov &&
           a->offset == b->offset && a->yaw == b->yaw && a->draw_scale == b->draw_scale;
}

preview::PreviewRequest request_in(std::string character, const Rect& box, float fov, glm::vec3 offset,
                                   std::uint16_t yaw)
{
    const auto side = [](float length) {
        const float rounded = std::round(length);
        return rounded >= 1.0f ? static_cast<std::uint32_t>(std::min(rounded, 16384.0f)) : 1u;
    };
    return {std::move(character), side(box.x1 - box.x0), side(box.y1 - box.y0), fov, offset,
            static_cast<std::int32_t>(std::uint32_t{yaw} + 32768u), 0.9f};
}

PageInputs page_inputs(const MenuState& state, const MenuData& data, const std::optional<core::Res<audio::Audio>>& audio,
                       const std::optional<core::Res<engine::mouse::MouseSettings>>& mouse,
                       const std::optional<core::Res<weapons::weapon::aim::AimSetting>>& aim,
                       const std::optional<core::Res<map_vote::MapVote>>& vote,
                       core::Query<const net::NetPlayer&>& players, const std::optional<core::Res<net::NetLobby>>& lobby)
{
    PageInputs inputs;
    inputs.audio = audio ? &**audio : nullptr;
    if (mouse) {
        inputs.controls.sensitivity = (*mouse)->sensitivity;
        inputs.controls.invert = (*mouse)->invert;
        inputs.controls.sensitivity_drag = state.drag && state.drag->kind == MenuDrag::Kind::Sensitivity;
    }
    inputs.controls.hold = aim && (*aim)->aim_mode == weapons::weapon::aim::AimMode::Hold;
    inputs.vote.vote = vote ? &**vote : nullptr;
    for (const net::NetPlayer& player : players)
        inputs.vote.players.emplace_back(player.peer, player.name);
    // Alone there are no records: the one player is 0 with the menus' name.
    if (inputs.vote.players.empty())
        inputs.vote.players.emplace_back(0, data.player_name);
    inputs.vote.own_id = lobby && (*lobby)->active ? (*lobby)->my_peer : std::optional<std::uint64_t>(0);
    return inputs;
}

} // namespace

std::string dump_text(const std::optional<MenuPage>& top, const GuiPainter& painter)
{
    const std::vector<std::string> hits = format_rects(painter.hits);
    std::vector<std::string> items;
    for (const gui::GuiQuad& quad : painter.quads)
        if (quad.label.find('\'') == std::string::npos) {
            const float s = painter.scale_factor;
            items.push_back(format_rect(quad.label, {quad.target.x0 * s, quad.target.y0 * s, quad.target.x1 * s,
                                                  quad.target.y1 * s}));
        }
    const std::string page = top ? fmt::format("Some({})", page_name(*top)) : std::string("None");
    return fmt::format("page={} window={}x{} quads={} hits=[{}] {}", page, std::lround(gui::screen_width(painter)),
                       std::lround(gui::screen_height(painter)), painter.quads.size(), fmt::join(hits, " "),
                       fmt::join(items, " "));
}

std::array<std::optional<preview::PreviewRequest>, 2>
wanted_previews(const MenuState& state, const gui::Gui& gui, const MenuData& data, const Rect& canvas)
{
    std::array<std::optional<preview::PreviewRequest>, 2> out;
    const float w = canvas.x1 - canvas.x0, h = canvas.y1 - canvas.y0;
    if (page_open(state, MenuPage::Profile) && !state.portrait) {
        const glm::vec3 offset{w / h * 120.0f + gui::class_value(gui, "BHGui.BHTab_Profile.SpinnyDudeOffset.X", 120.0f),
                               gui::class_value(gui, "BHGui.BHTab_Profile.SpinnyDudeOffset.Y", 0.0f),
                               gui::class_value(gui, "BHGui.BHTab_Profile.SpinnyDudeOffset.Z", 0.0f)};
        out[0] = request_in(state.character, gui::profile_preview_rect(gui, canvas),
                            gui::class_value(gui, "BHGui.BHTab_Profile.nfov", 15.0f), offset, state.profile_yaw);
    }
    if (top_page(state) == MenuPage::ModelSelect && state.select_cursor < data.characters.size())
        out[1] = request_in(data.characters[state.select_cursor].name, gui::model_select_image_rect(gui, canvas),
                            gui::class_value(gui, "BHGui.BHModelSelect.nfov", 15.0f), {250.0f, 1.0f, -24.0f},
                            state.select_yaw);
    return out;
}

void draw_menus(core::Res<gui::Gui> gui, core::Res<MenuState> state, core::Res<MenuData> data, MatchShown match,
                std::optional<core::Res<weapons::weapon::ScriptedInput>> script, core::Res<core::FrameCount> frame,
                core::ResMut<MenuHits> hits,
                core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                core::Query<const gui::MenuSlot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                            core::Mut<render::gpu::Visibility>>
                    slots,
                SettingsShown settings, std::optional<core::Res<gui::UnderPage>> under, core::Local<DrawnQuads> drawn)
{
    auto& [veterancy, wave, options, lobby, players] = match;
    const auto& [audio, mouse, aim, vote] = settings;
    const render::gpu::WindowState* window = windows.single();
    if (!gui->ready || !window)
        return;
    GuiPainter painter = gui::build_painter(*gui, *window, std::move(drawn->last_frame));
    if (under)
        painter.quads = (*under)->quads;
    const perks::Veterancy vet = veterancy ? **veterancy : perks::Veterancy{};
    const std::optional<MenuPage> top = top_page(*state);
    if (top)
        draw_page(painter, *top, *state, *data, vet,
                  lobby_view(*state, *data, vet, wave ? &**wave : nullptr, options ? &**options : nullptr,
                             lobby ? &**lobby : nullptr),
                  page_inputs(*state, *data, audio, mouse, aim, vote, players, lobby));
    if (script) {
        const auto entries = weapons::weapon::actions_at(**script, frame->value);
        if (std::ranges::find(entries, "menu_dump") != entries.end()) {
            GuiPainter dumped = painter;
            if (under)
                dumped.hits.insert(dumped.hits.begin(), (*under)->hits.begin(), (*under)->hits.end());
            havenrun::write_event("menu_dump", dump_text(top, dumped));
        }
    }
    hits->hits = std::move(painter.hits);
    gui::realize_draw_list(painter.quads, *gui, slots, drawn->shown);
    drawn->last_frame = std::move(painter.quads);
}

void request_previews(core::Res<MenuState> state, core::Res<gui::Gui> gui, core::Res<MenuData> data,
                      core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                      std::optional<core::ResMut<preview::CharacterPreview>> preview)
{
    const render::gpu::WindowState* window = windows.single();
    if (!preview || !window)
        return;
    std::array<std::optional<preview::PreviewRequest>, 2> wanted;
    if (gui->ready) {
        const GuiPainter painter = gui::build_painter(*gui, *window);
        // A minimised window has no height to place a model by: keep what was asked.
        if (!(gui::screen_height(painter) > 0.0f))
            return;
        wanted = wanted_previews(*state, *gui, *data, painter.screen);
    }
    for (std::size_t slot = 0; slot < wanted.size(); ++slot)
        if (!same_request((*preview)->slots[slot], wanted[slot]))
            (*preview)->slots[slot] = std::move(wanted[slot]);
}

void sync_previews(std::optional<core::Res<preview::CharacterPreview>> preview, core::ResMut<gui::Gui> gui,
                   std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images)
{
    if (!preview || !images)
        return;
    for (std::size_t slot = 0; slot < 2 && slot < gui->previews.size(); ++slot) {
        const auto& target = (*preview)->images[slot];
        const std::uint64_t index = gui->previews[slot];
        if (!target || index >= gui->textures.size())
            continue;
        gui::GuiTexture& entry = gui->textures[index];
        render::gpu::Image* image = (*images)->get_mut(entry.image);
        if (!image)
            continue;
        if (image->render_target != target) {
            image->render_target = target;
            image->modified();
        }
        if (const auto& request = (*preview)->slots[slot]) {
            const auto w = static_cast<float>(std::max(1u, request->width));
            const auto h = static_cast<float>(std::max(1u, request->height));
            entry.width = w;
            entry.height = h;
            // The picture's texels are the target's: its size turns texel rectangles into texture coordinates.
            image->data.width = request->width;
            image->data.height = request->height;
        }
    }
}

void MenusPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, scripted_menu_words());
    havenrun::know_input_actions(app, scripted_vote_words());
    for (const std::string_view word : scripted_settings_words())
        havenrun::know_input_actions(app, {word});
    if (!app.world().contains_resource<MenuState>())
        app.init_resource<MenuState>();
    if (!app.world().contains_resource<gui::Gui>())
        app.init_resource<gui::Gui>();
    if (!app.world().contains_resource<MenuData>())
        app.init_resource<MenuData>();
    if (!app.world().contains_resource<MenuHits>())
        app.init_resource<MenuHits>();
    if (!app.world().contains_resource<LobbySettings>())
        app.init_resource<LobbySettings>();
    app.add_message<perks::PerkRequest>()
        .add_message<combat::NewPawn>()
        .add_message<player::ChangeCharacter>()
        .add_message<net::lobby::StartLocalMatch>();
    app.add_systems(world::map_change::PostMapLoad, load_map_texts);
    app.add_systems(core::PostStartup, load_menus);
    app.add_message<map_vote::CastMapVote>();
    app.add_systems(core::PreUpdate, core::chain(map_vote_page::sync_page, menu_input)
                                         .after(render::gpu::pump_window_events)
                                         .after(engine::scripted_keys::press_scripted_keys));
    app.add_systems(core::Update, request_previews);
    app.add_systems(core::PostUpdate, core::chain(draw_menus, sync_previews).after(preview::PreviewSystems{}));
}

} // namespace game::menus
