/*
 * Turns a window and a frame's drawing calls into UI image nodes. A painter starts from the
 * window's size, scale and cursor, then collects quads in logical pixels and hit boxes in physical
 * pixels. The finished quad list is laid onto a fixed pool of slots spawned once, slot i taking
 * quad i. The caller keeps the count of the last frame between calls, so slots that fall out of
 * use get hidden.
 */
#include "game/menus/gui.hpp"

#include "base/event_log.hpp"

#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus::gui {

Rect rect_from_corners(float ax, float ay, float bx, float by)
{
    // A NaN second corner collapses that axis to zero size, which push_draw_item then drops.
    if (std::isnan(bx))
        bx = ax;
    if (std::isnan(by))
        by = ay;
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

GuiPainter build_painter(const Gui& gui, const render::gpu::WindowState& window)
{
    GuiPainter painter = build_painter(window);
    painter.gui = &gui;
    return painter;
}

GuiPainter build_painter(const Gui& gui, const render::gpu::WindowState& window, std::vector<GuiQuad>&& storage)
{
    GuiPainter painter = build_painter(gui, window);
    painter.quads = std::move(storage);
    // clear() empties the list but keeps its capacity, which is the point of handing the storage
    // back.
    painter.quads.clear();
    return painter;
}

GuiPainter build_painter(const render::gpu::WindowState& window)
{
    GuiPainter painter;
    const float scale = window.scale_factor();
    const float physical[2] = {static_cast<float>(window.physical_width), static_cast<float>(window.physical_height)};
    for (int axis = 0; axis < 2; ++axis)
        painter.logical_size[axis] = physical[axis] / scale;
    // A logical window of 1280 x 960 gives 2 on both axes; the axes scale separately, so other
    // shapes stretch.
    painter.virtual_scale[0] = painter.logical_size[0] / 640.0f;
    painter.virtual_scale[1] = painter.logical_size[1] / 480.0f;
    painter.scale_factor = scale;
    painter.alpha = 255;
    painter.screen = rect_from_corners(0.0f, 0.0f, scale * painter.logical_size[0], scale * painter.logical_size[1]);
    // The upper bounds are exclusive: on a window 1920 wide, x = 1919.5 counts and 1920 does not.
    // Outside, has_cursor stays false and the 0,0 position means nothing.
    if (const auto& at = window.cursor_position;
        at && at->x >= 0.0 && at->x < physical[0] && at->y >= 0.0 && at->y < physical[1]) {
        painter.has_cursor = true;
        painter.cursor[0] = static_cast<float>(at->x);
        painter.cursor[1] = static_cast<float>(at->y);
    }
    return painter;
}

void push_draw_item(GuiPainter& painter, std::uint64_t texture, const Rect& source, const Rect& target,
                    std::uint32_t color, std::string_view label)
{
    if (target.x1 - target.x0 <= 0.0f || target.y1 - target.y0 <= 0.0f)
        return;
    // Callers work in physical pixels but nodes are placed in logical ones: at scale 2 a target
    // edge of 300 is stored as 150. Hit boxes are not converted.
    const float s = painter.scale_factor;
    painter.quads.push_back(GuiQuad{std::string(label), texture, source,
                                    rect_from_corners(target.x0 / s, target.y0 / s, target.x1 / s, target.y1 / s),
                                    color});
}

void push_label(GuiPainter& painter, std::string_view id, const Rect& rect)
{
    painter.hits.push_back(GuiHit{std::string(id), rect});
}

SlotCounts slot_counts(std::size_t quads, std::size_t pool, std::size_t previous)
{
    // With 5 quads now and 8 last frame the result is shown 5, touched 8, so slots 5 to 7 are
    // visited to be hidden.
    const std::size_t shown = std::min(quads, pool);
    return {shown, std::max(shown, previous)};
}

render::gpu::UiNode slot_node(const GuiQuad& quad)
{
    using render::gpu::Val;
    return {Val::px(quad.target.x0), Val::px(quad.target.y0), Val::px(quad.target.x1 - quad.target.x0),
            Val::px(quad.target.y1 - quad.target.y0)};
}

glm::vec4 slot_color(std::uint32_t color)
{
    // Byte 0 is the lowest: 0xFF0000FF becomes red 1, green 0, blue 0, alpha 1.
    const auto byte = [color](int at) { return static_cast<float>((color >> (8 * at)) & 0xFFu) / 255.0f; };
    return {byte(0), byte(1), byte(2), byte(3)};
}

void write_slot(const std::vector<GuiQuad>& quads, const std::vector<GuiTexture>& textures, std::uint64_t index,
                const SlotCounts& counts, core::Mut<render::gpu::UiNode>& node,
                core::Mut<render::gpu::UiImage>& image, core::Mut<render::gpu::Visibility>& visibility)
{
    if (index >= counts.touched)
        return;
    // This must come before quads is indexed, since a slot from here on may have no quad.
    if (index >= counts.shown) {
        visibility.set_if_neq(render::gpu::Visibility::Hidden);
        return;
    }
    const GuiQuad& quad = quads[index];
    *node = slot_node(quad);
    render::gpu::UiImage& picture = *image;
    // A texture index past the table leaves the slot's image handle as it was.
    if (quad.texture < textures.size() && picture.image != textures[quad.texture].image)
        picture.image = textures[quad.texture].image;
    picture.rect = glm::vec4(quad.source.x0, quad.source.y0, quad.source.x1, quad.source.y1);
    picture.color = slot_color(quad.color);
    // Shows the slot again if an earlier frame hid it.
    visibility.set_if_neq(render::gpu::Visibility::Inherited);
}

void report_full_pool(const SlotPool& pool, std::size_t quads)
{
    if (!pool.full_event.empty())
        havenrun::write_event(pool.full_event, fmt::format("quads={} pool={}", quads, pool.capacity));
}

void realize_draw_list(const std::vector<GuiQuad>& quads, const Gui& gui, SlotQuery<MenuSlot>& slots,
                       std::size_t& shown)
{
    realize_draw_list<MenuSlot>(quads, gui, slots, shown, MENU_POOL);
}

void spawn_menu_slots(core::Commands& commands)
{
    spawn_slots<MenuSlot>(commands, MENU_POOL);
}

std::optional<std::uint64_t> find_texture(const Gui& gui, std::string_view path)
{
    // Keys are lower case, so the path is folded first; find() adds no entry for an unknown path.
    const auto found = gui.texture_names.find(pkg_assets::text::ascii_lower(path));
    return found == gui.texture_names.end() ? std::nullopt : found->second;
}

} // namespace game::menus::gui

namespace game::menus {

std::string format_rect(std::string_view id, const gui::Rect& rect)
{
    // lround rounds halves away from zero: 10.5 prints as 11 and -0.5 as -1.
    return fmt::format("{}:({},{})-({},{})", id, std::lround(rect.x0), std::lround(rect.y0), std::lround(rect.x1),
                       std::lround(rect.y1));
}

std::vector<std::string> format_rects(std::span<const gui::GuiHit> boxes)
{
    std::vector<std::string> out;
    out.reserve(boxes.size());
    for (const gui::GuiHit& box : boxes)
        out.push_back(format_rect(box.id, box.rect));
    return out;
}

} // namespace game::menus
