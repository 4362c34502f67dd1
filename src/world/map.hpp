#pragma once
// The level loader: one pass in MapLoad turns the map that MapRequest names
// into the running world, and hands what other subsystems need to their
// per-map resources. Also the one conversion of served-game units and
// rotators into engine space.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "world/zones.hpp"

namespace core {
class App;
}

namespace world::map_change {
struct MapScoped;
}

namespace world::map {

struct MapRequest {
    std::filesystem::path root; // the served game's install folder
    std::string map;            // the current map's name, without ".rom"
    // The map's file as the map change found it (letter case ignored); empty until then.
    std::filesystem::path file;
};

// The install's file of a map: Maps/<name>.rom, each part matched ignoring letter case as the
// install comes from Windows; the path as written when nothing matches.
std::filesystem::path find_map_file(const std::filesystem::path& root, const std::string& name);
// The file the map change found for the current map, else found now.
std::filesystem::path map_file(const MapRequest& request);

// Where the local view starts on the current map (per map, written by the load).
struct SpawnPoint {
    glm::vec3 position{0.0f}; // engine units, the eye point
    glm::vec3 forward{0.0f};  // engine axes, horizontal; zero looks along -Z
};

// One zone's settings; the zones module owns the record.
using ZoneSettings = world::zones::ZoneRecord;

// The current map's sky zone (per map, written by the load).
struct SkyInfo {
    std::optional<ZoneSettings> fog;    // the sky zone's settings when its distance fog is on
    std::optional<glm::vec3> location;  // engine units; where the sky view's camera sits
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// One player start as the level holds it (served-game units and rotator units).
struct PlayerStartEntry {
    glm::vec3 location{0.0f};
    std::int32_t yaw = 0;
    bool enabled = true;
    bool primary = true;
    friend bool operator==(const PlayerStartEntry&, const PlayerStartEntry&) = default;
};

struct PlayerStarts {
    std::vector<PlayerStartEntry> starts; // level order
};

// The LevelInfo's Title; exists only while a map is loaded.
struct LevelTitle {
    std::string title;
};

// Marks every entity the load pass spawns; it dies with the map.
struct MapGeometry {
    using required_components = std::tuple<world::map_change::MapScoped>;
};

struct MapPlugin {
    void build(core::App& app) const;
};

// ---- served-game units and rotators

// One served-game unit in engine units (metres).
inline constexpr float unit_scale = 0.02f;
// Radians per rotator unit (2π / 65536, bit pattern 0x38C90FDB).
inline constexpr float rotator_radians = 9.58738e-5f;

// Served-game point (X, Y, Z) to engine (0.02·Y, 0.02·Z, −0.02·X). Inline:
// skinned bodies convert every vertex every frame.
inline glm::vec3 engine_point(const glm::vec3& served)
{
    return {unit_scale * served.y, unit_scale * served.z, -unit_scale * served.x};
}
// Served-game direction (X, Y, Z) to engine (Y, Z, −X).
glm::vec3 engine_direction(const glm::vec3& served);
// Engine point back to served-game units.
glm::vec3 served_point(const glm::vec3& engine);
// The horizontal engine direction of a served-game yaw: (sin a, 0, −cos a).
glm::vec3 yaw_forward(std::int32_t yaw);
// The engine rotation of a served-game rotator (pitch, yaw, roll; 65536 to a turn).
glm::quat rotator_to_quat(std::int32_t pitch, std::int32_t yaw, std::int32_t roll);

} // namespace world::map
