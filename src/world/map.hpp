#pragma once
// The map to load: which install it comes from and its name. The level loader
// reads it; the map change writes the new name before each load.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace world::map {

struct MapRequest {
    std::filesystem::path install; // the served game's install folder
    std::string map;               // the current map's name, without ".rom"
};

// Where the player starts on the current map (per map, filled by the loader).
struct SpawnPoint {
    glm::vec3 position{0.0f};  // engine units, the eye point
    glm::vec3 direction{0.0f}; // engine axes, any length; zero looks along -Z
};

// The sky zone's linear distance fog.
struct SkyFog {
    float start = 0.0f; // served-game units
    float end = 0.0f;
    std::uint8_t red = 0, green = 0, blue = 0;
};

// The current map's sky zone (per map, filled by the loader).
struct SkyInfo {
    std::optional<glm::vec3> viewpoint; // engine units; none without a sky zone
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::optional<SkyFog> fog;
};

} // namespace world::map
