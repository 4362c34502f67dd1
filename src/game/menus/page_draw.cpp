/*
 * Carries one GuiPainter through the frame's drawing. begin_menu_draw builds it in MenuCanvas, the
 * page systems add quads and hit boxes to it, and finish_menu_draw moves it out again. Whether the
 * painter is there is the gate for the whole path, which canvas_open reports. At the end the hit
 * boxes go to MenuHits for the next input pass, and the quad list goes back to the canvas so that
 * its memory serves the next frame.
 */
#include "game/menus/page_draw.hpp"

#include "game/menus/gui_pages.hpp"
#include "game/menus/gui_widgets.hpp"
#include "base/event_log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

namespace game::menus {
namespace {

// Black at 175 of 255 over the whole canvas.
constexpr std::uint32_t FADE = 0xAF000000u;

} // namespace

bool canvas_open(core::Res<MenuCanvas> canvas) { return canvas->painter.has_value(); }

std::string dump_text(const std::optional<MenuPage>& top, const gui::GuiPainter& painter)
{
    const std::vector<std::string> hits = format_rects(painter.hits);
    std::vector<std::string> items;
    for (const gui::GuiQuad& quad : painter.quads)
        if (quad.label.find('\'') == std::string::npos) {
            // Quad targets are multiplied by the scale factor while hit boxes are written as they
            // stand, so both come out in physical pixels. At a scale of 1.5, an x0 of 100 is
            // written as 150.
            const float s = painter.scale_factor;
            items.push_back(format_rect(quad.label, {quad.target.x0 * s, quad.target.y0 * s, quad.target.x1 * s,
                                                  quad.target.y1 * s}));
        }
    const std::string page = top ? fmt::format("Some({})", page_name(*top)) : std::string("None");
    return fmt::format("page={} window={}x{} quads={} hits=[{}] {}", page, std::lround(gui::screen_width(painter)),
                       std::lround(gui::screen_height(painter)), painter.quads.size(), fmt::join(hits, " "),
                       fmt::join(items, " "));
}

std::optional<std::uint64_t> preview_texture(const gui::Gui& gui, std::size_t slot)
{
    return slot < gui.previews.size() ? std::optional(gui.previews[slot]) : std::nullopt;
}

void draw_profile_view(gui::GuiPainter& painter, const MenuState& state, const MenuData& data,
                       const perks::Veterancy& vet)
{
    const auto preview = preview_texture(*painter.gui, 0);
    gui::draw_profile_page(painter, {state.character, state.portrait, state.profile_row, vet.chosen_level, &data},
                           preview.has_value(), preview.value_or(0));
}

void fade(gui::GuiPainter& painter, std::string_view label)
{
    // Cleared even when there is no white texture to darken with, so a click can't reach the
    // covered page. Boxes of the window above must be registered after this call.
    painter.hits.clear();
    if (painter.gui->white)
        gui::push_draw_item(painter, *painter.gui->white, {0, 0, 1, 1}, painter.screen, FADE, label);
}

void begin_menu_draw(core::Res<gui::Gui> gui,
                     core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                     std::optional<core::Res<gui::UnderPage>> under, core::ResMut<MenuCanvas> canvas)
{
    const render::gpu::WindowState* window = windows.single();
    if (!gui->ready || !window) {
        // An empty painter makes finish_menu_draw return at once, with last_frame still kept for a
        // later frame.
        canvas->painter.reset();
        return;
    }
    canvas->painter = gui::build_painter(*gui, *window, std::move(canvas->last_frame));
    // This assignment replaces the whole list, so it has to come before any page pushes its quads.
    if (under)
        canvas->painter->quads = (*under)->quads;
}

void finish_menu_draw(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state,
                      std::optional<core::Res<gui::UnderPage>> under, core::ResMut<MenuHits> hits, MenuShown shown)
{
    auto& [gui, slots, script, frame] = shown;
    if (!canvas->painter)
        return;
    gui::GuiPainter painter = std::move(*canvas->painter);
    // A moved-from optional still holds a value, so without the reset canvas_open would go on
    // reporting an open canvas.
    canvas->painter.reset();
    if (script) {
        const auto entries = havenrun::actions_at(**script, frame->value);
        if (std::ranges::find(entries, "menu_dump") != entries.end()) {
            // The boxes from beneath are added to a copy, so they show in the dump but never reach
            // MenuHits. They go in front because they were drawn first.
            gui::GuiPainter dumped = painter;
            if (under)
                dumped.hits.insert(dumped.hits.begin(), (*under)->hits.begin(), (*under)->hits.end());
            havenrun::write_event("menu_dump", dump_text(top_page(*state), dumped));
        }
    }
    hits->hits = std::move(painter.hits);
    gui::realize_draw_list(painter.quads, *gui, slots, canvas->shown);
    // Comes last, since both the dump and realize_draw_list read the quads.
    canvas->last_frame = std::move(painter.quads);
}

} // namespace game::menus
