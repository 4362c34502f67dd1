#pragma once
// Spinning level actors and what is hard-attached to them.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "core/query.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "render/gpu/components.hpp"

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

// Seconds a spinner keeps turning after it was last seen.
inline constexpr float SEEN_GRACE_SECONDS = 1.0f;
inline constexpr float SUMMARY_INTERVAL_SECONDS = 2.0f;
inline constexpr float TRACE_INTERVAL_SECONDS = 0.1f;

// Turns the rotator by rate x dt, each component's step truncated toward zero
// and the result kept within 0..65535. True when any component changed.
bool turn_rotation(std::array<std::int32_t, 3>& rotation, const std::array<std::int32_t, 3>& rate, float dt);

// What one frame did: how many spinners turned and which rotations changed.
struct SpinStep {
    std::size_t turning = 0;
    std::vector<std::size_t> changed;
};

// Advances the clock by dt and turns every spinner seen within the last
// second; `seen` answers whether one of a spinner's entities was drawn last frame.
SpinStep step_spinners(Spinners& spinners, float dt, const std::function<bool(const Spinner&)>& seen);

// Where the spinner's entities and its hard attachments go at its rotation.
struct Placement {
    core::Entity entity;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
    std::optional<glm::vec3> scale; // none keeps the entity's own
};
std::vector<Placement> spinner_placements(const Spinner& spinner);

// "spin_actors" every two seconds, "spin_trace" for traced names every tenth of one.
void log_spinners(Spinners& spinners, std::size_t turning);

void spin_actors(core::Res<core::Time<>> time, core::ResMut<Spinners> spinners,
                 core::Query<const render::gpu::ViewVisibility&> visibility, core::Query<core::Transform&> transforms);

struct SpinPlugin {
    void build(core::App& app) const;
};

} // namespace world::spin
