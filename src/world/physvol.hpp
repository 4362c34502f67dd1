#pragma once
// Physics volumes: gravity, zone velocity, priority and fog of the map's
// volumes, and the pain-causing ones for the pain module.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "pkg_assets/class_defaults.hpp"
#include "world/zvolume.hpp"

namespace world::physvol {

struct VolumeFog {
    float start = 0.0f; // served-game units
    float end = 0.0f;
    std::array<std::uint8_t, 3> colour{}; // red, green, blue as stored
    friend bool operator==(const VolumeFog&, const VolumeFog&) = default;
};

// One physics volume; served-game units and axes.
struct PhysicsVolume {
    std::string name;
    world::zvolume::VolumeBrush brush; // empty for the default volume
    std::optional<world::zvolume::BrushBox> box; // around the brush, for quick lookups
    std::optional<VolumeFog> fog;
    std::int32_t priority = 0;
    glm::vec3 gravity{0.0f, 0.0f, -950.0f};
    glm::vec3 zone_velocity{0.0f};
};

// The built-in default volume, until a DefaultPhysicsVolume actor replaces it.
PhysicsVolume default_physics_volume();

// Per map: filled by the level loader, reset at unload.
struct PhysicsVolumes {
    PhysicsVolume default_volume = default_physics_volume();
    std::vector<PhysicsVolume> volumes; // level order
};

// The volume at a served-game point: the containing volume of the highest
// priority, the earlier one on a tie; the default volume when none is above it.
const PhysicsVolume& volume_at(const PhysicsVolumes& volumes, const glm::vec3& point);

// A volume's pull and push in engine axes and units.
struct VolumeMotion {
    glm::vec3 gravity{0.0f, -19.0f, 0.0f}; // per second squared
    glm::vec3 zone_velocity{0.0f};         // per second
};
VolumeMotion engine_motion(const PhysicsVolume& volume);
// At an engine point; without the map's volumes, the served game's default.
VolumeMotion motion_at(const PhysicsVolumes* volumes, const glm::vec3& engine_point);

// One pain-causing physics volume, with what the pain module keeps of it.
struct PainVolume {
    std::string name;
    world::zvolume::VolumeBrush brush;
    std::optional<float> timer;             // seconds to the next periodic damage; none while idle
    std::unordered_set<std::uint64_t> inside; // the pawns inside at the last frame
    float damage_per_sec = 0.0f;            // above 0
};

// The map's pain-causing physics volumes in level order; logs "pain_volumes".
std::vector<PainVolume> load_physics_volumes(const pkg_assets::package::SharedPackage& level,
                                             const pkg_assets::class_defaults::ClassIndex& classes);

} // namespace world::physvol
