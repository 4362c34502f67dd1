// The HUD frame: every frame the whole HUD is drawn again from the Hud and
// the game's state, then written onto the 320 HUD slots; the message lines
// that come while the classic buy menu covers the window lie above it.
#include "game/hud_draw.hpp"

#include "engine/camera.hpp"
#include "game/buy_menu.hpp"
#include "game/dosh.hpp"
#include "game/menus.hpp"
#include "game/menus/gui_text.hpp"
#include "game/trader.hpp"
#include "base/event_log.hpp"
#include "player/armour.hpp"
#include "player/walk.hpp"
#include "render/gpu/types.hpp"
#include "weapons/flashlight.hpp"
#include "base/scripted_input.hpp"
#include "weapons/weapon/weapon_bar.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"
#include "base/input_actions.hpp"
#include "base/net_session.hpp"

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace game::hud {

using menus::gui::GuiPainter;
using menus::gui::GuiQuad;
using menus::gui::rect_from_corners;
namespace gpu = render::gpu;

namespace {

// Gathers the game's state once a frame into HudInputs, paints it as an ordered list of quads, and
// copies that list onto a fixed pool of UI slots. draw_hud is the system that does this; paint_hud
// fixes the drawing order and calls the helpers for each group. A quad's place in the list is also
// its slot and its depth, so later quads lie on top. HudMemory carries what must survive between
// frames: whether the slots exist, what was last logged, and since when the classic buy menu has
// covered the HUD.
constexpr Rgb HUD_RED{255, 50, 50};
constexpr Rgb CONNECTION_YELLOW{255, 210, 60};

std::int32_t shown(float value)
{
    // Saturating, because a plain cast of a float outside the integer's range is undefined
    // behaviour.
    return pkg_assets::saturating_cast<std::int32_t>(value);
}

float physical_width(const GuiPainter& painter)
{
    return painter.logical_size[0] * painter.scale_factor;
}

float physical_height(const GuiPainter& painter)
{
    return painter.logical_size[1] * painter.scale_factor;
}

// The slot is not range checked, so it must be below FONT_SIZES; the font selectors here give 3 to
// 8. Null means that text is skipped.
const menus::gui::GuiFont* size_font(const Hud& hud, const std::array<FontRef, FONT_SIZES>& slots, std::size_t slot)
{
    const FontRef& ref = slots[slot];
    return ref && *ref < hud.fonts.size() ? &hud.fonts[*ref].font : nullptr;
}

void hit_splash(GuiPainter& painter, const Hud& hud, const HitDisplay& hit, float now)
{
    if (hit.kind == 255 || !(hit.until > now))
        return;
    // Kinds beyond the splash table still get a picture, the gore splash, but no wobble.
    const bool typed = hit.kind < hud.damage_splashes.size();
    const TextureRef texture = typed ? hud.damage_splashes[hit.kind].texture : hud.gore_splash;
    if (!texture || *texture >= hud.textures.size())
        return;
    const float tw = hud.textures[*texture].width;
    const float th = hud.textures[*texture].height;
    float u0 = 0.0f, u1 = tw, v0 = 0.0f, v1 = th;
    if (typed && hud.damage_splashes[hit.kind].wobble) {
        const Oscillator& o = *hud.damage_splashes[hit.kind].wobble;
        // Moves the source rectangle rather than the target, so the splash keeps filling the
        // screen. Rate and phase are in whole cycles: rate 0.5 at now = 0.5 with phase 0 is a
        // quarter turn, so mu equals the amplitude. With amplitude 0.1 and size 256, kind 1 gives
        // 0 to 281.6, and other kinds give 25.6 to 281.6.
        const auto range = [&](std::size_t axis, float size, float& lo, float& hi) {
            const float mu = static_cast<float>(
                std::sin(2.0 * 3.14159265358979323846 * (o.rate[axis] * now + o.phase[axis])) * o.amplitude[axis]);
            if (o.kind[axis] == 1) {
                lo = 0.0f;
                hi = size * (1.0f + mu);
            } else {
                lo = mu * size;
                hi = size + mu * size;
            }
        };
        range(0, tw, u0, u1);
        range(1, th, v0, v1);
    }
    // An endless splash time from the data leaves no fraction to fade by.
    const std::uint8_t alpha =
        pkg_assets::saturating_cast<std::uint8_t>(std::clamp((hit.until - now) / hit.seconds * 200.0f, 0.0f, 200.0f));
    painter.quads.push_back(GuiQuad{fmt::format("DamageIndicator({})",
                                                combat::hurt_type_name(static_cast<combat::HurtType>(hit.kind))),
                                    *texture, rect_from_corners(u0, v0, u1, v1),
                                    rect_from_corners(0.0f, 0.0f, painter.logical_size[0], painter.logical_size[1]),
                                    pack_rgba(255, 255, 255, alpha)});
}

Rgb health_tint(const HitDisplay& hit, std::int32_t health, float now)
{
    // The vomit colour takes precedence over the low-health blink.
    if (hit.vomit_until > now)
        return {196, 206, 0};
    if (health > 49)
        return HUD_RED;
    // Below 50 health the colour changes every 0.2 seconds: at now = 0.5 the step is 2, even, so
    // yellow; at 0.7 it is 3, so red.
    const std::int64_t blink = pkg_assets::saturating_cast<std::int64_t>(std::floor(static_cast<double>(now) / 0.2));
    return blink % 2 == 0 ? Rgb{255, 200, 0} : Rgb{255, 0, 0};
}

// Grey up to 49, muted red from 50 to 99, bright red from 100.
Rgb charge_tint(std::int32_t charge)
{
    if (charge < 50)
        return {128, 128, 128};
    if (charge < 100)
        return {192, 96, 96};
    return {255, 64, 64};
}

void carried_weight(GuiPainter& painter, const Hud& hud, const HudInputs& in)
{
    // Built by hand because this background is stretched to 1.5 times its width; the widget's
    // pivot, offset and texel rectangle play no part. A 128 texel picture at scale 0.5 on a 1280
    // wide screen becomes 1.5 * 128 * 0.5 * 2 = 192 units wide.
    if (const auto bg = hud.sprites.find("WeightBG"); bg != hud.sprites.end() && bg->second.texture &&
                                                      *bg->second.texture < hud.textures.size()) {
        const SpriteWidget& w = bg->second;
        const menus::gui::GuiTexture& t = hud.textures[*w.texture];
        const float x = w.pos_x * painter.logical_size[0];
        const float y = w.pos_y * painter.logical_size[1];
        painter.quads.push_back(GuiQuad{
            "WeightBG", *w.texture, {0.0f, 0.0f, t.width, t.height},
            rect_from_corners(x, y, x + 1.5f * t.width * w.scale * painter.logical_size[0] / 640.0f,
                              y + t.height * w.scale * painter.logical_size[1] / 480.0f),
            pack_rgba(w.tint.r, w.tint.g, w.tint.b, painter.alpha)});
    }
    draw_sprite_widget(hud, painter, "WeightIcon");
    const menus::gui::GuiFont* font = size_font(hud, hud.small_fonts_by_size, 5);
    const auto digits = hud.numerics.find("WeightDigits");
    // The background and icon are already on the list here, so a missing font or widget costs only
    // the numbers.
    if (!font || digits == hud.numerics.end())
        return;
    // Without an inventory the readout is 0/0.
    const auto [carried, most] = in.weight.value_or(std::pair{0.0f, 0.0f});
    const NumericWidget& w = digits->second;
    const float wp = physical_width(painter);
    draw_text(painter, *font, fmt::format("{}/{}", shown(carried), shown(most)), w.pos_x * wp,
              w.pos_y * physical_height(painter), wp / 1024.0f, pack_rgba(w.tint.r, w.tint.g, w.tint.b, painter.alpha),
              "Weight");
}

// Draws spare ammunition first and then what is loaded. weapon_group calls it for weapons other
// than the syringe and the welder.
void ammunition(GuiPainter& painter, const Hud& hud, const WeaponHud& weapon, const combat::AmmoDisplay& ammo)
{
    if (!ammo.ammo)
        return;
    // Widened to 64 bits so the sums below have room; the results are saturated back to 32 bits
    // for drawing.
    const std::int64_t loaded = ammo.ammo->first;
    const std::int64_t spare = ammo.ammo->second;
    // A capacity of 0 counts as 1, which keeps the division below valid.
    const std::int64_t size = std::max<std::int64_t>(ammo.capacity, 1);
    // Rounds up, so a part-filled clip counts as one: 31 spare rounds in clips of 10 show as 4.
    // Weapons that count rounds show the spare number itself.
    std::int64_t clips = ammo.counts_rounds ? spare : (spare + size - 1) / size;
    const bool single = weapon.layout.kind == AmmoKind::Single;
    // A Single weapon has one number for everything it holds, which is why the loaded-round
    // widgets are skipped further down.
    if (single)
        clips = spare + loaded;
    draw_sprite_widget(hud, painter, "ClipsBG");
    const std::int32_t clip_value = pkg_assets::saturating_cast<std::int32_t>(clips);
    if (weapon.is_husk_gun) {
        if (const auto w = hud.numerics.find("ClipsDigits"); w != hud.numerics.end()) {
            // Shifted on a copy, since the Hud is shared and read-only while drawing.
            NumericWidget moved = w->second;
            moved.pos_x = 0.873f;
            draw_digits(painter, moved, clip_value, hud.digits_small, std::nullopt, "ClipsDigits");
        }
    } else {
        draw_numeric_widget(hud, painter, "ClipsDigits", clip_value, std::nullopt);
    }
    if (single) {
        draw_sprite_widget(hud, painter, weapon.layout.icon);
        return;
    }
    draw_sprite_widget(hud, painter, "BulletsInClipBG");
    draw_numeric_widget(hud, painter, "BulletsInClipDigits", pkg_assets::saturating_cast<std::int32_t>(loaded),
                        std::nullopt);
    // Indexed by the value of AmmoKind, so rows must stay in the enum's order. The Single row is
    // only a placeholder to keep the later rows in step; that kind has returned above.
    static constexpr std::array<std::array<std::string_view, 2>, 5> ICONS{{
        {"ClipsIcon", "BulletsInClipIcon"},
        {"", ""},
        {"FlameIcon", "FlameTankIcon"},
        {"SingleBulletIcon", "BulletsInClipIcon"},
        {"ClipsIcon", "ZEDAmmoIcon"},
    }};
    for (const std::string_view icon : ICONS[static_cast<std::size_t>(weapon.layout.kind)])
        draw_sprite_widget(hud, painter, icon);
}

std::int32_t charge(const std::optional<std::uint32_t>& value)
{
    // An absent value reads as 0, so callers can draw the digits without testing for it.
    return value ? pkg_assets::saturating_cast<std::int32_t>(*value) : 0;
}

void weapon_group(GuiPainter& painter, const Hud& hud, const HudInputs& in)
{
    if (!in.ammo)
        return;
    const combat::AmmoDisplay& ammo = *in.ammo;
    // The table's keys are lower-cased class paths, so the lookup must lower the case too. A
    // weapon that is not in the table draws nothing from this group.
    const auto found = hud.weapons.find(pkg_assets::text::ascii_lower(ammo.class_path));
    if (found == hud.weapons.end())
        return;
    const WeaponHud& weapon = found->second;
    // The syringe shows only its charge and stops here, whereas a medic gun goes on to show its
    // ammunition as well.
    if (weapon.is_syringe) {
        draw_sprite_widget(hud, painter, "SyringeBG");
        draw_sprite_widget(hud, painter, "SyringeIcon");
        draw_numeric_widget(hud, painter, "SyringeDigits", charge(ammo.syringe), charge_tint(charge(ammo.syringe)));
        return;
    }
    if (weapon.is_medic_gun) {
        draw_sprite_widget(hud, painter, "MedicGunBG");
        draw_sprite_widget(hud, painter, "MedicGunIcon");
        draw_numeric_widget(hud, painter, "MedicGunDigits", charge(ammo.darts), charge_tint(charge(ammo.darts)));
    }
    if (weapon.is_welder) {
        draw_sprite_widget(hud, painter, "WelderBG");
        draw_sprite_widget(hud, painter, "WelderIcon");
        draw_numeric_widget(hud, painter, "WelderDigits", charge(ammo.welder), std::nullopt);
    } else {
        ammunition(painter, hud, weapon, ammo);
        if (ammo.ammo && weapon.torch) {
            draw_sprite_widget(hud, painter, "FlashlightBG");
            // With no flashlight on the player the battery reads 100 and the icon shows it off.
            draw_numeric_widget(hud, painter, "FlashlightDigits", in.torch ? in.torch->percent : 100, std::nullopt);
            draw_sprite_widget(hud, painter, in.torch && in.torch->lit ? "FlashlightIcon" : "FlashlightOffIcon");
        }
    }
    // Stands outside the welder branch, so any weapon past the syringe that reports alternative
    // ammunition gets these widgets.
    if (ammo.alt_ammo) {
        draw_sprite_widget(hud, painter, "SecondaryClipsBG");
        draw_numeric_widget(hud, painter, "SecondaryClipsDigits", charge(ammo.alt_ammo), std::nullopt);
        draw_sprite_widget(hud, painter, "SecondaryClipsIcon");
    }
}

void perk_icon(GuiPainter& painter, const Hud& hud, const perks::Veterancy& vet)
{
    if (vet.perk >= hud.perk_icons.size())
        return;
    // Levels above 5 switch to the gold set and start counting stars again: level 5 shows five
    // plain stars, level 7 two gold ones.
    const bool gold = vet.level > 5;
    const TextureRef icon = gold ? hud.perk_icons[vet.perk].gold_icon : hud.perk_icons[vet.perk].icon;
    if (!icon || *icon >= hud.textures.size())
        return;
    const TextureRef star = gold ? hud.vet_star_gold : hud.vet_star;
    const std::uint32_t stars = gold ? vet.level - 5u : vet.level;
    const std::uint8_t alpha = gold ? 192 : 255;
    const float s = painter.scale_factor;
    const float wp = physical_width(painter);
    const float k = hud.veterancy_mat_scale_factor * 36.0f * 1.4f;
    // Grows with the screen width up to 1024 physical pixels and then stays at k. The sizes here
    // are physical and are divided by s when the quad is made.
    const float size = std::min(wp * k / 1024.0f, k);
    const float x = 0.007f * wp;
    // Fixes the icon's bottom edge at 93% of the screen height, whatever its size.
    const float y = 0.93f * physical_height(painter) - size;
    const menus::gui::GuiTexture& t = hud.textures[*icon];
    painter.quads.push_back(GuiQuad{fmt::format("PerkIcon:{}:{}", perks::perk_class(vet.perk), vet.level), *icon,
                                    {0.0f, 0.0f, t.width, t.height},
                                    rect_from_corners(x / s, y / s, (x + size) / s, (y + size) / s),
                                    pack_rgba(255, 255, 255, alpha)});
    if (!star || *star >= hud.textures.size() || stars == 0)
        return;
    const menus::gui::GuiTexture& st = hud.textures[*star];
    const float ss = std::min(wp * hud.vet_star_size / 1024.0f, hud.vet_star_size);
    for (std::uint32_t j = 0; j < stars; ++j) {
        // Stars climb the icon's right edge from near the bottom. With y = 900, size = 50 and ss =
        // 8 the first star's top is at 934 and the second's at 926.
        const float sy = y + size - 2.0f * ss - static_cast<float>(j) * ss;
        painter.quads.push_back(GuiQuad{fmt::format("PerkStar{}", j), *star, {0.0f, 0.0f, st.width, st.height},
                                        rect_from_corners((x + size - ss) / s, sy / s, (x + size) / s, (sy + ss) / s),
                                        pack_rgba(255, 255, 255, alpha)});
    }
}

void weapon_name(GuiPainter& painter, const Hud& hud, const HudInputs& in)
{
    if (!in.ammo || in.ammo->weapon.empty())
        return;
    const float wp = physical_width(painter);
    const menus::gui::GuiFont* font = size_font(hud, hud.fonts_by_size, weapon_name_font(wp));
    if (!font)
        return;
    const float tw = measure_text(*font, in.ammo->weapon, 1.0f).first;
    // Right-aligned: subtracting the measured width makes names of any length end at 98.3% of the
    // screen width.
    draw_text(painter, *font, in.ammo->weapon, 0.983f * wp - tw, 0.9f * physical_height(painter), 1.0f,
              pack_rgba(HUD_RED, painter.alpha), "WeaponName");
}

void trader_distance(GuiPainter& painter, const Hud& hud, const HudInputs& in)
{
    if (!in.shop || !in.viewer)
        return;
    // The shop's location is in served units and axes, so the viewer is converted first: engine
    // (1, 2, 3) becomes (-150, 50, 100). Comparing the two without this step would give a
    // meaningless distance.
    const glm::vec3 served{-in.viewer->z / 0.02f, in.viewer->x / 0.02f, in.viewer->y / 0.02f};
    // 50 served units make one displayed metre, which is one engine unit.
    const std::int32_t metres = pkg_assets::saturating_cast<std::int32_t>(glm::distance(served, *in.shop) / 50.0f);
    const float wp = physical_width(painter);
    const menus::gui::GuiFont* font = size_font(hud, hud.fonts_by_size, trader_font(wp));
    if (!font)
        return;
    const std::string text = fmt::format("Trader: {}m", metres);
    const float tw = measure_text(*font, text, 1.0f).first;
    // Centred on a fourteenth of the width; the height on screen is also derived from the width,
    // not from the screen's height.
    draw_text(painter, *font, text, wp / 14.0f - tw / 2.0f, wp / 10.0f, 1.0f, pack_rgba(HUD_RED, 255), "Trader");
}

// A stalled link to the host, as games show a connection icon: one line at
// the top of the screen until the host is heard again.
void connection_line(GuiPainter& painter, const Hud& hud, const HudInputs& in)
{
    if (!in.link_interrupted)
        return;
    const float wp = physical_width(painter);
    const menus::gui::GuiFont* font = size_font(hud, hud.fonts_by_size, trader_font(wp));
    if (!font)
        return;
    const float tw = measure_text(*font, CONNECTION_INTERRUPTED, 1.0f).first;
    draw_text(painter, *font, CONNECTION_INTERRUPTED, wp / 2.0f - tw / 2.0f, 0.16f * physical_height(painter), 1.0f,
              pack_rgba(CONNECTION_YELLOW, 255), "ConnectionInterrupted");
}

} // namespace

// Limits are lower bounds here and upper bounds in trader_font. The two agree at exactly 640, 800,
// 1024 and 1280 but differ in between: at 900 this gives 6 and trader_font gives 5.
std::size_t weapon_name_font(float width)
{
    if (width >= 1600.0f)
        return 3;
    if (width >= 1280.0f)
        return 4;
    if (width >= 1024.0f)
        return 5;
    if (width >= 800.0f)
        return 6;
    if (width >= 640.0f)
        return 7;
    return 8;
}

std::size_t trader_font(float width)
{
    if (width <= 640.0f)
        return 7;
    if (width <= 800.0f)
        return 6;
    if (width <= 1024.0f)
        return 5;
    if (width <= 1280.0f)
        return 4;
    return 3;
}

std::vector<MessageQuads> paint_hud(GuiPainter& painter, const Hud& hud, const HudInputs& in, LocalMessages& messages,
                                    HudMemory& memory)
{
    // The splash comes first so that every widget is drawn over it.
    hit_splash(painter, hud, in.hit, in.now);
    // Negative health is raised to 0 before it is converted and before the tint is chosen.
    const std::int32_t health = shown(std::max(in.health, 0.0f));
    draw_sprite_widget(hud, painter, "HealthBG");
    draw_sprite_widget(hud, painter, "HealthIcon");
    draw_numeric_widget(hud, painter, "HealthDigits", health, health_tint(in.hit, health, in.now));
    draw_sprite_widget(hud, painter, "ArmorBG");
    draw_sprite_widget(hud, painter, "ArmorIcon");
    draw_numeric_widget(hud, painter, "ArmorDigits", shown(in.armour), std::nullopt);
    carried_weight(painter, hud, in);
    draw_sprite_widget(hud, painter, "GrenadeBG");
    draw_sprite_widget(hud, painter, "GrenadeIcon");
    draw_numeric_widget(hud, painter, "GrenadeDigits", in.ammo ? charge(in.ammo->grenades) : 0, std::nullopt);
    weapon_group(painter, hud, in);
    // The bars mark zeds in the world, so they are left out while a menu is open or the player is
    // dead.
    if (!in.buy_menu_open && in.menus_closed && !in.dead)
        draw_enemy_health_bars(painter, hud, in.veterancy, in.viewer, in.zed_bars, memory.last_bar_counts);
    draw_sprite_widget(hud, painter, "CashIcon");
    // Calls draw_digits directly because cash uses the big digit set.
    if (const auto cash = hud.numerics.find("CashDigits"); cash != hud.numerics.end())
        draw_digits(painter, cash->second, shown(in.money), hud.digits_big, std::nullopt, "CashDigits");
    perk_icon(painter, hud, in.veterancy);
    weapon_name(painter, hud, in);
    // Without a wave game the phase counts as Countdown, so the end-of-match branches are not
    // taken.
    const waves::WavePhase phase = in.wave ? in.wave->phase : waves::WavePhase::Countdown;
    // Empties what was painted so far. It has to happen before draw_message_lines, whose returned
    // spans are indexes into this list.
    if (phase == waves::WavePhase::Won || phase == waves::WavePhase::Lost)
        painter.quads.clear();
    // After a win only the link warning can remain. After a loss the clock, the messages and the
    // weapon bar are still painted onto the emptied list.
    if (phase == waves::WavePhase::Won) {
        connection_line(painter, hud, in);
        return {};
    }
    if (!in.buy_menu_open) {
        if (in.wave_mode && in.wave)
            draw_wave_clock(painter, hud, *in.wave);
        trader_distance(painter, hud, in);
    }
    std::vector<MessageQuads> lines = draw_message_lines(painter, hud, messages, in.now);
    if (in.bar)
        draw_weapon_bar(painter, hud, *in.bar, in.now, memory.last_bar_layout);
    // Painted last so that it lies over the rest of the HUD.
    connection_line(painter, hud, in);
    return lines;
}

std::optional<float> cover_start(std::optional<float> since, bool covered, float now)
{
    if (!covered)
        return std::nullopt;
    // If the menu opened at 12.0 and still covers the HUD at 12.5, the answer stays 12.0.
    // Returning the current time instead would make lines that came in between look older than the
    // menu.
    return since.value_or(now);
}

std::int32_t slot_z_index(std::size_t index, std::span<const MessageQuads> lines, std::optional<float> since)
{
    // A line that arrived at the very moment the cover began is lifted too. The end of the span is
    // exclusive, so the next line's first quad is judged by its own arrival time.
    const auto lifted = [&](const MessageQuads& line) {
        return since && line.arrived_at >= *since && line.first <= index && index < line.end;
    };
    const std::int32_t base = std::ranges::any_of(lines, lifted) ? HUD_OVER_MENUS_Z_INDEX : HUD_Z_INDEX;
    // Adding the index keeps the painting order among slots that share a base.
    return base + static_cast<std::int32_t>(index);
}

namespace {

// A quad's label in the dump: a glyph's index that the HUD adds to a name
// ("HealthDigits[0]") stays bare after the name, which alone is quoted when
// it holds a mark of its own.
std::string label_text(std::string_view label)
{
    const std::size_t open = label.rfind('[');
    // Needs at least one character between the brackets, and digits only; "Name[]" and "Name[x]"
    // are passed to field_value whole.
    const bool indexed = open != std::string_view::npos && label.ends_with(']') && open + 2 < label.size() &&
                         std::ranges::all_of(label.substr(open + 1, label.size() - open - 2),
                                             [](char c) { return c >= '0' && c <= '9'; });
    if (!indexed)
        return havenrun::field_value(label);
    return havenrun::field_value(label.substr(0, open)) + std::string(label.substr(open));
}

} // namespace

// Lists the painted quads in logical units. The count is the full list, including quads beyond the
// slot pool that get no node.
std::string dump_fields(const GuiPainter& painter, std::string_view weapon)
{
    std::vector<std::string> quads;
    quads.reserve(painter.quads.size());
    for (const GuiQuad& q : painter.quads)
        quads.push_back(fmt::format("{}:({:.0f},{:.0f})-({:.0f},{:.0f})", label_text(q.label), q.target.x0,
                                    q.target.y0, q.target.x1, q.target.y1));
    return fmt::format("window={:.0f}x{:.0f} weapon={} quads={} {}", painter.logical_size[0], painter.logical_size[1],
                       havenrun::field_value(weapon), painter.quads.size(), fmt::join(quads, " "));
}

namespace {

using SlotQuery = core::Query<const HudSlot&, core::Mut<gpu::UiNode>, core::Mut<gpu::UiImage>, core::Mut<gpu::Visibility>,
                              core::Mut<gpu::GlobalZIndex>>;

void hide_slots(SlotQuery& slots)
{
    // Writes only where the value differs, so slots that are already hidden are not touched again.
    for (auto [slot, node, image, visibility, z] : slots)
        visibility.set_if_neq(gpu::Visibility::Hidden);
}

void spawn_slots(core::Commands& commands)
{
    // Each slot keeps its index for life; it selects the quad shown and sets the depth.
    for (std::size_t i = 0; i < HUD_SLOTS; ++i)
        commands.spawn(gpu::UiNode{}, gpu::UiImage{}, gpu::Visibility::Hidden,
                       gpu::GlobalZIndex{HUD_Z_INDEX + static_cast<std::int32_t>(i)}, HudSlot{i});
}

bool hides_hud(const std::optional<core::Res<menus::MenuState>>& state)
{
    // Without a menu state, as in a run with no menus, the HUD stays visible.
    if (!state)
        return false;
    return std::ranges::any_of((*state)->pages, [](menus::MenuPage page) {
        return page == menus::MenuPage::Lobby || page == menus::MenuPage::Profile ||
               page == menus::MenuPage::ModelSelect;
    });
}

// Whether the classic buy menu is on screen over the HUD: open, in its style,
// with no menu page drawn in its place.
bool classic_menu_covers(const std::optional<core::Res<buy_menu::BuyMenu>>& buy_menu,
                         const std::optional<core::Res<menus::MenuState>>& state)
{
    const bool classic = buy_menu && (*buy_menu)->open && (*buy_menu)->style == buy_menu::BuyMenuStyle::Classic;
    // A page on the menu stack is drawn instead of the buy menu, so the cover ends while one is
    // open.
    return classic && (!state || (*state)->pages.empty());
}

bool dump_asked(const std::optional<core::Res<havenrun::ScriptedInput>>& script, std::uint32_t frame)
{
    if (!script)
        return false;
    const auto actions = havenrun::actions_at(**script, frame);
    return std::ranges::find(actions, std::string_view("hud_dump")) != actions.end();
}

} // namespace

// The frame's system; its inputs are every state the HUD shows.
// The local player's numbers the HUD shows: health, armour, ammo, dosh, weight, perk, weapon bar
// and the last hit.
struct PlayerReadout {
    static constexpr bool param_group = true;
    // The optional resources may be absent, and draw_hud puts a default in place of each.
    std::optional<core::Res<combat::PlayerHealth>> health;
    std::optional<core::Res<player::armour::Armour>> armour;
    std::optional<core::Res<combat::AmmoDisplay>> ammo;
    std::optional<core::Res<dosh::Dosh>> dosh;
    std::optional<core::Res<buy_menu::ShopInventory>> inventory;
    std::optional<core::Res<perks::Veterancy>> veterancy;
    std::optional<core::Res<weapons::weapon::weapon_bar::WeaponBar>> bar;
    // Not optional, because HudPlugin itself creates it.
    core::Res<HitDisplay> hit;
};

// The match around the player: the wave, the mode, the trader's shops, the menus that cover the HUD
// and the network link.
struct MatchReadout {
    static constexpr bool param_group = true;
    std::optional<core::Res<waves::WaveGame>> wave;
    std::optional<core::Res<waves::GameOptions>> options;
    std::optional<core::Res<trader::Shops>> shops;
    std::optional<core::Res<buy_menu::BuyMenu>> buy_menu;
    std::optional<core::Res<menus::MenuState>> menu_state;
    std::optional<core::Res<net::NetLobby>> lobby; // a network game's link, when one is up
};

// The scene the HUD marks: the player's body and torch, the camera, the zeds and the level that hides them.
struct HudScene {
    static constexpr bool param_group = true;
    core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                core::Maybe<const weapons::flashlight::Flashlight&>, core::With<engine::camera::FlyCamera>>
        players;
    core::Query<const core::GlobalTransform&, const gpu::Camera&, core::With<engine::camera::FlyCamera>> cameras;
    core::Query<const zeds::zed::Zed&> zeds;
    // Without it zed bars are drawn with no line-of-sight test.
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
};

// The scripted ask to log what the HUD drew.
struct HudDumpKey {
    static constexpr bool param_group = true;
    core::Res<core::FrameCount> frames;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
};

// Runs in four stages: leave early when there is nothing to show, gather the inputs, paint, then
// write the slots. The early exits are ordered, as some of them must still update memory or hide
// the slots first.
void draw_hud(core::Commands commands, core::Res<Hud> hud, core::Res<core::Time<core::Virtual>> time,
              core::ResMut<LocalMessages> messages, core::Query<const gpu::WindowState&> windows,
              PlayerReadout player_view, MatchReadout match, HudScene scene, HudDumpKey dump, SlotQuery slots,
              core::Local<HudMemory> memory, core::Local<std::vector<ZedBarInput>> zed_list)
{
    const auto& [health, armour, ammo, dosh, inventory, veterancy, bar, hit] = player_view;
    const auto& [wave, options, shops, buy_menu, menu_state, lobby] = match;
    const auto& [players, cameras, zeds, physics] = scene;
    const auto& [frames, script] = dump;
    // With no HUD data loaded the slots are never spawned.
    if (!hud->loaded)
        return;
    if (!memory->slots_spawned) {
        memory->slots_spawned = true;
        spawn_slots(commands);
        // Spawning through commands takes effect later, so the slot query cannot see the new nodes
        // yet; drawing starts on a later frame.
        return;
    }
    const gpu::WindowState* window = windows.single();
    if (!window)
        return;
    // Updated before the check for hiding pages, so the cover time stays right on frames that draw
    // nothing.
    memory->covered_since =
        cover_start(memory->covered_since, classic_menu_covers(buy_menu, menu_state), time->elapsed_seconds());
    if (hides_hud(menu_state)) {
        // The slots keep last frame's pictures, so they have to be hidden explicitly before
        // leaving.
        hide_slots(slots);
        return;
    }
    GuiPainter painter = menus::gui::build_painter(*window);
    painter.alpha = hud->alpha;

    HudInputs in;
    in.now = time->elapsed_seconds();
    if (health) {
        in.health = (*health)->health;
        in.dead = (*health)->dead;
    }
    in.armour = armour ? (*armour)->points : 0.0f;
    in.ammo = ammo ? &**ammo : nullptr;
    in.money = dosh ? (*dosh)->total : 0.0f;
    if (inventory)
        in.weight = std::pair{(*inventory)->weight, (*inventory)->max_weight};
    in.veterancy = veterancy ? **veterancy : perks::Veterancy{};
    in.wave = wave ? &**wave : nullptr;
    in.wave_mode = options && (*options)->mode == havenrun::MODE_WAVES;
    // The selected index is checked against the current list; without a valid shop the trader line
    // is not drawn.
    if (shops && (*shops)->selected && *(*shops)->selected < (*shops)->shops.size())
        in.shop = (*shops)->shops[*(*shops)->selected].location;
    in.buy_menu_open = buy_menu && (*buy_menu)->open;
    in.menus_closed = !menu_state || (*menu_state)->pages.empty();
    if (const auto player = players.single()) {
        const auto& [transform, walker, torch] = *player;
        // The walker's centre is preferred. Without one the point is estimated by going down from
        // the camera by the eye height.
        in.viewer = walker ? walker->center : transform.translation - glm::vec3(0.0f, engine::camera::EYE_HEIGHT, 0.0f);
        // The torch counts as lit only when it is on and has a weapon.
        if (torch)
            in.torch = TorchView{weapons::flashlight::battery_percent(torch->battery), torch->on && torch->weapon.has_value()};
    }
    in.bar = bar ? &**bar : nullptr;
    in.link_interrupted = lobby && (*lobby)->link_interrupted;
    in.hit = *hit;
    if (const auto camera = cameras.single()) {
        const auto& [global, cam] = *camera;
        // A window of zero height uses an aspect of 1 to avoid dividing by zero.
        const float aspect = painter.logical_size[1] > 0.0f ? painter.logical_size[0] / painter.logical_size[1] : 1.0f;
        in.zed_bars.camera = BarCamera{global.matrix, gpu::projection_matrix(cam.projection, aspect)};
    }
    // The list is kept between frames to reuse its memory, so it must be emptied before it is
    // filled.
    zed_list->clear();
    for (const zeds::zed::Zed& zed : zeds)
        zed_list->push_back(ZedBarInput{zed.position, zed.health, zed.health_max, zed.collision_height, zed.cloaked,
                                        0.0f, zed.spotted});
    // A span into zed_list, so the list must not change until paint_hud has returned.
    in.zed_bars.zeds = *zed_list;
    in.zed_bars.physics = physics ? &**physics : nullptr;

    const std::vector<MessageQuads> lines = paint_hud(painter, *hud, in, *messages, *memory);
    if (dump_asked(script, frames->value))
        havenrun::write_event("hud_dump", dump_fields(painter, ammo ? (*ammo)->class_path : std::string()));
    // Only the first 320 quads get a slot; whatever is painted after that does not appear on
    // screen.
    const menus::gui::SlotCounts counts{std::min(painter.quads.size(), HUD_SLOTS), HUD_SLOTS};
    for (auto [slot, node, image, visibility, z] : slots) {
        menus::gui::write_slot(painter.quads, hud->textures, slot.index, counts, node, image, visibility);
        // Depth is set every frame because a slot may carry a lifted message line now and an
        // ordinary widget on the next frame.
        z.set_if_neq(gpu::GlobalZIndex{slot_z_index(slot.index, lines, memory->covered_since)});
    }
}

void HudPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"hud_dump"});
    // The Hud starts empty with loaded false and is filled by load_hud after start-up. The three
    // per-frame systems are chained so that a message or hit received in a frame is stored before
    // draw_hud paints it.
    app.init_resource<Hud>()
        .init_resource<LocalMessages>()
        .init_resource<HitDisplay>()
        .add_message<LocalMessage>()
        .add_message<combat::PlayerHurt>()
        .add_systems(core::PostStartup, load_hud)
        .add_systems(core::PostUpdate, core::chain(receive_messages, display_hit, draw_hud));
}

} // namespace game::hud
