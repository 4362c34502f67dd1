// Pickup classes from the served game's packages, the text form of what a
// pickup gives and where a pickup is while it flies.
#include "game/pickups.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "weapons/weapon/load.hpp"

#include <fmt/format.h>

#include <cmath>
#include <expected>

namespace game::pickups {

namespace cd = pkg_assets::class_defaults;
namespace load = weapons::weapon::load;
namespace text = pkg_assets::text;
using pkg_assets::package::PackageObject;
using pkg_assets::package_set::PackageSet;

namespace {

// A property the class does not set comes back as an empty optional, and then the whole fallback
// vector is used.
glm::vec3 vec_or(const std::optional<std::array<float, 3>>& v, glm::vec3 fallback)
{
    return v ? glm::vec3((*v)[0], (*v)[1], (*v)[2]) : fallback;
}

// Builds the error for a class that matches no branch of item_of. The quoted names of its class
// chain show which parent classes were tried.
std::string chain_text(const cd::ClassIndex& index, const PackageObject& cls)
{
    std::vector<std::string> names;
    for (const std::string& name : cd::class_chain_names(index, cls))
        names.push_back(text::quoted(name));
    return "unhandled class chain " + text::list(names);
}

// Works out what a class gives by asking which known base class it derives from; the first match
// wins. A weapon pickup without an InventoryType is an error, while a missing number property only
// falls back to a default.
std::expected<PickupItem, std::string> item_of(const PackageSet& set, const cd::ClassIndex& index,
                                               const PackageObject& cls)
{
    if (cd::class_is_a(index, cls, "BHWeaponPickup")) {
        const auto weapon = load::object_value(set, index, cls, "InventoryType");
        if (!weapon)
            return std::unexpected(std::string("no InventoryType"));
        item::Weapon out;
        out.inventory = pkg_assets::package::object_path(*weapon);
        // The weight belongs to the weapon's own class, so that class is looked up by path. If the
        // lookup fails, the weight keeps the default of item::Weapon and the pickup is still
        // accepted.
        if (const auto weapon_class = pkg_assets::package_set::lookup_object_path(set, out.inventory))
            out.weight = load::number_value(index, *weapon_class, "Weight").value_or(0.0f);
        return out;
    }
    if (cd::class_is_a(index, cls, "BHAmmoPickup"))
        return item::Ammo{};
    if (cd::class_is_a(index, cls, "ShieldPickup"))
        return item::Armour{load::number_value(index, cls, "ShieldAmount").value_or(0.0f)};
    // The amount starts at 0 because no property is read for it here. A dropped stack gets its
    // amount from the drop request, whose item spawn_drop_arc puts on the shown pickup.
    if (cd::class_is_a(index, cls, "CashPickup"))
        return item::Cash{0};
    return std::unexpected(chain_text(index, cls));
}

// Copies the properties into a plain record, so later code needs neither the packages nor the
// class index. The value_or numbers stand in for properties that are not found, for example a
// scale of 1 and a collision size of 22 by 22.
PickupClass read_class(const PackageSet& set, const cd::ClassIndex& index, const PackageObject& cls, PickupItem item)
{
    PickupClass out;
    out.path = pkg_assets::package::object_path(cls);
    out.message = load::text_value(index, cls, "PickupMessage").value_or("");
    out.mesh = load::object_property_path(index, cls, set, "StaticMesh");
    out.sound = load::pickup_sound(index, cls);
    // Read before the item is moved on the next line, so that the flag does not depend on a
    // moved-from variant.
    out.is_weapon = std::holds_alternative<item::Weapon>(item);
    out.item = std::move(item);
    out.draw_scale = load::number_value(index, cls, "DrawScale").value_or(1.0f);
    out.draw_scale3d = vec_or(load::vector_value(index, cls, "DrawScale3D"), glm::vec3(1.0f));
    out.pre_pivot = vec_or(load::vector_value(index, cls, "PrePivot"), glm::vec3(0.0f));
    out.collision_radius = load::number_value(index, cls, "CollisionRadius").value_or(22.0f);
    out.collision_height = load::number_value(index, cls, "CollisionHeight").value_or(22.0f);
    out.sound_volume = load::number_value(index, cls, "TransientSoundVolume").value_or(0.3f);
    out.sound_radius = load::number_value(index, cls, "TransientSoundRadius").value_or(300.0f);
    out.cull_distance = load::number_value(index, cls, "CullDistance").value_or(0.0f);
    out.respawn_time = load::number_value(index, cls, "RespawnTime").value_or(0.0f);
    out.ambient_glow = load::byte_value(index, cls, "AmbientGlow").value_or(0);
    out.max_lights = load::byte_value(index, cls, "MaxLights").value_or(4);
    return out;
}

std::string list3(glm::vec3 v)
{
    return text::debug_list3(v.x, v.y, v.z);
}

// Writes one event line per loaded class. An absent mesh or sound is written as none, so that the
// line keeps the same fields for every class.
void log_class(const PickupClass& c)
{
    havenrun::write_event(
        "pickup_class",
        fmt::format("class={} gives={} mesh={} draw_scale={} scale3d={} pre_pivot={} collision={}x{} sound={} "
                    "volume={} radius={} message={} cull={} respawn={}",
                    havenrun::field_value(c.path), havenrun::field_value(describe_pickup(c.item)),
                    havenrun::field_value(c.mesh.value_or("none")), text::plain(c.draw_scale), list3(c.draw_scale3d),
                    list3(c.pre_pivot), text::plain(c.collision_radius), text::plain(c.collision_height),
                    havenrun::field_value(c.sound.value_or("none")), text::plain(c.sound_volume),
                    text::plain(c.sound_radius), text::quoted(c.message), text::plain(c.cull_distance),
                    text::plain(c.respawn_time)));
}

void log_failure(std::string_view path, std::string_view error)
{
    havenrun::write_event("pickup_class_error",
                          fmt::format("class={} error={}", havenrun::field_value(path), text::quoted(error)));
}

// Adds the state of a dropped weapon to its text. With mag 7, total 40, no alt ammo, a sell value
// of 112.5 and a throw it gives ":dropped:mag7:total40:sell113:thrown".
std::string describe_drop(const WeaponDrop& drop)
{
    std::string out = fmt::format(":dropped:mag{}:total{}", drop.mag, drop.total);
    if (drop.alt_ammo)
        out += fmt::format(":alt{}", *drop.alt_ammo);
    // A missing sell value is written as -1. std::round takes halves away from zero, so 112.5
    // becomes 113.
    const std::int64_t sell = drop.sell ? pkg_assets::saturating_cast<std::int64_t>(std::round(*drop.sell)) : -1;
    out += fmt::format(":sell{}:{}", sell, drop.thrown ? "thrown" : "died");
    return out;
}

} // namespace

// Keys are held in lower case, as load_pickup_class inserts them, so a path is found whatever its
// ASCII case. The pointer refers into a std::map and stays valid when further classes are added,
// until its own entry is erased.
const PickupClass* find_class(const Pickups& pickups, std::string_view path)
{
    const auto found = pickups.classes.find(text::ascii_lower(path));
    return found == pickups.classes.end() ? nullptr : &found->second;
}

// Returns true when the class is in the map afterwards, whether it was there before or was read
// now. A failure is logged but not remembered, so the next call with the same path does the lookup
// and the log line again.
bool load_pickup_class(std::map<std::string, PickupClass>& classes, const PackageSet& set,
                       const cd::ClassIndex& index, std::string_view path)
{
    std::string key = text::ascii_lower(path);
    if (classes.contains(key))
        return true;
    const auto cls = pkg_assets::package_set::lookup_object_path(set, path);
    if (!cls) {
        log_failure(path, "class not found");
        return false;
    }
    auto item = item_of(set, index, *cls);
    if (!item) {
        log_failure(path, item.error());
        return false;
    }
    PickupClass record = read_class(set, index, *cls, std::move(*item));
    // Logged before the next line moves the record into the map and leaves this one emptied.
    log_class(record);
    classes.emplace(std::move(key), std::move(record));
    return true;
}

// The text form used in the event lines for classes, drops and collected pickups, such as
// "cash:50" for fifty cash.
std::string describe_pickup(const PickupItem& item)
{
    // std::visit needs an overload for every alternative of PickupItem, so a new kind of item does
    // not compile until it has its text here.
    struct Describe {
        std::string operator()(const item::Weapon& w) const
        {
            std::string out = fmt::format("weapon:{}:weight{}", w.inventory, text::plain(w.weight));
            return w.drop ? out + describe_drop(*w.drop) : out;
        }
        std::string operator()(const item::Ammo&) const { return "ammo"; }
        std::string operator()(const item::Armour& a) const { return "armour:" + text::plain(a.amount); }
        std::string operator()(const item::Cash& c) const { return fmt::format("cash:{}", c.amount); }
    };
    return std::visit(Describe{}, item);
}

// Gives where a pickup is at time `now`. Without a flight entry or an arc it rests at its stored
// position; otherwise the arc is read by the time since the flight began, and the last point holds
// once the arc has run out.
glm::vec3 pickup_position(const Pickups& pickups, const ShownPickup& pickup, double now)
{
    const auto flight = pickups.flights.find(pickup.id);
    if (flight == pickups.flights.end() || !pickup.arc)
        return pickup.position;
    const std::vector<glm::vec3>& points = pickup.arc->points;
    if (points.empty())
        return glm::vec3(0.0f);
    const double t = now - flight->second;
    // The negated test also sends a NaN time to the first point, along with a time at or before
    // the start of the flight.
    if (!(t > 0.0))
        return points.front();
    // Must equal STEP in drops.cpp, which is the time between two arc points. With another value
    // the item would move at the wrong speed and reach its rest at another moment than its
    // lands_at timer.
    constexpr float step = 1.0f / 30.0f;
    const float f = static_cast<float>(t) / step;
    // The whole part of f picks the point and the rest blends towards the next one. After 0.05
    // seconds f is 1.5, so i is 1 and the result lies halfway between points 1 and 2.
    const std::size_t i = pkg_assets::saturating_cast<std::size_t>(std::floor(f));
    if (i + 1 < points.size())
        return glm::mix(points[i], points[i + 1], f - static_cast<float>(i));
    return points.back();
}

} // namespace game::pickups
