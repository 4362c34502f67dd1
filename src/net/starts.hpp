#pragma once
// Where the players stand in a network game. The host rates the level's
// player starts for every player who needs one (at the match start, at a
// restart, and for the dead at every wave end and at the boss wave's start),
// sends each client its start and hands its own player its start directly
// (a client keeps a start that comes before it can take it: starts/kept.hpp);
// every machine moves its own player there, reviving it when the start is a
// respawn, and shows a dead player its own body from behind.
#include "core/app.hpp"
#include "base/net_session.hpp"
#include "world/map.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace net::starts {

// Move the local player to a start (served-game units, rotator units).
struct MoveToStart {
    std::string reason; // "match_start", "restart" or "respawn"
    glm::vec3 location{0.0f};
    std::int32_t yaw = 0;
    bool respawn = false;
};

// A start received but not applied yet.
struct PendingStart {
    std::optional<MoveToStart> start;
};

// The host's placement state on the current map.
struct StartState {
    bool started = false;
    std::uint32_t restarts = 0;
    std::uint32_t waves_ended = 0;
    std::set<std::uint64_t> assigned; // placed since the last (re)start and alive since
    std::set<std::uint64_t> respawn;  // dead at a respawn check, waiting for their start
    std::map<std::uint64_t, std::size_t> last_start;
    std::uint32_t rng = 0; // xorshift32; 0 until seeded
    std::uint8_t last_phase = 255;
};

inline constexpr float NEAR_START = 70.0f;     // served-game units: a start someone stands on
inline constexpr float SIGHT_RANGE = 3000.0f;  // served-game units
inline constexpr double DISABLED_RATING = -10'000'000.0;

// Registers the host's or the client's start systems; nothing without networking.
void build(core::App& app, const NetMode& mode);

// One xorshift32 step; a zero state is first seeded from the wall clock.
std::uint32_t next_random(std::uint32_t& state);

// Whether the sight line between two served-game points is clear.
using SightClear = std::function<bool(glm::vec3 from, glm::vec3 to)>;

// The rating of one start for one player: `others` are the placed, living
// players' positions, `players` the count of all players. Takes one random
// step, enabled start or not.
double rate_start(const world::map::PlayerStartEntry& start, bool was_last, std::span<const glm::vec3> others,
                  std::size_t players, std::uint32_t& rng, const SightClear& clear);

struct ChosenStart {
    std::size_t index = 0;
    double rating = 0.0;
};

// The best-rated start: the first of the best, start 0 without any start.
ChosenStart choose_start(std::span<const world::map::PlayerStartEntry> starts, std::optional<std::size_t> last,
                         std::span<const glm::vec3> others, std::size_t players, std::uint32_t& rng,
                         const SightClear& clear);

// Takes a received start into the pending one: the latest wins, keeping a
// respawn flag of the one it replaces.
void queue_start(PendingStart& pending, MoveToStart start);

// The eye point (engine units) of a start's served-game location.
glm::vec3 start_eye(glm::vec3 location);

// The money a revived player has at least, by difficulty level.
float respawn_cash(std::uint8_t difficulty);

} // namespace net::starts
