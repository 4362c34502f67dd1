// How good a player start is for one player: a base by kind, a small random
// spread (or a penalty for the start the player had last), and penalties for
// starts near or in sight of the players already placed.
#include "net/starts.hpp"

#include "base/random.hpp"
#include "game/difficulty.hpp"

#include <glm/glm.hpp>

#include <chrono>
#include <cmath>

namespace net::starts {
namespace {

constexpr double PRIMARY_BASE = 10'000'000.0;
constexpr double SECONDARY_BASE = 5'000'000.0;
constexpr double LAST_START = -10'000.0;
constexpr double SPREAD = 3000.0;
constexpr double CROWDED = 1'000'000.0;
constexpr double SEEN = 10'000.0;
constexpr double LEAST = 5.0;

std::uint32_t clock_seed()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0)
        return 1;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
    return static_cast<std::uint32_t>(nanos) | 1u;
}

// What one other player at distance `d` does to a start's rating.
double other_player_term(double d, bool clear, std::size_t players)
{
    if (d < NEAR_START)
        return -CROWDED;
    if (players == 2) {
        if (d < SIGHT_RANGE && clear)
            return -(SEEN - d);
        return 2.0 * d - (clear ? SEEN : 0.0);
    }
    return d < SIGHT_RANGE && clear ? -(SEEN - d) : 0.0;
}

} // namespace

std::uint32_t next_random(std::uint32_t& state)
{
    if (state == 0)
        state = clock_seed();
    state = base::random::xorshift32(state);
    return state;
}

double rate_start(const world::map::PlayerStartEntry& start, bool was_last, std::span<const glm::vec3> others,
                  std::size_t players, std::uint32_t& rng, const SightClear& clear)
{
    const std::uint32_t random = next_random(rng);
    if (!start.enabled)
        return DISABLED_RATING;
    double rating = start.primary ? PRIMARY_BASE : SECONDARY_BASE;
    rating += was_last ? LAST_START : SPREAD * (static_cast<double>(random >> 8) * 0x1p-24);
    for (const glm::vec3& other : others) {
        const double d = glm::length(glm::dvec3(other) - glm::dvec3(start.location));
        // Only what the distance leaves open needs the ray.
        const bool needs_sight = d >= NEAR_START && (players == 2 || d < SIGHT_RANGE);
        rating += other_player_term(d, needs_sight && clear && clear(start.location, other), players);
    }
    return std::max(rating, LEAST);
}

ChosenStart choose_start(std::span<const world::map::PlayerStartEntry> starts, std::optional<std::size_t> last,
                         std::span<const glm::vec3> others, std::size_t players, std::uint32_t& rng,
                         const SightClear& clear)
{
    ChosenStart best;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double rating = rate_start(starts[i], last == i, others, players, rng, clear);
        if (i == 0 || rating > best.rating)
            best = {i, rating};
    }
    return best;
}

void queue_start(PendingStart& pending, MoveToStart start)
{
    if (pending.start)
        start.respawn = start.respawn || pending.start->respawn;
    pending.start = std::move(start);
}

glm::vec3 start_eye(glm::vec3 location)
{
    return {location.y * world::map::unit_scale, location.z * world::map::unit_scale + 0.6f,
            -location.x * world::map::unit_scale};
}

float respawn_cash(std::uint8_t difficulty)
{
    const auto& table = game::difficulty::DIFFICULTY_TABLE;
    return difficulty < table.size() ? table[difficulty].min_respawn_cash : 200.0f;
}

} // namespace net::starts
