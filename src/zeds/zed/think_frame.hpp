#pragma once
// What one frame of the zed AI shares between its stages (inside the module).
#include <glm/vec3.hpp>

#include <optional>
#include <string_view>
#include <vector>

#include "core/commands.hpp"
#include "core/message.hpp"
#include "player/walk_slide.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/nav.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "zeds/zed.hpp"
#include "zeds/zed/spotted.hpp"
#include "zeds/zed/think.hpp"
#include "zeds/zed/think_attack.hpp"

namespace zeds::zed::think {

// A pawn other movers collide with: a player or a living zed.
struct PawnEntry {
    player::walk::PawnCylinder cylinder;
    std::optional<std::uint64_t> zed; // none for a player
};

struct ThinkFrame {
    float dt = 0.0f;
    float now = 0.0f;
    bool gate = false; // the once-a-second traces
    bool active = true;
    const ZedClasses& classes;
    const world::physics::PhysicsWorld* physics = nullptr;
    const world::nav::NavNetwork* nav = nullptr;
    const world::physvol::PhysicsVolumes* volumes = nullptr;
    const world::door::Doors* doors = nullptr;
    const core::Query<const world::door::DoorCollider&>* door_colliders = nullptr;
    const core::Query<const world::glass::GlassCollider&>* glass_colliders = nullptr;
    core::MessageWriter<world::glass::GlassBump>* glass_bumps = nullptr;
    std::vector<Target> targets;
    std::vector<PawnEntry> pawns;
    glm::vec3 player_eye{0.0f};
    glm::vec3 player_view{0.0f, 0.0f, -1.0f};
    std::optional<float> fog_end; // served units
    AttackOut out;
    std::optional<spotted::Spotter> spotter; // the local player, for cloaked zeds
};

// What the movement frame did: end the zed's frame early, or go on.
enum class MoveEnd : std::uint8_t { Done, Early };

// Target choice (and its log) for a zed that is not a puppet.
void choose_target(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame);
// Whether players have lost sight of the zed.
void update_hidden(Zed& zed, const ZedClass& zed_class, const ThinkFrame& frame);
// The movement frame: goal, door probe, turn, walk, jumps, pads and falls,
// then the animation choice and the frame's logs.
MoveEnd move_zed(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame);
// The knock-down reaction and the end of reaction states; true when the
// zed's frame ends here.
bool reaction_states(Zed& zed, const ZedClass& zed_class, float dt);

// The target the zed hunts, or the first player; none without players.
const Target* target_of(const Zed& zed, const ThinkFrame& frame);
// The attack rules of the movement frame, between the turn and the walk.
void attack_steps(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame);
// A pouncing crawler that reached its target hurts it.
void pounce_hit(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame);
// Hands the effect notifies queued this frame (pending_notifies) to the body's
// notify_effects, which the animation spawns at their bones.
void queue_notify_effects(Zed& zed, const ZedClass& zed_class);
// The fleshpound's rage: its start when asked, and its end when the time is up.
void fleshpound_rage(Zed& zed, const ZedClass& zed_class, float dt);

// The zed's eye, engine units.
glm::vec3 eye_point(const Zed& zed, const ZedClass& zed_class);
// Horizontal distance in served units.
float flat_distance(glm::vec3 a, glm::vec3 b);
// "(X, Y, Z)" values of an engine point in served units, for at_gu fields.
glm::vec3 served(glm::vec3 engine);

} // namespace zeds::zed::think
