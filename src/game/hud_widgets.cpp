// The HUD's message list, its hit splash, and the widget and digit primitives.
#include "game/hud_draw.hpp"

#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace game::hud {

using menus::gui::GuiPainter;
using menus::gui::GuiQuad;
using menus::gui::rect_from_corners;

// Turns a message into a timed line on the HUD. Messages for which fire_mode_message gives no
// style are dropped without a log entry.
void receive_message(LocalMessages& messages, const LocalMessage& message, float now)
{
    const std::optional<MessageStyle> style = fire_mode_message(message);
    if (!style)
        return;
    // The line stores its end time, its duration and its start: a 3 second style received at 10
    // gives 13, 3 and 10.
    HudMessage line{style->text, message.text, message.message_class, message.switch_number,
                    now + style->seconds, style->seconds, now};
    // The message class is the key. A repeat overwrites the line in place, which restarts its time
    // and keeps its position; a new class goes to the end.
    const auto same = std::ranges::find(messages.lines, message.message_class, &HudMessage::message_class);
    if (same != messages.lines.end())
        *same = std::move(line);
    else
        messages.lines.push_back(std::move(line));
    havenrun::write_event("hud_message", fmt::format("class={} switch={} text={}",
                                                     message_class_name(message.message_class),
                                                     message.switch_number, pkg_assets::text::quoted(style->text)));
}

// Each hit replaces the running splash, even when the new one is shorter or weaker.
void start_hit_splash(HitDisplay& hit, const Hud& hud, const combat::PlayerHurt& hurt, float now)
{
    const auto kind = static_cast<std::uint8_t>(hurt.hurt_type);
    // The hurt type indexes the splash table. A type beyond its end gets a duration from the
    // damage: 3 gives 0.6 seconds, while 20 would give 4 and is cut to 1.5.
    const float seconds =
        kind < hud.damage_splashes.size() ? hud.damage_splashes[kind].time : std::clamp(hurt.damage / 5.0f, 0.2f, 1.5f);
    hit.seconds = seconds;
    hit.kind = kind;
    hit.until = seconds + now;
    // This timer is separate from the splash, so a later hit of another type leaves it running.
    if (hurt.hurt_type == combat::HurtType::Vomit)
        hit.vomit_until = now + 0.8f;
    havenrun::write_event("hit_splash", fmt::format("type={} damage={} seconds={}", combat::hurt_type_name(hurt.hurt_type),
                                                    pkg_assets::text::plain(hurt.damage),
                                                    pkg_assets::text::plain(seconds)));
}

void receive_messages(core::Res<core::Time<core::Virtual>> time, core::MessageReader<LocalMessage> messages,
                      core::ResMut<LocalMessages> lines)
{
    // Messages are handled in reading order, so of several with the same class the last one stays.
    for (const LocalMessage& message : messages.read())
        receive_message(*lines, message, time->elapsed_seconds());
}

void display_hit(core::Res<core::Time<core::Virtual>> time, core::MessageReader<combat::PlayerHurt> hurts,
                 core::Res<Hud> hud, core::ResMut<HitDisplay> hit)
{
    // When several hits arrive together, the last sets the splash, while each is logged.
    for (const combat::PlayerHurt& hurt : hurts.read())
        start_hit_splash(*hit, *hud, hurt, time->elapsed_seconds());
}

// Gives the shift from a widget's anchor point to its top-left corner. Pivots run clockwise from
// the top left at 0 to the left middle at 7, with 8 as the centre; other values act as 0. A 40 x
// 20 block with pivot 8 moves by (-20, -10).
std::pair<float, float> pivot_offset(std::uint8_t pivot, float w, float h)
{
    switch (pivot) {
    case 1: return {-w / 2.0f, 0.0f};
    case 2: return {-w, 0.0f};
    case 3: return {-w, -h / 2.0f};
    case 4: return {-w, -h};
    case 5: return {-w / 2.0f, -h};
    case 6: return {0.0f, -h};
    case 7: return {0.0f, -h / 2.0f};
    case 8: return {-w / 2.0f, -h / 2.0f};
    default: return {0.0f, 0.0f};
    }
}

namespace {

// The top-left corner of a w x h block of a widget.
template <class Widget>
std::pair<float, float> place(const GuiPainter& painter, const Widget& widget, float w, float h)
{
    // The position is a fraction of the screen, while the offset scales with the widget. On a
    // width of 1280, position 0.5 with offset -10, scale 0.5 and virtual scale 2 gives 640 - 10 =
    // 630.
    const float x = widget.pos_x * painter.logical_size[0] + widget.offset_x * widget.scale * painter.virtual_scale[0];
    const float y = widget.pos_y * painter.logical_size[1] + widget.offset_y * widget.scale * painter.virtual_scale[1];
    const auto [dx, dy] = pivot_offset(widget.pivot, w, h);
    return {x + dx, y + dy};
}

} // namespace

// An unknown name or a sprite without a texture draws nothing.
void draw_sprite_widget(const Hud& hud, GuiPainter& painter, std::string_view name)
{
    const auto found = hud.sprites.find(name);
    if (found == hud.sprites.end() || !found->second.texture)
        return;
    const SpriteWidget& widget = found->second;
    const auto& [x1, y1, x2, y2] = widget.coords;
    // The corners may be given in either order, so the absolute difference keeps the size
    // positive: x from 64 to 0 is still 64 wide.
    const float w = std::abs(x2 - x1) * widget.scale * painter.virtual_scale[0];
    const float h = std::abs(y2 - y1) * widget.scale * painter.virtual_scale[1];
    const auto [x, y] = place(painter, widget, w, h);
    // The widget's tint supplies only red, green and blue; opacity comes from the painter.
    painter.quads.push_back(GuiQuad{std::string(name), *widget.texture, rect_from_corners(x1, y1, x2, y2),
                                    rect_from_corners(x, y, x + w, y + h),
                                    pack_rgba(widget.tint.r, widget.tint.g, widget.tint.b, painter.alpha)});
}

void draw_numeric_widget(const Hud& hud, GuiPainter& painter, std::string_view name, std::int32_t value,
                         std::optional<Rgb> tint)
{
    // An unknown name is ignored. Widgets drawn by name use the small digit set.
    const auto found = hud.numerics.find(name);
    if (found != hud.numerics.end())
        draw_digits(painter, found->second, value, hud.digits_small, tint, name);
}

// Draws a number as a row of glyph quads. The digit set needs at least eleven entries: 0 to 9 for
// the digits and 10 for the minus sign.
void draw_digits(GuiPainter& painter, const NumericWidget& widget, std::int32_t value, const DigitSet& digits,
                 std::optional<Rgb> tint, std::string_view name)
{
    if (!digits.texture)
        return;
    // Negating as unsigned avoids signed overflow for the lowest value, -2147483648, whose
    // magnitude doesn't fit in an int32.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::string text = std::to_string(magnitude);
    // Zeros past what the slot pool can show would never be seen; a hostile
    // digit count must not size the list.
    const std::size_t wanted =
        widget.min_digits < 1 ? 0 : std::min(static_cast<std::size_t>(widget.min_digits), HUD_SLOTS);
    // Padding counts digits only and never shortens a longer number. With a minimum of 3, -7
    // becomes "007", and the minus sign is then put in front as a fourth glyph.
    if (widget.pad_with_zeroes && text.size() < wanted)
        text.insert(0, wanted - text.size(), '0');
    std::vector<std::uint8_t> order;
    order.reserve(text.size() + 1);
    if (value < 0)
        order.push_back(10);
    for (const char c : text)
        order.push_back(static_cast<std::uint8_t>(c - '0'));
    const float sx = painter.virtual_scale[0] * widget.scale;
    const float sy = painter.virtual_scale[1] * widget.scale;
    float width = 0.0f;
    float height = 0.0f;
    // The whole row is measured before anything is drawn, because the pivot needs the total width
    // and the tallest glyph to find the starting corner.
    for (const std::uint8_t glyph : order) {
        const TexelRect& r = digits.coords[glyph];
        width += sx * (r[2] - r[0]);
        height = std::max(height, sy * (r[3] - r[1]));
    }
    auto [x, y] = place(painter, widget, width, height);
    // A tint passed by the caller replaces the widget's own colour, but not the painter's opacity.
    const Rgb colour = tint.value_or(Rgb{widget.tint.r, widget.tint.g, widget.tint.b});
    const std::uint32_t packed = pack_rgba(colour, painter.alpha);
    // Glyphs share a top edge, and each begins where the one before ended. The index in the quad's
    // name counts the minus sign, so in -7 the digit is [1].
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TexelRect& r = digits.coords[order[i]];
        const float w = sx * (r[2] - r[0]);
        const float h = sy * (r[3] - r[1]);
        painter.quads.push_back(GuiQuad{fmt::format("{}[{}]", name, i), *digits.texture,
                                        rect_from_corners(r[0], r[1], r[2], r[3]),
                                        rect_from_corners(x, y, x + w, y + h), packed});
        x += w;
    }
}

} // namespace game::hud
