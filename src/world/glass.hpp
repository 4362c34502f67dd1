#pragma once
// Breakable window panes: static geometry that takes damage from hits, bumps,
// blasts, map events aimed at their tag and, on a client, the host's pane
// states; a pane cracks, then breaks with a sound and an effect, its collider
// switched off and its mesh hidden, and may fire a map event. Breaking a
// tagged pane cracks the rest of its tag group.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/asset.hpp"
#include "core/entity.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/effect.hpp"
#include "world/breakage.hpp"
#include "world/collision.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/events_net.hpp"
#include "world/physics.hpp"

namespace world::glass {

struct GlassSetupPane {
    std::string name;
    std::string tag;
    std::string event;
    std::int32_t health = 0;
    glm::quat collider_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 collider_translation{0.0f};   // engine units
    world::collision::TriangleGroup collision; // in the collider's frame
    core::Entity visual;
    core::Entity mesh;
    glm::vec3 location{0.0f}; // served-game units
};

// Per map: filled by the level loader, taken by the glass spawner.
struct GlassSetup {
    std::vector<GlassSetupPane> panes;
    std::optional<core::Handle<render::gpu::StandardMaterial>> cracked_material;
};

// One pane during the map.
struct GlassPane {
    std::string name;
    std::string tag;
    std::string event;
    glm::vec3 location{0.0f}; // served-game units
    core::Entity visual;
    core::Entity mesh;
    std::int32_t initial_health = 0;
    std::int32_t health = 0;
    std::optional<core::Entity> collider;
    bool cracked = false;
    bool broken = false;
};

// Per map: a pane's index is its identity in messages, colliders and network state.
struct Glass {
    std::vector<GlassPane> panes;
    std::optional<core::Handle<render::gpu::StandardMaterial>> cracked_material;
};

// Component on a pane's collider entity.
struct GlassCollider {
    std::size_t pane = 0; // into Glass::panes
};

// A hit on a pane by a shot, a melee swing or a projectile.
struct GlassDamage {
    std::string_view cause; // the weapon or projectile
    std::size_t pane = 0;
    float damage = 0.0f;
};

// Something walked into a pane: a zed (`zed` not 0) or the local player.
struct GlassBump {
    std::uint32_t zed = 0;
    float melee_damage = 0.0f; // the bumping zed's
    std::size_t pane = 0;
    float speed = 0.0f; // served-game units per second
};

// One thing to do to a pane this frame; an infinite damage breaks it whatever its health.
struct GlassRequest {
    std::size_t pane = 0;
    float damage = 0.0f;
    std::string cause; // as the log's cause= field takes it: names from data quoted
};

// A frame's requests in order, and who fired the map events aimed at each pane.
struct GlassFrame {
    std::vector<GlassRequest> requests;
    std::vector<std::pair<std::size_t, std::optional<events::Instigator>>> instigators;
};

// What applying requests needs besides the panes.
struct GlassContext {
    events::MapEvents* events = nullptr; // the trigger graph, when there is one
    bool client = false;
    // The glass's random state, carried across frames and maps.
    std::uint32_t* random = nullptr;
    breakage::EffectSpawn spawn_effect;
};

// What panes ask of the world outside Glass.
struct GlassOutcome {
    breakage::BreakOutcome broken; // and the sounds of every hit
    std::vector<core::Entity> cracked_meshes;
};

// Whether the line between two served-game points is blocked for a blast.
using SightTest = std::function<bool(glm::vec3 from, glm::vec3 to)>;

// Pane colliders are on the door layer and the shot layer.
inline constexpr physics::LayerMask PANE_LAYERS = 0x440;

// Moves the setup's panes into a new Glass and logs them; `spawn_collider`
// makes the collider of a pane that has triangles. Panes of health 1 start cracked.
Glass build_glass(GlassSetup& setup, const std::function<core::Entity(GlassSetupPane&, std::size_t)>& spawn_collider,
                  GlassOutcome& outcome);

// A tag that groups panes: not empty and not the class name.
bool is_group_tag(std::string_view tag);

// One step of the random state: its new value's upper half.
std::uint32_t next_random(std::uint32_t& state);

// Requests from map events aimed at the panes' tags (logged as they are found).
void trigger_requests(const Glass& glass, const std::vector<events::MapEventFired>& fired, float clock,
                      GlassFrame& frame);
// A client follows the host's pane states: cracks at once, breaks by request.
void follow_host_panes(Glass& glass, const std::vector<std::uint8_t>& states, GlassFrame& frame,
                       GlassOutcome& outcome);
void bump_requests(const Glass& glass, const std::vector<GlassBump>& bumps, GlassFrame& frame);
void blast_requests(const Glass& glass, const std::vector<door::DoorBlast>& blasts, const SightTest& blocked,
                    GlassFrame& frame);

// Applies the requests in order and logs them.
void apply_glass_requests(Glass& glass, const GlassFrame& frame, GlassContext& context, GlassOutcome& outcome);

// The host's pane states: one byte per pane, 2 broken, else 1 cracked, else 0.
std::vector<std::uint8_t> pane_states(const Glass& glass);

using PaneMaterials = core::Query<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>&>;

void spawn_glass(core::ResMut<GlassSetup> setup, core::ResMut<Glass> glass,
                 core::ResMut<physics::PhysicsWorld> physics, core::Commands commands, PaneMaterials materials);

// The random state of damage_glass.
struct GlassRandom {
    std::uint32_t state = 0;
};

// What strikes the panes this frame: shots, bumps, blasts and the map's events.
struct GlassHits {
    static constexpr bool param_group = true;
    core::MessageReader<GlassDamage> hits;
    core::MessageReader<GlassBump> bumps;
    core::MessageReader<door::DoorBlast> blasts;
    core::MessageReader<events::MapEventFired> fired;
};

// How the panes look: shown or hidden, their cracked materials and their shatter effects.
struct PaneLooks {
    static constexpr bool param_group = true;
    core::Query<render::gpu::Visibility&> visibility;
    PaneMaterials materials;
    std::optional<core::Res<render::particles::EffectLibrary>> library;
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes;
};

void damage_glass(GlassHits strikes, core::Res<physics::PhysicsWorld> physics, core::ResMut<Glass> glass,
                  std::optional<core::ResMut<events::MapEvents>> events, std::optional<core::Res<door::DoorNet>> net,
                  std::optional<core::ResMut<events::MapEffectNet>> effect_net, core::Commands commands,
                  PaneLooks looks, core::MessageWriter<audio::PlaySound> sounds, core::Local<GlassRandom> random);

struct GlassPlugin {
    void build(core::App& app) const;
};

} // namespace world::glass
