// The weapons the player starts with, read once in the post-start-up schedule.
#include "weapons/weapon/load_weapons.hpp"

#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/weapon/input.hpp"
#include "weapons/weapon/load.hpp"
#include "weapons/weapon/perk.hpp"
#include "weapons/weapon/sleeve.hpp"
#include "weapons/weapon/view_model.hpp"
#include "weapons/weapon/welder_screen.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <chrono>

namespace weapons::weapon::load {

namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::properties::eq_ignore_case;
using pkg_assets::properties::lower_ascii;

// A linear search is enough for the short lists passed in here. ASCII case is ignored, so a path
// typed as "bhmod.frag" matches an entry "BHMod.Frag".
bool holds(const std::vector<std::string>& list, std::string_view path)
{
    return std::ranges::any_of(list, [&](const std::string& entry) { return eq_ignore_case(entry, path); });
}

// Shortens a dotted path for the event log: "BHMod.Single" gives "Single". A path without a dot
// comes back whole, an empty one comes back empty, and one ending in a dot gives an empty string.
std::string after_last_dot(std::string_view path)
{
    const auto dot = path.rfind('.');
    return std::string(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

// One "class:kind:stats" entry per fire mode, in the weapon's own mode order. Modes of kind None
// are listed too, unlike in anims_missing, so an entry's position still tells which mode it is.
std::string modes_text(const WeaponDef& weapon)
{
    std::vector<std::string> modes;
    for (const FireMode& mode : weapon.fire_modes)
        modes.push_back(fmt::format("{}:{}:{}", after_last_dot(mode.class_path), fire_kind_name(mode.kind),
                                    combat_stats_text(mode.combat)));
    return quoted_list(modes);
}

// A model without animation data prints "None", which keeps it apart from a model that has
// animation data but an empty sequence list.
std::string sequences_text(const render::skinned::SkinnedModel& model)
{
    if (!model.animation)
        return "None";
    std::vector<std::string> names;
    for (const auto& sequence : model.animation->sequences)
        names.push_back(sequence.name);
    return text::optional(quoted_list(names));
}

// The view offset in served-game units; a zero prints without a sign.
std::string served_units(const std::array<float, 3>& offset)
{
    // One served-game unit is 0.02 here, so an offset of 0.4 prints as 20. Adding positive zero
    // turns a negative zero into a positive one and leaves other values unchanged.
    return text::vec3(offset[0] / 0.02f + 0.0f, offset[1] / 0.02f + 0.0f, offset[2] / 0.02f + 0.0f);
}

// Records the name unless the model has it. The sequence index is searched with a lower-cased key,
// but the test for "none" is exact, so a name that may carry capitals has to be lowered by the
// caller first.
void add_missing(std::vector<std::string>& missing, const WeaponDef& weapon, std::string_view name)
{
    if (name == "none" || weapon.mesh.sequence_index.contains(lower_ascii(name)))
        return;
    // Only the last entry is compared, so repeats in a row collapse while a later one stays: A, A,
    // B, A is recorded as A, B, A.
    if (missing.empty() || missing.back() != name)
        missing.emplace_back(name);
}

// Ammunition the single pistol hands to its dual, in 64 bits so no sum wraps.
Ammo merged_ammo(const Ammo& single, Ammo dual)
{
    // The dual's magazine gets the single's loaded rounds plus one full single magazine, at most
    // its own capacity. With 15 loaded, a single capacity of 15 and a dual capacity of 30 this
    // gives 30; with 5 loaded it gives 20.
    const std::uint64_t mag = std::min<std::uint64_t>(dual.capacity, std::uint64_t{single.mag} + single.capacity);
    // The total is the dual's initial rounds plus all the single holds, capped at the dual's
    // maximum. An initial 60, 15 loaded and 45 spare make 120, so a magazine of 30 leaves 90
    // spare.
    const std::uint64_t total =
        std::min<std::uint64_t>(dual.max_total, std::uint64_t{dual.initial} + single.mag + single.spare);
    dual.mag = static_cast<std::uint32_t>(mag);
    // The subtraction is unsigned, so the test keeps it from wrapping when the capped total is
    // smaller than the magazine; the spare is then 0.
    dual.spare = total > mag ? static_cast<std::uint32_t>(total - mag) : 0u;
    return dual;
}

// Gives an index rather than a pointer, since the callers erase from the list or store the
// position. The index holds only until the list is next inserted into or erased from.
std::optional<std::size_t> first_of(const std::vector<WeaponDef>& carried, std::string_view path)
{
    for (std::size_t i = 0; i < carried.size(); ++i)
        if (eq_ignore_case(carried[i].class_path, path))
            return i;
    return std::nullopt;
}

std::string order_text(const std::vector<WeaponDef>& carried)
{
    std::vector<std::string> order;
    for (const WeaponDef& weapon : carried)
        order.push_back(fmt::format("{}:{}", weapon.inventory_group, weapon.item_name));
    return quoted_list(order);
}

// The returned pointer refers into the given list, so it is good only while that list lives
// unchanged. Null means the class is not one of the perk's start weapons.
const inventory::StartWeapon* start_weapon_of(const std::vector<inventory::StartWeapon>& start, std::string_view path)
{
    for (const inventory::StartWeapon& weapon : start)
        if (eq_ignore_case(weapon.class_path, path))
            return &weapon;
    return nullptr;
}

// Everything one load reads with.
struct LoadContext {
    // The members are references to locals of load_weapons, apart from the camera, so a context
    // must not outlive that call. The package set in particular may not be moved away while a
    // context is still in use.
    const pkg_assets::package_set::PackageSet& set;
    const ClassIndex& classes;
    const std::optional<PackageObject>& sleeve;
    const render::skinned::PartStores& stores;
    const game::perks::Veterancy& veterancy;
    const std::vector<inventory::StartWeapon>& start;
    core::Commands& commands;
    core::Entity camera;
};

// Reads one class of the load list into the carried list; false when it failed.
bool load_one(const LoadContext& load, const std::string& path, std::vector<WeaponDef>& carried)
{
    auto read = read_weapon_class(load.set, load.classes, path, load.sleeve, load.stores);
    // A failed read returns before anything is spawned or inserted, so a bad class leaves no
    // entities behind and the remaining classes still load.
    if (!read) {
        write_event("weapon_error", fmt::format("class={} error={}", field_value(path), text::quoted(read.error())));
        return false;
    }
    WeaponDef weapon = std::move(*read);
    // The model is spawned while the definition is still a local, before it is moved into the
    // list. The entities recorded in the definition are what merge_dual_pistols later despawns.
    spawn_view_model(load.commands, weapon, load.camera);
    const std::string perk = game::perks::perk_label(load.veterancy);
    // The perk's capacity step comes before the "weapon_loaded" event and before the insertion, so
    // both the log and the carried list show the weapon as the perk leaves it.
    const auto changes = perk::perk_ammo_capacity(weapon, load.veterancy.perk, load.veterancy.level, true);
    if (!changes.empty())
        write_event("perk_mod", fmt::format("kind=weapon perk={} weapon={} reason=start {}", perk,
                                            field_value(weapon.class_path), fmt::join(changes, " ")));
    // A perk's start weapon takes the sell value listed for it in place of the one its definition
    // came with. Base loadout and given weapons that are not start weapons keep theirs.
    if (const auto* start = start_weapon_of(load.start, path)) {
        weapon.sell_value = start->sell_value;
        write_event("perk_start_weapon", fmt::format("perk={} weapon={} sell_value={}", perk, field_value(path),
                                                     text::plain(start->sell_value)));
    }
    write_event("weapon_loaded", weapon_loaded_fields(weapon));
    if (const auto missing = anims_missing(weapon); !missing.empty())
        write_event("weapon_anims_missing",
                    fmt::format("class={} anims={}", field_value(weapon.class_path), quoted_list(missing)));
    // The position is worked out before the move, because it reads the weapon's own fields.
    // Inserting each weapon at its place keeps the list in inventory order, whatever order the
    // classes were loaded in.
    const std::size_t at = inventory::insert_position(carried, weapon);
    carried.insert(carried.begin() + static_cast<std::ptrdiff_t>(at), std::move(weapon));
    return true;
}

} // namespace

std::vector<std::string> load_list(const std::vector<inventory::StartWeapon>& start,
                                   const std::vector<std::string>& given)
{
    // The base loadout is copied as it stands, so its classes come first and are read first. The
    // checks below run against the growing list, so a gift named twice is also added just once.
    std::vector<std::string> list(inventory::BASE_LOADOUT.begin(), inventory::BASE_LOADOUT.end());
    for (const inventory::StartWeapon& weapon : start)
        if (!holds(list, weapon.class_path))
            list.push_back(weapon.class_path);
    for (const std::string& path : given)
        if (!holds(list, path))
            list.push_back(path);
    return list;
}

// The general names are checked first, then the iron sights' idle, then each fire mode's names.
// The order matters to the result, since add_missing drops only repeats that follow one another.
std::vector<std::string> anims_missing(const WeaponDef& weapon)
{
    std::vector<std::string> missing;
    for (const std::string* name : {&weapon.reload_anim, &weapon.select_anim, &weapon.put_down_anim, &weapon.idle_anim})
        add_missing(missing, weapon, *name);
    // The aimed idle name is lowered here, as are the fire names below, so that a "None" in any
    // case is skipped and the log shows lower-case names.
    if (weapon.iron_sights)
        add_missing(missing, weapon, lower_ascii(weapon.iron_sights->idle_anim));
    for (const FireMode& mode : weapon.fire_modes) {
        // A mode of kind None asks for no animation, so its names are not reported.
        if (mode.kind == FireKind::None)
            continue;
        for (const std::string& name : mode.fire_anims)
            add_missing(missing, weapon, lower_ascii(name));
        for (const std::string* name : {&mode.aimed_anim, &mode.loop_anim, &mode.loop_aimed_anim, &mode.end_anim,
                                        &mode.end_aimed_anim})
            add_missing(missing, weapon, *name);
    }
    return missing;
}

std::string weapon_loaded_fields(const WeaponDef& weapon)
{
    const render::skinned::SkinnedModel& model = weapon.mesh;
    const auto& offset = weapon.view_offset;
    // The arguments fill the placeholders by position. Swapping two of them still compiles but
    // puts values under the wrong names, so a new field needs its placeholder and its argument at
    // the same place.
    return fmt::format(
        "class={} name={} group={} group_offset={} priority={} weight={} modes={} bones={} points={} triangles={} "
        "parts={} sequences={} display_fov={} view_offset_gu={} speed_bonus={} ammo={} iron_sights={}",
        field_value(weapon.class_path), text::quoted(weapon.item_name), weapon.inventory_group, weapon.group_offset,
        weapon.priority, text::plain(weapon.weight), modes_text(weapon), model.mesh.bones.size(),
        model.mesh.points.size(), model.mesh.faces.size(), model.parts.size(), sequences_text(model),
        text::plain(weapon.display_fov), served_units(offset),
        text::optional(weapon.speed_bonus ? std::optional(text::debug_real(*weapon.speed_bonus)) : std::nullopt),
        text::optional(weapon.ammo ? std::optional(ammo_text(*weapon.ammo)) : std::nullopt),
        text::optional(weapon.iron_sights ? std::optional(iron_sights_text(*weapon.iron_sights)) : std::nullopt));
}

void merge_dual_pistols(std::vector<WeaponDef>& carried, core::Commands& commands)
{
    for (const perk::DualPair& row : perk::dual_pairs()) {
        // The positions are looked up anew for each pair, because the erase at the end of a round
        // shifts the weapons behind the removed one.
        const auto dual = first_of(carried, row.dual_class);
        const auto single = first_of(carried, row.single.single_class);
        if (!dual || !single)
            continue;
        WeaponDef& d = carried[*dual];
        const WeaponDef& s = carried[*single];
        // Rounds move only when both weapons have ammunition. Without it the single is still
        // removed and the dual keeps what it had.
        if (d.ammo && s.ammo) {
            d.ammo = merged_ammo(*s.ammo, *d.ammo);
            write_event("dual_from_single",
                        fmt::format("dual={} single={} single_mag={} single_spare={} -> mag={} spare={}",
                                    after_last_dot(row.dual_class), after_last_dot(row.single.single_class),
                                    s.ammo->mag, s.ammo->spare, d.ammo->mag, d.ammo->spare));
        }
        // The single's entities must be despawned before the erase, which destroys the lists that
        // name them. Both references into the list are stale after it, so the erase stays last.
        for (const core::Entity entity : s.entities)
            commands.entity(entity).despawn();
        for (const core::Entity entity : s.warm_ups)
            commands.entity(entity).despawn();
        carried.erase(carried.begin() + static_cast<std::ptrdiff_t>(*single));
    }
}

std::size_t first_weapon(const std::vector<WeaponDef>& carried)
{
    // The dual is the fallback because merging removes a single carried beside it. The final 0 is
    // also the answer for an empty list, so a caller must rule that out before using it as an
    // index.
    return first_of(carried, "BHMod.Single").value_or(first_of(carried, "BHMod.Dualies").value_or(0));
}

// Opens the packages, picks the sleeve and camera, reads the load list, merges pistols, then
// publishes the Weapons and WeaponEffects resources. Each early return leaves both resources out,
// so systems that use Weapons must cope with its absence.
void load_weapons(core::NonSendMut<WeaponAssets> assets, core::Commands commands,
                  std::optional<core::Res<world::map::MapRequest>> request,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                  std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                  core::Query<core::Entity, const core::Transform&, core::With<engine::camera::FlyCamera>> cameras,
                  core::Res<WeaponLoadout> loadout, std::optional<core::Res<player::CharacterChoice>> choice,
                  std::optional<core::Res<game::perks::Veterancy>> veterancy,
                  std::optional<core::ResMut<game::buy_menu::ShopInventory>> shop)
{
    const auto start_time = std::chrono::steady_clock::now();
    if (!request || !meshes || !images || !materials)
        return;
    pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open((*request)->root);
    const ClassIndex classes = pkg_assets::class_defaults::build_class_index(set);
    const std::optional<std::string> wanted = choice ? (*choice)->local : std::nullopt;
    const auto sleeve = sleeve::sleeve_for_character(set, classes, (*request)->root, wanted);
    const std::optional<PackageObject> sleeve_texture = sleeve ? sleeve->texture : std::nullopt;

    const auto fly_camera = cameras.single();
    if (!fly_camera)
        return;
    // The weapon camera has to exist before the load loop, since each view model is spawned with
    // it.
    const core::Entity camera = spawn_weapon_camera(commands, std::get<1>(*fly_camera));

    const game::perks::Veterancy vet = veterancy ? **veterancy : game::perks::Veterancy{};
    const std::uint8_t difficulty = game::difficulty::difficulty_level();
    const inventory::PerkStart start =
        inventory::perk_start_weapons(vet.perk, vet.level, inventory::difficulty_value(difficulty));
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    const LoadContext context{set, classes, sleeve_texture, stores, vet, start.weapons, commands, camera};
    std::vector<WeaponDef> carried;
    std::vector<std::string> failed;
    for (const std::string& path : load_list(start.weapons, loadout->classes))
        if (!load_one(context, path, carried))
            failed.push_back(path);
    // A --give name that matches no class gives nothing: the person who typed it hears so once.
    for (const std::string& path : loadout->classes)
        if (holds(failed, path) && !pkg_assets::package_set::lookup_object_path(set, path))
            std::fprintf(stderr, "warning: --give %s matches no weapon class of the install\n",
                         field_value(path).c_str());
    // Merging waits until every class is read, since the two halves of a pair may load in either
    // order. It precedes the weight sum so that the removed single does not count towards the
    // carried weight.
    merge_dual_pistols(carried, commands);

    float weight = 0.0f;
    for (const WeaponDef& weapon : carried)
        weight += weapon.weight;
    const float limit = inventory::max_carry_weight(vet.perk, vet.level);
    // The trader's carry figures hold the limit from the start, before any shop request.
    if (shop)
        (*shop)->max_weight = limit;
    // Written even when nothing loaded, so a failed start is still logged. The loaded count is
    // taken after merging: a single and its dual count as one.
    write_event("inventory",
                fmt::format("character={} loaded={} failed={} failed_classes={} weight={} max_carry_weight={} "
                            "over_limit={} given_by_test_flag={} order={}",
                            field_value(sleeve ? sleeve->character : "none"), carried.size(), failed.size(),
                            quoted_list(failed), text::plain(weight), text::plain(limit),
                            weight > limit ? "true" : "false", loadout->classes.size(), order_text(carried)));
    if (carried.empty())
        return;

    if (std::ranges::any_of(carried, [](const WeaponDef& w) {
            return pkg_assets::properties::eq_ignore_case(w.class_path, welder_screen::WELDER_CLASS);
        }))
        commands.insert_resource(welder_screen::load_welder_screen(set, classes, **images, **materials));

    Weapons weapons;
    // The index is taken after merging and before the list is moved out, as it would be
    // meaningless against the old order or an emptied list.
    weapons.current = first_weapon(carried);
    weapons.weapons = std::move(carried);
    weapons.camera = camera;
    weapons.perk = vet.perk;
    weapons.perk_level = vet.level;
    // The select action is started on the local value, because the resource is handed over by move
    // on the next line.
    input::start_weapon_action(weapons, ActionSelect{});
    commands.insert_resource(std::move(weapons));

    const float speed = perk::ground_speed_mult(vet.perk, vet.level, difficulty);
    if (speed != 1.0f)
        write_event("perk_mod", fmt::format("kind=move_speed perk={} ground_speed_mult={}",
                                            game::perks::perk_label(vet), text::plain(speed)));
    WeaponEffects effects;
    effects.weight_speed = inventory::weight_speed(weight, limit);
    effects.perk_speed = speed;
    commands.insert_resource(effects);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    write_event("weapons_ready", fmt::format("seconds={:.2f}", seconds));
    // The set is handed over last, as the load context and the welder screen read from it until
    // then. Keeping it with the sleeve texture lets later weapon reads use the same packages.
    assets->packages = std::move(set);
    assets->sleeve_texture = sleeve_texture;
}

} // namespace weapons::weapon::load
