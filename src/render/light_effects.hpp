#pragma once
// The served game's light effects over level time: the level lights that
// must change at run time (animated light types and trigger lights) get an
// engine point or spot light drawn over the baked light; every frame their
// strength follows the light type's animation and their trigger state, and
// the matching actor-light sources follow them.
#include "core/app.hpp"
#include "core/message.hpp"
#include "core/time.hpp"
#include "render/actor_light.hpp"
#include "render/baked.hpp"
#include "render/gpu/components.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/events_net.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace render::light_effects {

// Per map: the level's Brightness, a factor on every light effect.
struct LevelBrightness {
    float value = 1.0f;
};

// How a trigger light answers its event.
enum class TriggerState : std::uint8_t { TurnsOn, TurnsOff, Toggle, Control, Pound, Ignore };
std::string_view trigger_state_name(TriggerState state);
// InitialState text (any letter case) to its state; anything else is Ignore.
TriggerState parse_trigger_state(std::string_view text);

// "None", "Steady", ... "FadeOut" for 0 to 10, "Unknown" above.
std::string_view light_type_name(std::uint8_t type);

// One animated or triggerable light.
struct MapLightFx {
    bool linked = false;
    std::uint64_t source = 0; // into the actor-light sources, when linked
    glm::vec3 base_colour{0.0f};
    std::string name;
    std::string class_name;
    std::optional<std::string> tag; // trigger lights only
    std::uint32_t pound_active = 0;
    float pound_timer = 0.0f;
    float change_time = 0.0f;
    float remain_on_time = 0.0f;
    float fade = 1.0f;
    float direction = 1.0f;
    float alpha = 1.0f;
    float pound_elapsed = 0.0f;
    bool initially_on = true;
    bool delay_full_on = false;
    bool fading = true;
    bool pounding = false;
    TriggerState trigger = TriggerState::Ignore;
    std::optional<core::Entity> light_entity;
    double strength_sum = 0.0;
    bool spot = false;
    glm::vec3 spot_direction{0.0f};
    float cone_angle = 0.0f;
    actor_light::LightProps props;
    glm::vec3 position{0.0f}; // engine units
    float intensity = 0.0f;
    float range = 0.0f;
    float brightness = 0.0f;
    float strength = 0.0f;
    std::uint32_t dark_frames = 0;
    std::uint32_t lit_frames = 0;
    std::uint8_t light_type = 0;
    std::uint8_t period = 0;
    std::uint8_t phase = 0;
};

// Per map (reset at unload).
struct LightEffects {
    std::vector<MapLightFx> lights;
    std::vector<std::string> dark_names;
    std::vector<std::size_t> traced_lights;
    double time = 0.0;
    std::uint32_t random_state = 1;
    float strobe_time = 0.0f;
    bool strobe_dark = false;
    std::uint32_t effect_frame = 0;
    std::uint32_t trace_frames = 0;
    bool linked = false;
};

// BH_LIGHT_EFFECTS: on unless exactly "0"; BH_LIGHT_EFFECT_TRACE: frames traced (120).
bool effects_enabled();
std::uint32_t trace_frame_count();
std::optional<std::uint32_t> parse_trace_frames(std::string_view text);

// The entries of one map's light list, with the "trigger_lights", "light_types"
// and "light_effect_setup" events; `spawn` places each engine light.
void build_entries(LightEffects& effects, const std::vector<pkg_assets::level::LightActor>& list,
                   float level_brightness, bool enabled, const std::function<core::Entity(const MapLightFx&)>& spawn);

// The light type's factor at level time t (advances the flicker generator
// and the strobe toggle).
float light_type_factor(LightEffects& effects, const MapLightFx& light, float t);

// What one map event does to a trigger light: the result text.
std::string_view apply_trigger(MapLightFx& light, bool trigger);

// The network step: a host publishes its trigger lights' states, a client
// adopts the host's received states (fading toward each changed one).
void sync_trigger_lights(LightEffects& effects, world::door::DoorRole role, world::events::MapEffectNet& net);

// One frame's fade and pound step of a trigger light; whether the fade ended.
void step_fade(MapLightFx& light, float delta);

// One text per traced light: name, type, lit frames and mean strength.
std::vector<std::string> summary_texts(const std::vector<MapLightFx>& lights, const std::vector<std::size_t>& traced);

// Spheres of reach of the dynamic lights and the light effects (engine units).
std::vector<baked::LightSphere> light_spheres(const actor_light::DynamicLights& dynamic, const LightEffects& effects);

// ---- systems

void build_light_effects(core::Commands commands, std::optional<core::Res<actor_light::MapLightList>> list,
                         core::Res<LevelBrightness> brightness, core::ResMut<LightEffects> effects);
void animate_lights(core::Res<core::Time<>> time, core::Res<core::FrameCount> frames,
                    core::Res<LevelBrightness> brightness, core::ResMut<LightEffects> effects,
                    std::optional<core::ResMut<actor_light::ActorLights>> sources,
                    core::Query<gpu::PointLight&, gpu::Visibility&, core::Without<gpu::SpotLight>> points,
                    core::Query<gpu::SpotLight&, gpu::Visibility&, core::Without<gpu::PointLight>> spots,
                    core::MessageReader<world::events::MapEventFired> events,
                    std::optional<core::Res<world::events::MapEvents>> map_events,
                    std::optional<core::Res<world::door::DoorNet>> door_net,
                    std::optional<core::ResMut<world::events::MapEffectNet>> effect_net);

struct LightEffectsPlugin {
    void build(core::App& app) const;
};

} // namespace render::light_effects
