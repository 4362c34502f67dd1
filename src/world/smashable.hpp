#pragma once
// Smashable props: level decorations that break when shot or blasted, hide,
// switch their collider off, may spawn a break effect (and a gnome's death
// sound) and may fire a map event. Respawning, explosive props and their
// destroyed contents are not simulated; the load reports the props that use them.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/entity.hpp"
#include "world/collision.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/effect.hpp"
#include "world/breakage.hpp"
#include "world/door.hpp"
#include "world/event_records.hpp"
#include "world/events.hpp"
#include "world/events_net.hpp"
#include "world/physics.hpp"

namespace world::smashable {

struct SmashSetupProp {
    std::string name;
    std::string class_name;
    std::string event;
    std::optional<std::string> effect;
    std::optional<std::string> contents;
    std::optional<std::string> death_sound;
    std::int32_t health = 0;
    float respawn_time = 0.0f;
    float death_sound_volume = 0.0f;
    float death_sound_radius = 0.0f;
    float radius = 0.0f; // served-game units
    bool gnome = false;
    bool single_shot = false;
    bool explosive = false;
    std::uint8_t sound_pitch = 64;
    world::collision::TriangleGroup collision; // in the collider's frame
    glm::quat collider_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 collider_translation{0.0f}; // engine units
    core::Entity visual;
    glm::vec3 location{0.0f}; // served-game units
    bool blocks_pawns = false;
    bool blocks_shots = false;
};

// Per map: filled by the level loader, taken by the smashable spawner.
struct SmashSetup {
    std::vector<SmashSetupProp> props;
};

// One prop during the map.
struct SmashProp {
    std::string name;
    std::string class_name;
    std::string event;
    std::optional<std::string> effect;
    std::optional<std::string> contents;
    std::optional<std::string> death_sound;
    std::int32_t initial_health = 0;
    std::int32_t health = 0;
    float respawn_time = 0.0f;
    float death_sound_volume = 0.0f;
    float death_sound_radius = 0.0f;
    float radius = 0.0f; // served-game units
    bool gnome = false;
    bool single_shot = false;
    bool explosive = false;
    std::uint8_t sound_pitch = 64;
    core::Entity visual;
    glm::vec3 location{0.0f}; // served-game units
    std::optional<core::Entity> collider;
    bool broken = false;
};

// Per map: a prop's index is its identity in messages, colliders and network state.
struct Smashables {
    std::vector<SmashProp> props;
};

// Component on a prop's collider entity.
struct SmashCollider {
    std::size_t prop = 0; // into Smashables::props
};

// A hit on one prop.
struct SmashDamage {
    std::optional<events::Instigator> by;
    std::string_view how; // "hit" from shots
    std::size_t prop = 0;
    float damage = 0.0f;
};

// One thing to do to a prop this frame: break it at once (the host's state)
// or damage it.
struct SmashRequest {
    enum class Kind : std::uint8_t { Break, Damage };
    Kind kind = Kind::Damage;
    float damage = 0.0f;
    std::optional<events::Instigator> by;
    std::size_t prop = 0;
    std::string cause; // as the log's cause= field takes it: names from data quoted
};

// What applying requests needs besides the props.
struct SmashContext {
    events::MapEvents* events = nullptr; // the trigger graph, when there is one
    bool client = false;
    // The props' effect-seed counter, carried across frames and maps: one
    // more for each effect asked for, the new value its seed.
    std::uint32_t* seed = nullptr;
    breakage::EffectSpawn spawn_effect;
};

// Whether the line between two served-game points is blocked for a blast.
using SightTest = std::function<bool(glm::vec3 from, glm::vec3 to)>;

// The collision layers of a prop's collider: 6 when it blocks pawns, 10 when it blocks shots.
physics::Layers prop_layers(bool blocks_pawns, bool blocks_shots);

// Moves the setup's props into a new Smashables and logs them; `spawn_collider`
// makes the collider of a prop that has triangles and blocks something.
Smashables build_smashables(SmashSetup& setup,
                            const std::function<core::Entity(SmashSetupProp&, std::size_t)>& spawn_collider);

// Whether a destroyed-effect class is one the props may spawn (ASCII case ignored).
bool is_drawn_effect(std::string_view class_name);

// The pitch of a gnome's death sound: the pitch byte as a number, clamped to 0.5 .. 2.
float death_sound_pitch(std::uint8_t sound_pitch);

// The requests of a host or single player: hits in order, then each blast
// on every standing prop in reach.
std::vector<SmashRequest> hit_requests(const Smashables& smashables, const std::vector<SmashDamage>& hits,
                                       const std::vector<door::DoorBlast>& blasts, const SightTest& blocked);

// The requests a client takes from the host's prop states: a break for every
// standing prop the host has broken.
std::vector<SmashRequest> host_state_requests(const Smashables& smashables, const std::vector<std::uint8_t>& states);

// Applies the requests in order and logs them.
void apply_smash_requests(Smashables& smashables, const std::vector<SmashRequest>& requests,
                          const SmashContext& context, breakage::BreakOutcome& outcome);

// The host's prop states: one byte per prop, 1 when broken.
std::vector<std::uint8_t> prop_states(const Smashables& smashables);

void spawn_smashables(core::ResMut<SmashSetup> setup, core::ResMut<Smashables> smashables,
                      core::ResMut<physics::PhysicsWorld> physics, core::Commands commands);

// The effect seeds of the props: one more per effect spawned, never reset.
struct SmashSeeds {
    std::uint32_t last = 0;
};

// How the props look: shown or hidden, and their break effects.
struct PropLooks {
    static constexpr bool param_group = true;
    core::Query<render::gpu::Visibility&> visibility;
    std::optional<core::Res<render::particles::EffectLibrary>> library;
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes;
};

void damage_smashables(core::MessageReader<SmashDamage> hits, core::MessageReader<door::DoorBlast> blasts,
                       core::Res<physics::PhysicsWorld> physics, core::ResMut<Smashables> smashables,
                       std::optional<core::ResMut<events::MapEvents>> events,
                       std::optional<core::Res<door::DoorNet>> net,
                       std::optional<core::ResMut<events::MapEffectNet>> effect_net, core::Commands commands,
                       PropLooks looks, core::MessageWriter<audio::PlaySound> sounds, core::Local<SmashSeeds> seeds);

struct SmashablePlugin {
    void build(core::App& app) const;
};

} // namespace world::smashable
