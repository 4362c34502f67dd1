// The perks' own grenades: the incendiary and the healing grenade, derived
// from the frag grenade's spec with the values their classes change.
#include "weapons/weapon/load.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

namespace weapons::weapon::load {

namespace props = pkg_assets::properties;
namespace text = pkg_assets::text;

namespace {

// Turns a count read as a float into an integer. A plain cast of a negative or too large float to
// an unsigned type would be undefined behaviour, hence the saturating one.
std::uint32_t truncated(float value)
{
    return pkg_assets::saturating_cast<std::uint32_t>(value);
}

void report_perk_grenade(std::string_view class_path, const ThrownSpec& spec)
{
    havenrun::write_event(
        "perk_nade_loaded",
        fmt::format("class={} damage={} radius={} dam_type={} fire={} effect={} medic={}", havenrun::field_value(class_path),
                    text::plain(spec.damage), text::plain(spec.damage_radius), optional_damage_type_text(spec.dam),
                    optional_burn_text(spec.burn), spec.explosion_effect,
                    text::optional(spec.medic ? std::optional(medic_cloud_text(*spec.medic)) : std::nullopt)));
}

} // namespace

// Copies the frag's spec and overwrites what the class changes, so whatever is not assigned below
// stays as the frag has it. The result is empty only when the class path is not found.
std::optional<ThrownSpec> read_perk_grenade(const PackageSet& set, const ClassIndex& classes, const ThrownSpec& frag,
                                            std::string_view class_path)
{
    const auto cls = pkg_assets::package_set::find_object_by_path(set, class_path);
    if (!cls) {
        havenrun::write_event("perk_nade_missing", fmt::format("class={}", havenrun::field_value(class_path)));
        return std::nullopt;
    }
    const auto damage_type = object_value(set, classes, *cls, "MyDamageType");
    ThrownSpec spec = frag;
    // Its own class, so the log, the model and the touch chain name this grenade, not the frag.
    spec.class_path = std::string(class_path);
    // A class without its own number keeps the frag's: with a frag damage of 300 and no Damage
    // property, the result is 300.
    spec.damage = number_value(classes, *cls, "Damage").value_or(frag.damage);
    spec.damage_radius = number_value(classes, *cls, "DamageRadius").value_or(frag.damage_radius);
    // Unlike the numbers, these do not fall back to the frag. A class without MyDamageType ends
    // with a null damage type and no burn, even if the frag has both.
    spec.dam = damage_type ? damage_type_info(classes, *damage_type) : nullptr;
    spec.burn = damage_type ? burn_source(classes, *damage_type) : std::nullopt;
    // The paths are compared without regard to case. A path that matches neither branch keeps the
    // frag's sounds, effect and decal.
    if (props::eq_ignore_case(class_path, FLAME_NADE)) {
        // A new list is assigned rather than the old one edited, because the copied spec still
        // shares its list with the frag.
        spec.sounds.explode_sounds = std::make_shared<const std::vector<std::string>>(
            1, std::string("BH_GrenadeSnd.FlameNade_Explode"));
        spec.explosion_effect = "BHMod.BHIncendiaryExplosion";
    } else if (props::eq_ignore_case(class_path, MEDIC_NADE)) {
        spec.sounds.explode_sounds = std::make_shared<const std::vector<std::string>>(
            1, std::string("BH_GrenadeSnd.NadeBase.MedicNade_Explode"));
        spec.explosion_effect = "BHMod.BHNadeHealing";
        spec.decal = DecalKind::MedicNade;
        MedicCloud cloud;
        // The numbers 10, 8 and 1 apply only where the class lacks the property.
        cloud.heal = number_value(classes, *cls, "HealBoostAmount").value_or(10.0f);
        cloud.max_heals = truncated(number_value(classes, *cls, "MaxHeals").value_or(8.0f));
        cloud.interval = number_value(classes, *cls, "HealInterval").value_or(1.0f);
        spec.medic = cloud;
    }
    // Logged after the branches, so the line shows the final effect and cloud.
    report_perk_grenade(class_path, spec);
    return spec;
}

} // namespace weapons::weapon::load
