#pragma once
// The wave game's match options and the data of the current map: waves,
// squads and the boss.
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "net/protocol/messages.hpp"
#include "world/physics.hpp"
#include "base/options.hpp"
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

// What "wave_hud" last printed; phase 255 means nothing yet.
struct HudLogged {
    std::uint64_t wave = 0;
    std::int32_t zeds = 0;
    std::uint8_t phase = 255;
    std::int32_t countdown = 0;
};

// The wave game's state; reset, never removed, by a map change.
struct WaveGame {
    WavePhase phase = WavePhase::Countdown;
    std::uint64_t wave = 0;       // 0-based index of the current or coming wave
    std::uint64_t final_wave = 0; // the number of regular waves
    std::int32_t countdown = 10;  // trader-time seconds left
    std::int32_t zeds_left = 0;   // zeds of this wave not yet spawned
    std::uint32_t max_at_once = 0;
    std::uint64_t living = 0; // zeds alive
    std::optional<std::uint32_t> started; // the player's deaths when the match began
    float next_tick = 1.0f;
    float wave_seconds = 0.0f;
    float next_squad_time = 0.0f;
    std::vector<std::uint64_t> squads; // standard squads still to use in this pass
    std::vector<std::string> pending;  // zed classes of the squad being spawned
    std::uint32_t squad_passes = 1;
    bool special_used = false;
    std::optional<std::size_t> volume;
    std::optional<std::size_t> last_volume;
    std::uint32_t rng = 0x2545F491u;
    float boss_deadline = 0.0f;
    std::uint64_t final_squad = 0;
    std::uint32_t boss_helper_calls = 0;
    std::uint32_t kills_at_wave_start = 0;
    std::uint32_t restarts = 0;
    std::uint32_t waves_done = 0; // never reset
    bool boss_death_seen = false;
    bool entrance_shown = false;
    bool end_shown = false;
    bool combat_music = false;
    bool calm_music = false;
    bool said_moving = false;
    bool said_almost_open = false;
    bool points_logged = false; // "zvolume_points" went out for this map's data
    bool warned_no_squads = false;
    HudLogged hud_logged;
};

std::string_view phase_name(WavePhase phase);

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
// list, each non-empty class repeated NumZeds times (at most MAX_SQUAD zeds).
Squad expand_squad(const std::vector<std::string>& classes, const std::vector<std::int32_t>& counts);
// A squad code such as "4A1B" read with the letters' classes (MID, class name).
Squad squad_from_code(std::string_view code, const std::vector<std::pair<std::string, std::string>>& letters);
// No squad from data grows past this many zeds.
inline constexpr std::size_t MAX_SQUAD = 800;
// The most zeds a wave keeps alive at once.
inline constexpr std::size_t MAX_ZEDS_AT_ONCE = 32;
// The squad for a log line: class names after their last "." without a trailing "_STANDARD".
std::string squad_text(const Squad& squad);

// Client side: the last wave record the host sent; absent until the first.
struct RemoteWave {
    std::optional<net::protocol::WaveShare> record;
};

// ---- squads, volumes and spawn points

// One xorshift32 step of the wave game's generator.
std::uint32_t next_random(WaveGame& game);
// A random index below n (n > 0).
std::uint64_t random_below(WaveGame& game, std::uint64_t n);
// (x % 10000) / 10000 of the next draw.
float random_fraction(WaveGame& game);

struct DoorPass {
    std::string name;
    bool open = false;
    bool sealed = false;
};

// What the squad spawner sees of the world this frame. Points in served units.
struct SquadContext {
    const world::physics::PhysicsWorld* physics = nullptr; // none: every ray and spot is free
    std::optional<float> fog_end;                           // the player's zone fog, served units
    glm::vec3 player{0.0f};
    float now = 0.0f;
    std::vector<DoorPass> doors; // the level's doors as the room-door test reads them
    std::function<bool(std::string_view)> class_loaded; // empty: every class
    std::uint8_t length = havenrun::LENGTH_NORMAL;
};

// The standard squads a wave's mask names, highest index first.
std::vector<std::uint64_t> squads_of_mask(std::uint32_t mask, std::size_t squad_count);
void start_wave(WaveGame& game, GameData& data);
void pick_next_squad(WaveGame& game, const GameData& data);
std::vector<SpawnZedAt> run_squad(WaveGame& game, GameData& data, const SquadContext& context);
float squad_delay(const WaveGame& game, const GameData& data, std::uint8_t length);

struct Rating {
    std::optional<std::string_view> refused; // the reason, or a score
    float score = 0.0f;
};
Rating rate_zvolume(const world::zvolume::ZedSpawnVolume& volume, bool is_last, bool ignore_recent_failure,
                    bool near_penalty, const std::vector<std::string>& pending, const GameData& data,
                    const SquadContext& context, float random);
std::optional<std::size_t> choose_zvolume(WaveGame& game, const GameData& data, const SquadContext& context,
                                          bool ignore_recent_failure, bool near_penalty);
bool zed_allowed_in_volume(const world::zvolume::ZedSpawnVolume& volume, std::string_view class_name,
                           const GameData& data);
bool sight_ray_clear(const SquadContext& context, const glm::vec3& a, const glm::vec3& b);
bool spawn_point_seen(const world::zvolume::ZedSpawnVolume& volume, const glm::vec3& point,
                      const world::zvolume::ZedClassSpawnInfo* info, const SquadContext& context);
// Spawns what it can of `pending` into the volume; returns the requests.
std::vector<SpawnZedAt> spawn_squad(WaveGame& game, GameData& data, std::size_t volume, std::int64_t budget,
                                    std::int64_t limit, bool all_points, const SquadContext& context);
std::vector<SpawnZedAt> spawn_boss(WaveGame& game, GameData& data, const SquadContext& context);

// Replaces the volume's spawn points with the free standing spots of a grid in it.
void free_spots_around(world::zvolume::ZedSpawnVolume& volume, const world::physics::PhysicsWorld& physics);
// The brush's reach from the volume's location along a horizontal served direction.
float brush_extent(const world::zvolume::ZedSpawnVolume& volume, const glm::vec3& direction);

// The wave line for the HUD on the host (or alone).
std::string wave_hud_text(const WaveGame& game, std::optional<std::string> shop_distance);

// The set of the wave game's frame system; the end of match runs after it.
struct WaveTimerSet {};

// Runs the match every frame (host or alone), or follows the host's wave record.
struct GamePlugin {
    void build(core::App& app) const;
};

} // namespace game::waves
