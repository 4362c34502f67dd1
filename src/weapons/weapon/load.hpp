#pragma once
// Reading weapon definitions from the served game's class defaults: the value
// rules every property goes through, the small readers of object-valued
// properties, damage types, projectile specs, perk grenades, fire modes,
// feature blocks and whole weapon classes.
#include "weapons/weapon/def.hpp"

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/skinned/model.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace weapons::weapon {

using pkg_assets::class_defaults::ClassIndex;
using pkg_assets::package::PackageObject;
using pkg_assets::package_set::PackageSet;

// The path of the object a class default names, without loading it: the
// non-empty string default `property` + "Ref" when there is one, else the
// reference of `property` as load::reference_path gives it.
std::optional<std::string> resolve_class_object(const ClassIndex& classes, const PackageObject& cls,
                                                std::string_view property);

} // namespace weapons::weapon

namespace weapons::weapon::load {

// Whether the class is, or derives from, any of the named classes.
bool is_any_class(const ClassIndex& classes, const PackageObject& cls, std::initializer_list<std::string_view> names);

// ---- value rules (a value of another kind counts as absent)

std::optional<float> float_value(const ClassIndex& classes, const PackageObject& cls, std::string_view property);
// A float, or an integer converted.
std::optional<float> number_value(const ClassIndex& classes, const PackageObject& cls, std::string_view property);
// A float, an integer or a byte converted (the projectile classes' numbers).
std::optional<float> projectile_number(const ClassIndex& classes, const PackageObject& cls,
                                       std::string_view property);
// An integer, 0 when not positive.
std::optional<std::uint32_t> count_value(const ClassIndex& classes, const PackageObject& cls,
                                         std::string_view property);
// An integer clamped to 0..255, or a byte.
std::optional<std::uint8_t> byte_value(const ClassIndex& classes, const PackageObject& cls,
                                       std::string_view property);
// An integer, or a byte widened.
std::optional<std::int32_t> integer_value(const ClassIndex& classes, const PackageObject& cls,
                                          std::string_view property);
// A boolean; false otherwise.
bool flag_value(const ClassIndex& classes, const PackageObject& cls, std::string_view property);
std::optional<std::string> name_value(const ClassIndex& classes, const PackageObject& cls,
                                      std::string_view property);
std::optional<std::string> text_value(const ClassIndex& classes, const PackageObject& cls,
                                      std::string_view property);
std::optional<std::array<float, 3>> vector_value(const ClassIndex& classes, const PackageObject& cls,
                                                 std::string_view property);
// A non-null object reference resolved through the set.
std::optional<PackageObject> object_value(const PackageSet& set, const ClassIndex& classes, const PackageObject& cls,
                                          std::string_view property, std::uint32_t array_index = 0);
// The dotted path an object reference default names, without loading it (an
// export of the package holding the default is prefixed with its name).
std::optional<std::string> reference_path(const ClassIndex& classes, const PackageObject& cls,
                                          std::string_view property);
// The lower-cased names of the class and its super classes, the class first.
std::vector<std::string> lower_chain(const ClassIndex& classes, const PackageObject& cls);

// ---- object-valued properties and small records

// The full dotted path of the object the property names, resolved.
std::optional<std::string> object_property_path(const ClassIndex& classes, const PackageObject& cls,
                                                const PackageSet& set, std::string_view property);
// Present only with a light type other than 0 and a brightness above 0.
std::optional<LightProps> read_light_properties(const ClassIndex& classes, const PackageObject& cls);
struct FiringEffects {
    bool draws_firing_effects = false;
    bool pistol_shotgun_attachment = false;
};
FiringEffects attachment_fires_effects(const ClassIndex& classes, const PackageObject& attachment);
std::optional<audio::AmbientSound> attachment_ambient_sound(const ClassIndex& classes,
                                                            const PackageObject& attachment);
std::optional<std::string> pickup_sound(const ClassIndex& classes, const PackageObject& pickup);
std::optional<std::uint32_t> ammo_pickup_amount(const ClassIndex& classes, const PackageObject& ammo);

// ---- damage types and projectile specs

DamageTypeRef damage_type_info(const ClassIndex& classes, const PackageObject& damage_type);
DamageTypeRef damage_type_of(const PackageSet& set, const ClassIndex& classes, const PackageObject& cls,
                             std::string_view property);
std::optional<BurnSource> burn_source(const ClassIndex& classes, const PackageObject& damage_type);
SoundList read_sound_list(const ClassIndex& classes, const PackageObject& cls, std::string_view objects,
                          std::string_view strings);
ProjectileSounds read_projectile_sounds(const ClassIndex& classes, const PackageObject& projectile);
ExplosiveSpec respec_explosive(const PackageSet& set, const ClassIndex& classes, const PackageObject& projectile,
                               const ExplosiveSpec& base);
ExplosiveSpec explosive_from_property(const PackageSet& set, const ClassIndex& classes, const PackageObject& fire,
                                      std::string_view property, const ExplosiveSpec& base);
// "HeadShotDamageMult" (float only) of the damage type the property names; 1.0 on any failure.
float damage_type_headshot_mult(const PackageSet& set, const ClassIndex& classes, const PackageObject& projectile,
                                std::string_view property);

inline constexpr std::string_view FLAME_NADE = "BHMod.FlameNade";
inline constexpr std::string_view MEDIC_NADE = "BHMod.MedicNade";
// A perk's own grenade derived from the frag grenade's spec; none (with an
// event) when the class is not found.
std::optional<ThrownSpec> read_perk_grenade(const PackageSet& set, const ClassIndex& classes, const ThrownSpec& frag,
                                            std::string_view class_path);

// The projectile part of a fire mode whose fire class `fire` fires `projectile`.
// Fills the shot and the fire mode's husk charge.
struct ProjectilePart {
    ProjectileShot shot;
    std::optional<HuskCharge> husk_charge;
};
ProjectilePart read_projectile_part(const PackageSet& set, const ClassIndex& classes, const PackageObject& fire,
                                    const PackageObject& projectile, float combat_spread);

// ---- fire modes and weapon classes

// The fire mode of a fire class; the no-class record without one. Never fails.
FireMode read_fire_mode(const PackageSet& set, const ClassIndex& classes, const std::optional<PackageObject>& fire);

std::optional<IronSights> read_iron_sights(const ClassIndex& classes, const PackageObject& weapon, float display_fov);
std::optional<WeaponTorch> read_torch(const ClassIndex& classes, const PackageObject& weapon,
                                      const render::skinned::SkinnedModel& mesh, std::string_view class_path);
MuzzleBones read_muzzle_bones(const PackageSet& set, const ClassIndex& classes, const PackageObject& weapon,
                              const std::optional<PackageObject>& fire0, const render::skinned::SkinnedModel& mesh);
std::optional<WeaponScope> read_scope(const PackageSet& set, const ClassIndex& classes, const PackageObject& weapon,
                                      const render::skinned::SkinnedModel& mesh, std::string_view class_path,
                                      core::Assets<render::gpu::Image>& images);
std::optional<HealerSettings> read_healer(const ClassIndex& classes, const PackageObject& weapon,
                                          const std::optional<PackageObject>& fire0,
                                          const std::optional<PackageObject>& fire1);
WelderSettings read_welder(const ClassIndex& classes, const PackageObject& weapon,
                           const std::optional<PackageObject>& fire0, const std::optional<PackageObject>& fire1,
                           const std::optional<Ammo>& ammo);

// The highest skin slot a "SleeveNum" may name; a slot above it is not applied.
inline constexpr std::uint64_t SLEEVE_SLOT_MAX = 31;

// Reads one weapon class ("Package.Class") into its definition; the error is
// one of the reader's texts or the skinned-model loader's.
std::expected<WeaponDef, std::string> read_weapon_class(const PackageSet& set, const ClassIndex& classes,
                                                        std::string_view class_path,
                                                        const std::optional<PackageObject>& sleeve,
                                                        const render::skinned::PartStores& stores);

} // namespace weapons::weapon::load
