// Shop requests: buying, selling and ammunition against the money, the
// catalogue's prices with the perk's factors and the carry limit, and the
// carried weapons as the buy menus show them.
#include "weapons/weapon/inventory.hpp"

#include "game/buy_menu/prices.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/weapon/perk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace weapons::weapon::inventory {

namespace {

using game_shop::catalogue_item;
using game_shop::ShopCatalogue;
using game_shop::ShopItem;
using game_shop::ShopRequest;
using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::saturating_cast;
using pkg_assets::properties::eq_ignore_case;
using pkg_assets::text::plain;

// Carries out the player's shop requests on the carried weapons and the money, and builds the list
// that the buy menus display. Each request goes to one handler, which checks its refusals first,
// then changes weapons and money and writes an event. New weapons come through the give function
// in ShopWorld, which can insert into the list, so weapon indexes are looked up again or taken
// from its result. After the batch the weight factor is recomputed if a request succeeded, and the
// displayed inventory is rebuilt.
constexpr std::uint64_t REFUSAL_SOUND_KEY = 4;

// Keeps what follows the last dot, in lower case, so "BHMod.M79Pickup" becomes "m79pickup". A path
// without a dot is used whole.
std::string short_key(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    return pkg_assets::properties::lower_ascii(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

// Only appends to the queue in Weapons; nothing is played here. The sound has no place in the
// world and goes to the interface slot.
void queue_sound(Weapons& weapons, std::string sound, float volume, float radius, std::uint64_t owner)
{
    QueuedSound queued;
    queued.sound = std::move(sound);
    queued.pos = audio::SoundPos::global();
    queued.owner = owner;
    queued.volume = volume;
    queued.radius = radius;
    queued.pitch = 1.0f;
    queued.if_slot_free = false;
    queued.slot = audio::SoundSlot::Interface;
    weapons.sounds.push_back(std::move(queued));
}

void refusal_sound(Weapons& weapons, std::string_view sound)
{
    queue_sound(weapons, std::string(sound), 2.0f, 300.0f, REFUSAL_SOUND_KEY);
}

// Returns false in every case, so a handler can log and leave in one statement. The reason is
// written as it comes because some reasons carry further key=value pairs, such as the weights of a
// purchase that is too heavy; the class path goes through field_value.
bool refuse(std::string_view kind, std::string_view class_path, std::string_view reason)
{
    write_event("shop_refused",
                fmt::format("request={} weapon={} reason={}", kind, field_value(class_path), reason));
    return false;
}

// For a weapon that is not carried. Outside trading time the closed shop is the reason reported,
// so the answer is then the same whether or not the player owns the weapon.
std::string_view closed_or_not_owned(bool open)
{
    return open ? "not_owned" : "not_in_open_shop_time";
}

game::perks::Veterancy perk_of(const Weapons& weapons)
{
    game::perks::Veterancy vet;
    vet.perk = weapons.perk;
    vet.level = weapons.perk_level;
    return vet;
}

// The dual's rounds after it takes over a single's (all sums in 64 bits).
void merge_single_ammo(Ammo& dual, const Ammo& single)
{
    // Take a single with 10 in a magazine of 15 and 50 spare, and a dual with capacity 30, initial
    // 60 and max_total 240. The magazine becomes 10 + 15 = 25, the total 10 + 50 + 60 = 120, and
    // the spare rounds 120 - 25 = 95.
    dual.mag = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(dual.capacity, std::uint64_t(single.mag) + single.capacity));
    const std::uint64_t total =
        std::min<std::uint64_t>(dual.max_total, std::uint64_t(single.mag) + single.spare + dual.initial);
    // The total can be capped below the magazine. Without the comparison the unsigned subtraction
    // would then wrap to a huge spare count.
    dual.spare = total > dual.mag ? static_cast<std::uint32_t>(total - dual.mag) : 0;
}

// All refusals come before the money is taken, so a refused purchase costs nothing. The order of
// the checks decides which reason is reported when several apply.
bool buy(Weapons& weapons, const std::string& class_path, ShopWorld& world)
{
    constexpr std::string_view kind = "buy";
    if (!world.trading_open)
        return refuse(kind, class_path, "not_in_open_shop_time");
    const ShopItem* item = catalogue_item(world.catalogue, class_path);
    if (!item)
        return refuse(kind, class_path, "not_for_sale");
    if (find_carried(weapons, class_path))
        return refuse(kind, class_path, "owned");
    const auto dual = perk::single_of_dual(class_path);
    const bool single_carried = dual && find_carried(weapons, dual->single_class);
    // The player already holds one of the pair, so price and weight count for the second one only.
    // The Dualies are the exception and are charged in full even then.
    const bool half = single_carried && !eq_ignore_case(class_path, "BHMod.Dualies");
    const float factor = game::buy_menu::price_scaling(weapons.perk, weapons.perk_level, item->pickup_class);
    // The perk's factor comes first and the halving second: a cost of 1000 with a factor of 0.7
    // gives 700, or 350 when the single is carried.
    float price = static_cast<float>(item->cost) * factor;
    if (half)
        price *= 0.5f;
    if (factor != 1.0f)
        write_event("perk_mod", fmt::format("kind=price perk={} weapon={} cost={} scaling={:.2f} price={}",
                                            game::perks::perk_label(perk_of(weapons)), field_value(class_path),
                                            item->cost, factor, plain(price)));
    const float item_weight = half ? item->weight * 0.5f : item->weight;
    const float carried = carried_weight(weapons);
    // Reaching the limit exactly is allowed: 11 carried and 4 more fit a limit of 15, 12 and 4 do
    // not. An item without weight passes even when the player is already over the limit.
    if (item_weight > 0.0f && carried + item_weight > max_carry_weight(weapons.perk, weapons.perk_level)) {
        refusal_sound(weapons, "BH_Trader.TooHeavy");
        return refuse(kind, class_path,
                      fmt::format("too_heavy weight={} item_weight={}", plain(carried), plain(item_weight)));
    }
    // A price equal to the money held is accepted and leaves zero.
    if (price > world.dosh.total) {
        refusal_sound(weapons, "BH_Trader.TooExpensive");
        return refuse(kind, class_path, fmt::format("dosh score={:.0f} price={}", world.dosh.total, plain(price)));
    }
    // The result is an index valid after the insertion. A failed load ends here, before the price
    // is deducted and before the single is touched.
    const auto given = world.give(weapons, item->class_path);
    if (!given)
        return refuse(kind, class_path, "load_failed:" + given.error());
    bool replaced_single = false;
    if (single_carried)
        if (const auto single = find_carried(weapons, dual->single_class)) {
            WeaponDef& pair = weapons.weapons[*given];
            // The rounds have to be moved before the single is marked removed for good. Weapons
            // without an ammo record on either side keep what they have.
            if (pair.ammo && weapons.weapons[*single].ammo)
                merge_single_ammo(*pair.ammo, *weapons.weapons[*single].ammo);
            weapons.weapons[*single].removed = true;
            replaced_single = true;
        }
    WeaponDef& bought = weapons.weapons[*given];
    // Three quarters of the price actually paid, perk factor and halving included: 350 paid gives
    // 262.5. Later changes of perk do not alter it, since sell_price prefers this value.
    bought.sell_value = price * 0.75f;
    world.dosh.total -= price;
    write_event("shop_buy", fmt::format("weapon={} price={} half={} weight={} dosh={:.0f} replaced_single={}",
                                        field_value(class_path), plain(price), bool_word(half),
                                        plain(carried + item_weight), world.dosh.total, bool_word(replaced_single)));
    if (bought.pickup_sound)
        queue_sound(weapons, *bought.pickup_sound, 255.0f, 120.0f, 0);
    // Comes after the single was marked removed. If that single was in hand, force_switch skips
    // its put down and selects the pair at once.
    force_switch(weapons, *given);
    return true;
}

// Removes the weapon, pays for it and, for a dual, hands the single back. Weapons marked
// never_throw cannot be sold.
bool sell(Weapons& weapons, const std::string& class_path, ShopWorld& world)
{
    constexpr std::string_view kind = "sell";
    const auto carried = find_carried(weapons, class_path);
    if (!carried)
        return refuse(kind, class_path, closed_or_not_owned(world.trading_open));
    if (!world.trading_open)
        return refuse(kind, class_path, "not_in_open_shop_time");
    if (weapons.weapons[*carried].never_throw)
        return refuse(kind, class_path, "never_throw");
    float price = sell_price(weapons.weapons[*carried], world.catalogue, weapons.perk, weapons.perk_level);
    const auto* put_down = std::get_if<ActionPutDown>(&weapons.action);
    // A weapon about to be raised counts as in hand, or the running put down would end on a sold
    // weapon. This has to be settled before the single is given, because an insertion can make the
    // carried index out of date.
    const bool in_hand = *carried == weapons.current || (put_down && put_down->next == *carried);
    weapons.weapons[*carried].removed = true;
    std::optional<std::size_t> single_back;
    // The pair was bought over a single, which is why one comes back. When the single's removed
    // slot is still in the list, give_weapon reuses it.
    if (const auto dual = perk::single_of_dual(class_path)) {
        const auto given = world.give(weapons, dual->single_class);
        if (given) {
            single_back = *given;
            // One half of the value is paid out now and the other stays with the single: a pair
            // worth 600 pays 300 and leaves a single that sells for 300. The Dualies pay their
            // full value, and their single keeps the sell value it was loaded with.
            if (!eq_ignore_case(class_path, "BHMod.Dualies")) {
                price *= 0.5f;
                weapons.weapons[*given].sell_value = price;
            }
        } else {
            write_event("shop_warning", fmt::format("single={} load_failed={}", field_value(dual->single_class),
                                                    field_value(given.error())));
        }
    }
    world.dosh.total += price;
    write_event("shop_sell", fmt::format("weapon={} price={} dosh={:.0f} single_back={}", field_value(class_path),
                                         plain(price), world.dosh.total, bool_word(single_back.has_value())));
    // The single is preferred as the next weapon, then the one before the current weapon in cycle
    // order. Current is read here, after the gift, because shift_indexes may have changed it.
    if (in_hand)
        force_switch(weapons, single_back ? *single_back : cycle_weapon(sort_keys(weapons), weapons.current).value_or(0));
    return true;
}

// The pool an ammunition purchase fills.
struct AmmoPool {
    std::uint32_t count = 0;
    std::uint32_t max = 0;
    // Rounds that one ammo_cost pays for, before the perk's factor. The cost calculation divides
    // by it, so it has to be at least 1.
    std::uint32_t clip = 1;
    // Enlarges the rounds in a bought clip, not the price of a single round.
    float factor = 1.0f;
};

// Copies the counts out, so the pool does not follow later changes to the weapon. The error texts
// are literals, which lets a string_view carry them.
std::expected<AmmoPool, std::string_view> ammo_pool(const WeaponDef& weapon, const ShopItem& item, bool secondary,
                                                    const game::perks::Veterancy& vet)
{
    // Second ammunition is sold round by round, so its clip is 1. A weapon whose second ammunition
    // has a maximum of 0 is treated as having none.
    if (secondary) {
        if (!weapon.alt_ammo || weapon.alt_ammo->max == 0)
            return std::unexpected(std::string_view("no_second_ammo"));
        return AmmoPool{weapon.alt_ammo->count, weapon.alt_ammo->max, 1,
                        perk::mag_capacity_bonus(vet, weapon.class_chain)};
    }
    if (!weapon.ammo)
        return std::unexpected(std::string_view("no_ammo"));
    AmmoPool pool;
    // Magazine and spare are added in 64 bits and capped, so a very large sum cannot wrap to a
    // small count and look like room for more.
    pool.count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t(weapon.ammo->mag) + weapon.ammo->spare, UINT32_MAX));
    pool.max = weapon.ammo->max_total;
    // The HuskGun takes its clip from the catalogue instead of the magazine, with 1 for any size
    // below 2, and its factor from the ammunition class. Without such a class the factor is 1.
    if (eq_ignore_case(weapon.class_path, "BHMod.HuskGun")) {
        pool.clip = item.buy_clip_size >= 2 ? static_cast<std::uint32_t>(item.buy_clip_size) : 1;
        pool.factor = weapon.ammo_chain[0] ? perk::max_ammo_bonus(vet, *weapon.ammo_chain[0]) : 1.0f;
    } else {
        // Starts from default_capacity and not from the weapon's present capacity, since the
        // perk's share is added through the factor.
        pool.clip = weapon.ammo->default_capacity;
        pool.factor = perk::mag_capacity_bonus(vet, weapon.class_chain);
    }
    return pool;
}

// Buys one clip, or with fill everything up to the maximum. If the money does not cover the whole
// amount, it buys as many full rounds as it can.
bool buy_ammo(Weapons& weapons, const ShopRequest::Ammo& request, ShopWorld& world)
{
    constexpr std::string_view kind = "ammo";
    const std::string& class_path = request.class_path;
    const auto carried = find_carried(weapons, class_path);
    if (!carried)
        return refuse(kind, class_path, closed_or_not_owned(world.trading_open));
    if (!world.trading_open)
        return refuse(kind, class_path, "not_in_open_shop_time");
    const ShopItem* item = catalogue_item(world.catalogue, class_path);
    if (!item)
        return refuse(kind, class_path, "no_price");
    WeaponDef& weapon = weapons.weapons[*carried];
    const auto pool = ammo_pool(weapon, *item, request.secondary, perk_of(weapons));
    if (!pool)
        return refuse(kind, class_path, pool.error());
    // The fraction is dropped: a clip of 30 with a factor of 1.25 gives 37 rounds, not 37.5.
    const auto clip_rounds = saturating_cast<std::uint32_t>(std::trunc(pool->factor * float(pool->clip)));
    // Also protects the subtractions below, which are unsigned and would wrap if the count stood
    // above the maximum.
    if (pool->count >= pool->max)
        return refuse(kind, class_path, "full");
    const float clip_price =
        float(item->ammo_cost) * ammo_price_factor(weapons.perk, weapons.perk_level, item->pickup_class);
    const std::uint32_t wanted = request.fill ? pool->max - pool->count : clip_rounds;
    // Priced by the base clip, so a perk's larger clip costs more in proportion: at 20 per clip of
    // 30, 37 rounds come to 24.67 and are charged as 24.
    const float cost = std::trunc(clip_price * (float(wanted) / float(pool->clip)));
    float paid = cost;
    float rounds = float(wanted);
    game::dosh::Dosh& dosh = world.dosh;
    if (cost <= dosh.total) {
        dosh.total = std::trunc(dosh.total - cost);
    } else {
        // With 100 rounds wanted for 60 and 20 in hand, a third is affordable: 33.3, cut to 33.
        // They cost 60 * 33 / 100 = 19.8 and leave 0.2.
        const float affordable = std::trunc(float(wanted) * (dosh.total / cost));
        // Written as a negated comparison so that a result that is not a number is refused too; a
        // plain test for less than 1 would let it through.
        if (!(affordable >= 1.0f))
            return refuse(kind, class_path, "dosh");
        rounds = affordable;
        // The rounds bought are paid at the rate of the whole purchase.
        paid = cost * rounds / float(wanted);
        // Rounding in the division can make the paid amount slightly larger than the money, so the
        // rest is kept from going below zero.
        dosh.total = std::max(dosh.total - paid, 0.0f);
    }
    // A clip may hold more rounds than there is room for, so the amount added is capped and the
    // pool ends at its maximum at most.
    const std::uint32_t added = std::min(pool->max - pool->count, saturating_cast<std::uint32_t>(rounds));
    // Bought rounds go to the spare count and leave the loaded magazine alone. Both optionals are
    // known to hold a value here, because ammo_pool has refused the weapon otherwise.
    if (request.secondary)
        weapon.alt_ammo->count += added;
    else
        weapon.ammo->spare += added;
    write_event("shop_ammo", fmt::format("weapon={} secondary={} fill={} added={} paid={:.1f} clip_price={} "
                                         "clip_rounds={} total={} max={} dosh={:.0f}",
                                         field_value(class_path), bool_word(request.secondary),
                                         bool_word(request.fill), added, paid, plain(clip_price), clip_rounds,
                                         std::uint64_t(pool->count) + added, pool->max, dosh.total));
    return true;
}

// Without a wave game nothing counts as fighting, but without shops trading is closed. During a
// wave or a boss wave it stays closed even if the shops say open.
bool trading_open(const game::waves::WaveGame* wave, const game::trader::Shops* shops)
{
    const bool fighting =
        wave && (wave->phase == game::waves::WavePhase::Wave || wave->phase == game::waves::WavePhase::BossWave);
    return !fighting && shops && shops->open;
}

} // namespace

// At level 6 demolitions pays 0.26 for pipe bombs and 0.7 for launcher rounds, and a sharpshooter
// 0.58 for crossbow bolts. Other combinations pay the full price.
float ammo_price_factor(std::uint8_t perk, std::uint8_t level, std::string_view pickup_class)
{
    // Compared with the result of short_key, so entries must be in lower case and without the
    // package name.
    static constexpr std::array<std::string_view, 9> launchers = {
        "m79pickup",     "m32pickup",       "lawpickup",       "m4203pickup",    "camom32pickup",
        "goldenm79pickup", "spgrenadepickup", "seekersixpickup", "sealsquealpickup"};
    const std::string key = short_key(pickup_class);
    const float l = static_cast<float>(level);
    if (perk == perk::DEMOLITIONS && key == "pipebombpickup")
        return 0.5f - 0.04f * l;
    if (perk == perk::DEMOLITIONS && std::ranges::find(launchers, key) != launchers.end())
        return 1.0f - 0.05f * l;
    if (perk == perk::SHARPSHOOTER && key == "crossbowpickup")
        return 1.0f - 0.07f * l;
    return 1.0f;
}

// A value recorded on the weapon wins and gets no perk factor, as it was fixed when the weapon was
// bought or given. Otherwise three quarters of the cost is cut to a whole number before the factor
// applies: 550 gives 412, and with a factor of 0.5 the price is 206. A weapon outside the
// catalogue brings 0.
float sell_price(const WeaponDef& weapon, const ShopCatalogue& catalogue, std::uint8_t perk, std::uint8_t level)
{
    if (weapon.sell_value)
        return *weapon.sell_value;
    const ShopItem* item = catalogue_item(catalogue, weapon.class_path);
    if (!item)
        return 0.0f;
    return std::trunc(float(item->cost) * 0.75f) * game::buy_menu::price_scaling(perk, level, item->pickup_class);
}

game_shop::ShopInventory shop_inventory(const Weapons& weapons, const ShopCatalogue& catalogue)
{
    game_shop::ShopInventory shown;
    shown.weight = carried_weight(weapons);
    shown.max_weight = max_carry_weight(weapons.perk, weapons.perk_level);
    const game::perks::Veterancy vet = perk_of(weapons);
    // Rows are left out for removed weapons, so a row's position is not a weapon index. Requests
    // name the class path instead.
    for (const WeaponDef& weapon : weapons.weapons) {
        if (weapon.removed)
            continue;
        const ShopItem* item = catalogue_item(catalogue, weapon.class_path);
        game_shop::ShopRow row;
        row.class_path = weapon.class_path;
        row.name = weapon.item_name;
        row.has_ammo = weapon.ammo.has_value();
        if (weapon.ammo) {
            row.ammo_total = saturating_cast<std::int32_t>(std::int64_t(weapon.ammo->mag) + weapon.ammo->spare);
            row.ammo_max = weapon.ammo->max_total;
            row.clip_size = weapon.ammo->default_capacity;
        }
        // The same condition as in ammo_pool, so the menu offers second ammunition only where a
        // purchase would not be refused for lack of it.
        row.has_second_ammo = weapon.alt_ammo && weapon.alt_ammo->max != 0;
        if (weapon.alt_ammo) {
            row.second_count = saturating_cast<std::int32_t>(weapon.alt_ammo->count);
            row.second_max = saturating_cast<std::int32_t>(weapon.alt_ammo->max);
        }
        row.sell_value = saturating_cast<std::int32_t>(sell_price(weapon, catalogue, weapons.perk, weapons.perk_level));
        row.ammo_price_factor = ammo_price_factor(weapons.perk, weapons.perk_level, item ? item->pickup_class : "");
        row.mag_factor = perk::mag_capacity_bonus(vet, weapon.class_chain);
        row.sellable = !weapon.never_throw;
        shown.rows.push_back(std::move(row));
    }
    return shown;
}

bool shop_request(Weapons& weapons, const ShopRequest& request, ShopWorld& world)
{
    if (const auto* wish = std::get_if<ShopRequest::Buy>(&request.action))
        return buy(weapons, wish->class_path, world);
    if (const auto* wish = std::get_if<ShopRequest::Sell>(&request.action))
        return sell(weapons, wish->class_path, world);
    // Ammo is the only kind left at this point; std::get would throw if the request held anything
    // else.
    return buy_ammo(weapons, std::get<ShopRequest::Ammo>(request.action), world);
}

void shop_requests(core::MessageReader<ShopRequest> requests, std::optional<core::ResMut<Weapons>> weapons,
                   WeaponGiving giving, std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                   std::optional<core::Res<ShopCatalogue>> catalogue,
                   std::optional<core::Res<game::waves::WaveGame>> wave,
                   std::optional<core::Res<game::trader::Shops>> shops,
                   std::optional<core::ResMut<WeaponEffects>> effects,
                   std::optional<core::ResMut<game_shop::ShopInventory>> inventory)
{
    // Only the weapons and the money are indispensable. Without a catalogue an empty one is used,
    // so requests are still answered and sales at a recorded value still work.
    if (!weapons || !dosh)
        return;
    const ShopCatalogue empty;
    const ShopCatalogue& items = catalogue ? **catalogue : empty;
    // Holds pointers to this call's parameters, and ShopWorld keeps a reference to it, so it has
    // to be a named local that outlives world.
    const GiveWeapon give =
        world_giver(*giving.assets, giving.commands, {giving.images, giving.meshes, giving.materials});
    // Whether trading is open is decided once, so all requests of this run see the same answer.
    ShopWorld world{**dosh, items, trading_open(wave ? &**wave : nullptr, shops ? &**shops : nullptr), give};
    bool changed = false;
    for (const ShopRequest& request : requests.read())
        changed = shop_request(**weapons, request, world) || changed;
    if (changed)
        update_weight_speed(**weapons, effects ? &**effects : nullptr);
    // Rebuilt on every run, with or without requests, so the menus also pick up changes made
    // outside the shop.
    if (inventory)
        **inventory = shop_inventory(**weapons, items);
}

} // namespace weapons::weapon::inventory
