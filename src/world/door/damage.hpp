#pragma once
// Hits on doors (zed attacks, shots and blasts), breaking and restoring doors,
// welding, the door under the crosshair, and the respawn of broken doors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "render/gpu/components.hpp"
#include "net/server/peer_log.hpp"
#include "weapons/weapon/mod.hpp"
#include "render/particles/effect.hpp"
#include "base/scripted_input.hpp"
#include "world/door.hpp"
#include "world/physics.hpp"

namespace world::door {

// What door operations ask of the entities outside Doors; the systems carry
// it out after the operations.
struct DoorChanges {
    struct Layers {
        core::Entity collider;
        physics::Layers layers;
    };
    struct Shown {
        core::Entity entity;
        bool visible = true;
    };
    struct Effect {
        std::string class_name;
        glm::vec3 at{0.0f};       // served-game units
        glm::ivec3 rotator{0};    // pitch, yaw, roll
    };
    std::vector<Layers> layers;
    std::vector<Shown> shown;
    std::vector<Effect> effects;
};

// The effect seeds of one system: one more per effect it spawns.
struct EffectSeeds {
    std::uint32_t last = 0;
};

// Carries out the changes: collider layers by deferred command, visibility
// at once, break effects when the effect library is there.
void apply_door_changes(DoorChanges& changes, core::Commands& commands,
                        core::Query<render::gpu::Visibility&>& visibility,
                        std::optional<core::Res<render::particles::EffectLibrary>>& library,
                        std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>>& meshes, EffectSeeds& seeds);

// Starts the effects when the effect library is there.
void spawn_door_effects(const std::vector<DoorChanges::Effect>& effects, core::Commands& commands,
                        std::optional<core::Res<render::particles::EffectLibrary>>& library,
                        std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>>& meshes, EffectSeeds& seeds);

// Breaks a door: hidden, broken, unsealed, no collision, its break effect and
// sound. Nothing for a door already hidden or outside the list.
void break_door(Doors& doors, std::size_t door, std::string_view by, DoorChanges& changes);
// Gives a broken door back its visibility and collision.
void restore_door(DoorEntry& door, DoorChanges& changes);

// Lowers a trigger's weld; the doors to break when it runs out.
std::vector<std::size_t> damage_weld(Doors& doors, std::size_t trigger, std::int32_t amount);
// Triggers a damage-triggered door that cannot be sealed; " damage_triggered=true" when it did.
std::string damage_trigger(Doors& doors, std::size_t door, std::int32_t damage, std::string_view by);

// One pending hit on a door.
struct DoorHit {
    DoorDamageBy by;
    std::size_t door = 0;
    float amount = 0.0f;
    bool frag = false;
    std::string source;
};

// The hits of a frame's zed attacks and blasts, in order. `blocked` tells
// whether the line between two served-game points is blocked.
std::vector<DoorHit> collect_hits(const Doors& doors, const std::vector<ZedDoorHit>& zed_hits,
                                  const std::vector<DoorBlast>& blasts,
                                  const std::function<bool(glm::vec3, glm::vec3)>& blocked);
// Applies one hit and logs it; breaks what it breaks.
void apply_hit(Doors& doors, const DoorHit& hit, DoorChanges& changes);

void zed_door_hits(core::Res<core::FrameCount> frames, std::optional<core::Res<havenrun::ScriptedInput>> script,
                   core::Res<DoorNet> net, core::Res<physics::PhysicsWorld> physics,
                   core::MessageReader<ZedDoorHit> zed_hits, core::MessageReader<DoorBlast> blasts,
                   core::ResMut<Doors> doors, core::Commands commands, core::Query<render::gpu::Visibility&> visibility,
                   std::optional<core::Res<render::particles::EffectLibrary>> library,
                   std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, core::Local<EffectSeeds> seeds);

// ---- welding

// The result text of one weld or unweld tick on a door.
std::string apply_weld_hit(Doors& doors, std::size_t door, float amount, bool unweld);

struct AimedDoor {
    std::size_t door = 0;
    float distance = 0.0f; // served-game units
    glm::vec3 point{0.0f}; // engine units
    glm::vec3 normal{0.0f}; // facing the tracer
};
// The door a trace from `origin` along `direction` meets first within `range`
// (served-game units); `door_of` tells the door index of a hit entity.
std::optional<AimedDoor> find_aimed_door(const physics::PhysicsWorld& physics,
                                         const std::function<std::optional<std::size_t>(core::Entity)>& door_of,
                                         glm::vec3 origin, glm::vec3 direction, float range);

void aim_at_door(core::Res<physics::PhysicsWorld> physics,
                 core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>> cameras,
                 core::Query<const DoorCollider&> door_colliders, core::Res<Doors> doors, core::ResMut<WeldView> view);

void weld_hits(core::MessageReader<WeldHit> ticks, core::Res<physics::PhysicsWorld> physics,
               core::Query<const DoorCollider&> door_colliders, core::ResMut<Doors> doors, core::ResMut<WeldView> view,
               core::ResMut<DoorNet> net, core::MessageWriter<audio::PlaySound> sounds, core::Commands commands,
               std::optional<core::Res<render::particles::EffectLibrary>> library,
               std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, core::Local<EffectSeeds> seeds);

// ---- respawning

// Brings every broken door back and refills every door's health.
void respawn_broken_doors(Doors& doors, DoorChanges& changes);

void respawn_doors(core::MessageReader<RespawnDoors> requests, core::Res<DoorNet> net, core::ResMut<Doors> doors,
                   core::Commands commands, core::Query<render::gpu::Visibility&> visibility);

// ---- the network side

// The state of every networked mover: every door, then every ClientMover.
std::vector<DoorNetState> door_states(const Doors& doors);
// The host judges and applies its clients' requests and publishes its states.
void host_door_net(Doors& doors, DoorNet& net, DoorChecks& checks, const DoorLimits& limits,
                   net::server::PeerLines* lines, float now);
// The limits of the host's own welder: every player carries the same.
DoorLimits carried_welder_limits(const weapons::weapon::Weapons* weapons);
// A client follows the host's last received states.
void client_door_net(Doors& doors, DoorNet& net, DoorChanges& changes);

void door_net(core::Res<core::Time<core::Virtual>> time, core::ResMut<DoorNet> net, core::ResMut<Doors> doors,
              core::Commands commands, core::Query<render::gpu::Visibility&> visibility,
              std::optional<core::Res<render::particles::EffectLibrary>> library,
              std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, core::Local<EffectSeeds> seeds,
              core::ResMut<DoorChecks> checks, std::optional<core::Res<weapons::weapon::Weapons>> weapons,
              std::optional<core::ResMut<net::server::PeerLines>> lines);

} // namespace world::door
