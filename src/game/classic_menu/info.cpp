// The classic buy menu's selected item (name, picture, stat bars, weight,
// sell value and the explaining text) and the weight bar with the blocks the
// selected item for sale would take.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game/buy_menu/prices.hpp"
#include "game/classic_menu/page.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"

namespace game::classic_menu {
namespace {

namespace gui = menus::gui;
using gui::Rect;

constexpr std::string_view INNER = "BH_InterfaceArt_tex.Menu.Innerborder_transparent";
constexpr std::string_view WELCOME =
    "Welcome to my shop! You can buy ammo or sell from your inventory on the left. Or you can buy new items from "
    "the right.";
constexpr std::string_view VEST_TEXT = "Kevlar vest. Affords the wearer limited protection from most forms of attack.";
// Tested before the weight text, so an item that is both too dear and too heavy shows this one.
constexpr std::string_view TOO_EXPENSIVE =
    "Item is too expensive! Ask some blokes to spare some money or sell some of your inventory!";
// The marks %1 and %2 are filled in by shown_item with the item's weight and the free weight.
constexpr std::string_view TOO_HEAVY =
    "Item is too heavy! It requires %1 free weight blocks, you only have %2 free. Sell some of your inventory!";

// What the info panel shows of the selection.
struct Shown {
    std::string name;
    std::string picture;
    // Points into the catalogue behind the rows, so a Shown must not outlive them. Null for the
    // vest, which therefore gets no bars and no weight line.
    const buy_menu::ShopItem* item = nullptr; // bars and weight come with an item
    float weight = 0.0f;
    std::string text;
    // Set only for an inventory item that can be sold; when empty, the sell value box is not drawn
    // at all.
    std::optional<std::int32_t> sell_value;
    std::optional<SaleRow> sale;
};

// Scans once from left to right and does not look again inside text it has just put in. The mark
// must not be empty: an empty mark matches everywhere and would never move the position forward.
std::string replaced(std::string_view text, std::string_view mark, std::string_view with)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at).starts_with(mark)) {
            out += with;
            at += mark.size();
        } else
            out += text[at++];
    }
    return out;
}

// Resolves the selection against this frame's rows. It gives nothing when nothing is selected,
// when the selected slot is empty or out of range, or when the selected class is no longer among
// the sale rows; the caller then shows the welcome text.
std::optional<Shown> shown_item(const ClassicRows& rows, const ClassicMenu& menu)
{
    const ClassicSelection& s = menu.selection;
    const auto& items = rows.catalogue->items;
    if (s.kind == ClassicSelection::Kind::Inventory && s.slot < rows.slots.size()) {
        const InvSlot& slot = rows.slots[s.slot];
        if (slot.kind == SlotKind::Vest)
            return Shown{slot.name, "BleakhavenHUD.Trader_Weapon_Images.Trader_Vest", nullptr, 0.0f,
                         std::string(VEST_TEXT), std::nullopt, std::nullopt};
        if (slot.kind == SlotKind::Item && slot.item < items.size()) {
            const buy_menu::ShopItem& item = items[slot.item];
            Shown shown{slot.name, item.trader_texture, &item, item.weight, item.description, std::nullopt, std::nullopt};
            if (slot.sellable)
                shown.sell_value = slot.sell_value;
            return shown;
        }
    }
    // A sale selection is held by class, not by row number, because the rows are rebuilt and may
    // shift between frames. Row indices go into the catalogue unchecked here, so the rows must
    // come from that same catalogue.
    if (s.kind == ClassicSelection::Kind::Sale)
        if (const std::optional<std::size_t> r = find_sale_row(rows, s.class_path)) {
            const SaleRow& row = rows.sale[*r];
            const buy_menu::ShopItem& item = items[row.item];
            std::string text = item.description;
            const float free = rows.inventory->max_weight - rows.inventory->weight;
            // A warning replaces the description, money first. With a capacity of 15, a carried
            // weight of 10 and an item of 7, the sum of 17 exceeds 15, so the text names 7 needed
            // and 5 free. An item that exactly fills the capacity keeps its description.
            if (rows.money < static_cast<float>(row.price))
                text = TOO_EXPENSIVE;
            else if (rows.inventory->weight + row.weight > rows.inventory->max_weight)
                text = replaced(replaced(TOO_HEAVY, "%1", fmt::format("{}", buy_menu::whole(row.weight))), "%2",
                                fmt::format("{}", buy_menu::whole(free)));
            return Shown{item.name, item.trader_texture, &item, row.weight, text, std::nullopt, row};
        }
    return std::nullopt;
}

// Fits the texture into the box without distorting it and centres it. An unknown texture draws
// nothing, leaving the rest of the panel intact.
void draw_picture(gui::GuiPainter& painter, std::string_view path, const Rect& box)
{
    const std::optional<std::uint64_t> texture = gui::find_texture(*painter.gui, path);
    if (!texture)
        return;
    const float tw = painter.gui->textures[*texture].width, th = painter.gui->textures[*texture].height;
    Rect at = box;
    // A texture without a size takes the whole box, which also avoids dividing by zero. Otherwise
    // the tighter side sets the scale: 256 by 128 in a box of 100 by 100 gives min(0.39, 0.78), so
    // the picture becomes 100 by 50 with 25 free above and below.
    if (tw > 0.0f && th > 0.0f) {
        const float s = std::min((box.x1 - box.x0) / tw, (box.y1 - box.y0) / th);
        const float cx = (box.x0 + box.x1) / 2.0f, cy = (box.y0 + box.y1) / 2.0f;
        at = {cx - tw * s / 2.0f, cy - th * s / 2.0f, cx + tw * s / 2.0f, cy + th * s / 2.0f};
    }
    gui::draw_texture(painter, texture, at, colour::WHITE, "GUIBuyWeaponInfoPanel.IImage");
}

void draw_bars(gui::GuiPainter& painter, const Panels& panels, const buy_menu::ShopItem& item)
{
    const float high = gui::class_value(*painter.gui, "BHGui.GUIWeaponBar.High", 120.0f);
    struct Stat {
        std::string_view caption, bar, text;
        float value;
    };
    const std::array<Stat, 3> stats{{
        {"GUIBuyWeaponInfoPanel.PowerCap", "GUIBuyWeaponInfoPanel.PowerBar", "Power:", item.power},
        {"GUIBuyWeaponInfoPanel.RangeCap", "GUIBuyWeaponInfoPanel.RangeBar", "Range:", item.range},
        {"GUIBuyWeaponInfoPanel.SpeedCap", "GUIBuyWeaponInfoPanel.SpeedBar", "Speed:", item.speed},
    }};
    for (const Stat& stat : stats) {
        draw_widget_text(painter, stat.caption, panels[stat.caption], stat.text);
        const Rect bar = panels[stat.bar];
        gui::draw_nine_slice(painter, INNER, bar, colour::WHITE, stat.bar);
        // The offset of 20 leaves a visible stub at a stat of 0. With High at 120, a stat of 40
        // gives 60/120, half a bar; 100 or more fills it, and -20 or less empties it.
        const float share = std::clamp((stat.value + 20.0f) / high, 0.0f, 1.0f);
        // The fill is inset by 3 pixels on each side so that it stays inside the border drawn just
        // before; only its right edge moves with the share.
        const Rect inner{bar.x0 + 3.0f, bar.y0 + 3.0f, bar.x1 - 3.0f, bar.y1 - 3.0f};
        gui::draw_nine_slice(painter, "InterfaceArt_tex.Menu.progress_bar",
                             {inner.x0, inner.y0, inner.x0 + (inner.x1 - inner.x0) * share, inner.y1}, colour::WHITE,
                             fmt::format("{}.Fill", stat.bar));
    }
}

} // namespace

// The name, picture and bars depend on a selection, but the text box at the end is filled either
// way.
void draw_item_info(gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                    const ClassicMenu& menu)
{
    const std::optional<Shown> shown = shown_item(rows, menu);
    if (shown) {
        gui::draw_nine_slice(painter, INNER, panels["GUIBuyWeaponInfoPanel.INameBG"], colour::WHITE,
                             "GUIBuyWeaponInfoPanel.INameBG");
        draw_widget_text(painter, "GUIBuyWeaponInfoPanel.IName", panels["GUIBuyWeaponInfoPanel.IName"], shown->name);
        draw_picture(painter, shown->picture, panels["GUIBuyWeaponInfoPanel.IImage"]);
        if (shown->item) {
            draw_bars(painter, panels, *shown->item);
            gui::draw_nine_slice(painter, INNER, panels["GUIBuyWeaponInfoPanel.LWeightBG"], colour::WHITE,
                                 "GUIBuyWeaponInfoPanel.LWeightBG");
            draw_widget_text(painter, "GUIBuyWeaponInfoPanel.LWeight", panels["GUIBuyWeaponInfoPanel.LWeight"],
                             fmt::format("Weight: {} blocks", buy_menu::whole(shown->weight)));
        }
        if (shown->sell_value) {
            gui::draw_nine_slice(painter, INNER, panels["BHTab_BuyMenu.SaleValueBG"], colour::WHITE,
                                 "BHTab_BuyMenu.SaleValueBG");
            draw_widget_text(painter, "BHTab_BuyMenu.SaleValue", panels["BHTab_BuyMenu.SaleValue"],
                             fmt::format("Sell Value: £{}", *shown->sell_value));
        }
    }
    // The view refers to the text held in shown, which lives until the end of this function. It is
    // wrapped explicitly so that both branches have the same type.
    gui::push_text(painter, fonts.menu, shown ? std::string_view(shown->text) : WELCOME,
                   panels["BHTab_BuyMenu.IScrollText"], colour::TEXT, "BHTab_BuyMenu.IScrollText");
}

// Moves the caller's cursor on by one pitch per piece, so that a second call carries on where the
// first one stopped. A count of zero or less draws nothing and leaves the cursor where it was.
void draw_weight_pieces(PieceCursor& cursor, gui::GuiPainter& painter, std::int64_t pieces, std::uint32_t colour,
                        std::string_view label)
{
    const float W = gui::screen_width(painter), H = gui::screen_height(painter);
    for (std::int64_t i = 0; i < pieces; ++i) {
        const float x = cursor.x * W, y = cursor.top * H;
        // The height is scaled by the screen width, as the width is, so that a block keeps its
        // shape at any aspect ratio; only its top is a share of the screen height.
        gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Progress", {x, y, x + cursor.width * W, y + cursor.height * W},
                             colour, fmt::format("{}[{}]", label, i));
        cursor.x += cursor.pitch;
    }
}

// Draws three layers in order: an empty box for each block of capacity, the carried weight over
// them, then the blocks of the selected sale item. The last two share one cursor, so their order
// decides where the new blocks land.
void draw_weight_bar(gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                     const ClassicMenu& menu)
{
    const gui::Gui& g = *painter.gui;
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border", panels["GUIBuyMenu.Weight"], colour::WHITE,
                         "GUIBuyMenu.Weight");
    gui::draw_texture(painter, "BH_InterfaceArt_tex.Menu.Perk_box_unselected", panels["GUIBuyMenu.WeightIcoBG"],
                      colour::WHITE, "GUIBuyMenu.WeightIcoBG");
    gui::draw_texture(painter, "BleakhavenHUD.HUD.Hud_Weight", panels["GUIBuyMenu.WeightIco"], colour::WHITE,
                      "GUIBuyMenu.WeightIco");
    const gui::WidgetLayout bar = gui::layout_record(g, "GUIBuyMenu.WeightB");
    const float W = gui::screen_width(painter), H = gui::screen_height(painter);
    const float bx = gui::class_value(g, "BHGui.BHWeightBar.BoxSizeX", 0.015f);
    const float by = gui::class_value(g, "BHGui.BHWeightBar.BoxSizeY", 0.015f);
    const float sp = gui::class_value(g, "BHGui.BHWeightBar.Spacer", 0.0012f);
    const std::int64_t cap = buy_menu::whole(rows.inventory->max_weight);
    const std::int64_t cur = buy_menu::whole(rows.inventory->weight);
    // A share of the screen height: the boxes start two fifths of the way down the widget, and the
    // caption goes into the space above them.
    const float yb = bar.top + bar.height / 2.5f;
    // No more blocks than the window is wide: a huge capacity from the data
    // must not turn into millions of quads.
    const std::int64_t fit = bx > 0.0f && std::isfinite(bx) && bar.left < 1.0f
                                 ? static_cast<std::int64_t>(std::min((1.0f - bar.left) / bx, 4096.0f))
                                 : 0;
    // With the bar starting at 0.3 and boxes 0.015 wide, 0.7/0.015 leaves room for 46 boxes, so a
    // capacity of 15 is shown whole and one of 500 stops at 46. The caption still prints the full
    // numbers.
    const std::int64_t shown_cap = std::min(cap, fit);
    for (std::int64_t k = 0; k < shown_cap; ++k) {
        const float x = (static_cast<float>(k) * bx + bar.left) * W;
        gui::draw_texture(painter, "BH_InterfaceArt_tex.Menu.Perk_box_unselected", {x, yb * H, x + bx * W, yb * H + by * W},
                          colour::WHITE, fmt::format("BHWeightBar.Back[{}]", k));
    }
    // Without the small font only the caption is left out. Its height is measured on a fixed
    // sample with tall and hanging letters, so the line does not shift as the numbers change.
    if (const gui::GuiFont* font = gui::find_font(g, fonts.small)) {
        const float th = hud::measure_text(*font, "Wqg|", 1.0f).second;
        hud::draw_text(painter, *font, fmt::format("Encumbrance Level: {}/{}", cur, cap), std::round(W * bar.left),
                       std::round(H * (bar.top + yb) / 2.0f - th / 2.0f), 1.0f, colour::TEXT, "BHWeightBar.Text");
    }
    // Pieces are narrower than their boxes by a spacer on each side, but advance by a full box
    // width, so each stays within its own box. With the default sizes a piece is 0.015 - 0.0024 =
    // 0.0126 wide.
    PieceCursor cursor{bar.left + sp, yb + 1.5f * sp, bx - 2.0f * sp, by - 2.0f * sp, bx};
    // Carrying more than the capacity fills the boxes and no more: 17 carried with a capacity of
    // 15 gives 15 pieces.
    const std::int64_t filled = std::clamp<std::int64_t>(std::min(cap, cur), 0, shown_cap);
    draw_weight_pieces(cursor, painter, filled, colour::TEXT, "BHWeightBar.Cur");
    if (menu.selection.kind != ClassicSelection::Kind::Sale)
        return;
    // The selected class may have left the list since it was picked, for instance after a change
    // of filter; then only the carried weight is shown.
    const std::optional<std::size_t> r = find_sale_row(rows, menu.selection.class_path);
    if (!r)
        return;
    const std::int64_t w = buy_menu::whole(rows.sale[*r].weight);
    if (w == 0)
        return;
    // Red shows just the free boxes that a too heavy item would use up: capacity 15, carried 12
    // and weight 5 give min(3, 5) = 3. If it fits, all its blocks are orange: carried 10 and
    // weight 4 give 4. Both counts are cut to the boxes still free on screen, and an already
    // overloaded inventory gives no red pieces.
    if (cur + w > cap)
        draw_weight_pieces(cursor, painter, std::min(std::max<std::int64_t>(std::min(cap - cur, w), 0), shown_cap - filled), colour::RED,
                           "BHWeightBar.Warn");
    else
        draw_weight_pieces(cursor, painter, std::min(w, shown_cap - filled), colour::ORANGE, "BHWeightBar.New");
}

} // namespace game::classic_menu
