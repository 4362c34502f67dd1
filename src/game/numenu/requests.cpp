// The new-style buy menu's actions: moving the selection, and the buy, sell,
// ammunition, armour, grenade, perk and close requests with their predicted
// outcome, and the judging of last run's requests against the state now.
#include "game/numenu/numenu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/event_log.hpp"
#include <pkg_assets/text_read.hpp>

namespace game::numenu {
namespace {

using havenrun::field_value;
using havenrun::write_event;
using Kind = NuAction::Kind;

// Indexed by perk number, so the order must match the numbering in perks.cpp, where 0 is Field
// Medic and 6 is Demolitions. Only the perk request's log line reads it, after the number has been
// clamped to 0..6.
constexpr std::array<std::string_view, 7> PERK_NAMES{"Field Medic", "Support Specialist", "Sharpshooter", "Commando",
                                                     "Berserker",   "Firebug",            "Demolitions"};

// Maps a shop row to the group it belongs to. A row past the end counts as group 0, so an empty or
// shortened shop view is never indexed out of range.
std::size_t group_of_row(const buy_menu::ShopView& view, std::size_t row)
{
    return row < view.rows.size() ? view.rows[row].group : 0;
}

// Logs the selection after it has moved; how says what moved it (group, key, column or pick). In
// the shop column a row past the end logs nothing, while the gear column has something to name for
// each position.
void report_selection(const NuMenu& menu, const NuContext& context, std::string_view how)
{
    if (menu.column == SHOP_COLUMN) {
        if (menu.shop_row >= context.view.rows.size())
            return;
        const buy_menu::ShopViewRow& row = context.view.rows[menu.shop_row];
        const buy_menu::ShopItem& item = context.catalogue.items[row.item];
        write_event("numenu_select",
                    fmt::format("column=shop row={} weapon={} group={} price={} weight={} state={} scaling={:.2f} how={}",
                                menu.shop_row, field_value(item.class_path),
                                field_value(context.view.groups[row.group].name), row.price, row.weight,
                                buy_menu::state_name(row.state), row.scaling, how));
        return;
    }
    // The gear column has one more row than the player owns items, and that extra last row is the
    // armour. With 3 owned items, rows 0 to 2 name weapons and row 3 logs as "armour".
    const std::string item = menu.gear_row < context.owned.rows.size()
                                 ? field_value(context.owned.rows[menu.gear_row].class_path)
                                 : std::string("armour");
    write_event("numenu_select", fmt::format("column=gear row={} item={} how={}", menu.gear_row, item, how));
}

// Jumps to the first item of a group and brings the shop column into focus, even when the gear
// column had it. A group past the end is ignored and leaves the menu as it was, which also covers
// the SIZE_MAX that build_requests makes from a negative argument.
void pick_group(NuMenu& menu, std::size_t group, const NuContext& context)
{
    if (group >= context.view.groups.size())
        return;
    menu.column = SHOP_COLUMN;
    menu.shop_row = context.view.groups[group].first_row;
    // Asks draw_shop_column to scroll the selection into view; it clears the flag once it has done
    // so.
    menu.follow = true;
    report_selection(menu, context, "group");
}

// Turns an action down before any request exists, because nothing suitable is selected or carried.
// No pending record is added, so judge never sees this action and the status set here is its whole
// outcome.
void refuse_now(NuMenu& menu, std::string_view status, std::string_view fields)
{
    menu.status = std::string(status);
    menu.status_ok = false;
    write_event("numenu_refused", fields);
}

// Counts primary and secondary rounds together, so that judge sees a rise in either one as
// ammunition bought. A weapon that is not owned counts as 0. With 20 primary and 3 secondary
// rounds the result is 23.
std::uint32_t rounds_of(const buy_menu::ShopInventory& owned, std::string_view class_path)
{
    const std::optional<std::size_t> index = buy_menu::owned_index(owned, class_path);
    if (!index)
        return 0;
    const buy_menu::ShopRow& row = owned.rows[*index];
    const std::uint32_t primary = row.has_ammo ? buy_menu::current_rounds(row) : 0;
    // second_count can be negative, and casting that to unsigned would give a huge number, so
    // anything not above zero counts as no rounds.
    const std::uint32_t secondary =
        row.has_second_ammo && row.second_count > 0 ? static_cast<std::uint32_t>(row.second_count) : 0;
    return primary + secondary;
}

// Takes a snapshot of dosh, weight, armour and rounds before the request goes out. judge later
// compares these figures with the state at that time to find out what really happened.
NuPending pending_record(PendingKind kind, std::string class_path, std::string name,
                         std::optional<std::string> reason, const NuContext& context)
{
    NuPending record;
    record.kind = kind;
    // Must come before class_path is moved from, because the lookup still needs the text.
    record.ammo_before = rounds_of(context.owned, class_path);
    record.class_path = std::move(class_path);
    record.name = std::move(name);
    record.reason = std::move(reason);
    record.dosh_before = context.dosh;
    record.weight_before = context.owned.weight;
    record.armour_before = context.armour;
    return record;
}

// Turns the logged prediction into the record's reason. "ok" becomes no reason at all, and any
// other word is kept for reason_text to explain should the request fail.
std::optional<std::string> refusal_of(std::string_view predicted)
{
    return predicted == "ok" ? std::nullopt : std::optional<std::string>(predicted);
}

// Sends the buy request even when the prediction says it will fail. The prediction goes into the
// log and the pending record to explain a refusal, but it does not stop the request.
std::vector<NuOutput> buy(NuMenu& menu, const NuContext& context)
{
    // Buying needs the shop column in focus. A weapon selected in the gear column is already
    // owned, so it is refused here rather than bought a second time.
    if (menu.column != SHOP_COLUMN || menu.shop_row >= context.view.rows.size()) {
        refuse_now(menu, "Pick a weapon in the shop to buy.", "action=buy weapon=none reason=no_shop_selection");
        return {};
    }
    const buy_menu::ShopViewRow& row = context.view.rows[menu.shop_row];
    const buy_menu::ShopItem& item = context.catalogue.items[row.item];
    const std::string_view predicted =
        row.state == buy_menu::RowState::can_buy ? "ok" : buy_menu::state_name(row.state);
    write_event("numenu_buy_request",
                fmt::format("weapon={} price={} weight={} dosh={:.0f} carry={}/{} predicted={}",
                            field_value(item.class_path), row.price, row.weight, context.dosh, context.owned.weight,
                            context.owned.max_weight, predicted));
    menu.pending.push_back(
        pending_record(PendingKind::buy, item.class_path, item.name, refusal_of(predicted), context));
    return {buy_menu::ShopRequest{buy_menu::ShopRequest::Buy{item.class_path}}};
}

// Works from either column, since current_selection reports an owned weapon as owned_item even
// when it is picked in the shop list. As with buying, a weapon predicted as not sellable is still
// sent.
std::vector<NuOutput> sell(NuMenu& menu, const NuContext& context)
{
    const Selection selection = current_selection(menu, context);
    if (selection.kind != Selection::Kind::owned_item) {
        refuse_now(menu, "Pick a weapon you own to sell.", "action=sell weapon=none reason=not_owned");
        return {};
    }
    // selection.owned is a real index into the owned rows only because the kind was checked just
    // above; for other kinds it says nothing.
    const buy_menu::ShopRow& row = context.owned.rows[selection.owned];
    const std::string_view predicted = row.sellable ? "ok" : "not_sellable";
    write_event("numenu_sell_request", fmt::format("weapon={} value={} predicted={}", field_value(selection.class_path),
                                                   row.sell_value, predicted));
    menu.pending.push_back(
        pending_record(PendingKind::sell, selection.class_path, selection.name, refusal_of(predicted), context));
    return {buy_menu::ShopRequest{buy_menu::ShopRequest::Sell{selection.class_path}}};
}

// Shared by the clip, fill and grenade actions. The price worked out here is only logged; the
// request carries the weapon and the fill flag, not an amount.
std::vector<NuOutput> ammo_request(NuMenu& menu, const NuContext& context, const buy_menu::ShopRow& row,
                                   const std::string& class_path, const std::string& name, bool fill)
{
    std::int32_t price = 0;
    // Stands when the weapon takes no primary ammunition or has no catalogue entry, and the logged
    // price then stays 0.
    std::string_view predicted = "no_ammo";
    const buy_menu::ShopItem* item = buy_menu::catalogue_item(context.catalogue, class_path);
    if (row.has_ammo && item) {
        const buy_menu::AmmoPrices prices = buy_menu::ammo_prices(*item, buy_menu::current_rounds(row), row.ammo_max,
                                                                  row.clip_size, row.ammo_price_factor, row.mag_factor);
        price = fill ? prices.fill : prices.clip;
        // Full is tested before dosh, so a full weapon with an empty wallet is explained as "full"
        // and not as "too_expensive". The price plays no part in the prediction: 0.5 dosh gives
        // "too_expensive", while 1 dosh gives "ok" whatever the clip costs.
        predicted = buy_menu::current_rounds(row) >= row.ammo_max ? "full"
                    : context.dosh < 1.0f ? "too_expensive" : "ok";
    }
    write_event("numenu_ammo_request", fmt::format("weapon={} fill={} price={} dosh={:.0f} predicted={}",
                                                   field_value(class_path), fill, price, context.dosh, predicted));
    NuPending record = pending_record(PendingKind::ammo, class_path, name, refusal_of(predicted), context);
    record.fill = fill;
    menu.pending.push_back(std::move(record));
    return {buy_menu::ShopRequest{buy_menu::ShopRequest::Ammo{class_path, false, fill}}};
}

// Resolves the selection to an owned weapon and hands over to ammo_request. A shop row for a
// weapon the player already has works too, but the armour row and unowned shop items are refused.
std::vector<NuOutput> ammo(NuMenu& menu, const NuContext& context, bool fill)
{
    const Selection selection = current_selection(menu, context);
    if (selection.kind != Selection::Kind::owned_item) {
        refuse_now(menu, "Pick a weapon you own to buy ammo for.",
                   fmt::format("action={} weapon=none reason=not_owned", fill ? "fill" : "clip"));
        return {};
    }
    return ammo_request(menu, context, context.owned.rows[selection.owned], selection.class_path, selection.name, fill);
}

// Sends one ammunition request for each entry in the plan but keeps a single pending record for
// the whole batch, so the player gets one status line and not one per weapon.
std::vector<NuOutput> fill_all(NuMenu& menu, const NuContext& context)
{
    buy_menu::FillAllPlan plan = buy_menu::fill_all_plan(context.catalogue, context.owned);
    // An empty plan means nothing needs refilling. No request goes out then, yet the record is
    // still added, so the next judging can answer "already full".
    const std::string_view predicted = plan.requests.empty() ? "full" : context.dosh < 1.0f ? "too_expensive" : "ok";
    write_event("numenu_fill_all_request", fmt::format("requests={} cost={} dosh={:.0f} predicted={}",
                                                       plan.requests.size(), plan.total, context.dosh, predicted));
    // "all" is a placeholder and not a weapon class. judge decides this kind by the dosh spent and
    // does not look at rounds.
    NuPending record = pending_record(PendingKind::fill_all, "all", "all ammo", refusal_of(predicted), context);
    record.request_count = plan.requests.size();
    record.expected_cost = plan.total;
    menu.pending.push_back(std::move(record));
    std::vector<NuOutput> out;
    // The requests are moved out of the plan, so its count and total are copied into the record
    // first.
    for (buy_menu::ShopRequest& request : plan.requests)
        out.emplace_back(std::move(request));
    return out;
}

// Needs no selection, so it works from any row. The request carries no amount; points and fill
// price are worked out for the prediction and the log.
std::vector<NuOutput> buy_armour(NuMenu& menu, const NuContext& context)
{
    const ArmourPrice price = armour_price(context.perk, context.armour);
    // Armour of 100 or more counts as full, and this is tested before dosh. Any dosh above zero
    // predicts "ok", unlike ammunition, which needs at least 1.
    const std::string_view predicted = price.points >= 100 ? "full" : context.dosh <= 0.0f ? "too_expensive" : "ok";
    write_event("numenu_armour_request", fmt::format("points={} fill_price={} dosh={:.0f} predicted={}", price.points,
                                                     price.fill_price, context.dosh, predicted));
    menu.pending.push_back(pending_record(PendingKind::armour, "vest", "Combat armour", refusal_of(predicted), context));
    return {player::armour::BuyVest{}};
}

// Buys grenades whatever is selected, by looking up their fixed class among the owned items.
// Someone who carries none has no row to top up and is refused at once.
std::vector<NuOutput> grenade(NuMenu& menu, const NuContext& context)
{
    const std::optional<std::size_t> index = buy_menu::owned_index(context.owned, "BHMod.Frag");
    if (!index) {
        refuse_now(menu, "You carry no grenades.", "action=grenade weapon=BHMod.Frag reason=not_owned");
        return {};
    }
    const buy_menu::ShopRow& row = context.owned.rows[*index];
    // The final false asks for a clip rather than a fill, so each press is one step.
    return ammo_request(menu, context, row, row.class_path, row.name, false);
}

// Gives the Enter key its meaning by position: a shop row buys, an owned item in the gear column
// has its ammunition filled, and the row after the last owned item buys armour.
std::vector<NuOutput> enter(NuMenu& menu, const NuContext& context)
{
    if (menu.column == SHOP_COLUMN)
        return buy(menu, context);
    if (menu.gear_row >= context.owned.rows.size())
        return buy_armour(menu, context);
    return ammo(menu, context, true);
}

// Moves the list without touching the selection. It leaves follow alone, so the selected row may
// scroll out of sight and stays there until a later move sets the flag.
void scroll(NuMenu& menu, std::int64_t by, const NuContext& context)
{
    // Both unsigned values are capped before the cast to signed, so a huge count cannot turn
    // negative and spoil the clamp.
    const auto lines = static_cast<std::int64_t>(std::min<std::uint64_t>(context.view.line_count, INT64_MAX / 2));
    const auto top = static_cast<std::int64_t>(std::min<std::uint64_t>(menu.top_line, INT64_MAX / 2));
    menu.top_line = static_cast<std::uint64_t>(std::clamp<std::int64_t>(top + by, 0, lines));
    write_event("numenu_scroll", fmt::format("by={} top_line={} lines={}", by, menu.top_line, context.view.line_count));
}

// Moves one row in the focused column and stops at either end without wrapping. The other column
// keeps its own position.
void move_selection(NuMenu& menu, bool up, const NuContext& context)
{
    const std::size_t rows = context.view.rows.size();
    if (menu.column == SHOP_COLUMN) {
        // Without this return an empty shop would make rows - 1 wrap round to the largest size_t.
        if (rows == 0)
            return;
        menu.shop_row = up ? (menu.shop_row == 0 ? 0 : menu.shop_row - 1) : std::min(menu.shop_row + 1, rows - 1);
    } else {
        // Down may reach owned.rows.size() itself, one past the last item, because that is the
        // armour row. It follows that the gear column always has at least one row.
        menu.gear_row = up ? (menu.gear_row == 0 ? 0 : menu.gear_row - 1)
                           : std::min(menu.gear_row + 1, context.owned.rows.size());
    }
    menu.follow = true;
    report_selection(menu, context, "key");
}

// Steps from the group of the remembered shop row, even while the gear column has focus, and
// pick_group then moves focus to the shop. Stepping back lands on the first item of the previous
// group, not on the start of the current one.
void step_group(NuMenu& menu, bool back, const NuContext& context)
{
    const std::size_t groups = context.view.groups.size();
    const std::size_t current = menu.shop_row < context.view.rows.size() ? group_of_row(context.view, menu.shop_row) : 0;
    // Both directions stop at the end groups. With no groups the target is 0, which avoids groups
    // - 1 wrapping, and pick_group then rejects it as out of range.
    const std::size_t target = back ? (current == 0 ? 0 : current - 1)
                                    : (groups == 0 ? 0 : std::min(current + 1, groups - 1));
    pick_group(menu, target, context);
}

// A success's status and the record's refusal, with the reason's text.
std::string reason_text(const NuPending& record, const NuContext& context)
{
    // An empty view stands for a request that was predicted to succeed. It matches none of the
    // words below and falls through to the last line.
    const std::string_view reason = record.reason ? std::string_view(*record.reason) : std::string_view{};
    if (reason == "full")
        return "already full";
    if (reason == "owned")
        return "you already own it";
    if (reason == "no_ammo")
        return "it uses no ammo";
    if (reason == "too_heavy") {
        // The free weight is worked out from the load at judging time, not from the snapshot.
        // Carrying 11 of 15 kg, a 5 kg weapon gives "needs 5 kg, 4 kg free".
        const buy_menu::ShopItem* item = buy_menu::catalogue_item(context.catalogue, record.class_path);
        return fmt::format("too heavy (needs {} kg, {} kg free)", item ? item->weight : 0.0f,
                           context.owned.max_weight - context.owned.weight);
    }
    if (reason == "not_sellable")
        return "it cannot be sold";
    if (reason == "too_expensive")
        return fmt::format("not enough dosh (you have £{:.0f})", context.dosh);
    // Reached when the prediction was "ok" but the state did not change as hoped, and for any
    // reason word not handled above.
    return "the trader said no";
}

// Writes the refusal to the log with the raw reason word and to the status line with the readable
// text. A request that had been predicted to succeed is logged as "unknown".
void log_refusal(const NuPending& record, NuMenu& menu, std::string_view action, std::string_view prefix,
                 const NuContext& context)
{
    write_event("numenu_refused",
                fmt::format("action={} weapon={} reason={} dosh={:.0f} weight={}/{}", action,
                            field_value(record.class_path), record.reason ? *record.reason : std::string("unknown"),
                            context.dosh, context.owned.weight, context.owned.max_weight));
    menu.status = fmt::format("{}: {}", prefix, reason_text(record, context));
    menu.status_ok = false;
}

void succeed(NuMenu& menu, std::string status)
{
    menu.status = std::move(status);
    menu.status_ok = true;
}

// Decides each outcome by comparing the state now with the snapshot in the record. The prediction
// mostly supplies the wording of a refusal; only a buy also uses it to decide.
void judge(const NuPending& record, NuMenu& menu, const NuContext& context)
{
    const bool owned_now = buy_menu::owned_index(context.owned, record.class_path).has_value();
    const std::uint32_t rounds_now = rounds_of(context.owned, record.class_path);
    // Positive when dosh went down. It is the whole change in the wallet since the request, not a
    // quoted price.
    const float paid = record.dosh_before - context.dosh;
    const float carry = context.owned.weight, limit = context.owned.max_weight;
    switch (record.kind) {
    case PendingKind::buy:
        // Owning the weapon now proves a purchase only if it was not owned before. The "owned"
        // reason marks that case, which would otherwise be reported as bought.
        if (owned_now && record.reason != "owned") {
            write_event("numenu_buy", fmt::format("weapon={} price={:.0f} dosh_after={:.0f} weight_before={} "
                                                  "weight_after={}/{}",
                                                  field_value(record.class_path), paid, context.dosh,
                                                  record.weight_before, carry, limit));
            succeed(menu, fmt::format("Bought {} for £{:.0f}.  Carry {} / {} kg.", record.name, paid, carry, limit));
        } else {
            log_refusal(record, menu, "buy", fmt::format("Can't buy {}", record.name), context);
        }
        return;
    case PendingKind::sell:
        // A sale succeeded if the weapon is gone. Its proceeds show up as a negative paid, hence
        // the minus signs: going from 500 to 650 dosh gives paid = -150 and a status of £150.
        if (!owned_now) {
            write_event("numenu_sell", fmt::format("weapon={} price={:.0f} dosh_after={:.0f} weight_after={}/{}",
                                                   field_value(record.class_path), -paid, context.dosh, carry, limit));
            succeed(menu, fmt::format("Sold {} for £{:.0f}.", record.name, -paid));
        } else {
            log_refusal(record, menu, "sell", fmt::format("Can't sell {}", record.name), context);
        }
        return;
    case PendingKind::ammo:
        // Only a rise in the total counts. The test also keeps the unsigned subtraction below from
        // wrapping if rounds were fired or lost in the meantime.
        if (rounds_now > record.ammo_before) {
            const std::uint32_t added = rounds_now - record.ammo_before;
            write_event("numenu_ammo", fmt::format("weapon={} fill={} added={} paid={:.0f} dosh_after={:.0f}",
                                                   field_value(record.class_path), record.fill, added, paid,
                                                   context.dosh));
            succeed(menu, fmt::format("{} +{} rounds for £{:.0f}.", record.name, added, paid));
        } else {
            log_refusal(record, menu, record.fill ? "fill" : "clip", fmt::format("No ammo bought for {}", record.name),
                        context);
        }
        return;
    case PendingKind::fill_all:
        // Rounds per weapon are not recorded for a batch, so spending is the only sign of success
        // here. A partly filled batch still counts as a success.
        if (paid > 0.0f) {
            write_event("numenu_fill_all", fmt::format("requests={} expected={} paid={:.0f} dosh_after={:.0f}",
                                                       record.request_count, record.expected_cost, paid, context.dosh));
            succeed(menu, fmt::format("Refilled all ammo for £{:.0f}.", paid));
        } else {
            log_refusal(record, menu, "fill_all", "No ammo bought", context);
        }
        return;
    case PendingKind::armour:
        // Compares the unrounded armour values, so even a gain too small to show in the status
        // text counts.
        if (context.armour > record.armour_before) {
            write_event("numenu_armour", fmt::format("armour_before={:.0f} armour_after={:.0f} paid={:.0f} "
                                                     "dosh_after={:.0f}",
                                                     record.armour_before, context.armour, paid, context.dosh));
            succeed(menu, fmt::format("Armour {:.0f} -> {:.0f} for £{:.0f}.", record.armour_before, context.armour,
                                      paid));
        } else {
            log_refusal(record, menu, "armour", "No armour bought", context);
        }
        return;
    }
}

} // namespace

// Resolves the focused column and row to an item for sell and ammo. If the shop row is out of
// range or the gear row is the armour row, the selection is returned as constructed, so callers
// must check the kind before using the rest.
Selection current_selection(const NuMenu& menu, const NuContext& context)
{
    Selection selection;
    if (menu.column == SHOP_COLUMN && menu.shop_row < context.view.rows.size()) {
        const buy_menu::ShopItem& item = context.catalogue.items[context.view.rows[menu.shop_row].item];
        selection.class_path = item.class_path;
        selection.name = item.name;
        // A shop row for a weapon the player already has becomes owned_item, which lets selling
        // and ammunition work without changing column.
        const std::optional<std::size_t> owned = buy_menu::owned_index(context.owned, item.class_path);
        selection.kind = owned ? Selection::Kind::owned_item : Selection::Kind::shop_item;
        selection.owned = owned.value_or(0);
    } else if (menu.column == GEAR_COLUMN && menu.gear_row < context.owned.rows.size()) {
        const buy_menu::ShopRow& row = context.owned.rows[menu.gear_row];
        selection = {Selection::Kind::owned_item, row.class_path, row.name, menu.gear_row};
    }
    return selection;
}

// Prices a refill in proportion to the armour missing. With a scaling of 0.5 the vest costs 150,
// and at 40 armour the fill price is 60 * 1.5 = 90.
ArmourPrice armour_price(buy_menu::PerkChoice perk, float armour)
{
    ArmourPrice price;
    price.scaling = buy_menu::price_scaling(perk.perk, perk.level, "vest");
    price.vest_price = buy_menu::whole(price.scaling * 300.0f);
    price.points = buy_menu::whole(armour);
    // Built on the vest price after it was made whole, so the refill agrees with the vest price
    // given beside it.
    price.fill_price = buy_menu::whole((100.0f - armour) * (static_cast<float>(price.vest_price) / 100.0f));
    return price;
}

// Turns one input action into requests for the caller to carry out. Selection and scrolling change
// only the menu and return nothing. Buy, sell, ammunition and armour requests also leave a pending
// record for check_pending, while perk and close requests do not.
std::vector<NuOutput> build_requests(NuMenu& menu, const NuAction& action, const NuContext& context)
{
    // A negative argument becomes SIZE_MAX, which fails each range check below, so it is ignored
    // instead of picking a row.
    const auto index = [&] { return static_cast<std::size_t>(action.argument < 0 ? SIZE_MAX : action.argument); };
    switch (action.kind) {
    case Kind::Up: move_selection(menu, true, context); return {};
    case Kind::Down: move_selection(menu, false, context); return {};
    case Kind::Column:
        // Only the focus changes. Each column keeps its own row, so switching back returns to the
        // same place.
        menu.column = menu.column == SHOP_COLUMN ? GEAR_COLUMN : SHOP_COLUMN;
        report_selection(menu, context, "column");
        return {};
    case Kind::Group: pick_group(menu, index(), context); return {};
    case Kind::PrevGroup: step_group(menu, true, context); return {};
    case Kind::NextGroup: step_group(menu, false, context); return {};
    case Kind::PickShop:
        if (index() < context.view.rows.size()) {
            menu.column = SHOP_COLUMN;
            menu.shop_row = index();
            menu.follow = true;
            report_selection(menu, context, "pick");
        }
        return {};
    case Kind::PickGear:
        // The comparison is <= because the row just past the owned items is armour. With 3 items,
        // 3 is accepted and 4 is ignored.
        if (index() <= context.owned.rows.size()) {
            menu.column = GEAR_COLUMN;
            menu.gear_row = index();
            report_selection(menu, context, "pick");
        }
        return {};
    case Kind::Enter: return enter(menu, context);
    case Kind::Buy: return buy(menu, context);
    case Kind::Sell: return sell(menu, context);
    case Kind::Fill: return ammo(menu, context, true);
    case Kind::Clip: return ammo(menu, context, false);
    case Kind::FillAll: return fill_all(menu, context);
    case Kind::BuyArmour: return buy_armour(menu, context);
    case Kind::Grenade: return grenade(menu, context);
    case Kind::Perk: {
        // Out-of-range perks are pulled to the nearest valid one rather than refused, so 9 becomes
        // 6 and -1 becomes 0. The lookup in PERK_NAMES depends on this.
        const auto perk = static_cast<std::uint8_t>(std::clamp<std::int64_t>(action.argument, 0, 6));
        write_event("numenu_perk_request", fmt::format("perk={}", field_value(PERK_NAMES[perk])));
        return {perks::PerkRequest{perk}};
    }
    case Kind::Scroll: scroll(menu, action.argument, context); return {};
    case Kind::Close: return {CloseRequest{}};
    }
    return {};
}

// Judges the records in order against the same current state. Each one overwrites the status, so
// with several records the log has them all but the menu shows only the last outcome. The pending
// list itself is not cleared here.
void check_pending(const std::vector<NuPending>& records, NuMenu& menu, const NuContext& context)
{
    for (const NuPending& record : records)
        judge(record, menu, context);
}

// Builds the log fields that sum up the shop when the menu opens: wallet, load, perk, rows by
// state, gear and the cost of filling all ammunition.
std::string open_fields(const NuContext& context, const buy_menu::FillAllPlan& plan)
{
    // Indexed by the numeric value of RowState. The output below relies on the order can_buy,
    // owned, too_expensive, too_heavy, and a further state would need another slot or it would be
    // counted outside the array.
    std::array<std::size_t, 4> states{};
    for (const buy_menu::ShopViewRow& row : context.view.rows)
        ++states[static_cast<std::size_t>(row.state)];
    std::string gear;
    for (const buy_menu::ShopRow& row : context.owned.rows) {
        std::string_view name = row.class_path;
        // Strips the package prefix, even if repeated, so "BHMod.Frag" is listed as "Frag". Names
        // are joined with a plus sign.
        while (name.starts_with("BHMod."))
            name.remove_prefix(6);
        gear += (gear.empty() ? "" : "+") + std::string(name);
    }
    // Guards both uses of groups[0]. With no groups the name is logged as "none" and the discount
    // as 0.
    const bool any = !context.view.groups.empty();
    return fmt::format("dosh={:.0f} weight={}/{} perk={} first_group={} discount={:.0f}% groups={} rows={} can_buy={} "
                       "owned={} too_expensive={} too_heavy={} gear={} fill_all={} armour={:.0f}",
                       context.dosh, context.owned.weight, context.owned.max_weight,
                       perks::perk_label(context.perk.perk, context.perk.level),
                       any ? field_value(context.view.groups[0].name) : std::string("none"),
                       any ? context.view.groups[0].discount * 100.0f : 0.0f, context.view.groups.size(),
                       context.view.rows.size(), states[0], states[1], states[2], states[3], field_value(gear),
                       plan.total, context.armour);
}

} // namespace game::numenu
