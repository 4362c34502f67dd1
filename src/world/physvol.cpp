/*
 * Finds the physics volume that governs a point and gathers the level's pain-causing volumes. A
 * lookup enters motion_at in engine space, is converted for volume_at, and the winner's gravity
 * and zone velocity are converted back by engine_motion. The reference volume_at returns points
 * into the PhysicsVolumes passed in, so it must not outlive them. load_physics_volumes stands
 * apart: it builds and logs its own list without touching PhysicsVolumes.
 */
#include "world/physvol.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/event_log.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

namespace world::physvol {
namespace {

namespace props = pkg_assets::properties;

// The box is a quick rejection and the brush decides. A volume without a box goes straight to the
// brush test.
bool contains(const PhysicsVolume& volume, const glm::vec3& point)
{
    return (!volume.box || world::zvolume::ray_may_reach(*volume.box, point)) &&
           world::zvolume::inside_brush(volume.brush, point);
}

} // namespace

PhysicsVolume default_physics_volume()
{
    PhysicsVolume volume;
    volume.name = "DefaultPhysicsVolume";
    // Far below ordinary priorities, since volume_at lets a volume win only if it is strictly
    // above the current one.
    volume.priority = -1000000;
    return volume;
}

const PhysicsVolume& volume_at(const PhysicsVolumes& volumes, const glm::vec3& point)
{
    const PhysicsVolume* current = &volumes.default_volume;
    // The strict comparison keeps the earlier volume on a tie: with priorities 0, 5, 5 all
    // containing the point, the second is returned.
    for (const PhysicsVolume& volume : volumes.volumes)
        // The cheap priority test first: most volumes never reach the brush test.
        if (volume.priority > current->priority && contains(volume, point))
            current = &volume;
    return *current;
}

VolumeMotion engine_motion(const PhysicsVolume& volume)
{
    return {world::map::engine_point(volume.gravity), world::map::engine_point(volume.zone_velocity)};
}

VolumeMotion motion_at(const PhysicsVolumes* volumes, const glm::vec3& engine_point)
{
    if (!volumes)
        return {};
    return engine_motion(volume_at(*volumes, world::map::served_point(engine_point)));
}

std::vector<PainVolume> load_physics_volumes(const pkg_assets::package::SharedPackage& level,
                                             const pkg_assets::class_defaults::ClassIndex& classes)
{
    std::vector<PainVolume> pain;
    for (std::size_t index : pkg_assets::package::level_actors(*level)) {
        // A name test ahead of the class lookup; only classes whose names end in "Volume" go on to
        // the inheritance check.
        if (!pkg_assets::package::export_class_name(*level, index).ends_with("Volume"))
            continue;
        const auto cls = pkg_assets::class_defaults::object_class(classes, {level, index});
        if (!cls || !pkg_assets::class_defaults::class_is_a(classes, *cls, "PhysicsVolume"))
            continue;
        const auto list = props::export_properties(*level, index);
        if (!list)
            continue;
        const pkg_assets::level::ActorContext actor{level, classes, index, *list, cls};
        const auto causing = pkg_assets::level::actor_value(actor, "bPainCausing");
        const auto* is_causing = causing ? std::get_if<props::Bool>(&causing->value) : nullptr;
        const auto damage = pkg_assets::level::actor_value(actor, "DamagePerSec");
        const auto* per_sec = damage ? std::get_if<props::Float>(&damage->value) : nullptr;
        // The negated comparison also turns away NaN. A value that is absent or of another type
        // leaves its pointer null and skips the actor too.
        if (!is_causing || !is_causing->value || !per_sec || !(per_sec->value > 0.0f))
            continue;
        PainVolume volume;
        volume.name = std::string(pkg_assets::package::export_name(*level, index));
        volume.brush = world::zvolume::read_volume_brush(*level, *list);
        volume.damage_per_sec = per_sec->value;
        pain.push_back(std::move(volume));
    }
    std::vector<std::string> labels;
    for (const PainVolume& volume : pain)
        labels.push_back(fmt::format("{}:{}", havenrun::field_value(volume.name), pkg_assets::text::plain(volume.damage_per_sec)));
    // Written even when nothing was found, as "count=0 []".
    havenrun::write_event("pain_volumes", fmt::format("count={} [{}]", pain.size(), fmt::join(labels, " ")));
    return pain;
}

} // namespace world::physvol
