// Text forms of weapon records, as the event log prints them.
#include "weapons/weapon/def.hpp"

#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

namespace weapons::weapon {

namespace text = pkg_assets::text;

// The first name stands for the whole record: a first name of "Axe" prints as "Axe(melee)" with
// the flag set and as "Axe" without it. A record with no names gives an empty string.
std::string damage_type_text(const DamageTypeInfo& info)
{
    if (info.names.empty())
        return {};
    return info.flag ? info.names.front() + "(melee)" : info.names.front();
}

// A null reference goes on as none, a record without names as an empty string, so the two stay
// apart up to text::optional.
std::string optional_damage_type_text(DamageTypeRef info)
{
    return text::optional(info ? std::optional(damage_type_text(*info)) : std::nullopt);
}

// The views point at string literals, so callers may keep them.
std::string_view burn_source_name(BurnSource source)
{
    switch (source) {
    case BurnSource::Flamethrower: return "Flamethrower";
    case BurnSource::Trenchgun: return "Trenchgun";
    case BurnSource::Mac10: return "Mac10";
    case BurnSource::Burned: return "Burned";
    case BurnSource::HuskGun: return "HuskGun";
    case BurnSource::FlameNade: return "FlameNade";
    }
    // Reached only by a value outside the listed cases. The switch has no default, which lets
    // compilers warn about a new source that lacks a name.
    return "Flamethrower";
}

std::string optional_burn_text(std::optional<BurnSource> source)
{
    return text::optional(source ? std::optional(std::string(burn_source_name(*source))) : std::nullopt);
}

std::string medic_cloud_text(const MedicCloud& cloud)
{
    // Doubled braces are how fmt prints a single one.
    return fmt::format("MedicCloud {{ heal: {}, max_heals: {}, interval: {} }}", text::debug_real(cloud.heal),
                       cloud.max_heals, text::debug_real(cloud.interval));
}

std::string_view fire_kind_name(FireKind kind)
{
    switch (kind) {
    case FireKind::Melee: return "Melee";
    case FireKind::Instant: return "Instant";
    case FireKind::Pellets: return "Pellets";
    case FireKind::Projectile: return "Projectile";
    case FireKind::None: return "None";
    }
    // A value outside the enum prints just like the real None.
    return "None";
}

std::string combat_stats_text(const CombatStats& stats)
{
    // Labels and arguments are paired by position alone. A swap of two reals still builds and puts
    // values under the wrong names, so change both lists together.
    return fmt::format("CombatStats {{ melee: {}, damage_min: {}, damage_max: {}, spread: {}, headshot_mult: {}, "
                       "range: {}, damage_delay: {}, min_dot: {}, dam: {} }}",
                       stats.melee, text::debug_real(stats.damage_min), text::debug_real(stats.damage_max),
                       text::debug_real(stats.spread), text::debug_real(stats.headshot_mult),
                       text::debug_real(stats.range), text::debug_real(stats.damage_delay),
                       text::debug_real(stats.min_dot), optional_damage_type_text(stats.dam));
}

std::string_view bool_word(bool value)
{
    return value ? "true" : "false";
}

// Quotes each item before the list is formed, and keeps order and repeats.
std::string quoted_list(const std::vector<std::string>& items)
{
    std::vector<std::string> quoted;
    for (const std::string& item : items)
        quoted.push_back(text::quoted(item));
    return text::list(quoted);
}

std::string iron_sights_text(const IronSights& sights)
{
    return fmt::format("IronSights {{ player_fov: {}, display_fov: {}, zoom_time: {}, fast_zoom_out_time: {}, "
                       "idle_anim: {} }}",
                       text::debug_real(sights.player_fov), text::debug_real(sights.display_fov),
                       text::debug_real(sights.zoom_time), text::debug_real(sights.fast_zoom_out_time),
                       text::quoted(sights.idle_anim));
}

std::string ammo_text(const Ammo& ammo)
{
    // The counts are printed directly, without the debug_real used for reals in the other records.
    // Here too the order of the arguments must follow the labels.
    return fmt::format("Ammo {{ mag: {}, spare: {}, capacity: {}, initial: {}, max_total: {}, default_capacity: {}, "
                       "default_max: {} }}",
                       ammo.mag, ammo.spare, ammo.capacity, ammo.initial, ammo.max_total, ammo.default_capacity,
                       ammo.default_max);
}

} // namespace weapons::weapon
