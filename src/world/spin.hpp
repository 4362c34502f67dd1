#pragma once
// Spinning level actors and what is hard-attached to them.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/entity.hpp"

namespace world::spin {

struct SpinAttachment {
    std::vector<core::Entity> entities;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // relative to the spinner
    glm::vec3 offset{0.0f};                     // in the spinner's frame, engine units
    glm::vec3 scale{1.0f};
};

struct Spinner {
    std::string name;
    std::string tag;
    std::string class_name;
    std::vector<core::Entity> entities;
    std::array<std::int32_t, 3> rotation{}; // pitch, yaw, roll
    std::array<std::int32_t, 3> rate{};     // rotator units per second
    glm::vec3 location{0.0f};               // engine units
    glm::vec3 pivot_offset{0.0f};
    glm::vec3 scale{1.0f};
    float last_seen = 0.0f;
    float turned_for = 0.0f;
    std::vector<SpinAttachment> attachments;
};

// Per map: filled by the level loader, reset at unload.
struct Spinners {
    std::vector<Spinner> entries;
    std::vector<std::string> trace_names;
    float clock = 0.0f;
    float next_summary = 2.0f;
    float next_trace = 0.0f;
};

} // namespace world::spin
