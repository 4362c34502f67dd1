#pragma once
// The wave game's match options and the data of the current map: waves,
// squads and the boss.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/entity.hpp"
#include "main/options.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "world/zvolume.hpp"

namespace game::waves {

// The match options that start-up settles: wave mode or not, length, difficulty.
struct GameOptions {
    std::uint8_t mode = havenrun::MODE_WAVES; // havenrun::MODE_* codes
    std::uint8_t length = havenrun::LENGTH_SHORT;
    std::uint8_t difficulty = 1;
    std::optional<std::uint64_t> wave; // --wave
};

enum class WavePhase : std::uint8_t { Countdown = 0, Wave = 1, BossWave = 2, Won = 3, Lost = 4 };

// The wave game's state (the parts other modules read so far).
struct WaveGame {
    WavePhase phase = WavePhase::Countdown;
    std::uint64_t wave = 0;       // 0-based index of the current or coming wave
    std::uint64_t final_wave = 0; // the number of regular waves
    std::int32_t countdown = 10;  // trader-time seconds left
    std::int32_t zeds_left = 0;   // zeds of this wave not yet spawned
    std::uint64_t living = 0;     // zeds alive
    std::uint32_t restarts = 0;
    std::uint32_t waves_done = 0; // waves ended since the process started; never reset
};

// Resource: the wave line the HUDs show; empty outside the wave game.
struct WaveHud {
    std::string text;
};

// Asks for one zed of a served-game class (matched ignoring ASCII case) at a
// served-game point, facing a served-game yaw.
struct SpawnZedAt {
    std::string class_name;
    glm::vec3 location{0.0f};
    float yaw = 0.0f;
};

// Removes every zed (a restart); the zeds go uncredited.
struct ClearZeds {};

// Removes one zed that stopped making progress.
struct KillStuckZed {
    core::Entity zed;
};

// The boss is dead: every zed stops acting.
struct BossDied {};

// A squad: zed class names, one per zed, in spawn order.
using Squad = std::vector<std::string>;

// Per map: replaced by every load that runs the wave game.
struct GameData {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> waves; // (squad mask, most zeds) per wave
    std::vector<Squad> standard_squads;
    std::vector<Squad> special_squads;
    std::vector<Squad> final_squads;
    std::string boss_class;
    float spawn_period = 2.0f;
    bool points_done = false;
    world::zvolume::ZedSpawnVolumes zed_volumes; // the map's zombie volumes
};

// The game type's waves for a game length and the map's zombie volumes. The
// waves are read once the wave game exists; until then none.
GameData read_game_data(const pkg_assets::package_set::PackageSet& set,
                        const pkg_assets::class_defaults::ClassIndex& classes,
                        const pkg_assets::package::SharedPackage& level, std::uint8_t game_length);

// A squad from its ZedClass and NumZeds lists: pair by pair up to the shorter
// list, each non-empty class repeated NumZeds times.
Squad expand_squad(const std::vector<std::string>& classes, const std::vector<std::int32_t>& counts);
// The squad for a log line: class names after their last "." without a trailing "_STANDARD".
std::string squad_text(const Squad& squad);

} // namespace game::waves
