#pragma once
// The walk's substeps through the level, its eye height and what a frame
// shares with them. Engine units unless a name says otherwise.
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/hierarchy.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "game/combat.hpp"
#include "player/walk.hpp"
#include "player/walk_slide.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/nav.hpp"
#include "world/nav_sweep.hpp"
#include "world/physvol.hpp"

namespace player::walk {

inline constexpr float WALKER_RADIUS = 0.4f;      // 20 u
inline constexpr float WALKER_HALF_HEIGHT = 1.0f; // 50 u
inline constexpr float WALKABLE = 0.7f;           // least normal.y of a floor

// Served-game units and axes of an engine vector, +0 for -0 so that log lines
// never show "-0.0".
glm::vec3 served_for_log(glm::vec3 engine);
// "(X, Y, Z)" of it with one decimal.
std::string served_text(glm::vec3 engine);

// Where the camera's yaw faces, on the ground plane.
struct Facing {
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    glm::vec3 right{1.0f, 0.0f, 0.0f};
};
Facing facing_of(float yaw);

struct OtherPlayer {
    std::uint64_t peer = 0;
    PawnCylinder cylinder;
    glm::vec2 tie{1.0f, 0.0f}; // the way apart when the centres coincide
};

// The cylinders of the living zeds and then of the other players, with the
// blocker label of each; the players again with their peer ids.
struct Others {
    std::vector<PawnCylinder> cylinders;
    std::vector<std::string> labels;
    std::vector<OtherPlayer> players;
};

// How far the walker reaches into another player's cylinder sideways; 0 when
// they do not overlap in height.
float pawn_overlap(glm::vec3 center, const PawnCylinder& other);

struct Blocker {
    std::string label;
    glm::vec3 normal{0.0f};
};

// What one frame hands its substeps.
struct FrameSetup {
    float ground_speed = 200.0f; // u/s
    float speed_factor = 1.0f;
    glm::vec2 ground_acceleration{0.0f};
    glm::vec2 air_acceleration{0.0f};
    float eye_reference = 0.0f; // the centre's height the eye follows from
    std::optional<Blocker> blocker; // the last of the frame
    bool jump = false;              // used up by the jump
    bool held = false;
    bool input = false;
    bool aiming = false;
};

// Names and kinds of what the walker touches.
struct GroundLookup {
    const core::Query<const core::Name&>& names;
    const core::Query<const world::glass::GlassCollider&>& panes;
    const core::Query<const world::door::MoverCollider&>& movers;
    const world::door::Doors* doors;
};
// The plain mover (index into Doors' movers) whose collider this is.
std::optional<std::size_t> mover_of(const GroundLookup& lookup, core::Entity entity);
// Whether the entity is a mover's or a door's collider.
bool moves(const GroundLookup& lookup, core::Entity entity);
// "player_base" when the walker stepped onto or off a mover this frame.
void log_ground_change(const GroundLookup& lookup, const Walker& walker, std::optional<core::Entity> was);

struct SubstepWorld {
    const world::nav::SweepContext& sweep;
    const world::physvol::PhysicsVolumes& volumes;
    const Others& others;
    const GroundLookup& lookup;
    core::MessageWriter<game::combat::PlayerDamaged>& damage;
    core::MessageWriter<world::glass::GlassBump>& glass;
    core::MessageWriter<world::door::MoverBump>& bumps;
    core::MessageWriter<world::door::MoverStand>& stands;
};

// What the walk keeps from frame to frame.
struct WalkMemory {
    std::optional<world::nav::SpecialIndex> pad; // the jump pad or kicker touched last frame
    float separation_gu = 0.0f;                  // pushed apart from other players since the last "walk" line
    float last_log = 0.0f;                       // walker time of the last "walk" line
    bool scripted_forward = false;
    bool scripted_walk_key = false;
    bool ledge_stopped = false;
};

// One substep of `h` seconds: separation, physics volume, jump, then the
// airborne or the ground move.
void substep(SubstepWorld& world, FrameSetup& setup, Walker& walker, WalkMemory& memory, float h);

struct EyeFrame {
    float dz = 0.0f;    // u the centre moved this frame
    float limit = 85.0f; // u the ceiling allows
    float dt = 0.0f;
};
// The eye height follows the centre, dips on a hard landing and recovers.
void step_eye(Walker& walker, const EyeFrame& frame);

} // namespace player::walk
