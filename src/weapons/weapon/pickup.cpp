// Pickup use: weapons (with the dual-pistol merges), ammunition boxes, armour
// and money, each answered once.
#include "weapons/weapon/pickup.hpp"

#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/weapon/perk.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace weapons::weapon::pickup {

namespace {

using game::pickups::PickupItem;
using game::pickups::PickupUse;
using game::pickups::PickupUsed;
using pkg_assets::properties::eq_ignore_case;
using pkg_assets::text::plain;
namespace item = game::pickups::item;

// The cap for armour points; at or above it a vest is refused.
constexpr float FULL_ARMOUR = 100.0f;
// How long one kind of refusal stays quiet on the HUD after it was shown.
constexpr float HUD_HOLD_SECONDS = 0.5f;
// These codes travel in the HUD message and also pick the slot of HudHold in hud_refusal.
constexpr std::uint8_t HUD_OWNED = 1, HUD_TOO_HEAVY = 2;

// The outcome of one request; use_pickup copies both fields into the answer, so the text is filled
// for refusals too.
struct Verdict {
    bool accepted = false;
    std::string text;
};
Verdict accept(std::string text) { return {true, std::move(text)}; }
Verdict refuse(std::string text) { return {false, std::move(text)}; }

// Brings a 64-bit sum back to a 32-bit count. Adding two counts in 32 bits could wrap to a small
// number; here the result stops at UINT32_MAX.
std::uint32_t clamp_u32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

// Refuses at full armour, and without apply only tells the vest's amount, before the cap is taken
// into account.
Verdict use_armour(const item::Armour& vest, bool apply, PickupWorld& world)
{
    player::armour::Armour& armour = world.armour;
    if (armour.points >= FULL_ARMOUR)
        return refuse("armour_full armour=" + plain(armour.points));
    if (!apply)
        return accept("would_add=" + plain(vest.amount));
    const float before = armour.points;
    // Points of 80 and a vest of 50 end at 100, and the excess is lost.
    armour.points = std::min(armour.points + vest.amount, FULL_ARMOUR);
    // Keeps the mark from standing above the points; a vest that raises the points never raises
    // the mark.
    armour.lower_mark = std::min(armour.lower_mark, armour.points);
    return accept(fmt::format("armour={}->{}", plain(before), plain(armour.points)));
}

// Cash has no upper limit here, so a living player is never refused.
Verdict use_cash(const item::Cash& cash, bool apply, PickupWorld& world)
{
    if (!apply)
        return accept(fmt::format("would_add={}", cash.amount));
    const float before = world.dosh.total;
    world.dosh.total = before + static_cast<float>(cash.amount);
    return accept(fmt::format("dosh={:.0f}->{:.0f}", before, world.dosh.total));
}

// One planned addition to one weapon's primary or alternate ammunition. The weapon is an index
// into the list, so a plan holds only while the list keeps its order. With chance set, the amount
// is one round that apply_fill may still cancel.
struct Fill {
    std::size_t weapon = 0;
    bool alternate = false;
    bool chance = false;
    std::uint32_t amount = 0;
};

// Plans the fill for one mode, or nothing when the mode has no pickup amount, no ammunition or no
// room. It changes nothing, so a trial request can use it too.
std::optional<Fill> fill_of(const WeaponDef& weapon, std::size_t index, bool alternate, const Weapons& weapons)
{
    const std::size_t mode = alternate ? 1 : 0;
    if (!weapon.ammo_pickup[mode])
        return std::nullopt;
    std::uint64_t room = 0;
    if (alternate) {
        if (!weapon.alt_ammo || weapon.alt_ammo->count >= weapon.alt_ammo->max)
            return std::nullopt;
        room = weapon.alt_ammo->max - weapon.alt_ammo->count;
    } else {
        if (!weapon.ammo)
            return std::nullopt;
        // Magazine and spare count together against the maximum. The check before the subtraction
        // keeps the unsigned room from wrapping.
        const std::uint64_t held = std::uint64_t(weapon.ammo->mag) + weapon.ammo->spare;
        if (held >= weapon.ammo->max_total)
            return std::nullopt;
        room = weapon.ammo->max_total - held;
    }
    const std::uint32_t n = *weapon.ammo_pickup[mode];
    // An amount of 0 or 1 becomes a chance at a single round, and the perk bonus is not applied to
    // it.
    if (n < 2)
        return Fill{index, alternate, true, 1};
    const float factor =
        perk::pickup_ammo_bonus({weapons.perk, weapons.perk_level}, perk::names_of(weapon.ammo_chain[mode]));
    // The fraction is dropped before the room limits the result: 15 rounds at a factor of 1.25
    // give 18.75, so 18, and with room for 12 the fill is 12.
    const auto scaled = pkg_assets::saturating_cast<std::uint32_t>(std::trunc(float(n) * factor));
    return Fill{index, alternate, false, clamp_u32(std::min<std::uint64_t>(room, scaled))};
}

// Each weapon can yield two fills, the primary one first. An empty result means no carried weapon
// can take ammunition.
std::vector<Fill> ammo_fills(const Weapons& weapons)
{
    std::vector<Fill> fills;
    for (std::size_t i = 0; i < weapons.weapons.size(); ++i) {
        const WeaponDef& weapon = weapons.weapons[i];
        if (weapon.removed)
            continue;
        for (const bool alternate : {false, true})
            if (const auto fill = fill_of(weapon, i, alternate, weapons))
                fills.push_back(*fill);
    }
    return fills;
}

std::string apply_fill(Weapons& weapons, Fill fill, std::uint8_t difficulty)
{
    // A draw is spent only on chance fills. A difficulty value of 4 keeps the round for draws up
    // to 0.25; otherwise the fill goes on with 0 and is still reported.
    if (fill.chance && draw_fraction(weapons) > 1.0f / inventory::difficulty_value(difficulty))
        fill.amount = 0;
    WeaponDef& weapon = weapons.weapons[fill.weapon];
    std::uint64_t total = 0;
    if (fill.alternate) {
        weapon.alt_ammo->count = std::min<std::uint32_t>(weapon.alt_ammo->max, clamp_u32(std::uint64_t(weapon.alt_ammo->count) + fill.amount));
        total = weapon.alt_ammo->count;
    } else {
        Ammo& ammo = *weapon.ammo;
        // No cap is needed here, because fill_of already limited the amount to the room under
        // max_total.
        ammo.spare = clamp_u32(std::uint64_t(ammo.spare) + fill.amount);
        // With an empty magazine such a weapon loads up to two rounds straight from the spare: 5
        // spare become 2 loaded and 3 spare, and the total stays the same.
        if (weapon.boomstick_reload && ammo.mag == 0) {
            const std::uint32_t loaded = std::min<std::uint32_t>(ammo.spare, 2);
            ammo.spare -= loaded;
            ammo.mag = loaded;
        }
        total = std::uint64_t(ammo.mag) + ammo.spare;
    }
    return fmt::format("{}{}:+{}:total={}", weapon.item_name, fill.alternate ? "(alt)" : "", fill.amount, total);
}

Verdict use_ammo(bool apply, PickupWorld& world)
{
    if (!world.weapons)
        return refuse("no_weapons");
    // All fills are planned before the first is applied. Each touches a different weapon or mode,
    // so applying one does not outdate the rest.
    const std::vector<Fill> fills = ammo_fills(*world.weapons);
    if (fills.empty())
        return refuse("ammo_full");
    if (!apply)
        return accept(fmt::format("would_fill={}", fills.size()));
    std::vector<std::string> texts;
    for (const Fill& fill : fills)
        texts.push_back(apply_fill(*world.weapons, fill, world.difficulty));
    return accept(fmt::format("perk={} ammo=[{}]",
                              game::perks::perk_label(world.weapons->perk, world.weapons->perk_level),
                              fmt::join(texts, " ")));
}

// The weapon a pickup gives, and the single it replaces, or the refusal.
struct WeaponPlan {
    // The class to hand out, which can differ from the pickup's own when a second single makes a
    // pair.
    std::string give;
    std::optional<std::string> replaces;
};
// The reason goes into the answer's text, the code to hud_refusal.
struct WeaponRefusal {
    std::string_view reason;
    std::uint8_t hud = 0;
};

// Decides without changing anything. Weight is tested first, so a weapon that is both owned and
// too heavy is refused as too heavy.
std::variant<WeaponPlan, WeaponRefusal> plan_weapon(const Weapons& weapons, const item::Weapon& gives, float carried,
                                                    float max)
{
    const float w = gives.weight;
    // An exact fit passes: carrying 12 of 15, a weight of 3 is accepted and 4 refused. A weapon
    // without weight passes even when the player is over the limit.
    if (w > 0.0f && w + carried > max)
        return WeaponRefusal{"too_heavy", HUD_TOO_HEAVY};
    const std::string& path = gives.inventory;
    const bool single = eq_ignore_case(path, "BHMod.Single");
    // The pair already includes this pistol, so a further single counts as owned even though
    // BHMod.Single itself is not carried.
    if (single && inventory::find_carried(weapons, "BHMod.Dualies"))
        return WeaponRefusal{"owned", HUD_OWNED};
    if (inventory::find_carried(weapons, path)) {
        if (single) {
            // The pair needs 4 more units of room, whatever weight the pickup states: carrying 12
            // of 15 gives 16 and a refusal.
            if (carried + 4.0f > max)
                return WeaponRefusal{"too_heavy_for_duals", HUD_TOO_HEAVY};
            return WeaponPlan{"BHMod.Dualies", "BHMod.Single"};
        }
        if (eq_ignore_case(path, "BHMod.Deagle"))
            return WeaponPlan{"BHMod.DualDeagle", "BHMod.Deagle"};
        return WeaponRefusal{"owned", HUD_OWNED};
    }
    // Reached only when the path itself is not carried. Picking up a pair while holding its single
    // replaces that single, and its rounds move over in merge_ammo.
    if (const auto dual = perk::single_of_dual(path))
        if (inventory::find_carried(weapons, dual->single_class))
            return WeaponPlan{path, std::string(dual->single_class)};
    return WeaponPlan{path, std::nullopt};
}

// Shows a refusal unless the same kind was shown a moment ago. Trial requests come through here as
// well, so touching a pickup repeatedly does not flood the HUD.
void hud_refusal(PickupWorld& world, std::uint8_t hud)
{
    float& until = world.hold.until[hud == HUD_OWNED ? 0 : 1];
    // After a message at 10.0 the slot holds 10.5; a refusal at exactly 10.5 is still quiet, one
    // at 10.6 is shown.
    if (!(world.now > until))
        return;
    until = world.now + HUD_HOLD_SECONDS;
    world.messages.push_back({std::nullopt, game::hud::MessageClass::Main, hud});
}

// The new weapon's rounds from the pickup's state and the single it replaces.
void merge_ammo(WeaponDef& weapon, const item::Weapon& gives, const std::optional<Ammo>& single)
{
    if (!weapon.ammo)
        return;
    Ammo& ammo = *weapon.ammo;
    // A pickup without drop state leaves a newly given weapon's rounds alone unless a single is
    // merged into it.
    if (!gives.drop) {
        if (!single)
            return;
        // The second pistol counts as fully loaded: a single with capacity 15 and 7 rounds in the
        // magazine gives 22 when the pair holds 30.
        ammo.mag = std::min<std::uint32_t>(ammo.capacity, clamp_u32(std::uint64_t(single->capacity) + single->mag));
        const std::uint64_t total = std::min<std::uint64_t>(
            ammo.max_total, std::uint64_t(single->mag) + single->spare + ammo.initial);
        // The comparison guards the unsigned subtraction when the total is no larger than the
        // magazine.
        ammo.spare = total > ammo.mag ? clamp_u32(total - ammo.mag) : 0;
        return;
    }
    const std::uint64_t extra_total = single ? std::uint64_t(single->mag) + single->spare : 0;
    const std::uint64_t extra_mag = single ? single->mag : 0;
    // A thrown weapon brings its own total; for any other drop the rounds the given weapon was
    // loaded with are the base.
    const std::uint64_t base =
        gives.drop->thrown ? std::uint64_t(gives.drop->total) : std::uint64_t(ammo.mag) + ammo.spare;
    const std::uint64_t total = std::min<std::uint64_t>(ammo.max_total, base + extra_total);
    // The magazine is bounded by the total as well, so the spare cannot wrap. A thrown total of
    // 100 with 10 loaded, plus a single with 7 and 60, gives 167 in all: 17 loaded and 150 spare,
    // if both maxima allow it.
    const std::uint64_t mag = std::min<std::uint64_t>(std::min<std::uint64_t>(ammo.capacity, extra_mag + gives.drop->mag), total);
    ammo.mag = clamp_u32(mag);
    ammo.spare = clamp_u32(total - mag);
}

// Holding either fire button blocks the switch. Otherwise a missing or removed current weapon
// forces it, and else only a strictly higher priority wins, so a tie keeps the weapon in hand.
bool should_switch(const Weapons& weapons, std::size_t given)
{
    if (weapons.fire_held[0] || weapons.fire_held[1])
        return false;
    if (weapons.current >= weapons.weapons.size() || weapons.weapons[weapons.current].removed)
        return true;
    return weapons.weapons[given].priority > weapons.weapons[weapons.current].priority;
}

std::string sell_text(const std::optional<float>& value)
{
    return value ? fmt::format("Some({})", pkg_assets::text::with_fraction(*value)) : std::string("None");
}

Verdict give_planned(const item::Weapon& gives, const WeaponPlan& plan, PickupWorld& world)
{
    Weapons& weapons = *world.weapons;
    // Giving comes before any other change, so a failed load returns with the single still carried
    // and its rounds intact.
    const auto given = world.give(weapons, plan.give);
    if (!given)
        return refuse("load_failed:" + given.error());
    const std::size_t n = *given;
    std::optional<std::size_t> single;
    std::optional<Ammo> single_ammo;
    // Looked up after the give, so the index belongs to the list as it now stands.
    if (plan.replaces)
        single = inventory::find_carried(weapons, *plan.replaces);
    // If the lookup finds the given weapon itself, it is treated as no single; otherwise the code
    // below would remove what was just handed out.
    if (single && *single != n)
        single_ammo = weapons.weapons[*single].ammo;
    else
        single.reset();
    WeaponDef& weapon = weapons.weapons[n];
    merge_ammo(weapon, gives, single_ammo);
    if (gives.drop && gives.drop->thrown && gives.drop->alt_ammo && weapon.alt_ammo)
        weapon.alt_ammo->count = std::min(weapon.alt_ammo->max, *gives.drop->alt_ammo);
    // Marked rather than erased, so n and the current index stay valid. It must come before
    // should_switch, which then moves the player off a single that was in hand.
    if (single)
        weapons.weapons[*single].removed = true;
    weapon.sell_value = gives.drop ? gives.drop->sell : std::nullopt;
    const std::string ammo =
        weapon.ammo ? fmt::format("{}+{}", weapon.ammo->mag, weapon.ammo->spare) : std::string("none");
    const std::string sell = sell_text(weapon.sell_value);
    const bool switched = should_switch(weapons, n);
    if (switched)
        inventory::force_switch(weapons, n);
    // Comes after the single is marked removed, so the speed is worked out from the final set of
    // weapons.
    inventory::update_weight_speed(weapons, world.effects);
    return accept(fmt::format("weapon={} replaced_single={} ammo={} sell_value={} weight={} switched={}", havenrun::field_value(plan.give),
                              bool_word(single.has_value()), ammo, sell, plain(inventory::carried_weight(weapons)),
                              bool_word(switched)));
}

// Plans the same way for trial and real requests, so both meet the same refusals; only the real
// one reaches give_planned, where loading can still fail.
Verdict use_weapon(const item::Weapon& gives, bool apply, PickupWorld& world)
{
    if (!world.weapons)
        return refuse("no_weapons");
    const Weapons& weapons = *world.weapons;
    const float max = inventory::max_carry_weight(weapons.perk, weapons.perk_level);
    const float carried = inventory::carried_weight(weapons);
    const auto plan = plan_weapon(weapons, gives, carried, max);
    if (const auto* refusal = std::get_if<WeaponRefusal>(&plan)) {
        hud_refusal(world, refusal->hud);
        return refuse(fmt::format("{} weapon={} weight={} carried={} max={}", refusal->reason, havenrun::field_value(gives.inventory),
                                  plain(gives.weight), plain(carried), plain(max)));
    }
    const WeaponPlan& chosen = std::get<WeaponPlan>(plan);
    if (!apply)
        return accept(fmt::format("would_give={} merge={}", havenrun::field_value(chosen.give),
                                  chosen.replaces ? fmt::format("Some({})", pkg_assets::text::quoted(*chosen.replaces))
                                                  : "None"));
    return give_planned(gives, chosen, world);
}

// The dead check stands before the dispatch, so a dead player is refused for every kind of item
// and nothing changes.
Verdict verdict_of(const PickupUse& request, PickupWorld& world)
{
    if (world.dead)
        return refuse("dead");
    return std::visit(
        [&](const auto& gives) -> Verdict {
            using T = std::decay_t<decltype(gives)>;
            if constexpr (std::is_same_v<T, item::Armour>)
                return use_armour(gives, request.apply, world);
            else if constexpr (std::is_same_v<T, item::Cash>)
                return use_cash(gives, request.apply, world);
            else if constexpr (std::is_same_v<T, item::Ammo>)
                return use_ammo(request.apply, world);
            else
                return use_weapon(gives, request.apply, world);
        },
        request.item);
}

} // namespace

PickupUsed use_pickup(const PickupUse& request, PickupWorld& world)
{
    std::optional<std::string> message;
    // Depends on the item alone, so refused and trial cash requests carry the text too; the
    // accepted and apply flags in the answer tell them apart.
    if (const auto* cash = std::get_if<item::Cash>(&request.item))
        message = fmt::format("Found ({}) Pounds.", cash->amount);
    Verdict verdict = verdict_of(request, world);
    return PickupUsed{request.class_path, std::move(verdict.text), std::move(message), request.id, request.apply,
                      verdict.accepted};
}

void pickup_inventory(core::MessageReader<PickupUse> requests, core::Res<core::Time<>> time,
                      std::optional<core::Res<game::combat::PlayerHealth>> health,
                      core::MessageWriter<PickupUsed> answers, core::MessageWriter<game::hud::LocalMessage> hud,
                      std::optional<core::ResMut<Weapons>> weapons,
                      std::optional<core::ResMut<player::armour::Armour>> armour,
                      std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                      std::optional<core::ResMut<WeaponEffects>> effects, inventory::WeaponGiving giving,
                      core::Local<HudHold> hold)
{
    const auto read = requests.read();
    // Leaves before the weapon giver is built, so frames without requests do no further work.
    if (read.empty())
        return;
    // PickupWorld needs references even when a resource is absent. These locals fill the gap, and
    // whatever is written to them ends with this call.
    player::armour::Armour spare_armour;
    game::dosh::Dosh spare_dosh;
    const inventory::GiveWeapon give =
        inventory::world_giver(*giving.assets, giving.commands, {giving.images, giving.meshes, giving.materials});
    std::vector<game::hud::LocalMessage> messages;
    // The fields are set by position, so this order must match the struct. The giver is held by
    // reference and has to outlive the loop.
    PickupWorld world{weapons ? &**weapons : nullptr,
                      armour ? **armour : spare_armour,
                      dosh ? **dosh : spare_dosh,
                      effects ? &**effects : nullptr,
                      give,
                      *hold,
                      messages,
                      time->elapsed_seconds(),
                      health && (*health)->dead,
                      game::difficulty::difficulty_level()};
    // The requests share one world, so a later one sees what earlier ones changed: after a vest
    // fills the armour, a second in the same batch is refused.
    for (const PickupUse& request : read) {
        answers.write(use_pickup(request, world));
        for (game::hud::LocalMessage& message : messages)
            hud.write(std::move(message));
        // The vector is reused, so without this the moved-from messages would be sent again with
        // the next request.
        messages.clear();
    }
}

} // namespace weapons::weapon::pickup
