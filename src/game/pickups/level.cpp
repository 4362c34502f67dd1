// Reading the level's pickup actors: random spawn spots with their weighted
// classes, ammunition boxes and the other placed pickups.
#include "game/pickups/rules.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <set>

namespace game::pickups::rules {

namespace {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace text = pkg_assets::text;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;
using pkg_assets::package_set::PackageSet;

// A placement count this large would reach the dropped pickups' ids.
constexpr std::size_t MAX_PLACEMENTS = 100000;
// Slots 0 to 10 of PickupClasses and PickupWeight are read. The number also sets how much room
// spawn_options reserves in Defaults.
constexpr std::uint32_t MAX_OPTIONS = 11;

void actor_error(std::string_view actor, std::string_view error)
{
    havenrun::write_event("pickup_class_error",
                          fmt::format("actor={} error={}", havenrun::field_value(actor), text::quoted(error)));
}

// One value with the package its references belong to.
struct Held {
    // Null when the property is missing. The value is not owned here: it lives in the actor's
    // property list or in Defaults::kept, and one of those must outlive it.
    const props::PropertyValue* value = nullptr;
    SharedPackage owner;
};

// Looks only at the properties stored on the actor itself, so object references in the result are
// resolved against the level package.
Held own_value(const props::PropertyList& list, const SharedPackage& level, std::string_view name,
               std::uint32_t index = 0)
{
    const props::Property* found = props::find_property_at(list, *level, name, index);
    return found ? Held{&found->value, level} : Held{};
}

// Looks up class defaults and returns pointers into kept. The user must reserve enough room in
// kept first, because growth would move the entries and leave earlier Held values dangling.
struct Defaults {
    const cd::ClassIndex& index;
    const PackageObject& cls;
    std::vector<cd::FoundDefault> kept; // keeps the values Held points at

    Held value(std::string_view name, std::uint32_t index_at = 0)
    {
        auto found = cd::default_property_at(index, cls, name, index_at);
        if (!found)
            return {};
        kept.push_back(std::move(*found));
        // The owner is the package the default was found in, which need not be the level, so that
        // object references in it resolve correctly.
        return {&kept.back().value, kept.back().found_in.package};
    }
};

// Gives null for a missing property and for one of another type alike, so callers treat both as
// not set.
template <class T>
const T* as(const Held& held)
{
    return held.value ? std::get_if<T>(held.value) : nullptr;
}

struct Actor {
    const pkg_assets::level::PickupActor& record;
    const props::PropertyList& own;
    const SharedPackage& level;
};

// Reads only the actor's own properties, not its class defaults. Whatever is absent keeps the
// initial value of PickupSpot.
PickupSpot placement(const PackageSet& set, const Actor& actor)
{
    PickupSpot spot;
    spot.actor = actor.record.object_name;
    spot.mesh = object_path_of(set, actor.level, own_value(actor.own, actor.level, "StaticMesh").value).path;
    if (const auto* f = as<props::Float>(own_value(actor.own, actor.level, "DrawScale")))
        spot.draw_scale = f->value;
    if (const auto* v = as<props::Vector>(own_value(actor.own, actor.level, "DrawScale3D")))
        spot.draw_scale3d = glm::vec3(v->x, v->y, v->z);
    if (const auto* f = as<props::Float>(own_value(actor.own, actor.level, "CullDistance")))
        spot.cull_distance = f->value;
    spot.location = actor.record.location;
    const auto& r = actor.record.rotation;
    spot.rotation = {r.pitch, r.yaw, r.roll};
    return spot;
}

// Sorts the actors into three lists, each entry paired with its placement. They stay apart until
// all actors are read, because a pickup's id is its position once the lists are joined in a fixed
// order.
struct Loader {
    const PackageSet& set;
    const cd::ClassIndex& index;
    Pickups& out;
    std::uint32_t custom_lists = 0;
    std::vector<std::pair<RandomSpot, PickupSpot>> random;
    std::vector<std::pair<AmmoBox, PickupSpot>> boxes;
    std::vector<std::pair<PlacedPickup, PickupSpot>> placed;

    std::vector<SpawnOption> spawn_options(const Actor& actor, const PackageObject& cls)
    {
        Defaults defaults{index, cls, {}};
        // Room for every lookup below: one for bForceDefault, then at most one class and one
        // weight for each slot, 2 * 11 + 1 = 23. More lookups need a larger reserve.
        defaults.kept.reserve(2 * MAX_OPTIONS + 1);
        bool force = false;
        // The actor's own flag wins over the class default, even when it is false.
        if (const auto* b = as<props::Bool>(own_value(actor.own, actor.level, "bForceDefault")))
            force = b->value;
        else if (const auto* d = as<props::Bool>(defaults.value("bForceDefault")))
            force = d->value;
        // Counts each random spawn that may use its own list, whether or not it actually has
        // entries.
        if (!force)
            ++custom_lists;
        std::vector<SpawnOption> options;
        for (std::uint32_t k = 0; k < MAX_OPTIONS; ++k) {
            // A forced actor skips its own entries. Otherwise each slot falls back to the class
            // default by itself, so one list can mix both sources.
            const Held own = force ? Held{} : own_value(actor.own, actor.level, "PickupClasses", k);
            const bool from_actor = own.value != nullptr;
            const Held entry = from_actor ? own : defaults.value("PickupClasses", k);
            const ObjectPathOf path = object_path_of(set, entry.owner, entry.value);
            // The list ends at the first slot that gives no class path. Slots after a gap are not
            // read.
            if (!path.path)
                break;
            // The actor's weight counts only when the class in the slot came from the actor too.
            // The default weight for the same slot fills in when that is missing.
            Held weight = from_actor ? own_value(actor.own, actor.level, "PickupWeight", k) : Held{};
            if (!weight.value)
                weight = defaults.value("PickupWeight", k);
            const auto* w = as<props::Int>(weight);
            // Unlike an empty slot, a class that can't be loaded drops only its own option, and
            // the later slots are still read.
            if (!load_pickup_class(out.classes, set, index, *path.path))
                continue;
            const PickupClass* loaded = find_class(out, *path.path);
            const std::int32_t raw = w ? w->value : 0;
            // A weight that is 0 or missing becomes 1, so the option can still be counted: 0,
            // missing and 5 give 1, 1 and 5.
            options.push_back({*path.path, raw == 0 ? 1 : raw, loaded->is_weapon});
        }
        return options;
    }

    // The class must already be loaded, since the result of find_class is used without a test.
    // read calls this only after load_pickup_class has succeeded.
    float respawn_of(const Actor& actor, std::string_view class_path)
    {
        if (const auto* f = as<props::Float>(own_value(actor.own, actor.level, "RespawnTime")))
            return f->value;
        return find_class(out, class_path)->respawn_time;
    }

    void read(const pkg_assets::level::PickupActor& record, const SharedPackage& level)
    {
        const auto cls = pkg_assets::package_set::lookup_object_path(set, record.class_path);
        if (!cls) {
            havenrun::write_event("pickup_class_error",
                                  fmt::format("class={} error={} actor={}", havenrun::field_value(record.class_path),
                                              text::quoted("class not found"),
                                              havenrun::field_value(record.object_name)));
            return;
        }
        const auto own = props::export_properties(*level, record.export_index);
        if (!own) {
            actor_error(record.object_name, pkg_assets::reader::format_read_error(own.error()));
            return;
        }
        const Actor actor{record, *own, level};
        // Random spawns are handled before load_pickup_class because the pickups are the classes
        // in their options, not the actor's own class.
        if (cd::class_is_a(index, *cls, "BHRandomSpawn")) {
            std::vector<SpawnOption> options = spawn_options(actor, *cls);
            if (options.empty()) {
                actor_error(record.object_name, "no usable PickupClasses");
                // The actor is left out entirely, so it takes no spot and no id.
                return;
            }
            PickupSpot spot = placement(set, actor);
            // Only random spots are lowered, by one served unit: an actor at height 64 gives a
            // spot at 63. Boxes and placed pickups keep the actor's height.
            spot.location.z -= 1.0f;
            RandomSpot random_spot;
            random_spot.options = std::move(options);
            random.emplace_back(std::move(random_spot), std::move(spot));
            return;
        }
        const std::string path = pkg_assets::package::object_path(*cls);
        if (!load_pickup_class(out.classes, set, index, path))
            return;
        // Ammunition boxes are picked out first, and every other loaded class counts as a placed
        // pickup.
        if (cd::class_is_a(index, *cls, "BHAmmoPickup")) {
            boxes.emplace_back(AmmoBox{0, 0.0, path, respawn_of(actor, path)}, placement(set, actor));
            return;
        }
        placed.emplace_back(PlacedPickup{0, 0.0, path, respawn_of(actor, path), find_class(out, path)->is_weapon},
                            placement(set, actor));
    }

    std::size_t count() const { return random.size() + boxes.size() + placed.size(); }
};

// Lists the different respawn times as whole numbers in rising order, for the log: boxes with 30,
// 60 and 30 give {30, 60}.
std::string respawn_set(const std::vector<std::pair<AmmoBox, PickupSpot>>& boxes)
{
    std::set<std::int64_t> whole;
    for (const auto& [box, spot] : boxes)
        whole.insert(pkg_assets::saturating_cast<std::int64_t>(box.respawn_time));
    return fmt::format("{{{}}}", fmt::join(whole, ", "));
}

} // namespace

// Has three outcomes: an empty result when the value is missing or not an object, a set flag
// without a path when the reference is null or can't be resolved, and a set flag with the path.
ObjectPathOf object_path_of(const PackageSet& set, const SharedPackage& owner, const props::PropertyValue* value)
{
    const auto* object = value ? std::get_if<props::Object>(value) : nullptr;
    if (!object)
        return {};
    if (object->ref.is_null() || !owner)
        return {true, std::nullopt};
    const auto resolved = pkg_assets::package_set::resolve_object(set, owner, object->ref);
    if (!resolved)
        return {true, std::nullopt};
    return {true, pkg_assets::package::object_path(*resolved)};
}

Pickups load_random_spawns(const PackageSet& set, const cd::ClassIndex& classes, const SharedPackage& level,
                           std::span<const pkg_assets::level::PickupActor> actors)
{
    Pickups out;
    Loader loader{set, classes, out, 0, {}, {}, {}};
    for (const pkg_assets::level::PickupActor& actor : actors) {
        // The loop goes on, so every actor over the limit gets its own error line.
        if (loader.count() >= MAX_PLACEMENTS) {
            actor_error(actor.object_name, "too many pickup placements");
            continue;
        }
        if (level)
            loader.read(actor, level);
    }
    std::vector<std::string> placed_classes;
    for (const auto& [placed, spot] : loader.placed)
        placed_classes.push_back(placed.class_path);
    // The counts and times are logged while the loader's lists are still whole, because the loops
    // below move their entries out.
    havenrun::write_event(
        "pickups_loaded",
        fmt::format("spawn_points={} custom_lists={} ammo_boxes={} placed={} classes={} ammo_respawn={} "
                    "placed_classes=[{}]",
                    loader.random.size(), loader.custom_lists, loader.boxes.size(), loader.placed.size(),
                    out.classes.size(), respawn_set(loader.boxes), havenrun::joined_field_values(placed_classes, " ")));
    PickupRules rules;
    // Spots are added in the order random, ammunition boxes, placed. The index in out.spots is the
    // pickup's id, and level_pickups in plugin.cpp counts in the same order, so the two must
    // change together.
    for (auto& [spot, place] : loader.random) {
        rules.spawn_spots.push_back(std::move(spot));
        out.spots.push_back(std::move(place));
    }
    for (auto& [box, place] : loader.boxes) {
        rules.ammo_boxes.push_back(std::move(box));
        out.spots.push_back(std::move(place));
    }
    // Random spots and boxes come first, so with 4 and 3 of them base is 7, and the placed pickups
    // get ids 7, 8 and so on.
    const auto base = static_cast<std::uint32_t>(out.spots.size());
    for (auto& [placed, place] : loader.placed) {
        // The size is read before the push, which makes it this pickup's own index. The class path
        // must also be copied here, before placed is moved from.
        rules.changes.push_back(
            change::Show{placed.class_path, "placed", base + static_cast<std::uint32_t>(rules.placed.size())});
        rules.placed.push_back(std::move(placed));
        out.spots.push_back(std::move(place));
    }
    // A fixed value, so the generator starts from the same state on each load.
    rules.rng = 0x1F2E3D4Cu;
    out.rules = std::move(rules);
    return out;
}

} // namespace game::pickups::rules
