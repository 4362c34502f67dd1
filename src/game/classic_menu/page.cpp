// The classic buy menu's page frame: the header with the quick perk select,
// the clock, wave and perk lines, the perk filter, the panels, the buttons
// and the money, around the two lists, the item info and the weight bar.
#include "game/classic_menu/page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game/buy_menu/prices.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "base/event_log.hpp"
#include "render/gpu/components.hpp"

namespace game::classic_menu {
namespace {

namespace gui = menus::gui;
using gui::Rect;

// These are laid out against the whole window. The names double as keys into Panels, so a lookup
// must spell them exactly as here.
constexpr std::array<std::string_view, 15> HEADER_WIDGETS{
    "GUIBuyMenu.HBGLeft",   "GUIBuyMenu.HBGCenter",  "GUIBuyMenu.HBGRight",  "GUIBuyMenu.HBGLL",
    "GUIBuyMenu.Perk",      "GUIBuyMenu.Time",       "GUIBuyMenu.Wave",      "GUIBuyMenu.QS",
    "GUIBuyMenu.filter",    "GUIBuyMenu.PerkTabB",   "GUIBuyMenu.StoreTabB", "GUIBuyMenu.Weight",
    "GUIBuyMenu.WeightIco", "GUIBuyMenu.WeightIcoBG", "GUIBuyMenu.WeightB",
};
// These are laid out against the page area below the tab strip, not the window, so moving a name
// between the lists changes where it lands.
constexpr std::array<std::string_view, 19> PAGE_WIDGETS{
    "BHTab_BuyMenu.Inv",        "BHTab_BuyMenu.SaleB",       "BHTab_BuyMenu.MagB",
    "BHTab_BuyMenu.FillB",      "BHTab_BuyMenu.MoneyBack",   "BHTab_BuyMenu.Cash",
    "BHTab_BuyMenu.Money",      "BHTab_BuyMenu.Item",        "BHTab_BuyMenu.SelectedItemL",
    "BHTab_BuyMenu.ItemInf",    "BHTab_BuyMenu.SaleValue",   "BHTab_BuyMenu.SaleValueBG",
    "BHTab_BuyMenu.Sale",       "BHTab_BuyMenu.PurchaseB",   "BHTab_BuyMenu.Info",
    "BHTab_BuyMenu.IScrollText", "BHTab_BuyMenu.AmmoExit",   "BHTab_BuyMenu.AutoFill",
    "BHTab_BuyMenu.Exit",
};
// These are laid out inside the rectangle of BHTab_BuyMenu.ItemInf, which has to be placed before
// them.
constexpr std::array<std::string_view, 11> INFO_WIDGETS{
    "GUIBuyWeaponInfoPanel.INameBG",  "GUIBuyWeaponInfoPanel.IName",    "GUIBuyWeaponInfoPanel.IImage",
    "GUIBuyWeaponInfoPanel.PowerCap", "GUIBuyWeaponInfoPanel.RangeCap", "GUIBuyWeaponInfoPanel.SpeedCap",
    "GUIBuyWeaponInfoPanel.PowerBar", "GUIBuyWeaponInfoPanel.RangeBar", "GUIBuyWeaponInfoPanel.SpeedBar",
    "GUIBuyWeaponInfoPanel.LWeightBG", "GUIBuyWeaponInfoPanel.LWeight",
};
// The position in the array is the perk number, so the order must follow the perk numbering.
// perk_icon gives NO_PERK_ICON for numbers past the end.
constexpr std::array<std::string_view, 7> PERK_ICONS{
    "BleakhavenHUD.Perks.Perk_Medic",    "BleakhavenHUD.Perks.Perk_Support",  "BleakhavenHUD.Perks.Perk_SharpShooter",
    "BleakhavenHUD.Perks.Perk_Commando", "BleakhavenHUD.Perks.Perk_Berserker", "BleakhavenHUD.Perks.Perk_Firebug",
    "Bleakhaven2HUD.Perk_Icons.Perk_Demolition",
};
constexpr std::string_view NO_PERK_ICON = "Bleakhaven2HUD.Perk_Icons.No_Perk_Icon";
constexpr std::string_view FAVOURITE_ICON = "Bleakhaven2HUD.Perk_Icons.Favorite_Perk_Icon";

// Puts the corners in ascending order, so insets larger than a small panel still give a rectangle
// with non-negative width and height.
Rect sorted(float ax, float ay, float bx, float by)
{
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// Builds the rectangles from the outside in: window, page, then the list and info areas. The order
// matters, because the later steps look up panels added earlier and a missing name gives a default
// Rect without any error.
Panels place_panels(const gui::Gui& g, const Rect& window)
{
    Panels panels;
    for (const std::string_view name : HEADER_WIDGETS)
        panels.add(std::string(name), gui::layout_rect(g, name, window));
    const Rect tabs = gui::layout_rect(g, "GUIBuyMenu.PageTabs", window);
    // The page spans from the lower edge of the tab strip to the bottom of the window and takes
    // its width from the strip.
    const Rect page = sorted(tabs.x0, std::min(tabs.y1, window.y1), tabs.x1, std::max(tabs.y1, window.y1));
    panels.add("BHTab_BuyMenu", page);
    for (const std::string_view name : PAGE_WIDGETS)
        panels.add(std::string(name), gui::layout_rect(g, name, page));
    const Rect inv = panels["BHTab_BuyMenu.Inv"];
    // The insets are fixed pixels and do not scale with the window. The 55 at the top leaves room
    // above the rows, and the bottom edge lies 10 below the panel's own.
    panels.add("InvSelect", sorted(inv.x0 + 7.0f, inv.y0 + 55.0f, inv.x1 - 8.0f, inv.y1 + 10.0f));
    const Rect sale = panels["BHTab_BuyMenu.Sale"];
    const Rect select = sorted(sale.x0 + 7.0f, sale.y0 + 55.0f, sale.x1 - 8.0f, sale.y1 - 8.0f);
    panels.add("SaleSelect", select);
    const float w = window.x1 - window.x0;
    // The bar's width is a share of the window, not of the panel: 1920 pixels at 0.02 give 38.4.
    // The list takes what is left of the panel, so list and bar meet at m without overlapping.
    const float bar = w * gui::class_value(g, "XInterface.GUIVertScrollBar.WinWidth", 0.02f);
    const float m = select.x1 - bar;
    panels.add("SaleSelect.List", sorted(select.x0, select.y0, m, select.y1));
    panels.add("SaleSelect.ScrollBar", sorted(m, select.y0, select.x1, select.y1));
    const Rect info = panels["BHTab_BuyMenu.ItemInf"];
    for (const std::string_view name : INFO_WIDGETS)
        panels.add(std::string(name), gui::layout_rect(g, name, info));
    return panels;
}

// Expects draw.vet to be set, since it is dereferenced unchecked; layout makes sure of that.
// draw.game may be null, and then the clock and wave lines use zeros.
void draw_header(gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicMenu& menu,
                 const buy_menu::BuyMenuDraw& draw)
{
    const gui::Gui& g = *painter.gui;
    for (const char* name : {"GUIBuyMenu.HBGLeft", "GUIBuyMenu.HBGCenter", "GUIBuyMenu.HBGRight"})
        gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border", panels[name], colour::WHITE, name);
    draw_widget_text(painter, "GUIBuyMenu.HBGLL", panels["GUIBuyMenu.HBGLL"], "Quick Perk Select");

    const perks::Veterancy& vet = *draw.vet;
    const std::uint8_t chosen = vet.perk > perks::LAST_PERK ? 0 : vet.perk;
    const Rect qs = panels["GUIBuyMenu.QS"];
    const float h = qs.y1 - qs.y0;
    const Rect square = sorted(qs.x0, qs.y0, qs.x0 + h, qs.y0 + h);
    if (const auto back = gui::find_texture(g, "BH_InterfaceArt_tex.Menu.Perk_box")) {
        // Width and height are both divided by the texture's width, which keeps its proportions: a
        // 64 by 128 texture comes out h wide and 2h high. The floor of 1 guards against a zero
        // width.
        const float tw = g.textures[*back].width, th = g.textures[*back].height;
        gui::draw_texture(painter, back,
                          sorted(qs.x0, qs.y0, qs.x0 + h * tw / std::max(tw, 1.0f), qs.y0 + h * th / std::max(tw, 1.0f)),
                          colour::WHITE, "BHQuickPerkSelect.CurPerkBack");
    }
    gui::draw_texture(painter, perk_icon(chosen), square, colour::WHITE, "BHQuickPerkSelect.CurPerk");

    const float H = gui::screen_height(painter), W = gui::screen_width(painter);
    // The box and icon widths follow the screen height, so 0.04 at 1080 gives 43.2 pixels. Their
    // heights come from the widget layout.
    const float bx = gui::class_value(g, "BHGui.BHQuickPerkSelect.BoxSizeX", 0.04f) * H;
    const float by = gui::class_value(g, "BHGui.BHQuickPerkSelect.BoxSizeY", 0.04f) * H;
    // n counts the boxes drawn and runs apart from the perk number, because the current perk is
    // skipped. With perk 2 chosen, perk 3 goes into box PB2, yet its id is "bh.perk:3".
    std::size_t n = 0;
    for (std::uint8_t perk = 0; perk <= perks::LAST_PERK; ++perk) {
        if (perk == chosen)
            continue;
        const std::string box_name = fmt::format("BHQuickPerkSelect.PB{}", n);
        const Rect box = gui::layout_rect(g, box_name, painter.screen);
        gui::draw_texture(painter, "BH_InterfaceArt_tex.Menu.Perk_box_unselected",
                          sorted(box.x0, box.y0, box.x0 + bx, box.y1), colour::WHITE, box_name);
        const std::string icon_name = fmt::format("BHQuickPerkSelect.PSI{}", n);
        const Rect icon_at = gui::layout_rect(g, icon_name, painter.screen);
        const Rect icon = sorted(icon_at.x0, icon_at.y0, icon_at.x0 + by, icon_at.y1);
        gui::draw_texture(painter, perk_icon(perk), icon, vet.changed_this_wave ? colour::DIMMED : colour::WHITE,
                          icon_name);
        // After a perk change in this wave the icons are dimmed and get no label, so a click finds
        // nothing to pick.
        if (!vet.changed_this_wave)
            gui::push_label(painter, fmt::format("bh.perk:{}", perk), icon);
        ++n;
    }
    draw_tab_button(painter, "bh.perk_tab", panels["GUIBuyMenu.PerkTabB"], "Perk", true, fonts.small);
    draw_tab_button(painter, "bh.store_tab", panels["GUIBuyMenu.StoreTabB"], "Store", true, fonts.small);

    // Without a game the clock shows zero, which also falls under the ten-second limit and turns
    // the line red.
    const std::int32_t left = draw.game ? draw.game->countdown : 0;
    draw_widget_text(painter, "GUIBuyMenu.Time", panels["GUIBuyMenu.Time"],
                     "Trader Closes in " + trader_clock(left), left < 10 ? colour::RED : colour::TEXT);
    const std::uint64_t wave = draw.game ? draw.game->wave : 0, waves = draw.game ? draw.game->final_wave : 0;
    // The stored wave counts from zero, so 1 is added for display; final_wave is shown as stored.
    draw_widget_text(painter, "GUIBuyMenu.Wave", panels["GUIBuyMenu.Wave"], fmt::format("Wave: {}/{}", wave + 1, waves));
    const std::string perk_line =
        vet.perk > perks::LAST_PERK
            ? std::string("Current Perk: No Active Perk!")
            : fmt::format("Current Perk: {} Lv{}", perks::perk_display_name(vet.perk), vet.level);
    draw_widget_text(painter, "GUIBuyMenu.Perk", panels["GUIBuyMenu.Perk"], perk_line);

    const Rect f = panels["GUIBuyMenu.filter"];
    const float fw = f.x1 - f.x0, fh = f.y1 - f.y0;
    const float s = gui::class_value(g, "BHGui.BHBuyMenuFilter.BoxSizeX", 0.04f) * H;
    // Unlike the pixel size s, gap is a fraction: a pixel length divided by the screen width, with
    // a floor of 1 to avoid dividing by zero.
    const float gap = gui::class_value(g, "BHGui.BHBuyMenuFilter.BoxSizeY", 0.04f) * H / std::max(W, 1.0f);
    // t is half of what a ninth of the width leaves after the gap, so gap + 2t is exactly 1/9 and
    // the icons step evenly through nine cells. At 1920 by 1080 with the fallback, gap is 0.0225
    // and t about 0.0443, so icon 4 starts at about 0.489 of the width.
    const float t = (1.0f - 9.0f * gap) / 9.0f * 0.5f;
    // The first icon's top is read once and used for the whole row, as a fraction of the filter's
    // height.
    const float wt = gui::layout_record(g, "BHBuyMenuFilter.PSI0").top;
    for (std::uint64_t m = 0; m <= LAST_FILTER; ++m) {
        const float l = (static_cast<float>(m) * (gap + 2.0f * t) + t) * fw + f.x0;
        gui::draw_texture(painter, "BH_InterfaceArt_tex.Menu.Perk_box_unselected",
                          sorted(l, f.y0 + 0.05f * fh, l + s, f.y0 + 0.05f * fh + s), colour::WHITE,
                          fmt::format("BHBuyMenuFilter.PB{}", m));
        const Rect icon = sorted(l, f.y0 + fh * wt, l + s, f.y0 + fh * wt + s);
        // Filters up to LAST_PERK use the perk's own icon, 7 the no-perk icon and any other the
        // favourites icon. A new filter number needs its own case here, or it shows as favourites.
        const std::string_view path = m <= perks::LAST_PERK ? perk_icon(m) : m == 7 ? NO_PERK_ICON : FAVOURITE_ICON;
        gui::draw_texture(painter, path, icon, m == menu.filter ? colour::WHITE : colour::FADED,
                          fmt::format("BHBuyMenuFilter.PSI{}", m));
        // The active filter gets a label as well, so clicking it again still reports its id.
        gui::push_label(painter, fmt::format("bh.filter:{}", m), icon);
    }
}

// The borders are drawn in array order, so the small boxes MagB and FillB come after the large
// inventory panel they belong to.
void draw_panel_borders(gui::GuiPainter& painter, const Panels& panels)
{
    const std::array<std::pair<std::string_view, std::string_view>, 8> borders{{
        {"BHTab_BuyMenu.Inv", "BH_InterfaceArt_tex.Menu.Thick_border_Transparent"},
        {"BHTab_BuyMenu.Sale", "BH_InterfaceArt_tex.Menu.Thick_border_Transparent"},
        {"BHTab_BuyMenu.MoneyBack", "BH_InterfaceArt_tex.Menu.Thin_border_Transparent"},
        {"BHTab_BuyMenu.Item", "BH_InterfaceArt_tex.Menu.Med_border_Transparent"},
        {"BHTab_BuyMenu.Info", "BH_InterfaceArt_tex.Menu.Thin_border"},
        {"BHTab_BuyMenu.AmmoExit", "BH_InterfaceArt_tex.Menu.Thin_border"},
        {"BHTab_BuyMenu.MagB", "BH_InterfaceArt_tex.Menu.Innerborder_transparent"},
        {"BHTab_BuyMenu.FillB", "BH_InterfaceArt_tex.Menu.Innerborder_transparent"},
    }};
    for (const auto& [name, texture] : borders)
        gui::draw_nine_slice(painter, texture, panels[name], colour::WHITE, name);
    // The text style comes from the MagL record but the position from MagB's rectangle, which
    // centres on the box; MagL itself is not among the placed panels. FillL works the same way.
    draw_widget_text(painter, "BHTab_BuyMenu.MagL", panels["BHTab_BuyMenu.MagB"], "1 Mag");
    draw_widget_text(painter, "BHTab_BuyMenu.FillL", panels["BHTab_BuyMenu.FillB"], "Fill");
}

void draw_buttons(gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                  const ClassicMenu& menu)
{
    const ClassicSelection& s = menu.selection;
    // The bounds test must stay ahead of the two lookups, since the && chain is what keeps slots
    // from being indexed past its end.
    const bool sellable = s.kind == ClassicSelection::Kind::Inventory && s.slot < rows.slots.size() &&
                          rows.slots[s.slot].kind != SlotKind::Empty && rows.slots[s.slot].sellable;
    draw_tab_button(painter, "bh.sell", panels["BHTab_BuyMenu.SaleB"], "Sell Weapon", sellable, fonts.menu);
    std::optional<std::size_t> row;
    if (s.kind == ClassicSelection::Kind::Sale)
        row = find_sale_row(rows, s.class_path);
    // row stays empty unless a sale item is selected and still listed, so the price is read only
    // for a real row. A price equal to the money is still purchasable.
    const bool purchasable = row && static_cast<float>(rows.sale[*row].price) <= rows.money;
    draw_tab_button(painter, "bh.purchase", panels["BHTab_BuyMenu.PurchaseB"], "Purchase Weapon", purchasable,
                    fonts.menu);
    gui::draw_texture(painter, "PatchTex.Statics.BanknoteSkin", panels["BHTab_BuyMenu.Cash"], colour::WHITE,
                      "BHTab_BuyMenu.Cash");
    draw_widget_text(painter, "BHTab_BuyMenu.Money", panels["BHTab_BuyMenu.Money"],
                     fmt::format("£{}", buy_menu::whole(rows.money)));
    draw_widget_text(painter, "BHTab_BuyMenu.SelectedItemL", panels["BHTab_BuyMenu.SelectedItemL"],
                     "Selected Item Info");
}

// The caption and the enabled state come from the same plan total, so the button greys out when
// there is nothing to fill. The money held plays no part in this test.
void draw_fill_and_exit(gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows)
{
    const std::int32_t cost = buy_menu::fill_all_plan(*rows.catalogue, *rows.inventory).total;
    draw_tab_button(painter, "bh.autofill", panels["BHTab_BuyMenu.AutoFill"], fmt::format("Auto Fill Ammo (£ {})", cost),
                    cost > 0, fonts.menu);
    draw_tab_button(painter, "bh.exit", panels["BHTab_BuyMenu.Exit"], "Exit Trader Menu", true, fonts.menu);
}

// Writes the event when the screen size differs from the last logged one, not every frame. It runs
// after all drawing so that the hit count is complete.
void log_layout(const gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                ClassicMenu& menu)
{
    const float W = gui::screen_width(painter), H = gui::screen_height(painter);
    if (W == menu.layout_size[0] && H == menu.layout_size[1])
        return;
    menu.layout_size[0] = W;
    menu.layout_size[1] = H;
    std::string boxes;
    for (const auto& [name, r] : panels.entries) {
        if (!boxes.empty())
            boxes += ' ';
        // Boxes are logged as left, top, width and height: corners (10, 20) and (110, 70) become
        // (10,20,100,50).
        boxes += fmt::format("{}:({},{},{},{})", name, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    havenrun::write_event("classic_menu_layout",
                          fmt::format("window={}x{} fonts=small:{},menu:{} inv_row_h={:.1f} sale_row_h={:.1f} "
                                      "sale_rows={} inv_rows={} hits={} boxes=[{}]",
                                      W, H, fonts.small, fonts.menu, inventory_row_height(panels),
                                      sale_row_height(panels), rows.sale.size(), filled_slots(rows).size(),
                                      painter.hits.size(), boxes));
}

} // namespace

// A linear search in which the first entry wins if a name was added twice. An unknown name gives a
// default Rect, so a misspelt key shows up as a misplaced widget and not as a failure.
Rect Panels::operator[](std::string_view name) const
{
    for (const auto& [entry, rect] : entries)
        if (entry == name)
            return rect;
    return {};
}

std::string_view perk_icon(std::uint64_t perk) { return perk < PERK_ICONS.size() ? PERK_ICONS[perk] : NO_PERK_ICON; }

// Negative times count as zero. 75 seconds give "01:15" and 9 seconds give "00:09".
std::string trader_clock(std::int32_t seconds)
{
    const std::int32_t s = std::max(seconds, 0);
    const std::string minutes = s <= 59 ? std::string("00:") : fmt::format("0{}:", s / 60);
    return minutes + fmt::format("{:02}", s % 60);
}

// Font, alignment and colour come from the widget's layout record, while the caller chooses the
// rectangle, so one widget's style can be used on another's box. Alignments other than 1 and 2
// fall back to 0.
void draw_widget_text(gui::GuiPainter& painter, std::string_view widget, const Rect& rect, std::string_view text,
                      std::optional<std::uint32_t> colour)
{
    if (!painter.gui)
        return;
    const gui::WidgetLayout record = gui::layout_record(*painter.gui, widget);
    const std::string font = gui::font_for_size(record.font, gui::screen_width(painter));
    const std::uint8_t align = record.align == 1 ? 1 : record.align == 2 ? 2 : 0;
    // The colour passed in wins, then the record's own, then the default. That is how the clock
    // turns red whatever its record says.
    gui::draw_text_aligned(painter, font, text, rect, align, true, colour.value_or(record.color.value_or(colour::TEXT)),
                           widget);
}

// A disabled button is drawn grey, does not react to hover and gets no label, so unlike the list's
// row buttons it cannot be hit at all.
void draw_tab_button(gui::GuiPainter& painter, std::string_view id, const Rect& rect, std::string_view caption,
                     bool enabled, std::string_view font)
{
    const bool hover = enabled && painter.has_cursor && gui::cursor_in(painter, rect);
    const std::string_view texture =
        hover ? "BH_InterfaceArt_tex.Menu.button_Highlight" : "BH_InterfaceArt_tex.Menu.Button";
    gui::draw_nine_slice(painter, texture, rect, enabled ? colour::WHITE : colour::GREY, id);
    gui::draw_text_aligned(painter, font, caption, rect, 1, true, hover ? colour::WHITE : colour::BLACK,
                           fmt::format("{}.Caption", id));
    if (enabled)
        gui::push_label(painter, id, rect);
}

// Works in a fixed order: build the rows, drop a stale selection, place the panels, draw, then
// copy the hits. The drawing steps rely on the selection having been checked against this frame's
// rows.
void layout(gui::GuiPainter& painter, ClassicMenu& menu, const buy_menu::BuyMenuDraw& draw)
{
    if (!menu.open || !painter.gui)
        return;
    // Empty defaults for sources that are absent. They are named locals because rows holds
    // pointers to a catalogue, an inventory and a perk, which must stay valid until drawing ends.
    const buy_menu::ShopCatalogue no_catalogue;
    const buy_menu::ShopInventory no_inventory;
    const perks::Veterancy no_perk;
    const ClassicRows rows = build_rows(draw.cat ? *draw.cat : no_catalogue, draw.inv ? *draw.inv : no_inventory,
                                        draw.dosh ? draw.dosh->total : 0.0f, draw.armour ? draw.armour->points : 0.0f,
                                        draw.vet ? *draw.vet : no_perk, menu.filter);
    // A sold item or a changed filter can remove what was selected. Clearing it here keeps the
    // buttons and the item info from working on a row that is gone.
    ClassicSelection& s = menu.selection;
    if (s.kind == ClassicSelection::Kind::Inventory &&
        (s.slot >= rows.slots.size() || rows.slots[s.slot].kind == SlotKind::Empty))
        s = {};
    else if (s.kind == ClassicSelection::Kind::Sale && !find_sale_row(rows, s.class_path))
        s = {};

    const gui::Gui& g = *painter.gui;
    const Panels panels = place_panels(g, painter.screen);
    const float W = gui::screen_width(painter);
    const Fonts fonts{gui::font_for_size("VexSmallFont", W), gui::font_for_size("", W)};
    if (g.white)
        gui::draw_texture(painter, g.white, painter.screen, colour::BACKGROUND, "GUIBuyMenu.PageBackground");
    // draw.vet may be null while draw_header dereferences it, so a copy is passed on with the perk
    // that the rows were built with.
    buy_menu::BuyMenuDraw with_vet = draw;
    with_vet.vet = rows.vet;
    draw_header(painter, panels, fonts, menu, with_vet);
    draw_panel_borders(painter, panels);
    draw_buttons(painter, panels, fonts, rows, menu);
    draw_item_info(painter, panels, fonts, rows, menu);
    draw_fill_and_exit(painter, panels, fonts, rows);
    draw_inventory_list(painter, panels, fonts, rows, menu);
    draw_sale_list(painter, panels, fonts, rows, menu);
    draw_weight_bar(painter, panels, fonts, rows, menu);
    // The menu keeps its own copy of the clickable areas. It is rebuilt after the last widget, so
    // it matches what this frame shows.
    menu.hits.clear();
    for (const gui::GuiHit& hit : painter.hits)
        menu.hits.push_back({hit.id, hit.rect});
    log_layout(painter, panels, fonts, rows, menu);
}

// Draws into a painter of its own and appends the result to the shared UnderPage layer. Without
// that layer, a ready GUI, a primary window or an open buy menu in the classic style it adds
// nothing.
void draw(std::optional<core::Res<gui::Gui>> gui_res, core::Res<buy_menu::BuyMenu> menu, core::ResMut<ClassicMenu> cm,
          buy_menu::PageSources sources,
          core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
          std::optional<core::ResMut<gui::UnderPage>> under)
{
    if (!under)
        return;
    const render::gpu::WindowState* window = windows.single();
    if (!gui_res || !(*gui_res)->ready || !window || !menu->open || menu->style != buy_menu::BuyMenuStyle::Classic)
        return;
    gui::GuiPainter painter = gui::build_painter(**gui_res, *window);
    layout(painter, *cm, buy_menu::page_draw(sources));
    auto& quads = (*under)->quads;
    // Appending leaves what others have already put in the layer in place. The quads can be moved
    // because the painter ends with this call, while the hits are copied.
    quads.insert(quads.end(), std::make_move_iterator(painter.quads.begin()), std::make_move_iterator(painter.quads.end()));
    auto& hits = (*under)->hits;
    hits.insert(hits.end(), painter.hits.begin(), painter.hits.end());
}

} // namespace game::classic_menu
