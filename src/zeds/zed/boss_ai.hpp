#pragma once
// The boss's attack decision and timers, and the line test every sight and
// shot check of the zed AI uses.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "world/collision.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::boss_ai {

inline constexpr world::physics::LayerMask SIGHT_LAYERS = world::collision::sight_layers;

// What the boss does next.
struct AttackMove {
    enum class Tag : std::uint8_t {
        None = 0,
        Charge = 1,
        StopCharge = 2,
        Chaingun = 3,
        Missile = 4,
        Sneak = 5,
        SneakDeclined = 6,
        MissileDeferred = 7,
        ChaingunDeferred = 8,
    };
    Tag tag = Tag::None;
    std::uint32_t count = 0; // charge attacks or chaingun shots
    float seconds = 0.0f;    // of a deferral
    std::string_view reason; // "far" for a stopped charge
    friend bool operator==(const AttackMove&, const AttackMove&) = default;
};

// One decision: `distance` to the target in served units; `busy` while an
// attack runs. Draws from the zed's own generator.
AttackMove decide_attack_move(BossBrain& brain, float distance, bool busy, Zed& zed);

// The brain's clocks one frame on; the reason when a charge ended
// ("attacks_used" or "timeout").
std::optional<std::string_view> boss_timers_step(BossBrain& brain, float dt);

// Whether nothing of the level blocks the segment (engine units).
bool clear_line(const world::physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 to);

} // namespace zeds::zed::boss_ai
