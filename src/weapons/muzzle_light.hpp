#pragma once
// The short light of a shot at a pawn's weapon tip. Whoever sees a shot sets
// the light up for its weapon and starts its flash; the muzzle-light placing,
// which runs after MuzzleLightTrigger and after the flashlight has emptied the
// frame's dynamic lights, shows it as a point light and adds it to them.
#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "render/actor_light.hpp"
#include "render/gpu/components.hpp"
#include "render/light_colour.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace weapons::muzzle_light {

// Component of a pawn (the main camera for the local player).
struct MuzzleLight {
    std::string weapon;                                  // the weapon class it is set up for
    std::optional<render::actor_light::LightProps> light; // none: the weapon has no muzzle light
    std::optional<glm::vec3> position;                    // engine units; none: nowhere to shine
    std::optional<core::Entity> light_entity;             // its point light
    double burst_seconds = 0.0;                           // real seconds lit in this burst
    float time_left = 0.0f;                               // seconds still lit; 0 dark
    std::uint32_t ons = 0;
    std::uint32_t offs = 0;
    std::uint32_t burst_frames = 0;
    bool logged_on = false;
    bool was_lit = false;
};

// The seconds a shot lights the muzzle.
inline constexpr float FLASH_SECONDS = 0.15f;

// The systems that request muzzle flashes; the light placing runs after them.
struct MuzzleLightTrigger {};

// Whether muzzle lights are on for a BH_MUZZLE_LIGHT value (none: unset):
// only exactly "0" turns them off.
bool muzzle_lights_enabled_from(const std::optional<std::string>& text);

// The light's colour: the hue circle, washed toward white by the saturation,
// its largest channel 1.
glm::vec3 muzzle_colour(const render::actor_light::LightProps& props);

// What one frame of a muzzle light settles.
struct MuzzleStep {
    bool on = false;    // lit and enabled
    bool shown = false; // on, with a light and a place
    std::optional<std::string> burst; // the fields of the "muzzle_light_burst" that ended
};
// Runs the light down by `dt` virtual seconds, counts the burst in real seconds.
MuzzleStep step_muzzle_light(MuzzleLight& light, float dt, double real_dt, bool enabled);

// The fields of "muzzle_light" (the on state as last settled).
std::string muzzle_light_fields(const MuzzleLight& light, bool on);

// The frame's dynamic-light entry of a shown muzzle light.
render::actor_light::LightRecord muzzle_light_record(const std::string& weapon,
                                                     const render::actor_light::LightProps& props,
                                                     glm::vec3 position);

using PointLights = core::Query<render::gpu::PointLight&, core::Transform&, render::gpu::Visibility&>;

// What the placing keeps between frames: the setting once read, and the
// point light of each owner, so a light goes when its owner does.
struct PlacingMemory {
    std::optional<bool> enabled;
    std::unordered_map<core::Entity, core::Entity> lights;
};

// The point lights whose owner no longer carries a MuzzleLight, forgotten.
std::vector<core::Entity> orphaned_lights(std::unordered_map<core::Entity, core::Entity>& lights,
                                          const std::unordered_set<core::Entity>& owners);

void place_muzzle_lights(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                         core::Res<core::Time<core::Real>> real, core::Query<core::Entity, MuzzleLight&> lights,
                         PointLights point_lights, core::ResMut<render::actor_light::DynamicLights> dynamic,
                         core::Local<PlacingMemory> memory);

struct MuzzleLightPlugin {
    void build(core::App& app) const;
};

} // namespace weapons::muzzle_light
