// The feature blocks of a few weapon families: iron sights, scope, flashlight
// mount, muzzles with shell ejection, the healers and the welder.
#include "weapons/weapon/load.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "player/body/load.hpp"
#include "world/map/textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace weapons::weapon::load {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace text = pkg_assets::text;
using render::skinned::SkinnedModel;

namespace {

// Cuts after the first dot, so "BHMod.Crossbow" gives "Crossbow" and "A.B.C" gives "B.C". A path
// without a dot gives an empty name, which matches neither entry in reticle_path.
std::string_view class_name_of(std::string_view class_path)
{
    const std::size_t dot = class_path.find('.');
    return dot == std::string_view::npos ? std::string_view{} : class_path.substr(dot + 1);
}

// Gives no bone when the class has no name under this property; otherwise the answer is whatever
// find_bone finds in this mesh. A bone index therefore belongs to the mesh passed in and must not
// be used with another one.
std::optional<std::size_t> bone_of(const ClassIndex& classes, const PackageObject& cls, std::string_view property,
                                   const SkinnedModel& mesh)
{
    const auto name = name_value(classes, cls, property);
    if (!name)
        return std::nullopt;
    return player::body::load::find_bone(mesh, *name);
}

std::string optional_index(const std::optional<std::size_t>& index)
{
    return text::optional(index ? std::optional(std::to_string(*index)) : std::nullopt);
}

std::uint32_t saturated_u32(float value)
{
    return pkg_assets::saturating_cast<std::uint32_t>(value);
}

// A reticle texture by class name.
std::optional<std::string_view> reticle_path(std::string_view class_name)
{
    if (props::eq_ignore_case(class_name, "Crossbow"))
        return "BleakhavenWeapons.Xbow.CommandoCross";
    if (props::eq_ignore_case(class_name, "M99SniperRifle"))
        return "BH_Weapons5_Scopes_Fenn_T.Scope.MilDot";
    return std::nullopt;
}

// Starts inside out, with the minimum at the largest float and the maximum at the lowest, so the
// first wedge replaces both ends. If no face matches, these start values remain, which tells an
// empty area from a real one.
struct UvArea {
    float min_u = std::numeric_limits<float>::max();
    float min_v = std::numeric_limits<float>::max();
    float max_u = -std::numeric_limits<float>::max();
    float max_v = -std::numeric_limits<float>::max();
};

// Grows the area over the wedges of the faces that carry the given material. Wedges at (0.2, 0.4)
// and (0.7, 0.1) give a minimum of (0.2, 0.1) and a maximum of (0.7, 0.4), because u and v are
// tracked separately.
UvArea lens_area(const SkinnedModel& model, std::int32_t material)
{
    UvArea area;
    const auto& mesh = model.mesh;
    for (const auto& face : mesh.faces) {
        if (static_cast<std::int64_t>(face.material) != material)
            continue;
        for (const std::uint32_t wedge : face.wedges) {
            // A wedge index past the end of the list is passed over instead of being read; the
            // other wedges of the same face still count.
            if (wedge >= mesh.wedges.size())
                continue;
            const auto& w = mesh.wedges[wedge];
            area.min_u = std::min(area.min_u, w.u);
            area.min_v = std::min(area.min_v, w.v);
            area.max_u = std::max(area.max_u, w.u);
            area.max_v = std::max(area.max_v, w.v);
        }
    }
    return area;
}

std::string vec2_text(float u, float v)
{
    return fmt::format("Vec2({}, {})", text::debug_real(u), text::debug_real(v));
}

// The first matching test wins, so the order of the tests matters for a weapon that belongs to
// several of these classes. A weapon that matches none has no order at all, which differs from
// order 0.
std::optional<std::uint8_t> pick_order(const ClassIndex& classes, const PackageObject& weapon)
{
    // These four pairs are kept from taking order 2 even when they count as "Dualies". They then
    // fall through to the "Single" test and, failing that, get no order.
    const auto is_a = [&](std::string_view name) { return cd::class_is_a(classes, weapon, name); };
    const bool other_dual =
        is_a("DualDeagle") || is_a("Dual44Magnum") || is_a("DualMK23Pistol") || is_a("DualFlareRevolver");
    if (is_a("Shotgun"))
        return 0;
    if (is_a("BenelliShotgun"))
        return 1;
    if (is_a("Dualies") && !other_dual)
        return 2;
    if (is_a("Single"))
        return 3;
    return std::nullopt;
}

// Lowers the name and treats placeholders as no animation: "None" becomes "none" and is dropped,
// "--" has no letter or digit and is dropped, while "LightOn" comes back as "lighton".
std::optional<std::string> switch_anim(const ClassIndex& classes, const PackageObject& weapon)
{
    const auto name = name_value(classes, weapon, "ModeSwitchAnim");
    if (!name)
        return std::nullopt;
    std::string lower = text::ascii_lower(*name);
    // The cast to unsigned char is required, because std::isalnum has undefined behaviour for a
    // negative char value.
    const bool has_letter_or_digit =
        std::ranges::any_of(lower, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    if (lower == "none" || !has_letter_or_digit)
        return std::nullopt;
    return lower;
}

} // namespace

// Gives nothing unless bHasAimingMode is set, so an empty result means that the weapon can't aim.
// Each setting falls back on its own when the class lacks it. The display_fov argument is used
// just for a missing ZoomedDisplayFOV, which leaves the weapon's display field of view unchanged
// when zoomed.
std::optional<IronSights> read_iron_sights(const ClassIndex& classes, const PackageObject& weapon, float display_fov)
{
    if (!flag_value(classes, weapon, "bHasAimingMode"))
        return std::nullopt;
    IronSights sights;
    sights.player_fov = float_value(classes, weapon, "PlayerIronSightFOV").value_or(75.0f);
    sights.display_fov = float_value(classes, weapon, "ZoomedDisplayFOV").value_or(display_fov);
    sights.zoom_time = float_value(classes, weapon, "ZoomTime").value_or(0.25f);
    sights.fast_zoom_out_time = float_value(classes, weapon, "FastZoomOutTime").value_or(0.2f);
    sights.idle_anim = name_value(classes, weapon, "IdleAimAnim").value_or("Idle");
    return sights;
}

// An empty result means bTorchEnabled is off. Once the flag is on a torch is returned even if the
// animation, the pick order or the "LightBone" bone is absent, so users of the result must test
// those members themselves.
std::optional<WeaponTorch> read_torch(const ClassIndex& classes, const PackageObject& weapon,
                                      const SkinnedModel& mesh, std::string_view class_path)
{
    if (!flag_value(classes, weapon, "bTorchEnabled"))
        return std::nullopt;
    WeaponTorch torch;
    torch.offset = vector_value(classes, weapon, "FirstPersonFlashlightOffset").value_or(std::array<float, 3>{});
    torch.switch_anim = switch_anim(classes, weapon);
    torch.pick_order = pick_order(classes, weapon);
    torch.light_bone = player::body::load::find_bone(mesh, "LightBone");
    // Widened from one byte to std::size_t so that optional_index can print the order with the
    // same code as the bone index.
    const auto order = torch.pick_order ? std::optional<std::size_t>(*torch.pick_order) : std::nullopt;
    havenrun::write_event(
        "weapon_torch",
        fmt::format("class={} offset=({:.0f},{:.0f},{:.0f}) light_bone={} switch_anim={} pick_order={}", havenrun::field_value(class_path),
                    torch.offset[0], torch.offset[1], torch.offset[2], optional_index(torch.light_bone),
                    text::optional(torch.switch_anim ? std::optional(text::quoted(*torch.switch_anim))
                                                     : std::nullopt),
                    optional_index(order)));
    return torch;
}

// Gives two entries for "Dualies" and one for other weapons. Flash bones are named by the weapon
// class, but shell bones and the two effect classes come from the first fire class; without that
// class they stay empty and the flash bones are still filled in.
MuzzleBones read_muzzle_bones(const PackageSet& set, const ClassIndex& classes, const PackageObject& weapon,
                              const std::optional<PackageObject>& fire0, const SkinnedModel& mesh)
{
    MuzzleBones muzzle;
    const auto shell = [&](std::string_view property) -> std::optional<std::size_t> {
        return fire0 ? bone_of(classes, *fire0, property, mesh) : std::nullopt;
    };
    if (cd::class_is_a(classes, weapon, "Dualies")) {
        // The pairing is crossed on purpose in the data: entry 0 joins FlashBoneName with
        // ShellEject2BoneName, and entry 1 joins altFlashBoneName with ShellEjectBoneName.
        // Matching the names by number would throw shells from the other gun.
        muzzle.bones.push_back({bone_of(classes, weapon, "FlashBoneName", mesh), shell("ShellEject2BoneName"), {}, {}});
        muzzle.bones.push_back({bone_of(classes, weapon, "altFlashBoneName", mesh), shell("ShellEjectBoneName"), {}, {}});
    } else {
        muzzle.bones.push_back({bone_of(classes, weapon, "FlashBoneName", mesh), shell("ShellEjectBoneName"), {}, {}});
    }
    if (fire0) {
        muzzle.flash_emitter_class = object_property_path(classes, *fire0, set, "FlashEmitterClass");
        muzzle.shell_eject_class = object_property_path(classes, *fire0, set, "ShellEjectClass");
    }
    return muzzle;
}

// Needs both bHasScope and a mesh part for the lens. Both log events are written before the part
// is tested, so a scope given up for lack of a lens part still shows in the log with its material
// number and reticle state.
std::optional<WeaponScope> read_scope(const PackageSet& set, const ClassIndex& classes, const PackageObject& weapon,
                                      const SkinnedModel& mesh, std::string_view class_path,
                                      core::Assets<render::gpu::Image>& images)
{
    if (!flag_value(classes, weapon, "bHasScope"))
        return std::nullopt;
    // A missing or negative material number becomes 0, so the searches below compare against a
    // number that is zero or more.
    const std::int32_t lens_id = std::max(integer_value(classes, weapon, "lenseMaterialID").value_or(0), 0);
    std::optional<core::Handle<render::gpu::Image>> reticle;
    // The reticle stays empty when the class has no known path or the texture isn't in the set.
    // Neither case stops the scope from being returned.
    if (const auto path = reticle_path(class_name_of(class_path)))
        if (const auto texture = pkg_assets::package_set::find_object_by_path(set, *path, "Texture"))
            reticle = world::map::load_texture_image(texture->package, texture->index, images);
    std::optional<std::size_t> lens_part;
    // Stores the position in mesh.parts, not the part number itself, and stops at the first match
    // if several parts share the number.
    for (std::size_t i = 0; i < mesh.parts.size(); ++i)
        if (static_cast<std::int64_t>(mesh.parts[i].part) == lens_id) {
            lens_part = i;
            break;
        }
    const UvArea area = lens_area(mesh, lens_id);
    havenrun::write_event("weapon_scope_lens_uv", fmt::format("class={} uv_min={} uv_max={}", havenrun::field_value(class_path),
                                                              vec2_text(area.min_u, area.min_v),
                                                              vec2_text(area.max_u, area.max_v)));
    // This copy is for the log. The returned scope reads the same property with the same fallback,
    // so a new default must be set in both places or the log will disagree with the scope.
    const float portal_fov = float_value(classes, weapon, "scopePortalFOV").value_or(12.0f);
    havenrun::write_event("weapon_scope",
                          fmt::format("class={} lense_material_id={} lens_part={} portal_fov={} reticle={}", havenrun::field_value(class_path),
                                      lens_id, optional_index(lens_part), text::plain(portal_fov),
                                      reticle.has_value()));
    if (!lens_part)
        return std::nullopt; // the reticle handle goes with it
    return WeaponScope{std::move(reticle), *lens_part, float_value(classes, weapon, "scopePortalFOV").value_or(12.0f)};
}

// Accepts the syringe and the medic gun and gives nothing for other weapons. The syringe test also
// decides the kind and the solo amount, so a class matching both counts as a syringe.
std::optional<HealerSettings> read_healer(const ClassIndex& classes, const PackageObject& weapon,
                                          const std::optional<PackageObject>& fire0,
                                          const std::optional<PackageObject>& fire1)
{
    const bool syringe = cd::class_is_a(classes, weapon, "Syringe");
    if (!syringe && !cd::class_is_a(classes, weapon, "BHMedicGun"))
        return std::nullopt;
    // The fallback covers two cases alike: no fire class at all, and a fire class without the
    // property.
    const auto fire_number = [&](const std::optional<PackageObject>& fire, std::string_view property, float fallback) {
        return fire ? number_value(classes, *fire, property).value_or(fallback) : fallback;
    };
    HealerSettings healer;
    healer.regen_interval = float_value(classes, weapon, "AmmoRegenRate").value_or(0.3f);
    healer.heal = float_value(classes, weapon, "HealBoostAmount").value_or(20.0f);
    // The syringe heals a fixed 50 when solo, whatever HealBoostAmount says. The medic gun uses
    // its normal amount, 20 if the class gives none.
    healer.solo_heal = syringe ? 50.0f : healer.heal;
    healer.heal_other_cost = saturated_u32(fire_number(fire0, "AmmoPerFire", 250.0f));
    healer.self_cost = saturated_u32(fire_number(fire1, "AmmoPerFire", 500.0f));
    healer.inject_delay = fire_number(fire0, "InjectDelay", 0.36f);
    healer.alt_inject_delay = fire_number(fire1, "InjectDelay", 0.1f);
    healer.kind = syringe ? HealerKind::Syringe : HealerKind::MedicGun;
    return healer;
}

// Does not test the weapon's class and returns settings for whatever it is given, so the caller
// must decide whether the weapon is a welder.
WelderSettings read_welder(const ClassIndex& classes, const PackageObject& weapon,
                           const std::optional<PackageObject>& fire0, const std::optional<PackageObject>& fire1,
                           const std::optional<Ammo>& ammo)
{
    const auto fire_count = [&](const std::optional<PackageObject>& fire, std::uint32_t fallback) {
        return fire ? count_value(classes, *fire, "AmmoPerFire").value_or(fallback) : fallback;
    };
    WelderSettings welder;
    welder.fire_cost = fire_count(fire0, 20);
    welder.alt_fire_cost = fire_count(fire1, 15);
    // With ammunition data the tank starts at the initial count and is limited by max_total.
    // Without it both are 300, so the tank starts full.
    welder.fuel = ammo ? ammo->initial : 300;
    welder.max_fuel = ammo ? ammo->max_total : 300;
    welder.regen_per_second = float_value(classes, weapon, "AmmoRegenRate").value_or(40.0f);
    return welder;
}

} // namespace weapons::weapon::load
