#pragma once
// Weather around the viewer: the records the weather loader keeps.
#include <glm/glm.hpp>

#include <string>
#include <vector>

namespace render::weather {

// One volume that keeps a weather actor's particles out: its object name and
// the bounding box of its brush in served-game units and axes.
struct WeatherBlocker {
    std::string name;
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// One text per blocker for the "weather_actor" event: name:(min)-(max), whole numbers.
std::vector<std::string> blocker_texts(const std::vector<WeatherBlocker>& blockers);

} // namespace render::weather
