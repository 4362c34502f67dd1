// The commando's zed health bars, the wave clock and the HUD's message lines.
#include "game/hud_draw.hpp"

#include "game/menus/gui_text.hpp"
#include "base/event_log.hpp"
#include "world/collision.hpp"
#include "world/physics.hpp"

#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>

namespace game::hud {

using menus::gui::GuiPainter;
using menus::gui::GuiQuad;
using menus::gui::rect_from_corners;

namespace {

// Turns game state into quads and text on the GuiPainter's list: zed health bars at points
// projected through the view camera, the wave clock in the top right corner, and the stacked
// message lines. Quad targets are in logical units, while text positions are computed in physical
// pixels, so sizes are multiplied or divided by the painter's scale factor on the way. Nothing is
// kept here between calls; the last bar counts and the message list belong to the caller and are
// updated in place.
constexpr float ENGINE_PER_SERVED = 0.02f;
constexpr world::physics::LayerMask SIGHT_LAYERS = world::collision::sight_layers;
constexpr std::uint8_t COMMANDO = 3;

// Gives null for an unset or out-of-range font, which callers take as "draw nothing". The slot
// itself is not checked and must be below FONT_SIZES.
const menus::gui::GuiFont* font_at(const Hud& hud, const std::array<FontRef, FONT_SIZES>& slots, std::size_t slot)
{
    const FontRef& ref = slots[slot];
    return ref && *ref < hud.fonts.size() ? &hud.fonts[*ref].font : nullptr;
}

const menus::gui::GuiFont* font_ref(const Hud& hud, const FontRef& ref)
{
    return ref && *ref < hud.fonts.size() ? &hud.fonts[*ref].font : nullptr;
}

// The white picture's whole area.
menus::gui::Rect whole(const Hud& hud, std::uint64_t texture)
{
    const menus::gui::GuiTexture& t = hud.textures[texture];
    return {0.0f, 0.0f, t.width, t.height};
}

// Where a point shows on a W x H viewport, when it does.
std::optional<glm::vec2> project(const BarCamera& camera, glm::vec3 point, float w, float h)
{
    const glm::vec4 clip = camera.projection * glm::inverse(camera.world) * glm::vec4(point, 1.0f);
    // Written as a negated test so that a NaN w is rejected along with points at or behind the
    // camera plane.
    if (!(clip.w > 0.0f))
        return std::nullopt;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y))
        return std::nullopt;
    // Maps -1..1 onto 0..size, so x = 0 on a 1280 wide viewport gives 640. Y is not flipped: -1
    // lands at 0.
    return glm::vec2((ndc.x + 1.0f) * 0.5f * w, (ndc.y + 1.0f) * 0.5f * h);
}

bool sight_blocked(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 dir, float length)
{
    // Without a physics world nothing blocks the view.
    return physics &&
           physics->cast_ray(from, dir, length, {SIGHT_LAYERS, {}}, world::physics::RayMode::Solid).has_value();
}

} // namespace

float bar_range(const perks::Veterancy& veterancy)
{
    if (veterancy.perk != COMMANDO || veterancy.level == 0)
        return 0.0f;
    // Level 3 gives 480; level 5 and above stay at 800.
    return 160.0f * static_cast<float>(std::min<std::uint8_t>(veterancy.level, 5));
}

void draw_enemy_health_bars(GuiPainter& painter, const Hud& hud, const perks::Veterancy& veterancy,
                            std::optional<glm::vec3> viewer, const ZedBars& bars,
                            std::optional<std::pair<std::size_t, std::size_t>>& last_counts)
{
    const float r = bar_range(veterancy);
    // Leaving here keeps last_counts as it was, so a pause in drawing does not by itself cause a
    // new log entry.
    if (r <= 0.0f || !viewer || !hud.white || *hud.white >= hud.textures.size() || !bars.camera)
        return;
    const float s = painter.scale_factor;
    const float wp = painter.logical_size[0] * s;
    // The configured length holds from 1024 physical pixels up and shrinks in proportion below
    // that; dividing by s brings it back to logical units. At 512 pixels a length of 50 becomes 25
    // physical pixels.
    const float w = std::min(wp * hud.enemy_health_bar_length / 1024.0f, hud.enemy_health_bar_length) / s;
    const float h = std::min(wp * hud.enemy_health_bar_height / 1024.0f, hud.enemy_health_bar_height) / s;
    const float p = 1.0f / s;
    const glm::vec3 c = glm::vec3(bars.camera->world[3]);
    // The camera's local +Z axis, which points away from the view, so a positive dot product with
    // it means the zed is behind.
    const glm::vec3 back = glm::normalize(glm::vec3(bars.camera->world[2]));
    const menus::gui::Rect source = whole(hud, *hud.white);
    std::size_t in_range = 0;
    std::size_t drawn = 0;
    for (const ZedBarInput& zed : bars.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        // Perk range is measured from the player's body in served units, whereas the cutoff below
        // is measured from the camera.
        const float d = glm::distance(zed.position, *viewer) / ENGINE_PER_SERVED;
        const bool hidden = zed.cloaked && !(zed.cloak_hold > 0.0f) && !zed.spotted;
        if (!(d * d < r * r) || hidden)
            continue;
        // Counted before the camera, screen and sight tests, so the log can show zeds in range
        // whose bars were not drawn.
        ++in_range;
        const glm::vec3 anchor = zed.position + glm::vec3(0.0f, 2.0f * zed.collision_height * 0.02f, 0.0f);
        const glm::vec3 v = anchor - c;
        const float dist = glm::length(v);
        if (dist / ENGINE_PER_SERVED > hud.health_bar_cutoff_dist)
            continue;
        // With the camera exactly on the anchor there is no direction to normalise; v / dist would
        // divide by zero.
        const bool degenerate = !(dist > 0.0f);
        if (!degenerate && glm::dot(v / dist, back) > 0.0f)
            continue;
        const auto at = project(*bars.camera, anchor, painter.logical_size[0], painter.logical_size[1]);
        if (!at || !(at->x > 0.0f && at->x < painter.logical_size[0] && at->y > 0.0f &&
                     at->y < painter.logical_size[1]))
            continue;
        // The ray comes last, so it is cast only for zeds that passed the cheaper tests.
        if (!degenerate && sight_blocked(bars.physics, c, v / dist, dist))
            continue;
        // The floor of 1 avoids dividing by zero, and the clamp keeps health above the maximum
        // from running past the frame.
        const float f = std::clamp(zed.health / std::max(zed.health_max, 1.0f), 0.0f, 1.0f);
        painter.quads.push_back(GuiQuad{"EnemyHealthBarBG", *hud.white, source,
                                        rect_from_corners(at->x - w / 2.0f, at->y, at->x + w / 2.0f, at->y + h),
                                        pack_rgba(192, 192, 192, 255)});
        // The fill is inset by one physical pixel on each side. With w = 50, p = 1 and f = 0.5 it
        // is 24 wide.
        const float x0 = at->x - w / 2.0f + p;
        painter.quads.push_back(GuiQuad{"EnemyHealthBar", *hud.white, source,
                                        rect_from_corners(x0, at->y + p, x0 + f * (w - 2.0f * p), at->y + h - p),
                                        pack_rgba(255, 0, 0, 255)});
        ++drawn;
    }
    const std::pair counts{in_range, drawn};
    // An empty optional differs from any pair, so the first pass is logged even with both counts
    // at zero.
    if (last_counts == counts)
        return;
    last_counts = counts;
    havenrun::write_event("perk_effect",
                          fmt::format("perk={} effect=zed_health_bars range={:.0f} in_range={} drawn={}",
                                      perks::perk_label(veterancy), std::sqrt(r * r), in_range, drawn));
}

void draw_wave_clock(GuiPainter& painter, const Hud& hud, const waves::WaveGame& wave)
{
    const float s = painter.scale_factor;
    const float wp = painter.logical_size[0] * s;
    const float m = std::min(wp / 1024.0f, 1.0f);
    const float size = std::min(128.0f * wp / 1024.0f, 128.0f);
    // The centre of a circle flush with the right edge: at 1280 physical pixels size is 128 and cx
    // is 1216.
    const float cx = wp - size / 2.0f;
    const float half = size / 2.0f;
    const bool in_wave = wave.phase == waves::WavePhase::Wave || wave.phase == waves::WavePhase::BossWave;
    const TextureRef circle = in_wave ? hud.bio_circle : hud.clock_circle;
    if (circle && *circle < hud.textures.size()) {
        const menus::gui::GuiTexture& t = hud.textures[*circle];
        painter.quads.push_back(GuiQuad{"Circle", *circle,
                                        rect_from_corners(0.0f, 0.0f, std::min(t.width, 256.0f), std::min(t.height, 256.0f)),
                                        rect_from_corners((wp - size) / s, 2.0f / s, wp / s, (2.0f + size) / s),
                                        menus::gui::WHITE});
    }
    const std::uint32_t colour = pack_rgba(255, 50, 50, painter.alpha);
    // Places text around the circle's middle, in physical pixels. Going up, a divisor of 2 centres
    // it vertically: with half = 64 and a height of 40 the top is 44. Going down, the text starts
    // below the middle.
    const auto centred = [&](const menus::gui::GuiFont* font, const std::string& text, float dy_of_height, bool up,
                             std::string_view label) {
        if (!font)
            return;
        const auto [tw, th] = measure_text(*font, text, m);
        const float y = up ? half - th / dy_of_height : half + th / dy_of_height;
        draw_text(painter, *font, text, cx - tw / 2.0f, y, m, colour, label);
    };
    if (in_wave) {
        // A negative zeds_left counts as 0; cast directly to unsigned it would become a huge
        // number.
        const std::uint64_t left = wave.living + (wave.zeds_left > 0 ? static_cast<std::uint64_t>(wave.zeds_left) : 0);
        centred(font_at(hud, hud.fonts_by_size, 1), std::to_string(left), 1.5f, true, "ZedsLeft");
        centred(font_at(hud, hud.fonts_by_size, 5), fmt::format("Wave {}/{}", wave.wave + 1, wave.final_wave), 2.5f,
                false, "Wave");
        return;
    }
    // A countdown below zero shows as 00:00; 125 seconds show as 02:05.
    const std::int32_t seconds = std::max(wave.countdown, 0);
    centred(font_at(hud, hud.fonts_by_size, 2), fmt::format("{:02}:{:02}", seconds / 60, seconds % 60), 2.0f, true,
            "Clock");
}

std::int32_t message_base_font(float width)
{
    // Narrower screens get higher slots: 1920 gives 2, 1024 gives 4 and anything under 512 gives
    // 8, the last slot.
    std::int32_t base = 2;
    for (const float limit : {512.0f, 640.0f, 800.0f, 1024.0f, 1280.0f, 1600.0f})
        base += limit > width ? 1 : 0;
    return base;
}

std::vector<MessageQuads> draw_message_lines(GuiPainter& painter, const Hud& hud, LocalMessages& messages, float now)
{
    std::vector<MessageQuads> spans;
    // This removes lines from the caller's list for good, not only from this frame.
    std::erase_if(messages.lines, [now](const HudMessage& line) { return !(line.expires_at > now); });
    const float s = painter.scale_factor;
    const float wp = painter.logical_size[0] * s;
    const float hp = painter.logical_size[1] * s;
    const std::int32_t base = message_base_font(wp);
    const menus::gui::GuiFont* fixed = font_ref(hud, hud.waiting_fonts[wp <= 1024.0f ? 1 : 0]);
    std::vector<std::pair<float, float>> drawn; // (y_fraction, height) of the lines so far
    for (const HudMessage& line : messages.lines) {
        const std::optional<MessageStyle> style =
            fire_mode_message(LocalMessage{line.source_text, line.message_class, line.switch_number});
        if (!style)
            continue;
        // Clamping happens before the cast to an unsigned index, so a font_step larger than the
        // base ends at slot 0 instead of wrapping.
        const menus::gui::GuiFont* font =
            style->fixed_font ? fixed
                              : font_at(hud, hud.fonts_by_size,
                                        static_cast<std::size_t>(std::clamp(base - style->font_step, 0, 8)));
        if (!font)
            continue;
        const float life = std::clamp((line.expires_at - now) / line.seconds, 0.0f, 1.0f);
        // The line fades evenly over its life: with 1.5 of 3 seconds left alpha is 127.
        const std::uint32_t colour = pack_rgba(style->color, static_cast<std::uint8_t>(std::trunc(life * 255.0f)));
        const auto [t0, h0] = measure_text(*font, line.text, 1.0f);
        // Lines whose styles give exactly the same y_fraction are pushed down by the heights
        // already drawn there. On a 1000 pixel high screen, two 40 pixel lines at 0.5 get tops of
        // 480 and 520.
        float stacked = 0.0f;
        for (const auto& [fraction, height] : drawn)
            if (fraction == style->y_fraction)
                stacked += height;
        const float top = (style->y_fraction + stacked) * hp - h0 / 2.0f;
        // Taken before drawing, so the span covers just this line's quads. The spans are indexes
        // and hold only while the list is neither cleared nor reordered.
        const std::size_t first = painter.quads.size();
        if (!style->two_lines) {
            draw_text(painter, *font, line.text, wp / 2.0f - t0 / 2.0f, top, 1.0f, colour, "Message");
        } else {
            const float scale = wp / 1024.0f;
            const std::size_t bar = line.text.find('|');
            const std::string_view first = std::string_view(line.text).substr(0, bar);
            const float w1 = measure_text(*font, first, scale).first;
            draw_text(painter, *font, first, wp / 2.0f - w1 / 2.0f, top, scale, colour, "Message");
            // Without this test npos + 1 would wrap to 0 and the whole text would be drawn a
            // second time.
            if (bar != std::string::npos) {
                const std::string_view second = std::string_view(line.text).substr(bar + 1);
                const auto [w2, h2] = measure_text(*font, second, scale);
                draw_text(painter, *font, second, wp / 2.0f - w2 / 2.0f, top + h2, scale, colour, "Message");
            }
        }
        drawn.emplace_back(style->y_fraction, h0 / hp);
        spans.push_back({first, painter.quads.size(), line.arrived_at});
    }
    return spans;
}

} // namespace game::hud
