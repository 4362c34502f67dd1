// The classic buy menu's actions: moving the selection, the focus, the filter
// and the scroll, and the buy, sell, ammunition, armour, fill-all and perk
// requests. Only a double click on an item for sale checks money and weight
// first; every other request goes out and the trader decides.
#include "game/classic_menu/classic_menu.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "game/buy_menu/prices.hpp"
#include "base/event_log.hpp"

namespace game::classic_menu {
namespace {

using havenrun::field_value;
using havenrun::write_event;
using Kind = ClassicAction::Kind;
using Selection = ClassicSelection::Kind;

// Records money, carried weight and armour as they stand when the request is made, so callers
// build the entry before anything can change them.
ClassicPending pending_of(std::string item, std::string action, const ClassicRows& rows)
{
    return {std::move(item), std::move(action), rows.money, rows.inventory->weight, rows.armour};
}

// Rows can change between actions, so a selection whose slot has emptied or whose item has left
// the sale rows is reset before it is used.
void validate(ClassicMenu& menu, const ClassicRows& rows)
{
    ClassicSelection& s = menu.selection;
    // The bounds test must come first, since the slot index may be older than these rows.
    if (s.kind == Selection::Inventory && (s.slot >= rows.slots.size() || rows.slots[s.slot].kind == SlotKind::Empty))
        s = {};
    else if (s.kind == Selection::Sale && !find_sale_row(rows, s.class_path))
        s = {};
}

void log_select(const ClassicMenu& menu, const ClassicRows& rows, std::string_view how)
{
    write_event("classic_menu_select", fmt::format("selected={} how={} filter={} top={}",
                                                   field_value(shop_item_text(menu.selection, rows)), how,
                                                   menu.filter, menu.top));
}

// Stores the class path instead of the row number, so the selection follows its item when the rows
// are reordered. The row must be in range.
void select_sale(ClassicMenu& menu, const ClassicRows& rows, std::size_t row)
{
    menu.selection = {Selection::Sale, 0, rows.catalogue->items[rows.sale[row].item].class_path};
}

void move_in_sale(ClassicMenu& menu, const ClassicRows& rows, bool up)
{
    if (rows.sale.empty())
        return;
    std::optional<std::size_t> current;
    if (menu.selection.kind == Selection::Sale)
        current = find_sale_row(rows, menu.selection.class_path);
    // Without a current sale row, either direction starts at the first row.
    std::size_t row = 0;
    // Stops at both ends instead of wrapping; the test for 0 also keeps the unsigned subtraction
    // from underflowing.
    if (current)
        row = up ? (*current == 0 ? 0 : *current - 1) : std::min(*current + 1, rows.sale.size() - 1);
    select_sale(menu, rows, row);
    // Scrolls just far enough to show the row: one step below the window moves the top down by one
    // and makes the new row the last visible one.
    if (row < menu.top)
        menu.top = row;
    else if (row >= menu.top + VISIBLE_SALE_ROWS)
        menu.top = row - (VISIBLE_SALE_ROWS - 1);
}

// Steps through the filled slots, so empty ones are jumped over: with slots 0, 2 and 5 filled,
// down from 2 selects 5. A selection outside the list starts at its first entry.
void move_in_inventory(ClassicMenu& menu, const std::vector<std::size_t>& filled, bool up)
{
    if (filled.empty())
        return;
    std::optional<std::size_t> current;
    if (menu.selection.kind == Selection::Inventory)
        if (const auto found = std::ranges::find(filled, menu.selection.slot); found != filled.end())
            current = static_cast<std::size_t>(found - filled.begin());
    std::size_t at = 0;
    if (current)
        at = up ? (*current == 0 ? 0 : *current - 1) : std::min(*current + 1, filled.size() - 1);
    menu.selection = {Selection::Inventory, filled[at], {}};
}

void set_filter(ClassicMenu& menu, std::uint64_t filter)
{
    menu.filter = filter;
    // The old scroll position may lie past the end of the new list. The selection is left alone
    // here; validate drops it at the next action if its item is no longer among the sale rows.
    menu.top = 0;
    write_event("classic_menu_filter", fmt::format("filter={}", filter));
}

void refuse_ammo(bool fill)
{
    write_event("classic_menu_refused", fmt::format("action={} reason=no_ammo_row", fill ? "fill" : "clip"));
}

// The slot comes from the action's b when a is 1, otherwise from the inventory selection. With
// neither, the action is logged as refused and nothing is sent.
std::optional<ClassicOutput> ammo_request(ClassicMenu& menu, const ClassicRows& rows, const ClassicAction& action,
                                          bool fill)
{
    std::size_t slot_index = 0;
    // The cap is applied before narrowing to size_t, so a large b cannot wrap round to a real
    // slot; the bounds test below then judges the result.
    if (action.a == 1)
        slot_index = static_cast<std::size_t>(std::min<std::uint64_t>(action.b, SLOT_COUNT));
    else if (menu.selection.kind == Selection::Inventory)
        slot_index = menu.selection.slot;
    else {
        refuse_ammo(fill);
        return std::nullopt;
    }
    if (slot_index >= rows.slots.size() || rows.slots[slot_index].kind == SlotKind::Empty) {
        refuse_ammo(fill);
        return std::nullopt;
    }
    const InvSlot& slot = rows.slots[slot_index];
    // A filled slot without a class path is handled as armour, so both the clip and the fill
    // action on it become a vest purchase.
    if (!slot.class_path)
        return vest_request(menu, rows);
    if (!slot.ammo) {
        refuse_ammo(fill);
        return std::nullopt;
    }
    std::int32_t price = slot.fill_cost;
    // This price goes to the log alone; the request carries none. A full weapon shows 0, and a
    // clip never shows more than filling up: a unit price of 30.5 shows 12 when the fill cost is
    // 12, but 30 when it is 100.
    if (!fill)
        price = slot.ammo->current >= slot.ammo->maximum ? 0
                : slot.unit_price > static_cast<float>(slot.fill_cost) ? slot.fill_cost
                                                                        : buy_menu::whole(slot.unit_price);
    const std::string_view what = fill ? "fill" : "clip";
    write_event("classic_menu_request",
                fmt::format("action={} weapon={} secondary={} price={} dosh={:.0f}", what,
                            field_value(*slot.class_path), slot.secondary, price, rows.money));
    menu.pending.push_back(pending_of(*slot.class_path, std::string(what), rows));
    return buy_menu::ShopRequest{buy_menu::ShopRequest::Ammo{*slot.class_path, slot.secondary, fill}};
}

std::vector<ClassicOutput> fill_all(ClassicMenu& menu, const ClassicRows& rows)
{
    const buy_menu::FillAllPlan plan = buy_menu::fill_all_plan(*rows.catalogue, *rows.inventory);
    write_event("classic_menu_request", fmt::format("action=fill_all requests={} price={} dosh={:.0f}",
                                                    plan.requests.size(), plan.total, rows.money));
    // The plan is logged even when it costs nothing, but then no request leaves and the selection
    // stays.
    if (plan.total < 1)
        return {};
    // One pending entry stands for the whole batch, with the number of requests in place of an
    // item name.
    menu.pending.push_back(pending_of(fmt::format("{}", plan.requests.size()), "fill_all", rows));
    menu.selection = {};
    return {plan.requests.begin(), plan.requests.end()};
}

std::vector<ClassicOutput> double_click_sale(ClassicMenu& menu, const ClassicRows& rows, std::uint64_t r)
{
    if (r >= rows.sale.size())
        return {};
    const SaleRow& row = rows.sale[r];
    // Has to come before buy_request, which takes its item from the menu's selection. A refused
    // double click therefore still leaves the row selected.
    select_sale(menu, rows, r);
    if (affordable(rows, row)) {
        if (std::optional<ClassicOutput> out = buy_request(menu, rows))
            return {*out};
        return {};
    }
    // Price is tested first, so an item that is both too dear and too heavy is reported as too
    // expensive.
    const bool expensive = static_cast<float>(row.price) > rows.money;
    write_event("classic_menu_refused",
                fmt::format("action=buy weapon={} reason={} how=double_click", field_value(menu.selection.class_path),
                            expensive ? "too_expensive" : "too_heavy"));
    return {};
}

// Fits the single-request helpers to dispatch, which returns a list: no request becomes an empty
// one.
std::vector<ClassicOutput> listed(std::optional<ClassicOutput> out)
{
    if (out)
        return {std::move(*out)};
    return {};
}

} // namespace

std::optional<ClassicOutput> buy_request(ClassicMenu& menu, const ClassicRows& rows)
{
    if (menu.selection.kind != Selection::Sale) {
        write_event("classic_menu_refused", "action=buy reason=no_sale_selection");
        return std::nullopt;
    }
    // A copy is needed because the selection is cleared before the request is built.
    const std::string class_path = menu.selection.class_path;
    const std::optional<std::size_t> row = find_sale_row(rows, class_path);
    // An item absent from the sale rows is logged with price -1, and its request is still sent.
    const std::int32_t price = row ? rows.sale[*row].price : -1;
    write_event("classic_menu_request",
                fmt::format("action=buy weapon={} price={} dosh={:.0f} weight={}/{}", field_value(class_path), price,
                            rows.money, rows.inventory->weight, rows.inventory->max_weight));
    menu.pending.push_back(pending_of(class_path, "buy", rows));
    // Clearing the selection means a repeated buy is refused until something is selected again.
    menu.selection = {};
    return buy_menu::ShopRequest{buy_menu::ShopRequest::Buy{class_path}};
}

std::optional<ClassicOutput> sell_request(ClassicMenu& menu, const ClassicRows& rows)
{
    const ClassicSelection& s = menu.selection;
    // The slot index is checked against the size before it is used, because a double click passes
    // its number here unchecked.
    if (s.kind == Selection::Inventory && s.slot < rows.slots.size() && rows.slots[s.slot].kind != SlotKind::Empty &&
        rows.slots[s.slot].sellable) {
        const InvSlot& slot = rows.slots[s.slot];
        // Copied into a string of its own, since both the pending entry and the request need it.
        const std::string item = slot.class_path.value_or("");
        write_event("classic_menu_request", fmt::format("action=sell weapon={} value={} dosh={:.0f}",
                                                        field_value(item), slot.sell_value, rows.money));
        menu.pending.push_back(pending_of(item, "sell", rows));
        menu.selection = {};
        return buy_menu::ShopRequest{buy_menu::ShopRequest::Sell{item}};
    }
    write_event("classic_menu_refused", fmt::format("action=sell selected={} reason=not_sellable",
                                                    field_value(shop_item_text(s, rows))));
    return std::nullopt;
}

std::optional<ClassicOutput> vest_request(ClassicMenu& menu, const ClassicRows& rows)
{
    const InvSlot& slot = rows.slots[ARMOUR_SLOT];
    // An empty armour slot ends the action silently, without a log line or a pending entry.
    if (slot.kind == SlotKind::Empty)
        return std::nullopt;
    // With some armour left, the unit price is enough to start a repair; with none, the full price
    // is needed. At unit price 3, full price 300 and 50 money, a player with 40 armour may buy and
    // one with 0 may not.
    const bool can_pay = (rows.armour > 0.0f && rows.money >= slot.unit_price) ||
                         rows.money >= static_cast<float>(slot.full_price);
    write_event("classic_menu_request", fmt::format("action=vest armour={:.0f} price={} dosh={:.0f} affordable={}",
                                                    rows.armour, slot.fill_cost, rows.money, can_pay));
    if (!can_pay)
        return std::nullopt;
    menu.pending.push_back(pending_of("vest", "vest", rows));
    return player::armour::BuyVest{};
}

// Applies one action to the menu and returns the requests for the caller to send; moves, filters
// and scrolling change the menu and return an empty list. Validation runs first so the cases below
// start from a selection that still exists.
std::vector<ClassicOutput> dispatch(const ClassicAction& action, ClassicMenu& menu, const ClassicRows& rows)
{
    validate(menu, rows);
    const std::vector<std::size_t> filled = filled_slots(rows);
    switch (action.kind) {
    case Kind::Up:
    case Kind::Down:
        if (menu.focus == SALE_LIST)
            move_in_sale(menu, rows, action.kind == Kind::Up);
        else
            move_in_inventory(menu, filled, action.kind == Kind::Up);
        log_select(menu, rows, "key");
        return {};
    case Kind::Tab:
        menu.focus = menu.focus == SALE_LIST ? INVENTORY_LIST : SALE_LIST;
        write_event("classic_menu_focus", menu.focus == SALE_LIST ? "list=sale" : "list=inventory");
        return {};
    // A number past the last filter selects the last one instead of being ignored.
    case Kind::Filter: set_filter(menu, std::min(action.a, LAST_FILTER)); return {};
    // Adding LAST_FILTER before the modulo steps back by one without unsigned underflow: filter 0
    // goes to LAST_FILTER, and filter 1 goes to 0.
    case Kind::Left: set_filter(menu, (menu.filter + LAST_FILTER) % (LAST_FILTER + 1)); return {};
    case Kind::Right: set_filter(menu, (menu.filter + 1) % (LAST_FILTER + 1)); return {};
    case Kind::PickInventory:
        // Clicking an empty slot keeps both the previous selection and the focus.
        if (action.a < rows.slots.size() && rows.slots[action.a].kind != SlotKind::Empty) {
            menu.selection = {Selection::Inventory, static_cast<std::size_t>(action.a), {}};
            menu.focus = INVENTORY_LIST;
            log_select(menu, rows, "click");
        }
        return {};
    case Kind::PickSale:
        if (action.a < rows.sale.size()) {
            select_sale(menu, rows, static_cast<std::size_t>(action.a));
            menu.focus = SALE_LIST;
            log_select(menu, rows, "click");
        }
        return {};
    case Kind::DoubleClick:
        if (action.byte == SALE_LIST)
            return double_click_sale(menu, rows, action.a);
        // A double click outside the sale list means sell. The slot is not checked here because
        // sell_request does that, and the cap keeps the conversion from wrapping where size_t is
        // narrower than 64 bits.
        menu.selection = {Selection::Inventory, static_cast<std::size_t>(std::min<std::uint64_t>(action.a, SIZE_MAX)), {}};
        return listed(sell_request(menu, rows));
    case Kind::Enter:
        switch (menu.selection.kind) {
        case Selection::None: return {};
        case Selection::Sale: return listed(buy_request(menu, rows));
        case Selection::Inventory:
            // Enter sells a selected weapon, but on the armour slot it buys armour instead.
            return listed(menu.selection.slot == ARMOUR_SLOT ? vest_request(menu, rows) : sell_request(menu, rows));
        }
        return {};
    case Kind::Buy: return listed(buy_request(menu, rows));
    case Kind::Sell: return listed(sell_request(menu, rows));
    case Kind::Clip: return listed(ammo_request(menu, rows, action, false));
    case Kind::Fill: return listed(ammo_request(menu, rows, action, true));
    case Kind::Vest: return listed(vest_request(menu, rows));
    case Kind::FillAll: return fill_all(menu, rows);
    case Kind::Perk:
        write_event("classic_menu_request",
                    fmt::format("action=perk perk={}", field_value(perks::perk_display_name(action.byte))));
        return {perks::PerkRequest{action.byte}};
    case Kind::Scroll: {
        // The furthest top that still fills the window; a list that fits entirely gives 0 instead
        // of underflowing.
        const std::uint64_t most = rows.sale.size() > VISIBLE_SALE_ROWS ? rows.sale.size() - VISIBLE_SALE_ROWS : 0;
        // Works in signed 64 bits so a negative delta can pass below zero and be clamped. If 5
        // rows lie beyond the window, top 4 with delta 3 gives 7 and ends at 5.
        const std::int64_t moved = static_cast<std::int64_t>(std::min<std::uint64_t>(menu.top, INT32_MAX)) + action.delta;
        menu.top = static_cast<std::uint64_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(most)));
        write_event("classic_menu_scroll",
                    fmt::format("by={} top={} rows={}", action.delta, menu.top, rows.sale.size()));
        return {};
    }
    case Kind::PerkTab: write_event("classic_menu_action", "action=perk_tab result=not_built"); return {};
    // The menu is not changed here; closing is left to whoever receives the request.
    case Kind::Close: return {numenu::CloseRequest{}};
    }
    return {};
}

} // namespace game::classic_menu
