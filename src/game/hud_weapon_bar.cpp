// The inventory bar of the HUD: five columns by slot key, one box per carried
// weapon, faded in while open and out after closing.
#include "game/hud_draw.hpp"

#include "base/event_log.hpp"
#include "weapons/weapon/weapon_bar.hpp"

#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace game::hud {

using menus::gui::GuiPainter;
using menus::gui::GuiQuad;
using menus::gui::Rect;
using menus::gui::rect_from_corners;
using weapons::weapon::weapon_bar::WeaponBar;

namespace {

// The match is case-sensitive, and only display_name uses this, so stored class paths keep the
// prefix.
constexpr std::string_view PREFIX = "BHMod.";

// One rectangle to draw. With no weapon set it is the placeholder of a column that holds nothing,
// which gets a background but no icon.
struct BarBox {
    std::optional<std::string> weapon;
    Rect rect; // physical pixels
    bool selected = false;
};

// The bar's opacity now; none when nothing shows.
std::optional<std::uint8_t> bar_alpha(const Hud& hud, const WeaponBar& bar, float now)
{
    // Until a change time has been recorded there is nothing to fade from, so the bar stays
    // hidden.
    if (!bar.changed_at)
        return std::nullopt;
    const float fade = hud.inventory_fade_time;
    float f = 1.0f;
    if (fade > 0.0f) {
        // The clamp keeps t in 0..1 even if now is before the change. With a fade of 0.5 and 0.125
        // seconds gone, t is 0.25: an opening bar gets alpha 63 and a closing one 191.
        const float t = std::min(1.0f, std::max(0.0f, (now - *bar.changed_at) / fade));
        if (bar.shown) {
            f = t;
        } else {
            // A finished fade-out returns none rather than alpha 0, so the caller skips layout and
            // drawing altogether.
            if (!(t < 1.0f))
                return std::nullopt;
            f = 1.0f - t;
        }
    } else if (!bar.shown) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(std::trunc(std::clamp(f * 255.0f, 0.0f, 255.0f)));
}

// Lays out the columns from left to right and stacks each column downward in the order of
// bar.entries. An entry whose group is outside 1 to 5 gets no box.
std::vector<BarBox> bar_boxes(const Hud& hud, const WeaponBar& bar, float wp, float hp)
{
    std::vector<BarBox> boxes;
    // The height is scaled by the window width, not its height, so boxes keep their proportions
    // when the window changes shape. Only the top of the bar follows the window height.
    const float box_h = hud.inventory_box_height * wp;
    for (std::uint8_t slot = 1; slot <= 5; ++slot) {
        const float x0 = (static_cast<float>(slot - 1) * hud.inventory_box_width + hud.inventory_x) * wp;
        const float x1 = x0 + hud.inventory_box_width * wp;
        float y = hud.inventory_y * hp;
        bool any = false;
        for (const auto& entry : bar.entries) {
            if (entry.inventory_group != slot)
                continue;
            any = true;
            // The highlight is matched by class path without regard to ASCII case, so entries that
            // share a path are all marked selected.
            const bool selected =
                bar.highlighted && pkg_assets::text::equals_ignoring_ascii_case(*bar.highlighted, entry.class_path);
            boxes.push_back({entry.class_path, rect_from_corners(x0, y, x1, y + box_h), selected});
            y += box_h;
        }
        // y has not moved in an empty column, so its placeholder sits at the top of the bar, a
        // quarter of a box high.
        if (!any)
            boxes.push_back({std::nullopt, rect_from_corners(x0, y, x1, y + box_h / 4.0f), false});
    }
    return boxes;
}

std::string display_name(const BarBox& box)
{
    if (!box.weapon)
        return "empty";
    std::string_view name = *box.weapon;
    // Strips the prefix as often as it repeats, so "BHMod.BHMod.X" gives "X".
    while (name.starts_with(PREFIX))
        name.remove_prefix(PREFIX.size());
    return std::string(name);
}

// Draws the texture as a 3 x 3 grid, so that corners keep their size while edges and centre
// stretch. The texture index must be within hud.textures, which draw_weapon_bar checks before the
// call.
void nine_slice(GuiPainter& painter, const Hud& hud, std::uint64_t texture, const Rect& box, std::uint32_t colour,
                const std::string& base)
{
    const menus::gui::GuiTexture& t = hud.textures[texture];
    const float cu = std::floor(t.width / 2.0f);
    const float cv = std::floor(t.height / 2.0f);
    // Corners are limited to half the box so that opposite ones can't overlap. A texture 64 wide
    // in a box 40 wide gets corners of 20, into which the full 32 texels are squeezed, and a
    // middle column of no width.
    const float cw = std::min(cu, (box.x1 - box.x0) / 2.0f);
    const float ch = std::min(cv, (box.y1 - box.y0) / 2.0f);
    const std::array<std::array<float, 4>, 3> columns{{{box.x0, box.x0 + cw, 0.0f, cu},
                                                       {box.x0 + cw, box.x1 - cw, cu - 0.5f, cu + 0.5f},
                                                       {box.x1 - cw, box.x1, t.width - cu, t.width}}};
    const std::array<std::array<float, 4>, 3> rows{{{box.y0, box.y0 + ch, 0.0f, cv},
                                                    {box.y0 + ch, box.y1 - ch, cv - 0.5f, cv + 0.5f},
                                                    {box.y1 - ch, box.y1, t.height - cv, t.height}}};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) {
            const auto& [x0, x1, u0, u1] = columns[c];
            const auto& [y0, y1, v0, v1] = rows[r];
            // Drops strips that have collapsed to nothing, such as the middle of a box no wider
            // than its two corners.
            if (x1 - x0 < 0.01f || y1 - y0 < 0.01f)
                continue;
            painter.quads.push_back(GuiQuad{fmt::format("{}[{}{}]", base, r, c), texture,
                                            rect_from_corners(u0, v0, u1, v1), rect_from_corners(x0, y0, x1, y1),
                                            colour});
        }
}

void log_layout(const WeaponBar& bar, const std::vector<BarBox>& boxes, float wp, float hp, std::string& last)
{
    std::vector<std::string> weapons;
    for (const auto& entry : bar.entries)
        weapons.push_back(fmt::format("{}:{}", entry.class_path, entry.inventory_group));
    // The key holds what identifies a layout: window size, entries and highlight. Opacity is left
    // out, so a fade doesn't write an event every frame. The caller must keep the last key between
    // calls.
    const std::string key = fmt::format("{:.0f}x{:.0f} [{}] {}", wp, hp, fmt::join(weapons, ","),
                                        bar.highlighted ? *bar.highlighted : std::string("-"));
    if (key == last)
        return;
    last = key;
    std::vector<std::string> parts;
    for (const BarBox& box : boxes)
        parts.push_back(fmt::format("{}{}:({:.0f},{:.0f})-({:.0f},{:.0f})", havenrun::field_value(display_name(box)),
                                    box.selected ? "*" : "", box.rect.x0, box.rect.y0, box.rect.x1, box.rect.y1));
    havenrun::write_event("weapon_bar_layout",
                          fmt::format("window={:.0f}x{:.0f} boxes={} {}", wp, hp, boxes.size(), fmt::join(parts, " ")));
}

} // namespace

void draw_weapon_bar(GuiPainter& painter, const Hud& hud, const WeaponBar& bar, float now, std::string& last_layout)
{
    const std::optional<std::uint8_t> alpha = bar_alpha(hud, bar, now);
    if (!alpha)
        return;
    const float s = painter.scale_factor;
    const float wp = painter.logical_size[0] * s;
    const float hp = painter.logical_size[1] * s;
    const std::uint32_t colour = pack_rgba(255, 255, 255, *alpha);
    // Layout is done in physical pixels, which the log reports as they are; each box is divided by
    // the scale factor below before it reaches the painter.
    const std::vector<BarBox> boxes = bar_boxes(hud, bar, wp, hp);
    // Already in logical units, as a fraction of the logical width, so it is applied to the
    // logical rectangle without dividing by s.
    const float border = hud.border_size * painter.logical_size[0];
    for (const BarBox& box : boxes) {
        const std::string name = display_name(box);
        const Rect logical{box.rect.x0 / s, box.rect.y0 / s, box.rect.x1 / s, box.rect.y1 / s};
        const TextureRef background = box.selected ? hud.selected_inventory_background : hud.inventory_background;
        // Without a usable background the box still goes on to its icon.
        if (background && *background < hud.textures.size())
            nine_slice(painter, hud, *background, logical, colour, "WeaponBarBG." + name);
        if (!box.weapon)
            continue;
        // The lookup uses the lower-case class path, so the keys of hud.weapons must be lower case
        // to be found. A weapon with no entry shows its background alone.
        const auto weapon = hud.weapons.find(pkg_assets::text::ascii_lower(*box.weapon));
        if (weapon == hud.weapons.end())
            continue;
        const TextureRef icon = box.selected ? weapon->second.selected_hud_image : weapon->second.hud_image;
        if (!icon)
            continue;
        painter.quads.push_back(GuiQuad{"WeaponBarIcon." + name, *icon, {0.0f, 0.0f, 256.0f, 192.0f},
                                        rect_from_corners(logical.x0 + border, logical.y0 + border,
                                                          logical.x1 - border, logical.y1 - border),
                                        colour});
    }
    // A closing bar is still drawn while it fades, but its layout isn't logged.
    if (bar.shown)
        log_layout(bar, boxes, wp, hp, last_layout);
}

} // namespace game::hud
