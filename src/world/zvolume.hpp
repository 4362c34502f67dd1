#pragma once
// Volume brushes: a volume actor's brush as world-space polygons, and whether
// a point lies inside one. Served-game units and axes throughout.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/entity.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "world/spin.hpp"

namespace world::zvolume {

using Polygon = std::vector<glm::vec3>;
using VolumeBrush = std::vector<Polygon>;

// The served game's rotation axes of a rotator (65536 units per turn).
struct BrushAxes {
    glm::vec3 x{1.0f, 0.0f, 0.0f};
    glm::vec3 y{0.0f, 1.0f, 0.0f};
    glm::vec3 z{0.0f, 0.0f, 1.0f};
};
BrushAxes brush_axes(std::int32_t pitch, std::int32_t yaw, std::int32_t roll);

// The polygons of a brush Model export of this package; none when the model,
// its polygon object or the polygons do not read.
std::optional<std::vector<pkg_assets::bsp::BspPolygon>> brush_model_polygons(const pkg_assets::package::Package& level,
                                                                             pkg_assets::package::ObjectRef model);

// The actor's Brush with its Location, PrePivot and Rotation applied; empty
// when the actor has no readable brush model of this package.
VolumeBrush read_volume_brush(const pkg_assets::package::Package& level,
                              const pkg_assets::properties::PropertyList& actor);

// Parity of the crossings of a fixed ray with the brush's fan triangles.
bool inside_brush(std::span<const Polygon> brush, const glm::vec3& point);

// The direction of the point-in-brush ray: not parallel to any axis.
inline constexpr glm::vec3 BRUSH_RAY(0.5773f, 0.6131f, 0.5393f);

// An axis-aligned box around a brush's points, a little wider than they reach.
struct BrushBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};
// None for an empty brush.
std::optional<BrushBox> brush_box(std::span<const Polygon> brush);

// Whether the point-in-brush ray from the point meets the box: when it does
// not, the point lies outside the brush. Inline: volume lookups ask it of
// every volume.
inline bool ray_may_reach(const BrushBox& box, const glm::vec3& point)
{
    // The ray climbs on every axis: from beyond the box's top on any, it never comes back.
    if (point.x > box.max.x || point.y > box.max.y || point.z > box.max.z)
        return false;
    constexpr glm::vec3 inverse(1.0f / BRUSH_RAY.x, 1.0f / BRUSH_RAY.y, 1.0f / BRUSH_RAY.z);
    const glm::vec3 enter = (box.min - point) * inverse;
    const glm::vec3 leave = (box.max - point) * inverse;
    const float t_enter = std::max(std::max(enter.x, enter.y), std::max(enter.z, 0.0f));
    const float t_leave = std::min(std::min(leave.x, leave.y), leave.z);
    return t_leave >= t_enter;
}

// The same answer as inside_brush, quicker where the ray misses the box.
bool inside_brush(std::span<const Polygon> brush, const BrushBox& box, const glm::vec3& point);

// A door that must be passable for its zed spawn volume to be used.
struct RoomDoor {
    std::string door; // the door's object name, compared ignoring ASCII case
    bool only_when_welded = false;
    friend bool operator==(const RoomDoor&, const RoomDoor&) = default;
};

// One ZombieVolume: where the wave spawner may place a squad. The run-time
// fields belong to the spawner; touched_until and was_inside change only
// through touch_zvolumes.
struct ZedSpawnVolume {
    std::string name;
    VolumeBrush brush;
    glm::vec3 location{0.0f}; // served-game units
    std::vector<RoomDoor> room_doors;
    float spawn_desirability = 3000.0f;
    float min_distance_to_player = 600.0f;
    bool no_z_axis_dist_penalty = false;
    bool allow_plain_sight_spawns = false;
    bool normal_zeds = false;   // ZombieFlag 0
    bool ranged_zeds = false;   // ZombieFlag 1
    bool leaping_zeds = false;  // ZombieFlag 2
    bool massive_zeds = false;  // ZombieFlag 3
    std::vector<std::string> disallowed_zeds;   // class names, "None" for an empty entry
    std::vector<std::string> only_allowed_zeds;
    float zombie_count_multi = 1.0f;
    float touch_disable_time = 10.0f; // seconds
    bool enabled = false;

    std::vector<glm::vec3> spawn_points;
    float last_spawn_time = std::numeric_limits<float>::lowest();
    float last_failed_time = std::numeric_limits<float>::lowest();
    float touched_until = std::numeric_limits<float>::lowest();
    bool was_inside = false;
};

// What the spawner needs of one requested zed class.
struct ZedClassSpawnInfo {
    std::uint8_t zombie_flag = 0;
    float collision_radius = 26.0f; // served-game units
    float collision_height = 44.0f;
    // The volumes' allowed and disallowed names that the class is, or descends from.
    std::vector<std::string> filter_names;
};

struct ZedSpawnVolumes {
    std::vector<ZedSpawnVolume> volumes;                          // level order
    std::unordered_map<std::string, ZedClassSpawnInfo> zed_classes; // by lower-cased class path
};

// The map's ZombieVolume actors (objective-only ones left out) and the
// requested zed classes ("Package.Class", sorted, no duplicates) that could be
// found; logs "zvolume_warning" for each one that could not.
ZedSpawnVolumes load_zvolumes(const pkg_assets::package_set::PackageSet& set,
                              const pkg_assets::class_defaults::ClassIndex& classes,
                              const pkg_assets::package::SharedPackage& level,
                              const std::vector<std::string>& class_paths);

// Marks each volume the point (served-game units) has just entered as touched
// until now + its touch_disable_time; logs "zvolume_touched".
void touch_zvolumes(std::vector<ZedSpawnVolume>& volumes, const glm::vec3& point, float now);

// A level actor that asks to be attached to another by its AttachTag.
struct AttachCandidate {
    std::string name;
    std::string attach_tag;
    bool hard = false;
    std::vector<core::Entity> entities;
    glm::vec3 translation{0.0f}; // engine units
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// Pairs each candidate with the first spinner whose Tag or object name is its
// AttachTag (ASCII case ignored); a hard attachment joins the spinner's list
// with its placement relative to the spinner. One text per pair:
// "candidate->spinner:hard" or "candidate->spinner:soft_not_simulated".
std::vector<std::string> attach_to_spinners(std::vector<world::spin::Spinner>& spinners,
                                             const std::vector<AttachCandidate>& candidates);

} // namespace world::zvolume
