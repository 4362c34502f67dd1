#pragma once
// The torch on the local player's weapon as light: its battery, and each
// frame the beam measured against the level and the zeds, shown as a
// shadow-casting spot light with a soft glow where it ends and entered into
// the frame's dynamic lights (which this module empties first).
#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "render/actor_light.hpp"
#include "render/gpu/components.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace world::physics {
class PhysicsWorld;
}
namespace zeds::zed {
struct Zed;
}

namespace weapons::flashlight {

// Where the light starts and where it points (served-game units and axes).
struct Beam {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
};

inline constexpr std::int32_t FULL_BATTERY = 500;

// Component of the main camera.
struct Flashlight {
    std::optional<std::string> weapon; // class of the weapon whose torch is lit
    std::optional<Beam> beam;          // this frame's beam
    std::int32_t battery = FULL_BATTERY;
    float drain_clock = 0.0f;
    bool on = false;
};

// The battery as the HUD and the logs show it.
std::int32_t battery_percent(std::int32_t battery);

// The spot light of the beam and the glow at its end, on the flashlight's entity.
struct FlashlightRig {
    core::Entity spot;
    core::Entity glow;
};

// The system that sets the frame's beam; the light placing runs after it.
struct FlashlightBeamSet {};
// The flashlight's light placing; the muzzle lights run after it.
struct FlashlightLights {};

// Advances the battery by `dt` seconds; one "flashlight_battery" per change.
void step_battery(Flashlight& light, float dt);

// How far the beam reaches.
struct BeamReach {
    std::string hit = "none";    // "world", "zed" or "none"
    float length_served = 1800.0f;
};
// The hit from the level's distance and the nearest zed's (engine units, each
// counting only within the beam's 36).
BeamReach beam_reach(std::optional<float> level, std::optional<float> zed);

// The light's shape for a beam length (served units).
struct BeamShape {
    float glow_brightness = 0.0f;   // X
    float glow_radius = 0.0f;       // Y
    float fov_degrees = 0.0f;       // F
    float spot_gamma = 0.0f;        // g
    float outer_angle = 0.0f;       // radians
    float inner_angle = 0.0f;
    float spot_lumens = 0.0f;
    float glow_world_radius = 0.0f; // G, served units
    float glow_pull = 0.0f;         // t, served units back from the end
    float glow_range = 0.0f;        // engine units
    float glow_lumens = 0.0f;
};
BeamShape beam_shape(float length_served);

// The spot's rotation: looking along the unit engine direction with y up
// (x up when the direction is nearly vertical).
glm::quat beam_rotation(glm::vec3 direction);

// The frame's two dynamic-light entries of a lit beam (the glow only when X > 0).
std::vector<render::actor_light::LightRecord> beam_records(glm::vec3 origin, glm::vec3 direction,
                                                           const BeamShape& shape, glm::vec3 glow_position);

// Spot and glow as the rig is made.
render::gpu::SpotLight rig_spot();
render::gpu::PointLight rig_glow();

void battery_timer(core::Res<core::Time<core::Virtual>> time, core::Query<Flashlight&> lights);

using SpotLights = core::Query<render::gpu::SpotLight&, core::Transform&, render::gpu::Visibility&>;
using GlowLights = core::Query<render::gpu::PointLight&, core::Transform&, render::gpu::Visibility&,
                               core::Without<render::gpu::SpotLight>>;

void place_lights(core::Commands commands, core::Res<core::Time<core::Virtual>> time, core::Local<float> log_clock,
                  std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                  core::ResMut<render::actor_light::DynamicLights> dynamic,
                  core::Query<core::Entity, const Flashlight&, core::Maybe<const FlashlightRig&>> lights,
                  SpotLights spots, GlowLights glows, core::Query<const zeds::zed::Zed&> zeds);

struct FlashlightPlugin {
    void build(core::App& app) const;
};

} // namespace weapons::flashlight
