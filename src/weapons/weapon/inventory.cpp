// Giving and switching weapons, the weight rules and the two pawn loadouts.
#include "weapons/weapon/inventory.hpp"

#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/weapon/input.hpp"
#include "weapons/weapon/load.hpp"
#include "weapons/weapon/perk.hpp"
#include "weapons/weapon/view_model.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <numeric>

namespace weapons::weapon::inventory {

namespace {

using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::properties::eq_ignore_case;

// Adds weapons to the carried list, switches between them and rebuilds the list when a pawn
// respawns or is replaced. Weapons are addressed by their index in the list, so a weapon that goes
// away is only marked removed, and an insertion first moves the indexes kept elsewhere in Weapons.
// Both loadout paths start from a message, derive the perk's start weapons, pass each new one
// through give_weapon and finish with armour and the walking speed factor. An index found before a
// give may be out of date after it, so it has to be taken from the result or looked up again.
bool listed(std::span<const StartWeapon> list, std::string_view class_path)
{
    return std::ranges::any_of(list, [&](const StartWeapon& w) { return eq_ignore_case(w.class_path, class_path); });
}

// An insertion at 1 turns index 2 into 3 and leaves 0 alone. NO_WEAPON stands for no index at all,
// so it must stay as it is and never be counted up.
void shift(std::size_t& index, std::size_t at)
{
    if (index >= at && index != NO_WEAPON)
        ++index;
}

// A removed weapon of the class whose slot a new gift takes over.
std::optional<std::size_t> removed_slot(const Weapons& weapons, std::string_view class_path)
{
    for (std::size_t i = 0; i < weapons.weapons.size(); ++i)
        if (weapons.weapons[i].removed && eq_ignore_case(weapons.weapons[i].class_path, class_path))
            return i;
    return std::nullopt;
}

// Runs just before a removed slot is overwritten. The old WeaponDef holds the entity lists used
// here, so they have to be despawned while it is still in place.
void despawn_parts(core::Commands& commands, const WeaponDef& weapon)
{
    for (const core::Entity entity : weapon.entities)
        commands.entity(entity).despawn();
    for (const core::Entity entity : weapon.warm_ups)
        commands.entity(entity).despawn();
}

// Armour points of a loadout; the lower mark never stands above them.
void set_armour(player::armour::Armour& armour, bool full)
{
    armour.points = full ? player::armour::FULL_ARMOUR : 0.0f;
    armour.lower_mark = std::min(armour.lower_mark, armour.points);
}

// Takes the perk from the caller instead of from Weapons, because the loadout functions work with
// the Veterancy they were handed. The other overload reads the perk stored in Weapons.
void update_weight_speed(const Weapons& weapons, WeaponEffects* effects, const game::perks::Veterancy& now)
{
    if (effects)
        effects->weight_speed = weight_speed(carried_weight(weapons), max_carry_weight(now.perk, now.level));
}

std::string joined(const std::vector<std::string>& items)
{
    return fmt::format("{}", fmt::join(items, " "));
}

} // namespace

// Below level 5 no perk brings anything. Level 5 takes the first weapon of a pair and level 6 or
// more the second, never both: a commando gets the Bullpup with sell value 200 at level 5 and the
// AK47 with 225 at level 6.
PerkStart perk_start_weapons(std::uint8_t perk, std::uint8_t level, float difficulty)
{
    PerkStart start;
    const bool five = level == 5;
    const bool six = level >= 6;
    // An empty class path means that the perk has no weapon at that level, as for the medic at
    // level 5, who gets armour only.
    const auto give = [&](std::string_view at_five, float five_value, std::string_view at_six, float six_value) {
        if (five && !at_five.empty())
            start.weapons.push_back({std::string(at_five), five_value});
        if (six && !at_six.empty())
            start.weapons.push_back({std::string(at_six), six_value});
    };
    switch (perk) {
    case perk::MEDIC:
        give("", 0.0f, "BHMod.MP7MMedicGun", 225.0f);
        start.armour = five || six;
        break;
    case perk::SUPPORT: give("BHMod.Shotgun", 200.0f, "BHMod.BoomStick", 225.0f); break;
    case perk::SHARPSHOOTER: give("BHMod.Winchester", 200.0f, "BHMod.Crossbow", 225.0f); break;
    case perk::COMMANDO: give("BHMod.Bullpup", 200.0f, "BHMod.AK47AssaultRifle", 225.0f); break;
    case perk::BERSERKER:
        give("BHMod.Machete", 200.0f, "BHMod.Axe", 225.0f);
        // With the numbers of difficulty_value, codes 0 to 2 (1, 2 and 4) bring the armour, while
        // codes 3 and 4 (5 and 7) do not.
        start.armour = six && difficulty < 5.0f;
        break;
    case perk::FIREBUG:
        give("BHMod.FlameThrower", 200.0f, "BHMod.FlameThrower", 200.0f);
        start.armour = six;
        break;
    case perk::DEMOLITIONS:
        // The same weapon stands at both levels, so level 6 keeps the pipe bombs and adds the
        // launcher as a second weapon.
        give("BHMod.PipeBombExplosive", 0.0f, "BHMod.PipeBombExplosive", 0.0f);
        if (six)
            start.weapons.push_back({"BHMod.M79GrenadeLauncher", 225.0f});
        break;
    default: break;
    }
    return start;
}

// The code is an index into the table, so code 3 gives 5. A code past the end, such as 9, falls
// back to 2 instead of reading outside the array.
float difficulty_value(std::uint8_t difficulty)
{
    constexpr std::array<float, 5> values = {1.0f, 2.0f, 4.0f, 5.0f, 7.0f};
    return difficulty < values.size() ? values[difficulty] : 2.0f;
}

// Removed weapons stay in the list with their weight, so they have to be left out of the sum here.
float carried_weight(const Weapons& weapons)
{
    float sum = 0.0f;
    for (const WeaponDef& weapon : weapons.weapons)
        if (!weapon.removed)
            sum += weapon.weight;
    return sum;
}

// Only the support perk raises the limit of 15. Its levels 1 to 4 give 17 to 20, level 5 gives 23
// and anything higher 24.
float max_carry_weight(std::uint8_t perk, std::uint8_t level)
{
    if (perk != perk::SUPPORT || level == 0)
        return 15.0f;
    if (level <= 4)
        return 16.0f + static_cast<float>(level);
    return level == 5 ? 23.0f : 24.0f;
}

// Falls in a straight line from 1 with nothing carried to 0.87 at the limit; 7.5 of 15 gives
// 0.935. Weight beyond the limit slows no further. The limit is a divisor and must not be zero,
// which max_carry_weight ensures by returning at least 15.
float weight_speed(float weight, float limit)
{
    return 1.0f - 0.13f * std::min(weight, limit) / limit;
}

// The index is good only until the next insertion, so callers that give a weapon in between have
// to search again.
std::optional<std::size_t> find_carried(const Weapons& weapons, std::string_view class_path)
{
    for (std::size_t i = 0; i < weapons.weapons.size(); ++i)
        if (!weapons.weapons[i].removed && eq_ignore_case(weapons.weapons[i].class_path, class_path))
            return i;
    return std::nullopt;
}

// Say the groups are 1, 2, 2, 3 and the two weapons of group 2 have priorities 9 and 5. A new one
// of group 2 with priority 7 goes to index 2, in front of the 5, and one with priority 3 goes to
// index 3, where group 3 begins. An equal priority does not count as lower, so the newcomer lands
// behind its equals. Removed weapons take part in the comparison because they still hold their
// places.
std::size_t insert_position(std::span<const WeaponDef> carried, const WeaponDef& weapon)
{
    const std::uint8_t group = weapon.inventory_group;
    for (std::size_t i = 0; i < carried.size(); ++i) {
        if (carried[i].inventory_group == group && carried[i].priority < weapon.priority)
            return i;
        if (i > 0 && carried[i - 1].inventory_group == group && carried[i].inventory_group != group)
            return i;
    }
    return carried.size();
}

// Has to run before the insertion, since the test for an empty list below looks at the list as it
// was. Any new index that Weapons keeps across frames needs its own line here, or it will point at
// the neighbour after a gift.
void shift_indexes(Weapons& weapons, std::size_t at)
{
    // With an empty list there is no current weapon to follow. An index of 0 then stays 0 and
    // names the first weapon inserted, instead of a place behind it.
    if (!weapons.weapons.empty())
        shift(weapons.current, at);
    // A switch in progress already names its target, and the grenade action names the weapon to
    // return to. Both must follow their weapon as well.
    if (auto* put_down = std::get_if<ActionPutDown>(&weapons.action))
        shift(put_down->next, at);
    if (auto* grenade = std::get_if<ActionGrenade>(&weapons.action))
        shift(grenade->back_to, at);
    if (weapons.pending_projectile)
        shift(weapons.pending_projectile->weapon, at);
    if (weapons.pending_injection)
        shift(weapons.pending_injection->weapon, at);
    if (weapons.quick_heal.state != 0)
        shift(weapons.quick_heal.back_to, at);
    // The pose and the flashlight belong to a weapon too: a tween must not
    // start from another weapon's skeleton.
    shift(weapons.pose_weapon, at);
    if (weapons.flashlight_pending)
        shift(*weapons.flashlight_pending, at);
}

// Everything that can fail comes before the list is touched, so an error leaves Weapons as it was.
// The result is the new weapon's index, which differs from the list's end whenever it was sorted
// in or took over a slot.
std::expected<std::size_t, std::string> give_weapon(Weapons& weapons, std::string_view class_path,
                                                    const WeaponAssets& assets, core::Commands& commands,
                                                    const render::skinned::PartStores& stores)
{
    if (!assets.packages)
        return std::unexpected(std::string("no_assets"));
    const auto start = std::chrono::steady_clock::now();
    const auto classes = pkg_assets::class_defaults::build_class_index(*assets.packages);
    auto read = load::read_weapon_class(*assets.packages, classes, class_path, assets.sleeve_texture, stores);
    if (!read)
        return std::unexpected(read.error());
    WeaponDef weapon = std::move(*read);
    spawn_view_model(commands, weapon, weapons.camera);
    // The perk's capacities are applied to the local WeaponDef before it enters the list, so the
    // weapon is never listed with unadjusted ones. The event is written only if something changed.
    const std::vector<std::string> changes = perk::perk_ammo_capacity(weapon, weapons.perk, weapons.perk_level, true);
    if (!changes.empty())
        write_event("perk_mod", fmt::format("kind=weapon perk={} weapon={} reason=given {}",
                                            game::perks::perk_label({weapons.perk, weapons.perk_level}),
                                            field_value(weapon.class_path), joined(changes)));
    std::size_t index = 0;
    // Reusing a slot replaces the weapon in place, so no index moves and shift_indexes is not
    // called. It also keeps repeated respawns from growing the list by another copy of each class.
    if (const auto slot = removed_slot(weapons, class_path)) {
        despawn_parts(commands, weapons.weapons[*slot]);
        weapons.weapons[*slot] = std::move(weapon);
        index = *slot;
    } else {
        // The position is computed first, then the kept indexes move, then the weapon goes in.
        // Shifting after the insertion would defeat the check for an empty list.
        index = insert_position(weapons.weapons, weapon);
        shift_indexes(weapons, index);
        weapons.weapons.insert(weapons.weapons.begin() + static_cast<std::ptrdiff_t>(index), std::move(weapon));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    write_event("weapon_given",
                fmt::format("class={} index={} load_seconds={:.2f}", field_value(class_path), index, seconds));
    return index;
}

// The stores are tested at each call, not when the function is made, so a missing store refuses a
// gift without stopping the system.
GiveWeapon world_giver(const WeaponAssets& assets, core::Commands& commands, OptionalStores stores)
{
    // The members of stores are references, so these addresses are those of the system's own
    // parameters and stay valid after the local OptionalStores is gone. The three stars further
    // down go through the pointer, the optional and the ResMut.
    return [assets = &assets, commands = &commands, images = &stores.images, meshes = &stores.meshes,
            materials = &stores.materials](Weapons& weapons,
                                           std::string_view class_path) -> std::expected<std::size_t, std::string> {
        if (!*images || !*meshes || !*materials)
            return std::unexpected(std::string("no_stores"));
        const render::skinned::PartStores parts{***meshes, ***images, ***materials};
        return give_weapon(weapons, class_path, *assets, *commands, parts);
    };
}

void update_weight_speed(const Weapons& weapons, WeaponEffects* effects)
{
    if (effects)
        effects->weight_speed =
            weight_speed(carried_weight(weapons), max_carry_weight(weapons.perk, weapons.perk_level));
}

// The target is an index into the current list, so it has to be taken after any gift. Asking for
// the weapon already current changes nothing, not even a running action.
void force_switch(Weapons& weapons, std::size_t target)
{
    if (target == weapons.current)
        return;
    input::leave_iron_sights(weapons, true, "force_switch");
    weapons.fire_held = {false, false};
    // A removed weapon, a reload and a grenade throw are cut short: the target becomes current at
    // once and starts its select action. In the other cases the old weapon is put down first, and
    // current keeps naming it when this returns.
    const bool gone = weapons.weapons.at(weapons.current).removed;
    if (gone || std::holds_alternative<ActionReload>(weapons.action) ||
        std::holds_alternative<ActionGrenade>(weapons.action)) {
        weapons.current = target;
        input::start_weapon_action(weapons, ActionSelect{});
        return;
    }
    input::start_weapon_action(weapons, ActionPutDown{target});
}

// Sorts by group, then by offset, and steps one place back, wrapping from the first to the last.
// With groups 1, 3, 2 and current index 1 the order is 0, 2, 1, so the result is index 2. A
// current index outside the keys gives no result.
std::optional<std::size_t> cycle_weapon(std::span<const WeaponSortKey> keys, std::size_t current)
{
    std::vector<std::size_t> order;
    // The current weapon stays in the order even when it is not usable, for example after it was
    // removed, because the step back needs a place to start from.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].usable || i == current)
            order.push_back(i);
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        if (keys[a].inventory_group != keys[b].inventory_group)
            return keys[a].inventory_group < keys[b].inventory_group;
        return keys[a].group_offset < keys[b].group_offset;
    });
    const auto at = std::ranges::find(order, current);
    if (at == order.end())
        return std::nullopt;
    const std::size_t chosen = at == order.begin() ? order.back() : *(at - 1);
    if (chosen == current)
        return std::nullopt;
    return chosen;
}

// Removed weapons get a key too. Skipping them would break the match between key and weapon index
// that cycle_weapon's result relies on.
std::vector<WeaponSortKey> sort_keys(const Weapons& weapons)
{
    std::vector<WeaponSortKey> keys;
    keys.reserve(weapons.weapons.size());
    for (const WeaponDef& weapon : weapons.weapons)
        keys.push_back(weapon_sort_key(weapon));
    return keys;
}

// Marks the whole list removed and gives everything afresh, so classes carried before get their
// old slots back with newly read weapons.
void give_respawn_loadout(Weapons& weapons, const game::perks::Veterancy& now, float difficulty,
                          player::armour::Armour& armour, WeaponEffects* effects, LoadoutWorld world)
{
    std::vector<std::string> dropped;
    for (WeaponDef& weapon : weapons.weapons) {
        if (!weapon.removed)
            dropped.push_back(weapon.class_path);
        weapon.removed = true;
    }
    weapons.fire_held = {false, false};
    const PerkStart start = perk_start_weapons(now.perk, now.level, difficulty);
    std::vector<StartWeapon> list;
    for (const std::string_view path : BASE_LOADOUT)
        list.push_back({std::string(path), 0.0f});
    // Remembers where the perk's weapons begin. Only entries from this index on get the perk's
    // sell value; the base weapons keep what the class reader set.
    const std::size_t defaults = list.size();
    for (const StartWeapon& weapon : start.weapons)
        if (!listed(list, weapon.class_path))
            list.push_back(weapon);
    std::vector<std::string> given;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto index = give_weapon(weapons, list[i].class_path, world.assets, world.commands, world.stores);
        // A class that fails to load is logged and skipped, so the pawn still gets the rest of its
        // loadout.
        if (!index) {
            write_event("respawn_weapon", fmt::format("weapon={} load_failed={}", field_value(list[i].class_path),
                                                      field_value(index.error())));
            continue;
        }
        if (i >= defaults)
            weapons.weapons[*index].sell_value = list[i].sell_value;
        given.push_back(list[i].class_path);
    }
    // Looked up after the last gift, when the positions are final. Current is set directly instead
    // of through force_switch, since there is no old weapon left to put down.
    if (const auto single = find_carried(weapons, "BHMod.Single")) {
        weapons.current = *single;
        input::start_weapon_action(weapons, ActionSelect{});
    }
    set_armour(armour, start.armour);
    update_weight_speed(weapons, effects, now);
    write_event("respawn_inventory",
                fmt::format("perk={} dropped=[{}] given=[{}] armour={}", game::perks::perk_label(now),
                            havenrun::joined_field_values(dropped, " "), havenrun::joined_field_values(given, " "),
                            pkg_assets::text::plain(armour.points)));
}

// Works on the difference between two loadouts. Going from commando level 5 to 6 removes the
// Bullpup and gives the AK47, while weapons bought in the meantime stay untouched.
void exchange_start_weapons(Weapons& weapons, const game::perks::Veterancy& had, const game::perks::Veterancy& now,
                            float difficulty, player::armour::Armour& armour, WeaponEffects* effects,
                            LoadoutWorld world)
{
    const PerkStart before = perk_start_weapons(had.perk, had.level, difficulty);
    const PerkStart after = perk_start_weapons(now.perk, now.level, difficulty);
    std::vector<std::string> removed;
    for (const StartWeapon& old : before.weapons) {
        if (listed(after.weapons, old.class_path))
            continue;
        // A start weapon that was sold earlier is no longer carried, so there is nothing to take
        // away.
        const auto carried = find_carried(weapons, old.class_path);
        if (!carried)
            continue;
        // Has to be set before the switch below: force_switch then sees that the weapon in hand is
        // gone and selects the next one without a put down.
        weapons.weapons[*carried].removed = true;
        removed.push_back(weapons.weapons[*carried].class_path);
        if (*carried == weapons.current)
            force_switch(weapons, cycle_weapon(sort_keys(weapons), weapons.current).value_or(0));
    }
    std::vector<std::string> given;
    for (const StartWeapon& wanted : after.weapons) {
        // A wanted weapon that is already carried stays as it is, with its rounds and its own sell
        // value.
        if (find_carried(weapons, wanted.class_path))
            continue;
        const auto index = give_weapon(weapons, wanted.class_path, world.assets, world.commands, world.stores);
        if (!index) {
            write_event("perk_start_weapon", fmt::format("weapon={} load_failed={}", field_value(wanted.class_path),
                                                         field_value(index.error())));
            continue;
        }
        // Once set, this value is what sell_price returns, ahead of any catalogue price. The pipe
        // bombs, given with 0, therefore sell for 0.
        weapons.weapons[*index].sell_value = wanted.sell_value;
        given.push_back(
            fmt::format("{}:sell{}", field_value(wanted.class_path), pkg_assets::text::plain(wanted.sell_value)));
    }
    // If neither loadout includes armour, the points the player has are kept. If only the old one
    // did, they drop to zero.
    if (before.armour || after.armour)
        set_armour(armour, after.armour);
    update_weight_speed(weapons, effects, now);
    write_event("new_pawn_inventory",
                fmt::format("had={} now={} removed=[{}] given=[{}] armour={}", game::perks::perk_label(had),
                            game::perks::perk_label(now), havenrun::joined_field_values(removed, " "), joined(given),
                            pkg_assets::text::plain(armour.points)));
}

// Several respawn messages in one run lead to a single new loadout. Without a Veterancy resource a
// default one is used, while a missing store or armour skips the work.
void respawn_inventory(core::MessageReader<game::combat::RespawnPawn> respawns,
                       std::optional<core::ResMut<Weapons>> weapons, core::NonSend<WeaponAssets> assets,
                       core::Commands commands, std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                       std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                       std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                       std::optional<core::Res<game::perks::Veterancy>> veterancy,
                       std::optional<core::ResMut<player::armour::Armour>> armour,
                       std::optional<core::ResMut<WeaponEffects>> effects)
{
    if (respawns.read().empty() || !weapons || !images || !meshes || !materials || !armour)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    const game::perks::Veterancy now = veterancy ? **veterancy : game::perks::Veterancy{};
    give_respawn_loadout(**weapons, now, difficulty_value(game::difficulty::difficulty_level()), **armour,
                         effects ? &**effects : nullptr, {*assets, commands, stores});
}

void new_pawn_inventory(core::MessageReader<game::combat::NewPawn> pawns, std::optional<core::ResMut<Weapons>> weapons,
                        core::NonSend<WeaponAssets> assets, core::Commands commands,
                        std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                        std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                        std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                        std::optional<core::Res<game::perks::Veterancy>> veterancy,
                        std::optional<core::ResMut<player::armour::Armour>> armour,
                        std::optional<core::ResMut<WeaponEffects>> effects)
{
    // Only the last message counts. It carries the perk and level the old pawn had, and the
    // Veterancy resource supplies the new ones.
    std::optional<game::combat::NewPawn> last;
    for (const game::combat::NewPawn& pawn : pawns.read())
        last = pawn;
    if (!last || !weapons || !images || !meshes || !materials || !armour)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    const game::perks::Veterancy now = veterancy ? **veterancy : game::perks::Veterancy{};
    exchange_start_weapons(**weapons, {last->perk, last->level}, now,
                           difficulty_value(game::difficulty::difficulty_level()), **armour,
                           effects ? &**effects : nullptr, {*assets, commands, stores});
}

} // namespace weapons::weapon::inventory
