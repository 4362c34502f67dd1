#pragma once
// The rules that switch the level's pickups on by match phase and difficulty,
// roll the random spots' items, bring taken pickups back unseen and run the
// dropped pickups' timers; and the reading of the level's pickup actors.
#include "audio/mixer.hpp"
#include "game/pickups.hpp"
#include "pkg_assets/level_actors.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace world::physics {
class PhysicsWorld;
}

namespace game::pickups {

// The players the rules look from, served units; the local one first.
struct PlayerList {
    std::vector<glm::vec3> positions; // living players only
    std::size_t count = 1;            // players in the game, living or not
};

// What one run of the rules reads of the match.
struct MatchView {
    bool waves = true;
    std::uint32_t restarts = 0;
    std::uint8_t phase = 0; // Countdown 0, Wave 1, BossWave 2, Won 3, Lost 4
    std::uint64_t wave = 0; // 0 for the first wave
};

// One frame of the rules at game-clock second `now` (the checks of role,
// frame count and lobby already passed). `physics` may be null: nothing
// then blocks sight and nothing is below a pickup.
void step_rules(Pickups& pickups, double now, const MatchView& match, const PlayerList& players,
                const world::physics::PhysicsWorld* physics);

// Removes every dropped pickup from the world with `reason`.
void hide_dropped(Pickups& pickups, std::string_view reason);

// What taking a pickup asks of the rest of the game.
struct PickupOutputs {
    std::vector<audio::PlaySound> sounds;
    std::vector<PickupUse> uses;
};

// Records that pickup `id` of class `class_path` was taken at `now` by the
// local player (no taker) or a remote one; the failure word when it cannot be.
std::optional<std::string_view> collect_pickup(Pickups& pickups, PickupNet& net, std::uint32_t id,
                                               std::string_view class_path, double now,
                                               std::optional<std::uint64_t> taker, const PlayerList& players,
                                               const world::physics::PhysicsWorld* physics, PickupOutputs& out);

// A served point for event lines: "(x, y, z)" without decimals.
std::string served_text(glm::vec3 v);

// The sound a pickup makes when taken: none when its class has none.
std::optional<audio::PlaySound> pickup_sound(const Pickups& pickups, const ShownPickup& pickup);

} // namespace game::pickups

namespace game::pickups::rules {

// One step of the rules' xorshift32 (13, 17, 5).
std::uint32_t next_random(std::uint32_t& state);

// The option a spot shows for a fresh random value x: r = x mod (total
// weight + 1), then the first option whose running weight reaches r.
std::string_view choose_option(const RandomSpot& spot, std::uint32_t x);

// Nothing of the level between the two served points.
bool line_of_sight(const world::physics::PhysicsWorld* physics, glm::vec3 a, glm::vec3 b);

// Applies and empties the queued changes.
void apply_changes(Pickups& pickups, const world::physics::PhysicsWorld* physics);

void disable_spot(Pickups& pickups, std::size_t spot, double now, const PlayerList& players,
                  const world::physics::PhysicsWorld* physics);
void hide_ammo_box(Pickups& pickups, std::size_t box, std::string_view reason);
void reset_rules(Pickups& pickups);
// Switches spots and boxes on for a phase; logs "pickup_setup".
void setup(Pickups& pickups, std::string_view reason, double now, std::uint64_t wave, const PlayerList& players,
           const world::physics::PhysicsWorld* physics);

// An actor property naming an object: absent (no such property or not a
// reference), null (null or not resolving), or the object's dotted path.
struct ObjectPathOf {
    bool present = false;
    std::optional<std::string> path;
};
ObjectPathOf object_path_of(const pkg_assets::package_set::PackageSet& set,
                            const pkg_assets::package::SharedPackage& owner,
                            const pkg_assets::properties::PropertyValue* value);

// The level's pickups from its pickup actors: placements, classes and rules.
Pickups load_random_spawns(const pkg_assets::package_set::PackageSet& set,
                           const pkg_assets::class_defaults::ClassIndex& classes,
                           const pkg_assets::package::SharedPackage& level,
                           std::span<const pkg_assets::level::PickupActor> actors);

} // namespace game::pickups::rules
