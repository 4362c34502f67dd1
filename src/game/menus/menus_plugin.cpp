/*
 * Wires the menus into the app and keeps two character previews in step with the open pages. Each
 * frame request_previews turns the menu state into up to two wanted pictures and writes them to
 * the preview resource's slots, slot 0 for the profile page and slot 1 for character select. After
 * the pages are drawn, sync_previews points the matching GUI textures at the rendered targets and
 * copies over the requested sizes. The slot number is the link between the request, the rendered
 * image and the entry in `gui->previews`, so its meaning must stay the same in all three.
 */
#include "game/menus/menus_plugin.hpp"

#include "engine/scripted_keys.hpp"
#include "game/menus/gui_pages.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/menus/lobby_page.hpp"
#include "game/menus/map_vote_page.hpp"
#include "game/menus/menu_loading.hpp"
#include "game/menus/model_select.hpp"
#include "game/menus/pause_page.hpp"
#include "game/menus/profile_page.hpp"
#include "game/menus/select_page.hpp"
#include "game/menus/settings_input.hpp"
#include "base/input_actions.hpp"
#include "world/map_change.hpp"

#include <cmath>

namespace game::menus {
namespace {

namespace preview = player::body::preview;
using gui::GuiPainter;
using gui::Rect;

// Two empty requests are equal, and an empty one differs from any filled one. Floats are compared
// exactly, so even a tiny change of layout counts as a new request. A field added to the request
// has to be added here too, or a change in it alone would not reach the slot.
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
    // Turns a box side into a pixel count from 1 to 16384: 512.6 gives 513 and 0.4 gives 1.
    // Negative and NaN lengths fail the comparison and also give 1, so neither reaches the
    // unsigned conversion.
    const auto side = [](float length) {
        const float rounded = std::round(length);
        return rounded >= 1.0f ? static_cast<std::uint32_t>(std::min(rounded, 16384.0f)) : 1u;
    };
    // The sum is made in 32 bits and not wrapped back to 16: a yaw of 0 becomes 32768 and 65535
    // becomes 98303.
    return {std::move(character), side(box.x1 - box.x0), side(box.y1 - box.y0), fov, offset,
            static_cast<std::int32_t>(std::uint32_t{yaw} + 32768u), 0.9f};
}

} // namespace

// Slot 0 needs the profile page open without a portrait in its place; slot 1 needs character
// select to be the top page. A slot whose condition fails stays empty, which tells
// request_previews to clear it. The canvas height must be above zero, because the profile offset
// divides by it.
std::array<std::optional<preview::PreviewRequest>, 2>
wanted_previews(const MenuState& state, const gui::Gui& gui, const MenuData& data, const Rect& canvas)
{
    std::array<std::optional<preview::PreviewRequest>, 2> out;
    const float w = canvas.x1 - canvas.x0, h = canvas.y1 - canvas.y0;
    if (page_open(state, MenuPage::Profile) && !state.portrait) {
        // The X offset grows with the canvas's aspect ratio. At 1920 by 1080 with the default 120
        // it is 1.778 * 120 + 120, about 333.3; at 4:3 it is 280.
        const glm::vec3 offset{w / h * 120.0f + gui::class_value(gui, "BHGui.BHTab_Profile.SpinnyDudeOffset.X", 120.0f),
                               gui::class_value(gui, "BHGui.BHTab_Profile.SpinnyDudeOffset.Y", 0.0f),
                               gui::class_value(gui, "BHGui.BHTab_Profile.SpinnyDudeOffset.Z", 0.0f)};
        out[0] = request_in(state.character, gui::profile_preview_rect(gui, canvas),
                            gui::class_value(gui, "BHGui.BHTab_Profile.nfov", 15.0f), offset, state.profile_yaw);
    }
    // The cursor check also covers an empty character list, where no index is valid.
    if (top_page(state) == MenuPage::ModelSelect && state.select_cursor < data.characters.size())
        out[1] = request_in(data.characters[state.select_cursor].name, gui::model_select_image_rect(gui, canvas),
                            gui::class_value(gui, "BHGui.BHModelSelect.nfov", 15.0f), {250.0f, 1.0f, -24.0f},
                            state.select_yaw);
    return out;
}

void request_previews(core::Res<MenuState> state, core::Res<gui::Gui> gui, core::Res<MenuData> data,
                      core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                      std::optional<core::ResMut<preview::CharacterPreview>> preview)
{
    const render::gpu::WindowState* window = windows.single();
    if (!preview || !window)
        return;
    // Both requests start empty, so while the Gui is not ready any earlier request is cleared by
    // the loop below.
    std::array<std::optional<preview::PreviewRequest>, 2> wanted;
    if (gui->ready) {
        const GuiPainter painter = gui::build_painter(*gui, *window);
        // A minimised window has no height to place a model by: keep what was asked.
        if (!(gui::screen_height(painter) > 0.0f))
            return;
        wanted = wanted_previews(*state, *gui, *data, painter.screen);
    }
    // Only a slot whose request differs is written; an unchanged one keeps the request it has.
    for (std::size_t slot = 0; slot < wanted.size(); ++slot)
        if (!same_request((*preview)->slots[slot], wanted[slot]))
            (*preview)->slots[slot] = std::move(wanted[slot]);
}

void sync_previews(std::optional<core::Res<preview::CharacterPreview>> preview, core::ResMut<gui::Gui> gui,
                   std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images)
{
    if (!preview || !images)
        return;
    // The second bound covers a Gui without reserved preview entries, where the loop does nothing.
    for (std::size_t slot = 0; slot < 2 && slot < gui->previews.size(); ++slot) {
        const auto& target = (*preview)->images[slot];
        const std::uint64_t index = gui->previews[slot];
        if (!target || index >= gui->textures.size())
            continue;
        gui::GuiTexture& entry = gui->textures[index];
        render::gpu::Image* image = (*images)->get_mut(entry.image);
        if (!image)
            continue;
        // The image is reported as modified only when its target changes, not on every frame.
        if (image->render_target != target) {
            image->render_target = target;
            image->modified();
        }
        // The size follows the request. When the slot is empty, the entry keeps its last size.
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
    // Each check keeps a resource that was put in before this plugin, such as LobbySettings with
    // its own values, instead of replacing it with a default one.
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
    add_page_machine(app);
    app.add_systems(core::Update, request_previews);
    app.init_resource<MenuCanvas>();
    // The chain fixes the order: the draw is begun, the page systems whose two conditions hold add
    // to it, and it is finished before the previews are synced. The whole set runs after the
    // preview systems, so sync_previews sees the targets they left this frame. A new preview size
    // is set after the pages have drawn, so their drawing first uses it on the next frame.
    app.add_systems(core::PostUpdate,
                    core::chain(begin_menu_draw,
                                core::systems(draw_lobby).run_if(page_on_top<MenuPage::Lobby>).run_if(canvas_open),
                                core::systems(draw_profile).run_if(page_on_top<MenuPage::Profile>).run_if(canvas_open),
                                core::systems(draw_pause).run_if(page_on_top<MenuPage::Pause>).run_if(canvas_open),
                                core::systems(draw_model_select)
                                    .run_if(page_on_top<MenuPage::ModelSelect>)
                                    .run_if(canvas_open),
                                core::systems(draw_audio).run_if(page_on_top<MenuPage::Audio>).run_if(canvas_open),
                                core::systems(map_vote_page::draw_map_vote)
                                    .run_if(page_on_top<MenuPage::MapVote>)
                                    .run_if(canvas_open),
                                finish_menu_draw, sync_previews)
                        .in_set(MenuDrawSystems{})
                        .after(preview::PreviewSystems{}));
}

} // namespace game::menus
