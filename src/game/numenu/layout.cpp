// The new-style buy menu's frame: window sizes and fonts, the backdrop, the
// title bar with the wave line, close button, perk tabs, money and carry bar,
// the footer, the three columns' places, the shared drawing steps and the
// page's draw system.
#include "game/numenu/draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "game/menus/gui_text.hpp"
#include "game/menus/menu_textures.hpp"
#include "base/event_log.hpp"
#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_read.hpp>

namespace game::numenu {
namespace {

using menus::gui::GuiPainter;
using menus::gui::Rect;

// Builds one frame of the buy page as a list of quads plus a list of click targets. draw empties
// the shared UnderPage, and when the menu is open in the Nu style it makes a painter, runs layout
// on it and moves the painter's quads and hits over. layout gets its measures from page_sizes and
// draws the top bar and footer first, because the columns fill the band left between them. The
// helpers push in back-to-front order, so a backing has to be pushed before the icon or text that
// sits on it. Corner order is repaired by swapping, so a window too small for its margins gives
// odd places but not negative sizes.
Rect normalised(Rect r)
{
    if (r.x0 > r.x1)
        std::swap(r.x0, r.x1);
    if (r.y0 > r.y1)
        std::swap(r.y0, r.y1);
    return r;
}

// The countdown counts towards the wave after game->wave, hence the + 1. With wave 2, final_wave
// 10 and countdown 75 the line reads "Wave 3 of 10 starts in 1:15". A negative countdown shows as
// 0:00.
std::string wave_line(const waves::WaveGame* game)
{
    if (!game)
        return "Wave 1 of 1 starts in 0:00";
    if (game->phase == waves::WavePhase::Wave || game->phase == waves::WavePhase::BossWave)
        return "Wave running: the shop is closing";
    const std::uint64_t n = game->wave + 1;
    const std::int32_t seconds = std::max(game->countdown, 0);
    // The larger of final_wave and n keeps the total from falling below the wave named: wave 10
    // with final_wave 10 gives "Wave 11 of 11", not "11 of 10".
    return fmt::format("Wave {} of {} starts in {}:{:02}", n, std::max(game->final_wave, n), seconds / 60,
                       seconds % 60);
}

// The top bar's outer rectangle and the origin of its contents. The footer reuses x0 so that its
// text lines up with the title.
struct TopBar {
    Rect bar;
    float x0 = 0.0f, y0 = 0.0f;
};

void draw_perk_tabs(GuiPainter& painter, const PageSizes& z, const Rect& close, float y0, const perks::Veterancy& vet)
{
    // The same height as the close button, so the tabs and the button form one row.
    const float q = z.hc + z.pad / 2.0f;
    // Worked out from the right: seven tabs of q and six gaps of pad / 2 take 7q + 3 pad, which
    // leaves the last tab ending 2 pad before the close button. Changing the number of tabs or the
    // gap means changing this sum too.
    const float first = close.x0 - 2.0f * z.pad - 7.0f * q - 3.0f * z.pad;
    const std::string_view label = "PERK  Shift+1-7";
    text_at(painter, z.a, label, first - text_width(painter, z.a, label) - z.pad, y0 + (q - z.ha) / 2.0f, colour::DIM,
            "Nu.PerkLabel");
    for (std::uint8_t perk = 0; perk < 7; ++perk) {
        const float left = first + static_cast<float>(perk) * (q + z.pad / 2.0f);
        const Rect tab{left, y0, left + q, y0 + q};
        // Backing that shows as a rim around the icon, 2 scaled pixels wide. Hover and click use
        // the smaller tab rectangle, so the rim itself is not clickable.
        const Rect grown{tab.x0 - 2.0f * z.s, tab.y0 - 2.0f * z.s, tab.x1 + 2.0f * z.s, tab.y1 + 2.0f * z.s};
        const bool current = perk == vet.perk;
        // A perk that is both current and pending counts as current, so one tab does not get both
        // marks.
        const bool pending = !current && perk == vet.pending_perk;
        if (current || pending)
            fill(painter, grown, current ? colour::ACCENT : colour::DARK_RED, "Nu.PerkOn");
        else if (pointer_in(painter, tab))
            fill(painter, grown, colour::HOVER, "Nu.PerkHover");
        draw_icon(painter, menus::gui::PERK_ICONS[perk], tab, current ? 255u : 110u, "Nu.PerkIcon");
        // The id carries the index from 0, while the label beside the tabs speaks of keys 1 to 7.
        menus::gui::push_label(painter, fmt::format("nu.perk:{}", perk), tab);
    }
}

void draw_carry(GuiPainter& painter, const PageSizes& z, float x, float y1, const buy_menu::ShopInventory& inv)
{
    const float left = x;
    const float width = std::round(0.25f * z.w);
    // The bar takes the middle half of the money line's height, which centres it on that line.
    const Rect bar{left, y1 + 0.25f * z.hd, left + width, y1 + 0.75f * z.hd};
    fill(painter, bar, colour::BAR, "Nu.CarryBar");
    const float carried = inv.weight, capacity = inv.max_weight;
    // The divisor is at least 1, so a capacity of 0 (no inventory) does not divide by zero. The
    // clamp keeps an overweight load from running past the bar's end.
    const float part = std::clamp(carried / std::max(capacity, 1.0f), 0.0f, 1.0f) * width;
    const float free = capacity - carried;
    // Fills of half a pixel or less are left out. The colour follows the free weight: with
    // capacity 15, carrying 12 leaves 3 and is green, 13 leaves exactly 2 and is amber, 15 leaves
    // 0 and takes the alarm colour.
    if (part > 0.5f)
        fill(painter, {left, bar.y0, left + part, bar.y1},
             free > 2.0f ? colour::GREEN : free > 0.0f ? colour::AMBER : colour::ALARM, "Nu.CarryBar");
    // One mark per whole unit of weight, inner borders only: capacity 15 gives 14 marks, at 1/15
    // to 14/15 of the width. Below 2 there is no inner border to mark.
    const std::int32_t n = buy_menu::whole(std::round(capacity));
    if (n >= 2) {
        // A capacity from the data may be huge: at most one mark per pixel of the bar.
        const auto pixels = static_cast<std::int64_t>(std::max(0.0f, std::floor(width)));
        // On a bar 320 pixels wide, n = 321 still gets its 320 marks spread by weight. From n =
        // 322 the marks stand one pixel apart instead, and their number no longer grows with the
        // capacity.
        const bool per_pixel = std::int64_t{n} - 1 > pixels;
        const std::int64_t count = per_pixel ? pixels : n;
        for (std::int64_t i = 1; i < count; ++i) {
            const float at = per_pixel ? left + static_cast<float>(i)
                                       : left + static_cast<float>(i) * width / static_cast<float>(n);
            fill(painter, {at - z.s / 2.0f, bar.y0, at + z.s / 2.0f, bar.y1}, colour::TICK, "Nu.CarryTick");
        }
    }
    // Only the free figure is held at 0; the carried weight is shown as it is, so 17 of 15 reads
    // "17 kg / 15 kg   (0 kg free)".
    text_at(painter, z.b, fmt::format("{} / {}   ({} free)", kg(carried), kg(capacity), kg(std::max(free, 0.0f))),
            bar.x1 + z.pad, y1 + (z.hd - z.hb) / 2.0f, colour::BRIGHT, "Nu.Carry");
}

TopBar draw_top(GuiPainter& painter, const PageSizes& z, const Rect& page, const buy_menu::BuyMenuDraw& draw)
{
    TopBar top;
    // The height holds two text lines, hc and hd, with one pad above, between and below them. y1
    // further down relies on the same sum.
    top.bar = {page.x0, page.y0, page.x1, page.y0 + z.hc + z.hd + 3.0f * z.pad};
    draw_panel(painter, top.bar, "Nu.Top");
    fill(painter, {top.bar.x0, top.bar.y0, top.bar.x0 + 4.0f * z.s, top.bar.y1}, colour::ACCENT, "Nu.Top.Accent");
    const float x0 = top.bar.x0 + 2.0f * z.pad, y0 = top.bar.y0 + z.pad;
    top.x0 = x0;
    top.y0 = y0;
    text_at(painter, z.c, "TRADER", x0, y0, colour::ALARM, "Nu.Title");
    text_at(painter, z.b, wave_line(draw.game), x0 + text_width(painter, z.c, "TRADER") + 3.0f * z.pad,
            y0 + (z.hc - z.hb) / 2.0f, colour::GREY, "Nu.Wave");
    // Measured with the wider spacing between caption and key written out, plus 4 pad of room, so
    // the button grows with the font.
    const float close_width = text_width(painter, z.b, "CLOSE   Esc") + 4.0f * z.pad;
    const Rect close{top.bar.x1 - z.pad - close_width, y0, top.bar.x1 - z.pad, y0 + z.hc + z.pad / 2.0f};
    draw_key_button(painter, "nu.close", close, "CLOSE", "Esc", true, false, z.b, z.a);
    draw_perk_tabs(painter, z, close, y0, draw.vet ? *draw.vet : perks::Veterancy{});

    const float y1 = y0 + z.hc + z.pad;
    const float label_y = y1 + (z.hd - z.ha) / 2.0f;
    text_at(painter, z.a, "DOSH", x0, label_y, colour::GREY, "Nu.DoshLabel");
    const float money_x = x0 + text_width(painter, z.a, "DOSH") + z.pad;
    text_at(painter, z.d, money(buy_menu::whole(draw.dosh ? draw.dosh->total : 0.0f)), money_x, y1, colour::GOLD,
            "Nu.Dosh");
    // Room is kept for a five-digit sum whatever the amount is, so the carry bar does not shift
    // sideways as the money changes.
    const float carry_x = money_x + text_width(painter, z.d, "£00000") + 4.0f * z.pad;
    text_at(painter, z.a, "CARRY", carry_x, label_y, colour::GREY, "Nu.CarryLabel");
    const buy_menu::ShopInventory none;
    draw_carry(painter, z, carry_x + text_width(painter, z.a, "CARRY") + z.pad, y1, draw.inv ? *draw.inv : none);
    return top;
}

constexpr std::string_view HELP = "Up/Down select   Tab column   1-8 / PgUp PgDn groups   Enter/B buy   S sell   R "
                                  "fill   C +mag   A refill all   V armour   G grenade   Esc/E close";

// Returns the footer's rectangle, whose top edge bounds the columns from below. The upper line
// shows the last action's status, or a hint while there is none; the lower one lists the keys.
Rect draw_footer(GuiPainter& painter, const PageSizes& z, const Rect& page, float x0, const NuMenu& nu)
{
    const Rect foot{page.x0, page.y1 - (z.ha + z.hb + 3.0f * z.pad), page.x1, page.y1};
    draw_panel(painter, foot, "Nu.Foot");
    if (nu.status)
        text_at(painter, z.b, *nu.status, x0, foot.y0 + z.pad, nu.status_ok ? colour::GREEN : colour::ALARM,
                "Nu.Status");
    else
        text_at(painter, z.b, "Pick a weapon. Green prices you can pay; red you can't; amber weight won't fit.", x0,
                foot.y0 + z.pad, colour::GREY, "Nu.Status");
    // The text starts 2 pad inside the page, so taking 4 pad off the width leaves the same margin
    // on the right.
    text_at(painter, z.a, fit_text(*painter.gui, z.a, HELP, (page.x1 - page.x0) - 4.0f * z.pad), x0,
            foot.y0 + 2.0f * z.pad + z.hb, colour::DIM, "Nu.Help");
    return foot;
}

std::string corners(const Rect& r)
{
    return fmt::format("({:.0f},{:.0f})-({:.0f},{:.0f})", r.x0, r.y0, r.x1, r.y1);
}

} // namespace

// Derives the page's measures from the screen. Lengths scale smoothly with the height, but fonts
// come in three fixed steps, so text positions must use the measured line heights and not the
// scale.
PageSizes page_sizes(const GuiPainter& painter)
{
    PageSizes z;
    z.w = painter.screen.x1 - painter.screen.x0;
    z.h = painter.screen.y1 - painter.screen.y0;
    // Scale 1 is a screen 720 high, and lower screens are not scaled down. At 1080 the scale is
    // 1.5, which gives a pad of 12 and a gap of 15.
    z.s = std::max(z.h / 720.0f, 1.0f);
    z.pad = std::round(8.0f * z.s);
    z.gap = std::round(10.0f * z.s);
    if (z.h < 850.0f) {
        z.a = "QVFonts.QVBtsrmVr8", z.b = "QVFonts.QVBtsrmVr10", z.c = "QVFonts.QVBtsrmVr12", z.d = "QVFonts.QVBtsrmVr16";
    } else if (z.h < 1000.0f) {
        z.a = "QVFonts.QVBtsrmVr10", z.b = "QVFonts.QVBtsrmVr12", z.c = "QVFonts.QVBtsrmVr14",
        z.d = "QVFonts.QVBtsrmVr18";
    } else {
        z.a = "QVFonts.QVBtsrmVr12", z.b = "QVFonts.QVBtsrmVr14", z.c = "QVFonts.QVBtsrmVr16",
        z.d = "QVFonts.QVBtsrmVr18";
    }
    // Line heights are looked up by font name, so this has to follow the font choice; r and button
    // in turn need hb.
    z.ha = menus::gui::font_line_height(painter, z.a);
    z.hb = menus::gui::font_line_height(painter, z.b);
    z.hc = menus::gui::font_line_height(painter, z.c);
    z.hd = menus::gui::font_line_height(painter, z.d);
    z.r = std::round(1.45f * z.hb);
    z.button = std::round(1.6f * z.hb);
    return z;
}

// Draws the whole page into the painter and leaves the frame's click targets in nu.hits. Absent
// sources are replaced by empty or default values, so the page still draws without a catalogue,
// inventory, perk, dosh or armour.
void layout(GuiPainter& painter, NuMenu& nu, const buy_menu::BuyMenuDraw& draw)
{
    const buy_menu::ShopCatalogue no_catalogue;
    const buy_menu::ShopInventory no_inventory;
    const perks::Veterancy vet = draw.vet ? *draw.vet : perks::Veterancy{};
    // Built from the current perk. A pending one is marked in the tabs but does not enter the view
    // made here.
    const buy_menu::PerkChoice perk{vet.perk, vet.level};
    const float dosh = draw.dosh ? draw.dosh->total : 0.0f;
    const buy_menu::ShopView view =
        buy_menu::shop_view(draw.cat ? *draw.cat : no_catalogue, draw.inv ? *draw.inv : no_inventory, perk, dosh);
    const PageSizes z = page_sizes(painter);
    fill(painter, painter.screen, colour::BACKDROP, "Nu.Backdrop");
    // The margin is 3% of the height on all four sides, so it is equally wide at the left and the
    // top.
    const float m = std::round(0.03f * z.h);
    const Rect page = normalised({painter.screen.x0 + m, painter.screen.y0 + m, painter.screen.x1 - m,
                                  painter.screen.y1 - m});
    const TopBar top = draw_top(painter, z, page, draw);
    const Rect foot = draw_footer(painter, z, page, top.x0, nu);

    const float band_top = top.bar.y1 + z.gap, band_bottom = foot.y0 - z.gap;
    // The width shared by the columns once the two gaps are taken off: 29% gear, 37% shop, the
    // rest details. At 1920x1080 the page runs from x = 32 to 1888, so inner is 1826 and the
    // columns are 530, 676 and 620 wide. Details ends at page.x1, so it absorbs the rounding.
    const float inner = (page.x1 - page.x0) - 2.0f * z.gap;
    const Rect gear = normalised({page.x0, band_top, page.x0 + std::round(0.29f * inner), band_bottom});
    const Rect shop =
        normalised({gear.x1 + z.gap, band_top, gear.x1 + z.gap + std::round(0.37f * inner), band_bottom});
    const Rect details = normalised({shop.x1 + z.gap, band_top, page.x1, band_bottom});

    // A copy whose cat and inv are not null, so the column code can read both through it.
    buy_menu::BuyMenuDraw whole_draw = draw;
    whole_draw.cat = draw.cat ? draw.cat : &no_catalogue;
    whole_draw.inv = draw.inv ? draw.inv : &no_inventory;
    const ColumnInputs in{nu, whole_draw, view, perk, dosh, draw.armour ? draw.armour->points : 0.0f};
    draw_gear_column(painter, z, gear, in);
    const std::size_t visible = draw_shop_column(painter, z, shop, in);
    // The returned content top is not used here. The rectangle passed to draw_details repeats the
    // same sum, so a change to the heading's height has to be made in both places.
    draw_column_head(painter, z, details, "SELECTED", "Nu.Det", colour::GREY, colour::DARK_RED);
    draw_details(painter, z,
                 normalised({details.x0 + z.pad, details.y0 + 2.0f * z.pad + z.hc + z.pad / 2.0f, details.x1 - z.pad,
                             details.y1 - z.pad}),
                 in);

    // Must follow the last drawing step, since drawing is what adds the targets. They are copied
    // in drawing order and not moved, because draw still hands painter.hits on afterwards.
    nu.hits.clear();
    for (const menus::gui::GuiHit& hit : painter.hits)
        nu.hits.push_back({hit.id, hit.rect});
    // Logs once per change of screen size instead of every frame. logged_size starts at 0 by 0, so
    // the first frame with a real size is logged.
    if (!(z.w == nu.logged_size[0] && z.h == nu.logged_size[1])) {
        nu.logged_size[0] = z.w;
        nu.logged_size[1] = z.h;
        havenrun::write_event(
            "numenu_layout",
            fmt::format("screen={:.0f}x{:.0f} fonts={},{},{},{} line_heights={:.0f},{:.0f},{:.0f},{:.0f} top={} "
                        "gear={} shop={} details={} shop_lines={} visible={} quads={}",
                        z.w, z.h, z.a, z.b, z.c, z.d, z.ha, z.hb, z.hc, z.hd, corners(top.bar), corners(gear),
                        corners(shop), corners(details), view.line_count, visible, painter.quads.size()));
    }
}

// Draws a plain rectangle by tinting the white texture. Without a gui or that texture nothing is
// drawn.
void fill(GuiPainter& painter, const Rect& rect, std::uint32_t colour, std::string_view item)
{
    if (painter.gui && painter.gui->white)
        menus::gui::push_draw_item(painter, *painter.gui->white, {0, 0, 1, 1}, normalised(rect), colour, item);
}

void text_at(GuiPainter& painter, std::string_view font, std::string_view text, float x, float y, std::uint32_t colour,
             std::string_view item)
{
    // A font that is not found draws nothing, and text_width then gives 0, so whatever is placed
    // after the text moves up to it.
    if (const menus::gui::GuiFont* found = painter.gui ? menus::gui::find_font(*painter.gui, font) : nullptr)
        hud::draw_text(painter, *found, text, x, y, 1.0f, colour, item);
}

float text_width(const GuiPainter& painter, std::string_view font, std::string_view text)
{
    const menus::gui::GuiFont* found = painter.gui ? menus::gui::find_font(*painter.gui, font) : nullptr;
    return found ? hud::measure_text(*found, text, 1.0f).first : 0.0f;
}

// Edges count as inside. The rectangle must already have its corners in order, as a reversed one
// contains no point; draw_key_button normalises first for this reason.
bool pointer_in(const GuiPainter& painter, const Rect& rect)
{
    return painter.has_cursor && rect.x0 <= painter.cursor[0] && painter.cursor[0] <= rect.x1 &&
           rect.y0 <= painter.cursor[1] && painter.cursor[1] <= rect.y1;
}

// Stretches the whole texture over the rectangle without keeping its proportions. The tint is
// white, so alpha changes only the opacity. A missing texture is skipped, leaving just what was
// drawn beneath.
void draw_icon(GuiPainter& painter, std::string_view path, const Rect& rect, std::uint32_t alpha, std::string_view item)
{
    if (!painter.gui)
        return;
    const std::optional<std::uint64_t> index = menus::gui::find_texture(*painter.gui, path);
    if (!index || *index >= painter.gui->textures.size())
        return;
    const menus::gui::GuiTexture& texture = painter.gui->textures[*index];
    menus::gui::push_draw_item(painter, *index, {0, 0, texture.width, texture.height}, normalised(rect),
                               rgba(255, 255, 255, alpha), item);
}

// Returns the y at which the column's content may start. With scale 1.5, pad 12 and hc 20 the
// underline covers 41 to 44 below the column's top and the content starts at 50.
float draw_column_head(GuiPainter& painter, const PageSizes& z, const Rect& column, std::string_view heading,
                       std::string_view item, std::uint32_t text_colour, std::uint32_t underline)
{
    draw_panel(painter, column, item);
    text_at(painter, z.c, heading, column.x0 + 1.5f * z.pad, column.y0 + z.pad, text_colour, item);
    fill(painter,
         {column.x0 + z.pad, column.y0 + 2.0f * z.pad + z.hc - 2.0f * z.s, column.x1 - z.pad,
          column.y0 + 2.0f * z.pad + z.hc},
         underline, item);
    return column.y0 + 2.0f * z.pad + z.hc + z.pad / 2.0f;
}

void draw_panel(GuiPainter& painter, const Rect& rect, std::string_view item)
{
    const Rect r = normalised(rect);
    fill(painter, r, colour::PANEL, item);
    const float height = painter.screen.y1 - painter.screen.y0;
    // Border thickness in whole pixels, at least 1: 1 at a height of 720, 2 at 1080. The four
    // strips lie inside the rectangle and go over the body, so the panel's outer size stays as
    // given.
    const float t = std::max(1.0f, std::round(height / 720.0f));
    fill(painter, {r.x0, r.y0, r.x1, r.y0 + t}, colour::DARK_RED, item);
    fill(painter, {r.x0, r.y1 - t, r.x1, r.y1}, colour::DARK_RED, item);
    fill(painter, {r.x0, r.y0, r.x0 + t, r.y1}, colour::DARK_RED, item);
    fill(painter, {r.x1 - t, r.y0, r.x1, r.y1}, colour::DARK_RED, item);
}

// A disabled button is still drawn, in dull colours and without the hover look, but registers no
// click target. The id names both the target and the quads. primary matters only while the button
// is enabled.
void draw_key_button(GuiPainter& painter, std::string_view id, const Rect& rect, std::string_view caption,
                     std::string_view key, bool enabled, bool primary, std::string_view caption_font,
                     std::string_view key_font)
{
    const Rect r = normalised(rect);
    const bool over = pointer_in(painter, r);
    const std::uint32_t body = !enabled ? rgba(30, 26, 24, 235)
                               : primary ? (over ? rgba(165, 38, 28, 250) : rgba(125, 26, 20, 245))
                                         : (over ? rgba(78, 60, 52, 245) : rgba(52, 42, 38, 240));
    fill(painter, r, body, id);
    fill(painter, {r.x0, r.y1 - 2.0f, r.x1, r.y1}, enabled ? colour::ACCENT : rgba(50, 40, 36, 255), id);
    // Caption and key share one box, inset at each side by 0.3 of the height: a button 40 high
    // keeps 12 pixels free left and right.
    const float inset = 0.3f * (r.y1 - r.y0);
    const Rect box{r.x0 + inset, r.y0, r.x1 - inset, r.y1};
    menus::gui::draw_text_aligned(painter, caption_font, caption, box, 0, true,
                                  enabled ? colour::BRIGHT : colour::DIM, fmt::format("{}.Caption", id));
    menus::gui::draw_text_aligned(painter, key_font, key, box, 2, true, enabled ? colour::GREY : colour::DIM,
                                  fmt::format("{}.Key", id));
    if (enabled)
        menus::gui::push_label(painter, id, r);
}

// Returns the text unchanged if it fits, otherwise the longest shortened form that does. Without
// the font all widths measure 0, so the text comes back whole for any width from 0 up.
std::string fit_text(const menus::gui::Gui& gui, std::string_view font, std::string_view text, float width)
{
    const menus::gui::GuiFont* found = menus::gui::find_font(gui, font);
    const auto measure = [&](std::string_view t) { return found ? hud::measure_text(*found, t, 1.0f).first : 0.0f; };
    if (measure(text) <= width)
        return std::string(text);
    // Cut whole UTF-8 characters from the end until the rest and ".." fit.
    std::vector<std::size_t> starts;
    // Notes where each character begins, so that a cut cannot split one. A decoded length of 0
    // still steps one byte, or the loop would not end.
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        char32_t code = 0;
        const std::size_t length = pkg_assets::text::decode_utf8(text, at, code);
        at += length == 0 ? 1 : length;
    }
    // Each pass drops one more character: "abcd" is tried as "abc..", "ab..", "a.." and "..". If
    // not even ".." fits it is returned all the same, so the result can be wider than asked.
    while (!starts.empty()) {
        const std::string shorter = std::string(text.substr(0, starts.back())) + "..";
        starts.pop_back();
        if (measure(shorter) <= width)
            return shorter;
    }
    return "..";
}

std::string kg(float weight)
{
    // Whole weights print without decimals, others with one: 12 gives "12 kg", 12.5 gives "12.5
    // kg". Infinity and NaN take the branch without decimals.
    return weight != std::trunc(weight) && std::isfinite(weight) ? fmt::format("{:.1f} kg", weight)
                                                                 : fmt::format("{:.0f} kg", weight);
}

std::string money(std::int32_t amount)
{
    return fmt::format("£{}", amount);
}

// Gives one pointer per row, in row order, into catalogue.items. The rows must come from this same
// catalogue, since the index is not checked, and the pointers last only while its items stay in
// place.
std::vector<const buy_menu::ShopItem*> row_items(const std::vector<buy_menu::ShopViewRow>& rows,
                                                 const buy_menu::ShopCatalogue& catalogue)
{
    std::vector<const buy_menu::ShopItem*> items;
    items.reserve(rows.size());
    for (const buy_menu::ShopViewRow& row : rows)
        items.push_back(&catalogue.items[row.item]);
    return items;
}

void draw(std::optional<core::Res<menus::gui::Gui>> gui, core::Res<buy_menu::BuyMenu> menu, core::ResMut<NuMenu> nu,
          buy_menu::PageSources sources,
          core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
          std::optional<core::ResMut<menus::gui::UnderPage>> under)
{
    // Without the shared page there is nowhere to draw. When it exists it is emptied before the
    // checks below, so a closed menu or a change of style does not leave the last frame's quads
    // and targets behind.
    if (!under)
        return;
    (*under)->quads.clear();
    (*under)->hits.clear();
    const render::gpu::WindowState* window = windows.single();
    if (!gui || !(*gui)->ready || !window || !menu->open || menu->style != buy_menu::BuyMenuStyle::Nu)
        return;
    // The painter lives for one frame. Its lists are moved out only after layout returns, because
    // layout still reads them for nu.hits and for the logged quad count.
    menus::gui::GuiPainter painter = menus::gui::build_painter(**gui, *window);
    layout(painter, *nu, buy_menu::page_draw(sources));
    (*under)->quads = std::move(painter.quads);
    (*under)->hits = std::move(painter.hits);
}

} // namespace game::numenu
