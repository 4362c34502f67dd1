#pragma once
// Pawns as other views see them: every player's pawn (local or remote) with
// what that player is doing, and the local player's third-person body.
#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/asset.hpp"
#include "core/entity.hpp"
#include "render/gpu/components.hpp"
#include "render/skinned/model.hpp"

namespace player::pawn {

// What one player's pawn is doing, small enough to send to the other players.
// Remote pawns get it whole from the network; for the local pawn each field
// has its own writer (the walk, the weapons, the damage rules). The counters
// only grow (`flashes` follows the weapons' shot count): readers keep the last
// value they saw and react to the difference.
struct PawnState {
    std::optional<std::string> weapon;    // the carried weapon's class name
    std::optional<glm::vec3> hurt_from;   // engine units: where the last hurt came from
    glm::vec3 location{0.0f};             // engine units: the centre of the pawn's cylinder
    glm::vec3 velocity{0.0f};             // engine units per second
    float yaw = 0.0f;                     // radians
    float pitch = 0.0f;                   // radians
    std::uint32_t flashes = 0;            // shots fired
    std::uint32_t reloads = 0;            // reloads started
    std::uint32_t hurts = 0;              // hurts taken
    bool active = false;                  // walks in the level (false while flying)
    bool local = true;                    // the local player's own pawn
    bool on_ground = false;
    bool firing = false;                  // a fire mode is firing
    bool dead = false;
    bool alt_fire = false;                // the last shot came from the alternate fire mode alone

    friend bool operator==(const PawnState&, const PawnState&) = default;
};

// A remote player's pawn as the network creates it, before its first update.
inline PawnState remote_pawn_state()
{
    PawnState state;
    state.local = false;
    return state;
}

// The character a pawn shows; remote pawns get it from the network.
struct PawnCharacter {
    std::string name;
};

// The base channel of a body's animation: what the whole body does.
enum class BaseKind : std::uint8_t { Idle, Move, TurnLeft, TurnRight, Takeoff, Air, Land, Hit, Death };
// The upper channel's firing state.
enum class FireState : std::uint8_t { None, PlayOnce, Looping, Ready };

// A sequence playing on a channel: time in frames, rate a multiplier of the
// sequence's own.
struct SequenceSlot {
    std::size_t sequence = 0;
    float time = 0.0f;
    float rate = 1.0f;
    bool looping = false;
    friend bool operator==(const SequenceSlot&, const SequenceSlot&) = default;
};

using Pose = std::vector<render::skinned::BonePose>;

// The pose a base change cross-fades from.
struct Tween {
    Pose pose;
    float left = 0.0f;   // seconds
    float length = 0.0f; // seconds
};

// A running change of the upper channel's weight.
struct UpperFade {
    bool on = false;
    float target = 0.0f;
    float speed = 0.0f; // per second
};

// The weapon-switch hold of the upper channel.
struct SwitchTimer {
    bool on = false;
    float seconds = 0.0f;
};

// Where the held weapon's tip is: served-game units and axes.
struct Grip {
    glm::vec3 origin{0.0f};
    std::array<glm::vec3, 3> axes{};
};

// A pawn's third-person body: its root entity (the part entities are the
// root's children), its own copies of the model's part meshes, the held
// weapon's entities, and what the animation last saw of the pawn. Bit 0 of
// `flags` is set once `position` holds where the body stands (the behind view
// prefers it as its focus).
struct PawnBody {
    std::vector<core::Handle<render::gpu::Mesh>> part_meshes; // aligned with the model's parts
    std::vector<core::Entity> attachment_parts;
    std::vector<core::Handle<render::gpu::Mesh>> attachment_meshes;
    std::string who; // "local", the pawn's name with blanks as "_", else its entity
    std::optional<std::string> weapon;
    std::optional<std::size_t> attachment; // into BodyModels' attachments
    core::Entity root = core::Entity::placeholder();
    std::size_t model = 0; // into BodyModels' models
    BaseKind kind = BaseKind::Idle;
    std::optional<SequenceSlot> base;
    std::optional<SequenceSlot> upper;
    float upper_alpha = 0.0f;
    UpperFade fade;
    bool upper_ending = false; // the upper channel has reacted to its end
    FireState fire_state = FireState::None;
    SwitchTimer switch_timer;
    std::array<float, 4> weights{}; // forward, backward, left, right
    float phase = 0.0f;             // of the movement sequences, 0..1
    Tween tween;
    Pose base_pose; // local, the base channel's of the last frame
    Pose pose;      // model space, the final pose of the last frame
    std::uint32_t last_flashes = 0;
    std::uint32_t last_reloads = 0;
    std::uint32_t last_hurts = 0;
    float air_time = 0.0f;  // seconds
    float last_yaw = 0.0f;  // radians
    float turn_rate = 0.0f;
    float turn_hold = 0.0f;
    std::uint32_t rng = 0x9E3779B9u;
    bool was_on_ground = true;
    std::int64_t log_second = -1; // no state line yet
    std::optional<Grip> grip;     // the held weapon's tip in the world
    std::uint8_t flags = 0;
    glm::vec3 position{0.0f}; // engine units

    bool placed() const { return (flags & 1u) != 0; }
};

} // namespace player::pawn
