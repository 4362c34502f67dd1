#pragma once
// The level's BSP zones: the point query that finds the zone of a point, and
// each zone's settings (kill height, fog, overlay, ambient light).
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "pkg_assets/bsp.hpp"
#include "render/gpu/components.hpp"
#include "world/physvol.hpp"

// The map loader's headers include this one; these two come from modules that include the loader's.
namespace engine::camera {
struct FlyCamera;
}
namespace world::map_change {
struct MapEpoch;
}

namespace world::zones {

// One BSP zone's settings, read from its zone actor (or the LevelInfo).
// Distances are served-game units; colours are bytes as the package stores them.
struct ZoneRecord {
    std::string name = "none";
    std::optional<glm::vec3> ambient_vector;
    float kill_z = -10000.0f;
    std::uint8_t kill_z_type = 0; // 1 lava, 2 suicide, else 0
    bool soft_kill_z = false;
    std::optional<std::array<std::uint8_t, 3>> overlay_colour;
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    std::array<std::uint8_t, 4> fog_colour{128, 128, 128, 128};
    float fog_blend_time = 1.0f;
    bool distance_fog = false;
    bool clear_to_fog_colour = false;
    std::uint8_t ambient_brightness = 0;
    std::uint8_t ambient_hue = 0;
    std::uint8_t ambient_saturation = 255;
    friend bool operator==(const ZoneRecord&, const ZoneRecord&) = default;
};

// Per map: inserted by the level loader, removed at unload.
struct Zones {
    pkg_assets::bsp::BspModel model;  // for the point query
    std::vector<ZoneRecord> zones;    // by zone number; 0 is the outside zone
    bool vision_overlay = true;       // off when a BHSPLevelInfo turns it off
};

// The zone around the main camera (per map: reset at unload).
struct PlayerZone {
    std::optional<float> fog_end; // served-game units, when the zone has distance fog
    std::uint64_t zone = 0;       // may lie outside the map's zone list
    friend bool operator==(const PlayerZone&, const PlayerZone&) = default;
};

// No fog: start and end this far away (served-game units).
inline constexpr float NO_FOG = 65536.0f;

// The zone fog blend: the zone it heads to and the fog it started from
// (per map: reset at unload).
struct FogBlend {
    std::optional<std::uint64_t> zone;
    float elapsed = 0.0f; // seconds since the blend started
    float start = 0.0f;   // served-game units
    float end = 0.0f;
    std::array<std::uint8_t, 3> colour{};
};

// A fog as shown: start and end in served-game units, colour bytes as stored.
struct Fog {
    bool on = false;
    float start = 0.0f;
    float end = 0.0f;
    std::array<std::uint8_t, 3> colour{};
    friend bool operator==(const Fog&, const Fog&) = default;
};

// The zone of a served-game point, from the BSP point query.
std::uint64_t zone_at(const Zones& zones, const glm::vec3& point);
// The zone's record; none for a zone number beyond the list.
const ZoneRecord* zone_record(const Zones& zones, std::uint64_t zone);

// The clear colour bytes around a zone: its fog colour when it clears to its
// distance fog (never in zone 0), else black.
std::array<std::uint8_t, 3> clear_colour_bytes(std::uint64_t zone, const ZoneRecord* record);

// One frame of the zone fog blend after the blend's clock has advanced: the
// fog to show in `zone`; logs "fog_blend" while a blend is under way.
Fog blend_zone_fog(FogBlend& blend, std::uint64_t zone, const ZoneRecord* record);

// The camera's linear fog in engine units and linear light; a start within
// one unit of the end is moved one unit below it (never below 0).
render::gpu::DistanceFog camera_fog(float start, float end, const std::array<std::uint8_t, 3>& colour);

// What the zone tracking remembers within one map.
struct ZoneTracking {
    std::optional<std::uint32_t> epoch;
    std::optional<std::uint64_t> reported_zone;
    Fog applied;
    std::optional<std::string> fog_volume; // the fog volume the camera is in
};

using MainCameras = core::Query<core::Entity, const core::GlobalTransform&, core::Maybe<const render::gpu::DistanceFog&>,
                                core::With<engine::camera::FlyCamera>>;

// Publishes the zone around the main camera and keeps the clear colour and the
// camera's distance fog in line with its zone and fog volume.
void track_player_zone(std::optional<core::Res<Zones>> zones,
                       std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes,
                       core::ResMut<PlayerZone> player_zone, std::optional<core::ResMut<render::gpu::ClearColor>> clear,
                       core::ResMut<FogBlend> blend, core::Res<core::Time<>> time, core::Commands commands,
                       MainCameras cameras, core::Local<ZoneTracking> tracking,
                       std::optional<core::Res<world::map_change::MapEpoch>> epoch);

struct ZonesPlugin {
    void build(core::App& app) const;
};

} // namespace world::zones
