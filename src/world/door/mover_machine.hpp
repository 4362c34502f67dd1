#pragma once
// The state machine every mover and door runs: open requests, closing,
// triggers, untriggers, bumps, standers, damage, the phase timers, the keyed
// move between key poses, spinning and what a blocked move does. Plain
// operations on one MoverState; the systems call them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "world/door.hpp"

namespace world::door {

inline constexpr std::uint8_t LAST_KEY = 23;

// Served-game position and rotation (rotator units as floats).
struct MoverPose {
    glm::vec3 pos{0.0f};
    glm::vec3 rot{0.0f};
};

// What the mover's surroundings say about a step. An empty hook never blocks
// and does nothing.
struct MotionHooks {
    // New position and rotation; true when the move would be blocked.
    std::function<bool(glm::vec3, glm::vec3)> check;
    // Old and new pose, the new one already written; true when carrying failed.
    std::function<bool(const MoverPose&, const MoverPose&)> apply;
    // The position change of a failed step, to move the riders back.
    std::function<void(glm::vec3)> undo;
};

// The pose of key k (zero offsets outside the key lists).
glm::vec3 key_position(const MoverState& mover, std::size_t k);
glm::vec3 key_rotation(const MoverState& mover, std::size_t k);

// A sealed or broken door holds its position.
bool is_held(const MoverState& mover);

void start_move_to_key(MoverState& mover, std::size_t key, float move_time);
void begin_open(MoverState& mover, std::string_view by);
void open_to_key(MoverState& mover, bool has_key, std::uint8_t key, std::string_view by);
void toggle_to_key(MoverState& mover, std::uint8_t key, std::string_view by);
void start_closing(MoverState& mover, bool to_zero, std::string_view by);
void start_loop(MoverState& mover);

// The map event dispatch hands each trigger and untrigger of a mover's Tag here.
void trigger_mover(MoverState& mover, std::string_view by);
void untrigger_mover(MoverState& mover, std::string_view by);

// The outcome text for the caller's log.
std::string damage_mover(MoverState& mover, std::int32_t damage, std::string_view by);
// True when the bump opened the mover.
bool bump_mover(MoverState& mover, const events::Instigator& instigator, bool not_zed);
void update_standers(MoverState& mover, const std::vector<Stander>& standers);

void tick_mover(MoverState& mover, float dt);
void step_mover(MoverState& mover, float dt, const MotionHooks& hooks);
void step_rotating_mover(MoverState& mover, float dt, const MotionHooks& hooks);
// True when the block was handled and this step must not move.
bool mover_encroached(MoverState& mover);

} // namespace world::door
