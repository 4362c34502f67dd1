#pragma once
// The camera's share of the frame-scripted actions: aim at the nearest other
// player or living zed (one the level does not hide first), warp to a served-game point, turn smoothly over one
// second. Runs in the fly camera's chain, after look and before fly.
#include "core/app.hpp"
#include "player/pawn.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "zeds/zed.hpp"

#include <glm/glm.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace world::physics {
class PhysicsWorld;
}

namespace engine::camera {

struct FlyCamera;
struct Angles;

// The smooth turn in progress (one for all cameras).
struct ScriptedTurn {
    bool active = false;
    float rate = 0.0f;         // radians per second, positive turns right
    float seconds_left = 0.0f;
};

// "turn:" DEG after the prefix, untrimmed.
std::optional<float> parse_turn(std::string_view rest);
// "warp:" X;Y;Z;YAW after the prefix: the pieces that read as reals; exactly four.
std::optional<std::array<float, 4>> parse_warp(std::string_view rest);
// Starts a turn of `degrees` over one second, replacing any turn in progress.
ScriptedTurn start_turn(float degrees);
// The yaw to take off this frame; advances the turn by the frame time.
float advance_turn(ScriptedTurn& turn, float seconds);

struct WarpPose {
    glm::vec3 eye{0.0f};
    glm::vec3 feet{0.0f};
    float yaw = 0.0f;
};
// X, Y, Z in served-game units and a served-game yaw in degrees.
WarpPose warp_pose(const std::array<float, 4>& numbers);

struct Aim {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float distance = 0.0f;
};
// Yaw and pitch looking from `from` at `target`, and the distance between them.
Aim aim_at(glm::vec3 from, glm::vec3 target);

void scripted_turn(core::Res<havenrun::ScriptedInput> input, core::Res<core::FrameCount> frame,
                   core::Res<core::Time<>> time, core::Local<ScriptedTurn> turn,
                   core::Query<FlyCamera&, core::Transform&, core::Maybe<player::walk::Walker&>> cameras,
                   core::Query<const player::pawn::PawnState&> pawns, core::Query<const zeds::zed::Zed&> zeds,
                   std::optional<core::Res<world::physics::PhysicsWorld>> level);

} // namespace engine::camera
