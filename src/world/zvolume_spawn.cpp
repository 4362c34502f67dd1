// Zed spawn volumes: reading the map's ZombieVolume actors and the zed classes
// they filter, and marking the volumes the player walks into.
#include "world/zvolume.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map/props.hpp"

namespace world::zvolume {
namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
using pkg_assets::package::Package;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;

// Looks only in the list it is given. A missing property and one stored as another type both come
// back as nullptr, so callers need a single check. The pointer points into the list, which must
// outlive it.
template <class T>
const T* own_value(const props::PropertyList& list, const Package& level, std::string_view name)
{
    const props::Property* found = props::find_property(list, level, name);
    return found ? std::get_if<T>(&found->value) : nullptr;
}

// The elements of a struct array, however the reader delivered it.
std::vector<props::PropertyList> struct_elements(const props::PropertyList& list, const Package& level,
                                                 std::string_view name)
{
    const props::Property* found = props::find_property(list, level, name);
    if (!found)
        return {};
    if (const auto* parsed = std::get_if<props::StructArray>(&found->value))
        return parsed->elements;
    return props::array_items(level, *found);
}

// Elements with no DoorActor, or with a null reference, are dropped, so the result can be shorter
// than RoomDoorsList. An absent bOnlyWhenWelded counts as false. Doors are kept by export or
// import name rather than by reference, so the result doesn't depend on the package staying
// loaded.
std::vector<RoomDoor> room_doors(const props::PropertyList& list, const Package& level)
{
    std::vector<RoomDoor> doors;
    for (const props::PropertyList& element : struct_elements(list, level, "RoomDoorsList")) {
        const auto* door = own_value<props::Object>(element, level, "DoorActor");
        if (!door || door->ref.is_null())
            continue;
        const auto* welded = own_value<props::Bool>(element, level, "bOnlyWhenWelded");
        doors.push_back({std::string(pkg_assets::package::name(level, door->ref)), welded && welded->value});
    }
    return doors;
}

// The names of the class objects an own array of class references names.
std::vector<std::string> class_names(const props::PropertyList& list, const Package& level, std::string_view name)
{
    const auto* array = own_value<props::Array>(list, level, name);
    if (!array)
        return {};
    const auto refs = pkg_assets::level::array_object_refs(array->bytes, array->count);
    return pkg_assets::level::ref_names(refs, level);
}

// Brush, location, doors and the two class lists come from the actor's own property list, while
// the scalar settings go through ActorProps. Each value_or figure applies only when that lookup
// finds nothing: a stored SpawnDesirability of 0 stays 0 and does not become 3000. Without a
// Location property the field keeps the value ZedSpawnVolume starts with. The context's package
// pointer must not be null.
ZedSpawnVolume read_volume(const world::map::ActorProps& actor)
{
    const Package& level = *actor.context.package;
    const props::PropertyList& list = actor.context.list;
    ZedSpawnVolume volume;
    volume.name = std::string(pkg_assets::package::export_name(level, actor.context.export_index));
    volume.brush = read_volume_brush(level, list);
    if (const auto* at = own_value<props::Vector>(list, level, "Location"))
        volume.location = glm::vec3(at->x, at->y, at->z);
    volume.room_doors = room_doors(list, level);
    volume.spawn_desirability = actor.float_value("SpawnDesirability").value_or(3000.0f);
    volume.min_distance_to_player = actor.float_value("MinDistanceToPlayer").value_or(600.0f);
    volume.no_z_axis_dist_penalty = actor.bool_value("bNoZAxisDistPenalty").value_or(false);
    volume.allow_plain_sight_spawns = actor.bool_value("bAllowPlainSightSpawns").value_or(false);
    volume.normal_zeds = actor.bool_value("bNormalZeds").value_or(false);
    volume.ranged_zeds = actor.bool_value("bRangedZeds").value_or(false);
    volume.leaping_zeds = actor.bool_value("bLeapingZeds").value_or(false);
    volume.massive_zeds = actor.bool_value("bMassiveZeds").value_or(false);
    volume.disallowed_zeds = class_names(list, level, "DisallowedZeds");
    volume.only_allowed_zeds = class_names(list, level, "OnlyAllowedZeds");
    volume.zombie_count_multi = actor.float_value("ZombieCountMulti").value_or(1.0f);
    volume.touch_disable_time = actor.float_value("TouchDisableTime").value_or(10.0f);
    volume.enabled = actor.bool_value("bVolumeIsEnabled").value_or(false);
    return volume;
}

// The result follows the order of level_actors. An actor is passed over when its class name is not
// exactly ZombieVolume, so subclasses don't count, when its properties can't be read, or when it
// is marked bObjectiveModeOnly. That flag is tested before read_volume to spare the work of
// reading the brush and doors.
std::vector<ZedSpawnVolume> read_volumes(const defaults::ClassIndex& classes, const SharedPackage& level)
{
    std::vector<ZedSpawnVolume> volumes;
    for (std::size_t index : pkg_assets::package::level_actors(*level)) {
        if (pkg_assets::package::export_class_name(*level, index) != "ZombieVolume")
            continue;
        const auto list = props::export_properties(*level, index);
        if (!list)
            continue;
        const world::map::ActorProps actor{
            {level, classes, index, *list, defaults::object_class(classes, {level, index})}};
        if (actor.bool_value("bObjectiveModeOnly").value_or(false))
            continue;
        volumes.push_back(read_volume(actor));
    }
    return volumes;
}

// Every allowed and disallowed name of every volume, sorted, once each.
std::vector<std::string> filter_names(const std::vector<ZedSpawnVolume>& volumes)
{
    std::vector<std::string> names;
    for (const ZedSpawnVolume& volume : volumes) {
        names.insert(names.end(), volume.disallowed_zeds.begin(), volume.disallowed_zeds.end());
        names.insert(names.end(), volume.only_allowed_zeds.begin(), volume.only_allowed_zeds.end());
    }
    // std::unique removes only neighbouring repeats, so the sort has to come first: B, A, B
    // becomes A, B, B and then A, B.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The class export "Package.Class" names, its class name matched ignoring ASCII case.
std::optional<PackageObject> find_zed_class(const pkg_assets::package_set::PackageSet& set, std::string_view path)
{
    // The split is at the first dot: "Pkg.Name" loads Pkg and searches for Name. A path without a
    // dot, or a package that doesn't load, gives nullopt, which load_zvolumes reports as
    // class_not_found.
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const SharedPackage package = pkg_assets::package_set::load_package(set, path.substr(0, dot));
    if (!package)
        return std::nullopt;
    const std::string_view wanted = path.substr(dot + 1);
    // The first matching export wins. Comparing the export's class with "Class" keeps out other
    // objects that share the name. The package is returned beside the index because the index has
    // meaning only within it.
    for (std::size_t index = 0; index < package->exports.size(); ++index)
        if (pkg_assets::package::export_class_name(*package, index) == "Class" &&
            pkg_assets::text::equals_ignoring_ascii_case(pkg_assets::package::export_name(*package, index), wanted))
            return PackageObject{package, index};
    return std::nullopt;
}

// The returned pointer points into found, which the caller owns for that reason. Calling again
// with the same found overwrites the value behind any earlier pointer, so use each result before
// the next call, as class_info does.
template <class T>
const T* class_value(const defaults::ClassIndex& classes, const PackageObject& cls, std::string_view name,
                     std::optional<defaults::FoundDefault>& found)
{
    found = defaults::default_property(classes, cls, name);
    return found ? std::get_if<T>(&found->value) : nullptr;
}

// A default that is missing or of another type leaves the matching field as ZedClassSpawnInfo
// initialises it.
ZedClassSpawnInfo class_info(const defaults::ClassIndex& classes, const PackageObject& cls,
                             const std::vector<std::string>& names)
{
    ZedClassSpawnInfo info;
    std::optional<defaults::FoundDefault> found;
    if (const auto* flag = class_value<props::Byte>(classes, cls, "ZombieFlag", found))
        info.zombie_flag = flag->value;
    if (const auto* radius = class_value<props::Float>(classes, cls, "CollisionRadius", found))
        info.collision_radius = radius->value;
    if (const auto* height = class_value<props::Float>(classes, cls, "CollisionHeight", found))
        info.collision_height = height->value;
    // Resolves the volume filters against the class once, at load. Names for which class_is_a
    // holds are kept in the order given, so with the sorted list from filter_names the result is
    // also sorted and free of repeats.
    for (const std::string& name : names)
        if (defaults::class_is_a(classes, cls, name))
            info.filter_names.push_back(name);
    return info;
}

} // namespace

// The volumes must be read first, because the names in their filters are what each class is tested
// against. A class that can't be found is logged and skipped, and the rest still load.
ZedSpawnVolumes load_zvolumes(const pkg_assets::package_set::PackageSet& set, const defaults::ClassIndex& classes,
                              const SharedPackage& level, const std::vector<std::string>& class_paths)
{
    ZedSpawnVolumes out;
    out.volumes = read_volumes(classes, level);
    const std::vector<std::string> names = filter_names(out.volumes);
    for (const std::string& path : class_paths) {
        const std::optional<PackageObject> cls = find_zed_class(set, path);
        if (!cls) {
            havenrun::write_event("zvolume_warning", fmt::format("reason=class_not_found class={}", havenrun::field_value(path)));
            continue;
        }
        // Keys are lowercased, so lookups in zed_classes need a lowercase path. Two paths that
        // differ only in ASCII case share one entry, and the later one replaces the earlier.
        out.zed_classes.insert_or_assign(props::lower_ascii(path), class_info(classes, *cls, names));
    }
    return out;
}

// Acts on entry only, by comparing this call's result with was_inside from the last one. With
// touch_disable_time 10, entering at 100 sets touched_until to 110; standing inside does not
// extend it, but leaving and coming back at 105 sets 115.
void touch_zvolumes(std::vector<ZedSpawnVolume>& volumes, const glm::vec3& point, float now)
{
    for (ZedSpawnVolume& volume : volumes) {
        const bool inside = inside_brush(volume.brush, point);
        if (inside && !volume.was_inside) {
            volume.touched_until = now + volume.touch_disable_time;
            havenrun::write_event("zvolume_touched",
                                  fmt::format("volume={} until={:.0f}", havenrun::field_value(volume.name), volume.touched_until));
        }
        // Must come after the comparison above and run for volumes the point is outside of too, or
        // a second entry would go unnoticed.
        volume.was_inside = inside;
    }
}

} // namespace world::zvolume
