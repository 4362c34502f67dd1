// One served-game weapon class read into its self-contained definition: the
// class and its mesh, skins and sleeve, view and inventory values, fire modes
// and ammunition, feature blocks, animations and sounds.
#include "weapons/weapon/load.hpp"
#include "weapons/weapon/limits.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <array>

namespace weapons::weapon::load {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace pkg = pkg_assets::package;
namespace pset = pkg_assets::package_set;
namespace text = pkg_assets::text;

namespace {

// Both members are views into the path that was split, so that string has to outlive them.
struct ClassPath {
    std::string_view package;
    std::string_view name;
};

// Splits at the first dot: "Pkg.Gun" gives "Pkg" and "Gun", while "A.B.C" gives "A" and "B.C". A
// path without a dot has no result.
std::optional<ClassPath> split_class_path(std::string_view path)
{
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    return ClassPath{path.substr(0, dot), path.substr(dot + 1)};
}

// Scans the export table for an entry that is itself a class and whose name matches without regard
// to case. The returned object carries its package along with the export index, as later reads
// need both.
std::expected<PackageObject, std::string> find_weapon_class(const PackageSet& set, std::string_view class_path)
{
    const auto path = split_class_path(class_path);
    if (!path)
        return std::unexpected("bad class path");
    const pkg::SharedPackage package = pset::load_package(set, path->package);
    if (!package)
        return std::unexpected("package not found");
    for (std::size_t i = 0; i < package->exports.size(); ++i)
        if (pkg::export_class_name(*package, i) == "Class" &&
            props::eq_ignore_case(pkg::export_name(*package, i), path->name))
            return PackageObject{package, i};
    return std::unexpected("class not found");
}

// A non-null "Mesh" reference takes precedence, and "MeshRef" is tried only when there is none. A
// "Mesh" reference that cannot be resolved is an error and does not fall through to the path.
std::expected<PackageObject, std::string> find_mesh(const PackageSet& set, const ClassIndex& classes,
                                                    const PackageObject& weapon)
{
    const auto mesh = cd::default_property(classes, weapon, "Mesh");
    const auto* ref = mesh ? std::get_if<props::Object>(&mesh->value) : nullptr;
    if (ref && !ref->ref.is_null()) {
        // An object reference is an index into the tables of one package, so it is resolved in the
        // package where the default was found, which need not be the weapon's own when the value
        // is inherited.
        auto object = pset::resolve_object(set, mesh->found_in.package, ref->ref);
        if (!object)
            return std::unexpected("mesh not found");
        return *object;
    }
    if (const auto path = text_value(classes, weapon, "MeshRef")) {
        auto object = pset::find_object_by_path(set, *path, "SkeletalMesh");
        if (!object)
            return std::unexpected("MeshRef " + *path + " not found");
        return *object;
    }
    return std::unexpected("no Mesh or MeshRef default");
}

// The object references of an array default, read in the package that holds it.
render::skinned::SkinOverrides read_skins(const ClassIndex& classes, const PackageObject& weapon)
{
    render::skinned::SkinOverrides skins;
    const auto found = cd::default_property(classes, weapon, "Skins");
    const auto* array = found ? std::get_if<props::Array>(&found->value) : nullptr;
    if (!array)
        return skins;
    // Kept beside the references because their indices mean nothing without the package they were
    // read from.
    skins.skins_package = found->found_in.package;
    pkg_assets::reader::ByteReader reader(array->bytes);
    // Bounded by the stated count as well as the bytes present, so a count larger than the data
    // ends the loop early and the references read so far are kept.
    for (std::uint32_t i = 0; i < array->count && !reader.at_end(); ++i) {
        const auto ref = pkg::read_object_ref(reader);
        if (!ref)
            break;
        skins.skins.push_back(*ref);
    }
    return skins;
}

// Per element of "SkinRefs": the object its path names, or an empty entry.
std::vector<PackageObject> read_skin_refs(const PackageSet& set, const ClassIndex& classes,
                                          const PackageObject& weapon, std::string_view class_path)
{
    std::vector<PackageObject> resolved;
    const auto found = cd::default_property(classes, weapon, "SkinRefs");
    if (!found || !std::holds_alternative<props::Array>(found->value))
        return resolved;
    // The position in the result is the skin slot, so an empty or unresolved path still adds an
    // entry; dropping it would shift the later skins down by one.
    for (const std::string& path : props::array_strings(found->value)) {
        auto object = path.empty() ? std::nullopt : pset::find_object_by_path(set, path);
        if (!path.empty() && !object)
            havenrun::write_event("weapon_skin_missing", fmt::format("class={} path={}", havenrun::field_value(class_path), havenrun::field_value(path)));
        resolved.push_back(object.value_or(PackageObject{}));
    }
    return resolved;
}

// A missing "SleeveNum" means slot 1 and a negative one is raised to slot 0. The same function
// feeds apply_sleeve and the definition's sleeve_slot, which keeps the two in agreement.
std::uint64_t sleeve_slot_of(const ClassIndex& classes, const PackageObject& weapon)
{
    const std::int32_t slot = integer_value(classes, weapon, "SleeveNum").value_or(1);
    return slot < 0 ? 0 : static_cast<std::uint64_t>(slot);
}

// Puts the character's sleeve texture into its skin slot.
void apply_sleeve(std::vector<PackageObject>& overrides, const ClassIndex& classes, const PackageObject& weapon,
                  const std::optional<PackageObject>& sleeve, std::string_view class_path)
{
    if (!sleeve) {
        havenrun::write_event("weapon_sleeve",
                              fmt::format("class={} sleeve_num=none texture=weapon_default", havenrun::field_value(class_path)));
        return;
    }
    const std::uint64_t slot = sleeve_slot_of(classes, weapon);
    // Tested before the resize below, so a huge number in the data cannot ask for a huge list.
    if (slot > SLEEVE_SLOT_MAX) {
        // A slot this high names no material of a weapon mesh; the weapon keeps its own.
        havenrun::write_event("weapon_sleeve",
                              fmt::format("class={} sleeve_num={} texture=weapon_default", havenrun::field_value(class_path), slot));
        return;
    }
    // Slots opened up on the way stay empty: with no overrides and slot 1 the list grows to two
    // entries, and entry 0 overrides nothing by itself.
    if (overrides.size() <= slot)
        overrides.resize(static_cast<std::size_t>(slot) + 1);
    overrides[static_cast<std::size_t>(slot)] = *sleeve;
    havenrun::write_event("weapon_sleeve", fmt::format("class={} sleeve_num={} texture={}", havenrun::field_value(class_path), slot,
                                                       havenrun::field_value(pkg::object_path(*sleeve))));
}

// The magazine is filled first and the rest goes to spare. A capacity of 30 with 100 initial
// rounds gives 30 and 70; with 10 initial rounds it gives 10 and 0. Capacity comes from the weapon
// class, the amounts from the ammunition class.
Ammo build_ammo(const ClassIndex& classes, const PackageObject& weapon, const PackageObject& ammo_class)
{
    Ammo ammo;
    const std::int32_t capacity = integer_value(classes, weapon, "MagCapacity").value_or(1);
    // Zero, negative and missing capacities all become 1, so the magazine size is never zero.
    ammo.capacity = capacity < 2 ? 1 : static_cast<std::uint32_t>(capacity);
    ammo.initial = count_value(classes, ammo_class, "InitialAmount").value_or(0);
    // Without "MaxAmmo" the starting amount is also the most that can be carried.
    ammo.max_total = count_value(classes, ammo_class, "MaxAmmo").value_or(ammo.initial);
    ammo.mag = std::min(ammo.initial, ammo.capacity);
    // Cannot wrap below zero, because mag is the smaller of initial and capacity.
    ammo.spare = ammo.initial - ammo.mag;
    ammo.default_capacity = ammo.capacity;
    ammo.default_max = ammo.max_total;
    return ammo;
}

// Matches the class's own name, not its ancestors, so a subclass of a listed weapon gets Fixed
// unless it is listed too.
FireSwitch fire_switch_of(std::string_view class_name)
{
    static constexpr std::array<std::string_view, 8> auto_semi = {
        "AK47AssaultRifle", "FNFAL_ACOG_AssaultRifle", "MKb42AssaultRifle", "SCARMK17AssaultRifle",
        "M4AssaultRifle",   "Bullpup",                 "AA12AutoShotgun",   "MAC10MP"};
    for (const std::string_view name : auto_semi)
        if (props::eq_ignore_case(class_name, name))
            return FireSwitch::AutoSemi;
    if (props::eq_ignore_case(class_name, "KSGShotgun"))
        return FireSwitch::Spread;
    return FireSwitch::Fixed;
}

// Lowers the fallback as well as the stored name, so "PutDown" comes out as "putdown" and later
// comparisons can rely on one spelling.
std::string lower_name(const ClassIndex& classes, const PackageObject& weapon, std::string_view property,
                       std::string_view fallback)
{
    return text::ascii_lower(name_value(classes, weapon, property).value_or(std::string(fallback)));
}

void read_view_values(WeaponDef& def, const ClassIndex& classes, const PackageObject& weapon,
                      std::string_view class_name)
{
    const auto offset = vector_value(classes, weapon, "PlayerViewOffset").value_or(std::array<float, 3>{});
    // Reorders the axes and scales by 0.02: the second component becomes x, the third y, and the
    // first, negated, z. An offset of (10, 5, -3) becomes (0.1, -0.06, -0.2).
    def.view_offset = {0.02f * offset[1], 0.02f * offset[2], -0.02f * offset[0]};
    def.display_fov = float_value(classes, weapon, "DisplayFOV").value_or(90.0f);
    def.bob_damping = float_value(classes, weapon, "BobDamping").value_or(0.96f);
    // A weight of 5 gives a bonus of 30, and no weight gives 40. Above 20 the result turns
    // negative, since nothing clamps it.
    if (flag_value(classes, weapon, "bSpeedMeUp"))
        def.speed_bonus = 40.0f - 2.0f * float_value(classes, weapon, "Weight").value_or(0.0f);
    def.item_name = text_value(classes, weapon, "ItemName").value_or(std::string(class_name));
    def.inventory_group = byte_value(classes, weapon, "InventoryGroup").value_or(1);
    def.group_offset = integer_value(classes, weapon, "GroupOffset").value_or(0);
    def.priority = integer_value(classes, weapon, "Priority").value_or(0);
    def.weight = float_value(classes, weapon, "Weight").value_or(0.0f);
}

// Each value has its own fallback, so a class that sets none of these still gets a full set of
// names, rates and times. Names go through lower_name.
void read_animations(WeaponDef& def, const ClassIndex& classes, const PackageObject& weapon)
{
    def.select_anim = lower_name(classes, weapon, "SelectAnim", "Select");
    def.select_anim_rate = float_value(classes, weapon, "SelectAnimRate").value_or(1.3636f);
    def.bring_up_time = float_value(classes, weapon, "BringUpTime").value_or(0.33f);
    def.put_down_anim = lower_name(classes, weapon, "PutDownAnim", "PutDown");
    def.put_down_anim_rate = float_value(classes, weapon, "PutDownAnimRate").value_or(1.3636f);
    def.put_down_time = float_value(classes, weapon, "PutDownTime").value_or(0.33f);
    def.idle_anim = lower_name(classes, weapon, "IdleAnim", "Idle");
    def.reload_anim = lower_name(classes, weapon, "ReloadAnim", "Reload");
    def.reload_anim_rate = float_value(classes, weapon, "ReloadAnimRate").value_or(1.0f);
    def.reload_rate = float_value(classes, weapon, "ReloadRate").value_or(1.0f);
    def.hold_to_reload = flag_value(classes, weapon, "bHoldToReload");
    def.mode_zero_can_dry_fire = flag_value(classes, weapon, "bModeZeroCanDryFire");
}

void read_sounds_and_pickup(WeaponDef& def, const PackageSet& set, const ClassIndex& classes,
                            const PackageObject& weapon, const std::optional<PackageObject>& attachment)
{
    def.select_sound = resolve_class_object(classes, weapon, "SelectSound");
    def.transient_volume = float_value(classes, weapon, "TransientSoundVolume").value_or(0.3f);
    def.throw_sound = resolve_class_object(classes, weapon, "ThrowSound");
    // Without a "PickupClass" both the pickup path and its sound keep their initial values.
    if (const auto pickup = object_value(set, classes, weapon, "PickupClass")) {
        def.pickup_class = pkg::object_path(*pickup);
        def.pickup_sound = pickup_sound(classes, *pickup);
    }
    if (attachment)
        def.attachment_sound = attachment_ambient_sound(classes, *attachment);
}

// A second pool when the alternate fire takes its own ammunition class.
std::optional<AltAmmo> read_alt_ammo(const PackageSet& set, const ClassIndex& classes,
                                     const std::optional<PackageObject>& fire0,
                                     const std::optional<PackageObject>& fire1)
{
    // Yields nothing both for an absent fire mode and for one without an "AmmoClass", so the test
    // below need not tell them apart.
    const auto ammo_of = [&](const std::optional<PackageObject>& fire) -> std::optional<PackageObject> {
        return fire ? object_value(set, classes, *fire, "AmmoClass") : std::nullopt;
    };
    const auto ammo0 = ammo_of(fire0);
    const auto ammo1 = ammo_of(fire1);
    // Classes are compared by object path. An alternate fire that shares the primary's ammunition
    // gets no second pool, but one with ammunition where the primary has none does.
    if (!ammo1 || (ammo0 && pkg::object_path(*ammo0) == pkg::object_path(*ammo1)))
        return std::nullopt;
    // A missing maximum is 0 here, whereas build_ammo falls back to the initial amount.
    return AltAmmo{count_value(classes, *ammo1, "InitialAmount").value_or(0),
                   count_value(classes, *ammo1, "MaxAmmo").value_or(0)};
}

} // namespace

// Fails when the class, its mesh object or the skinned model cannot be had. The order of the steps
// matters: the view values come before the iron sights, which take display_fov, and the mesh is
// stored before the muzzle, scope and torch readers, which take it.
std::expected<WeaponDef, std::string> read_weapon_class(const PackageSet& set, const ClassIndex& classes,
                                                        std::string_view class_path,
                                                        const std::optional<PackageObject>& sleeve,
                                                        const render::skinned::PartStores& stores)
{
    const auto weapon_class = find_weapon_class(set, class_path);
    if (!weapon_class)
        return std::unexpected(weapon_class.error());
    const PackageObject& weapon = *weapon_class;
    // The split can be dereferenced unchecked because find_weapon_class has already failed on a
    // path without a dot.
    const std::string_view class_name = split_class_path(class_path)->name;
    const auto mesh_object = find_mesh(set, classes, weapon);
    if (!mesh_object)
        return std::unexpected(mesh_object.error());
    const auto is_a = [&](std::string_view name) { return cd::class_is_a(classes, weapon, name); };

    WeaponDef def;
    read_view_values(def, classes, weapon, class_name);
    // Element 0 is the primary fire and element 1 the alternate; either may be absent, so later
    // uses test them first.
    const auto fire0 = object_value(set, classes, weapon, "FireModeClass", 0);
    const auto fire1 = object_value(set, classes, weapon, "FireModeClass", 1);
    def.fire_modes = {read_fire_mode(set, classes, fire0), read_fire_mode(set, classes, fire1)};
    // The main pool exists only when the primary fire names an ammunition class; otherwise ammo
    // stays unset.
    if (fire0)
        if (const auto ammo_class = object_value(set, classes, *fire0, "AmmoClass")) {
            def.ammo = build_ammo(classes, weapon, *ammo_class);
            def.ammo_chain[0] = lower_chain(classes, *ammo_class);
            def.ammo_pickup[0] = ammo_pickup_amount(classes, *ammo_class);
        }

    // Both skin lists have to be complete before the model is loaded with them. The sleeve goes in
    // last, so it replaces a "SkinRefs" entry in the same slot.
    render::skinned::SkinOverrides skins = read_skins(classes, weapon);
    skins.resolved = read_skin_refs(set, classes, weapon, class_path);
    apply_sleeve(skins.resolved, classes, weapon, sleeve, class_path);
    auto model = render::skinned::load_skinned_model(set, *mesh_object, std::nullopt, skins, true, stores);
    if (!model)
        return std::unexpected(model.error());
    def.mesh = std::move(*model);

    def.iron_sights = read_iron_sights(classes, weapon, def.display_fov);
    def.is_dualies = is_a("Dualies");
    def.muzzle = read_muzzle_bones(set, classes, weapon, fire0, def.mesh);
    def.scope = read_scope(set, classes, weapon, def.mesh, class_path, stores.images);
    def.torch = read_torch(classes, weapon, def.mesh, class_path);
    def.light = read_light_properties(classes, weapon);
    // Looked up once and used twice: for the effect flags here and for the ambient sound in
    // read_sounds_and_pickup.
    const auto attachment = object_value(set, classes, weapon, "AttachmentClass");
    if (attachment) {
        const FiringEffects flags = attachment_fires_effects(classes, *attachment);
        def.attachment_fires_effects = flags.draws_firing_effects;
        def.pistol_shotgun_attachment = flags.pistol_shotgun_attachment;
    }
    // Fills chain and pickup amount for slot 1 even when both modes share one class, a case in
    // which alt_ammo stays empty.
    if (fire1)
        if (const auto ammo_class = object_value(set, classes, *fire1, "AmmoClass")) {
            def.ammo_chain[1] = lower_chain(classes, *ammo_class);
            def.ammo_pickup[1] = ammo_pickup_amount(classes, *ammo_class);
        }

    def.class_chain = lower_chain(classes, weapon);
    // Same property and fallback as reload_rate in read_animations, so base and working values
    // start out equal.
    def.base_reload_rate = float_value(classes, weapon, "ReloadRate").value_or(1.0f);
    def.base_reload_anim_rate = float_value(classes, weapon, "ReloadAnimRate").value_or(1.0f);
    def.class_path = std::string(class_path);
    def.sleeve_slot = sleeve_slot_of(classes, weapon);
    // The pool is passed to read_welder before it is dropped; the other way round the reader would
    // get nothing. Afterwards a welder has no ordinary ammunition pool.
    if (is_a("Welder")) {
        def.welder = read_welder(classes, weapon, fire0, fire1, def.ammo);
        def.ammo.reset();
    }
    read_animations(def, classes, weapon);
    read_sounds_and_pickup(def, set, classes, weapon, attachment);
    def.fire_switch = fire_switch_of(class_name);
    def.toggle_sound = resolve_class_object(classes, weapon, "ToggleSound");
    def.never_throw = flag_value(classes, weapon, "bBHNeverThrow");
    // The presence of "TossAnim" decides whether the weapon has toss settings at all; the two
    // times alone do not create them.
    if (const auto toss = name_value(classes, weapon, "TossAnim"))
        def.toss = TossSettings{text::ascii_lower(*toss), float_value(classes, weapon, "TossTime").value_or(0.366f),
                                float_value(classes, weapon, "TossSpawnTime").value_or(0.2f)};
    def.healer = read_healer(classes, weapon, fire0, fire1);
    def.quick_put_down_time = float_value(classes, weapon, "QuickPutDownTime").value_or(0.15f);
    def.quick_bring_up_time = float_value(classes, weapon, "QuickBringUpTime").value_or(0.15f);
    def.alt_ammo = read_alt_ammo(set, classes, fire0, fire1);
    // Depends on alt_ammo from the line above, with 0 standing for no second pool.
    def.alt_default_max = def.alt_ammo ? def.alt_ammo->max : 0;
    // Weapons outside the melee family get 1, whatever their class data says about "ChopSlowRate".
    def.chop_slow_rate = is_a("BHMeleeGun") ? float_value(classes, weapon, "ChopSlowRate").value_or(0.5f) : 1.0f;
    if (is_a("BoomStick"))
        def.boomstick_reload = float_value(classes, weapon, "ReloadCountDown").value_or(2.5f);
    return def;
}

} // namespace weapons::weapon::load

namespace weapons::weapon {

// Reads just the values the limits need and skips mesh, skins, sounds and animations, so a class
// whose model cannot be loaded still yields its limits.
std::expected<WeaponLimits, std::string> read_weapon_limits(const pkg_assets::package_set::PackageSet& set,
                                                            const pkg_assets::class_defaults::ClassIndex& classes,
                                                            std::string_view class_path)
{
    // The helper sits in the unnamed namespace inside load, so this function can reach it only
    // from the same translation unit.
    const auto weapon_class = load::find_weapon_class(set, class_path);
    if (!weapon_class)
        return std::unexpected(weapon_class.error());
    const pkg_assets::package::PackageObject& weapon = *weapon_class;
    WeaponDef def;
    load::read_view_values(def, classes, weapon, load::split_class_path(class_path)->name);
    const auto fire0 = load::object_value(set, classes, weapon, "FireModeClass", 0);
    const auto fire1 = load::object_value(set, classes, weapon, "FireModeClass", 1);
    def.fire_modes = {load::read_fire_mode(set, classes, fire0), load::read_fire_mode(set, classes, fire1)};
    def.healer = load::read_healer(classes, weapon, fire0, fire1);
    def.class_path = std::string(class_path);
    if (fire0)
        if (const auto ammo_class = load::object_value(set, classes, *fire0, "AmmoClass"))
            def.ammo = load::build_ammo(classes, weapon, *ammo_class);
    // Slot 0 belongs to the primary fire and slot 1 to the alternate; a mode without a fire class
    // or ammunition leaves its slot untouched.
    for (std::size_t mode = 0; mode < 2; ++mode)
        if (const auto& fire = mode == 0 ? fire0 : fire1)
            if (const auto ammo_class = load::object_value(set, classes, *fire, "AmmoClass"))
                def.ammo_pickup[mode] = load::ammo_pickup_amount(classes, *ammo_class);
    def.alt_ammo = load::read_alt_ammo(set, classes, fire0, fire1);
    // Fields not set above still hold their initial values, so a limit that draws on another field
    // needs that field read here as well as in read_weapon_class.
    return limits_of(def);
}

} // namespace weapons::weapon
