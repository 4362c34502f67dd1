// The classic buy menu's two lists: the inventory column with its ammunition
// boxes and buttons, and the items for sale with the scroll bar.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "game/buy_menu/prices.hpp"
#include "game/classic_menu/page.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include <pkg_assets/text_read.hpp>

namespace game::classic_menu {
namespace {

namespace gui = menus::gui;
using gui::Rect;

// BOX and BAR are base names: the drawing code appends "_Highlighted" or "_Disabled" to them, so a
// new base texture needs those variants too. INNER is used as it stands.
constexpr std::string_view BOX = "BH_InterfaceArt_tex.Menu.Item_box_box";
constexpr std::string_view BAR = "BH_InterfaceArt_tex.Menu.Item_box_bar";
constexpr std::string_view INNER = "BH_InterfaceArt_tex.Menu.Innerborder_transparent";

float inv_value(const gui::Gui& g, std::string_view key, float fallback)
{
    return gui::class_value(g, fmt::format("BHGui.BHBuyMenuInvList.{}", key), fallback);
}

// Two vertical ranges are kept apart: top and bottom bound the drawn button, while row_top and
// row_height bound the area that reacts to the cursor. font is a view, so the string behind it
// must outlive the struct.
struct RowButton {
    float top = 0.0f, bottom = 0.0f; // the button
    float row_top = 0.0f, row_height = 0.0f;
    bool disabled = false;
    std::string_view font;
};

// Hover and click use the full row height, so the strips above and below the drawn button react as
// well. The label is pushed for a disabled button too, so a hit on its id does not by itself mean
// that the button was enabled.
void draw_row_button(gui::GuiPainter& painter, std::string_view caption, float left, float width,
                     std::string_view id, const RowButton& b)
{
    const Rect border{left, b.top, left + width, b.bottom};
    const Rect row{left, b.row_top, left + width, b.row_top + b.row_height};
    const bool hover = !b.disabled && painter.has_cursor && gui::cursor_in(painter, row);
    const std::string_view texture = b.disabled ? "BH_InterfaceArt_tex.Menu.button_Disabled"
                                     : hover    ? "BH_InterfaceArt_tex.Menu.button_Highlight"
                                                : "BH_InterfaceArt_tex.Menu.Button";
    gui::draw_nine_slice(painter, texture, border, colour::WHITE, id);
    gui::draw_text_aligned(painter, b.font, caption, border, 1, true, hover ? colour::WHITE : colour::BLACK,
                           fmt::format("{}.Caption", id));
    gui::push_label(painter, id, row);
}

// One answer serves both ammunition buttons, so a slot that is not a vest is disabled only when
// the money covers neither the fill nor one unit. With a fill cost of 30, a unit price of 50 and
// 40 in money the buttons stay enabled. A slot without ammunition, or already full, is disabled
// whatever the money.
bool buttons_disabled(const InvSlot& slot, float money)
{
    if (!slot.ammo || slot.ammo->current >= slot.ammo->maximum)
        return true;
    // A damaged vest needs at least one unit price, while a vest at zero needs the full price.
    if (slot.kind == SlotKind::Vest)
        return slot.ammo->current > 0 ? money < slot.unit_price : money < static_cast<float>(slot.full_price);
    return money < static_cast<float>(slot.fill_cost) && money < slot.unit_price;
}

// Shows the lower of the unit price and the fill cost, because topping up the last few rounds can
// cost less than a whole unit: a unit price of 20 with a fill cost of 8 shows "£ 8".
std::string clip_caption(const InvSlot& slot)
{
    if (!slot.ammo || slot.ammo->current >= slot.ammo->maximum)
        return "£ 0";
    const std::int32_t n =
        slot.unit_price > static_cast<float>(slot.fill_cost) ? slot.fill_cost : buy_menu::whole(slot.unit_price);
    return fmt::format("£ {}", n);
}

std::string ammo_text(const InvSlot& slot)
{
    if (!slot.ammo)
        return {};
    // The casts keep the division from truncating to zero, and the floor of 1 avoids dividing by
    // zero. 50 points of 200 give 0.25 and so "25%".
    if (slot.kind == SlotKind::Vest)
        return fmt::format("{}%", buy_menu::whole(static_cast<float>(slot.ammo->current) /
                                                static_cast<float>(std::max(slot.ammo->maximum, 1u)) * 100.0f));
    return fmt::format("{}/{}", slot.ammo->current, slot.ammo->maximum);
}

// Lays a row out from left to right as a square icon box, a name bar, an ammunition box and the
// buttons. It stops early for an empty slot, for an item without ammunition and after the vest's
// single button.
void draw_slot(gui::GuiPainter& painter, const Fonts& fonts, const ClassicRows& rows, const ClassicMenu& menu,
               std::size_t i, const Rect& area, float rh)
{
    const gui::Gui& g = *painter.gui;
    const InvSlot& slot = rows.slots[i];
    const float x0 = area.x0, w = area.x1 - area.x0, y = area.y0 + static_cast<float>(i) * rh;
    const std::string label = fmt::format("InvList[{}]", i);
    // Empty slots 0 to 6 leave a blank row, while an empty slot from index 7 on draws the
    // "Equipment" heading instead of an item.
    if (slot.kind == SlotKind::Empty) {
        if (i <= 6)
            return;
        const float ex = inv_value(g, "EquipmentBGXOffset", 3.0f), ey = inv_value(g, "EquipmentBGYOffset", 6.0f);
        const float eh = inv_value(g, "EquipmentBGHeightScale", 0.6f), ew = inv_value(g, "EquipmentBGWidthScale", 0.35f);
        // The heading is anchored to the bottom of the row: with a row height of 40 and the
        // fallback values it runs from y + 10 to y + 34.
        const Rect box = gui::rect_from_corners(x0 + ex, y + rh - ey - rh * eh, x0 + ex + w * ew, y + rh - ey);
        const Rect sorted{std::min(box.x0, box.x1), std::min(box.y0, box.y1), std::max(box.x0, box.x1),
                          std::max(box.y0, box.y1)};
        gui::draw_nine_slice(painter, INNER, sorted, colour::WHITE, label + ".Equipment");
        gui::draw_text_aligned(painter, fonts.small, "Equipment", sorted, 1, true, colour::TEXT, label + ".Equipment");
        return;
    }
    const float iw = w * inv_value(g, "ItemBGWidthScale", 0.51f);
    const float aw = w * inv_value(g, "AmmoBGWidthScale", 0.19f);
    // The buttons get the width that the item and ammunition shares leave over. For w = 400 and
    // the fallback values the shares are 204 and 76, leaving 120.
    const float ba = (1.0f - inv_value(g, "ItemBGWidthScale", 0.51f) - inv_value(g, "AmmoBGWidthScale", 0.19f)) * w;
    const float spacing = inv_value(g, "ButtonSpacing", 3.0f);
    const float cw = inv_value(g, "ClipButtonWidthScale", 0.45f) * (ba - spacing);
    // Taking the rest instead of a second scale makes cw + spacing + fw equal ba, so the two
    // buttons span the same width as the vest's one. With ba = 120 they are 52.65 and 64.35 wide
    // with 3 between them.
    const float fw = (ba - spacing) - cw;
    const float ah = inv_value(g, "AmmoBGHeightScale", 0.5f), bh = inv_value(g, "ButtonBGHeightScale", 0.5f);
    const float yoff = inv_value(g, "ItemBGYOffset", 6.0f), as = inv_value(g, "AmmoSpacing", 1.0f);
    const float ns = inv_value(g, "ItemNameSpacing", 10.0f);

    const bool selected = menu.selection.kind == ClassicSelection::Kind::Inventory && menu.selection.slot == i;
    const std::string box_tex = selected ? std::string(BOX) + "_Highlighted" : std::string(BOX);
    const std::string bar_tex = selected ? std::string(BAR) + "_Highlighted" : std::string(BAR);
    gui::draw_nine_slice(painter, box_tex, {x0, y, x0 + rh, y + rh}, colour::WHITE, label + ".Box");
    gui::draw_texture(painter, perk_icon(slot.perk), {x0 + 4.0f, y + 4.0f, x0 + rh - 4.0f, y + rh - 4.0f},
                      colour::WHITE, label + ".Perk");
    gui::draw_nine_slice(painter, bar_tex, {x0 + rh, y + yoff, x0 + iw, y + rh - yoff}, colour::WHITE, label + ".Bar");
    // Covers the icon box and the name bar but stops before the ammunition box, so selecting the
    // item does not overlap the button areas.
    const Rect item_area{x0, y, x0 + iw, y + rh};
    const bool hover = painter.has_cursor && gui::cursor_in(painter, item_area);
    gui::draw_text_aligned(painter, fonts.small, slot.name, {x0 + rh + ns, y, x0 + iw, y + rh}, 0, true,
                           hover ? colour::WHITE : colour::BLACK, label + ".Name");
    gui::push_label(painter, fmt::format("bh.inv:{}", i), item_area);
    // The item's label is already pushed by now, so an item without ammunition can still be
    // picked.
    if (slot.no_ammo)
        return;
    // The factors (1 - ah) / 2 and (1 + ah) / 2 centre the box in the row: a row height of 40 and
    // a scale of 0.5 give 10 to 30. The button below is centred the same way with bh.
    const Rect ammo{x0 + iw + as, y + rh * (1.0f - ah) / 2.0f, x0 + iw + as + aw, y + rh * (1.0f + ah) / 2.0f};
    gui::draw_nine_slice(painter, INNER, ammo, colour::WHITE, label + ".Ammo");
    gui::draw_text_aligned(painter, fonts.small, ammo_text(slot), ammo, 1, true, colour::TEXT, label + ".Ammo");
    const RowButton button{y + rh * (1.0f - bh) / 2.0f, y + rh * (1.0f + bh) / 2.0f, y, rh,
                           buttons_disabled(slot, rows.money), fonts.small};
    const float bx = x0 + iw + 2.0f * as + aw;
    // The vest's id carries no slot index, unlike the clip and fill ids, and one button takes the
    // whole width ba.
    if (slot.kind == SlotKind::Vest) {
        draw_row_button(painter, fill_caption(slot), bx, ba, "bh.vest", button);
        return;
    }
    draw_row_button(painter, clip_caption(slot), bx, cw, fmt::format("bh.clip:{}", i), button);
    draw_row_button(painter, fill_caption(slot), bx + cw + spacing, fw, fmt::format("bh.fill:{}", i), button);
}

bool same_class(std::string_view a, std::string_view b) { return pkg_assets::text::equals_ignoring_ascii_case(a, b); }

// Puts a square arrow button at either end and a grip on the track between them. first is the top
// row shown and most the largest value it can take.
void draw_scroll_bar(gui::GuiPainter& painter, const Rect& bar, std::size_t n, std::uint64_t first, std::uint64_t most)
{
    const float b = bar.x1 - bar.x0;
    if (painter.gui->white)
        gui::draw_texture(painter, painter.gui->white, bar, colour::SCROLL_ZONE, "SaleSelect.ScrollZone");
    const Rect up{bar.x0, bar.y0, bar.x1, bar.y0 + b};
    const Rect down{bar.x0, bar.y1 - b, bar.x1, bar.y1};
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.scrollbar", up, colour::WHITE, "SaleSelect.ScrollUp");
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.scrollbar", down, colour::WHITE, "SaleSelect.ScrollDown");
    gui::push_label(painter, "bh.scroll:-1", up);
    gui::push_label(painter, "bh.scroll:1", down);
    const float t0 = up.y1, t1 = down.y0;
    const float track = std::fabs(t1 - t0), top = std::min(t0, t1);
    // The grip covers 10 / n of the track, but at least 12 pixels so that it stays visible in a
    // long list. With 25 rows and a track of 300 it is 120 long; with 10 rows or fewer, or none,
    // it fills the track.
    const float length = std::max(std::min(10.0f / static_cast<float>(std::max<std::size_t>(n, 1)), 1.0f) * track, 12.0f);
    // Scrolling moves the grip over the track minus its own length, so its far edge meets the
    // track's end at first == most. For a track of 300, a length of 120, first 5 and most 15 it
    // sits 60 below the top.
    const float at = top + std::min(static_cast<float>(first) / static_cast<float>(std::max<std::uint64_t>(most, 1)), 1.0f) *
                               (track - length);
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.scrollbar", {bar.x0, at, bar.x1, at + length},
                         colour::WHITE, "SaleSelect.Grip");
}

} // namespace

// An eleventh of the panel less one pixel: a panel 561 high gives rows of 50. The layout log calls
// this too, so it reports the height that is drawn.
float inventory_row_height(const Panels& panels)
{
    const Rect area = panels["InvSelect"];
    return (area.y1 - area.y0) / 11.0f - 1.0f;
}

float sale_row_height(const Panels& panels)
{
    const Rect area = panels["SaleSelect"];
    return (area.y1 - area.y0) / 10.0f - 1.0f;
}

void draw_inventory_list(gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                         const ClassicMenu& menu)
{
    const Rect area = panels["InvSelect"];
    const float rh = inventory_row_height(panels);
    for (std::size_t i = 0; i < rows.slots.size(); ++i)
        draw_slot(painter, fonts, rows, menu, i, area, rh);
}

// Takes the menu as mutable because it writes the clamped scroll position back.
void draw_sale_list(gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                    ClassicMenu& menu)
{
    const float sh = sale_row_height(panels);
    const std::size_t n = rows.sale.size();
    const std::uint64_t most = n > VISIBLE_SALE_ROWS ? n - VISIBLE_SALE_ROWS : 0;
    // The list can shrink between frames, for example by a filter change, so an old position is
    // pulled back to the last full page, or to 0 when everything fits.
    menu.top = std::min(menu.top, most);
    const Rect list = panels["SaleSelect.List"];
    for (std::uint64_t k = 0; k < VISIBLE_SALE_ROWS && menu.top + k < n; ++k) {
        const std::size_t r = static_cast<std::size_t>(menu.top + k);
        const SaleRow& row = rows.sale[r];
        const buy_menu::ShopItem& item = rows.catalogue->items[row.item];
        const float y = list.y0 + static_cast<float>(k) * sh;
        const std::string label = fmt::format("SaleList[{}]", r);
        const bool can = affordable(rows, row);
        // The selection is matched by class path and not by row number, so it stays on the same
        // item when the rows change.
        const bool selected =
            menu.selection.kind == ClassicSelection::Kind::Sale && same_class(menu.selection.class_path, item.class_path);
        // Being unaffordable wins over being selected, so a selected item that costs too much
        // shows the disabled texture.
        const std::string suffix = !can ? "_Disabled" : selected ? "_Highlighted" : "";
        gui::draw_nine_slice(painter, std::string(BOX) + suffix, {list.x0, y, list.x0 + sh, y + sh}, colour::WHITE,
                             label + ".Box");
        gui::draw_texture(painter, perk_icon(item.perk_index), {list.x0 + 4.0f, y + 4.0f, list.x0 + sh - 4.0f, y + sh - 4.0f},
                          colour::WHITE, label + ".Perk");
        const Rect bar{list.x0 + sh - 1.0f, y + 6.0f, list.x1 - 1.0f, y + sh - 6.0f};
        gui::draw_nine_slice(painter, std::string(BAR) + suffix, bar, colour::WHITE, label + ".Bar");
        const bool hover = painter.has_cursor && gui::cursor_in(painter, {list.x0, y, list.x1, y + sh});
        const std::uint32_t text = hover ? colour::WHITE : colour::BLACK;
        // Name and price share the bar: the name is inset from its left edge and the price from
        // its right, by a fifth of the row height.
        gui::draw_text_aligned(painter, fonts.small, item.name, {bar.x0 + 0.2f * sh, bar.y0, bar.x1, bar.y1}, 0, true,
                               text, label + ".Name");
        gui::draw_text_aligned(painter, fonts.small, fmt::format("£ {}", row.price),
                               {bar.x0, bar.y0, bar.x1 - 0.2f * sh, bar.y1}, 2, true, text, label + ".Price");
        // The id holds the index into rows.sale, not the position on screen: with the list
        // scrolled to 4, the third visible row is "bh.sale:6".
        gui::push_label(painter, fmt::format("bh.sale:{}", r), {list.x0, y, list.x1, y + sh});
    }
    draw_scroll_bar(painter, panels["SaleSelect.ScrollBar"], n, menu.top, most);
}

} // namespace game::classic_menu
