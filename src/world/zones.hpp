#pragma once
// The level's BSP zones: the point query that finds the zone of a point, and
// each zone's settings (kill height, fog, overlay, ambient light).
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkg_assets/bsp.hpp"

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
};

} // namespace world::zones
