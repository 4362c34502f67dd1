// Filling a wave with zeds: squads, the zombie volume each one comes from,
// the spawn point of every zed, the boss, and the volumes' spawn points.
#include "game/waves.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/random.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/properties.hpp"
#include "player/body/animate.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"

namespace game::waves {
namespace {

using world::zvolume::ZedClassSpawnInfo;
using world::zvolume::ZedSpawnVolume;

constexpr world::physics::LayerMask SIGHT_LAYERS = world::collision::sight_layers;
constexpr world::physics::LayerMask SPAWN_CAPSULE_LAYERS = 0x155;
constexpr world::physics::LayerMask SPOT_PROBE_LAYERS = 0x115;
constexpr world::physics::LayerMask FLOOR_LAYERS = 0x6A1;
constexpr float EYE_HEIGHT = 44.0f; // served units above the player's position
// Engine units per served unit: lengths in served units are multiplied by this before they go into
// a physics shape.
constexpr float UNIT = 0.02f;

// Looks the class up by its lower-cased name, so the map's keys must be lower case for a hit.
// Returns null for an unknown class, and callers then use zero size and no class limits. The
// pointer refers into the map and holds only while that map is left unchanged.
const ZedClassSpawnInfo* class_info(const GameData& data, std::string_view name)
{
    const auto found = data.zed_volumes.zed_classes.find(pkg_assets::properties::lower_ascii(name));
    return found == data.zed_volumes.zed_classes.end() ? nullptr : &found->second;
}

// True when an entry of the list equals the class name itself or one of the class's filter names,
// ignoring ASCII case. An empty list matches nothing, which is why zed_allowed_in_volume tests for
// an empty allow list separately.
bool names_match(const ZedClassSpawnInfo& info, std::string_view class_name, const std::vector<std::string>& list)
{
    for (const std::string& entry : list) {
        if (pkg_assets::properties::eq_ignore_case(entry, class_name))
            return true;
        for (const std::string& name : info.filter_names)
            if (pkg_assets::properties::eq_ignore_case(entry, name))
                return true;
    }
    return false;
}

float horizontal(const glm::vec3& a, const glm::vec3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// One refusing door is enough to rule the volume out. A room marked only_when_welded is refused
// while its door is sealed, and a merely closed door is accepted; other rooms need the door both
// open and unsealed.
bool door_refuses(const ZedSpawnVolume& volume, const SquadContext& context)
{
    for (const world::zvolume::RoomDoor& room : volume.room_doors) {
        const auto door = std::ranges::find_if(context.doors, [&](const DoorPass& d) {
            return pkg_assets::properties::eq_ignore_case(d.name, room.door);
        });
        // A door the context does not list cannot refuse the volume.
        if (door == context.doors.end())
            continue;
        if (room.only_when_welded ? door->sealed : !(door->open && !door->sealed))
            return true;
    }
    return false;
}

// Gives a share up to 1 that falls with distance. With h = 500 and v = 100 the flat part is 1500 /
// 2000 = 0.75 and the height part 150 / 250 = 0.6, so the result is 0.7 * 0.75 + 0.3 * 0.6 =
// 0.705. The inner limits of 1 keep both parts just above zero beyond 2000 and 250 units.
float closeness(const ZedSpawnVolume& volume, float h, float v)
{
    const float flat = std::min(2000.0f, std::max(1.0f, 2000.0f - h)) / 2000.0f;
    if (volume.no_z_axis_dist_penalty)
        return flat;
    return 0.7f * flat + 0.3f * (std::min(250.0f, std::max(1.0f, 250.0f - v)) / 250.0f);
}

glm::vec3 eye_of(const SquadContext& context)
{
    return context.player + glm::vec3(0.0f, 0.0f, EYE_HEIGHT);
}

bool loaded(const SquadContext& context, std::string_view class_name)
{
    return !context.class_loaded || context.class_loaded(class_name);
}

// Tests the capsule in engine units after scaling radius and height. Without a physics world there
// is nothing to collide with, so the spot counts as free.
bool capsule_free(const SquadContext& context, const glm::vec3& at, float radius, float height)
{
    if (!context.physics)
        return true;
    const world::physics::Cylinder shape{radius * UNIT, height * UNIT + radius * UNIT};
    return !context.physics->cylinder_overlaps(shape, world::map::engine_point(at), {SPAWN_CAPSULE_LAYERS, {}});
}

// The class names of a squad for a log line.
std::string short_names(const std::vector<std::string>& names)
{
    return squad_text(names);
}

// Applies the volume's zombie_count_multi to the pending squad. A multiplier of exactly 1 changes
// nothing and draws no random number.
void shrink_or_grow(WaveGame& game, float multi)
{
    const std::size_t count = game.pending.size();
    // The growing loop copies from pending, and random_below needs a non-zero size, so an empty
    // squad must leave here.
    if (count == 0)
        return;
    if (multi < 1.0f) {
        // Shrinking keeps at least one zed: 4 zeds at 0.1 give 0.4, which is raised to 1. Names
        // are cut from the end, so the front of the spawn order survives.
        const auto keep = std::max<std::int64_t>(
            1, pkg_assets::saturating_cast<std::int64_t>(multi * static_cast<float>(count)));
        game.pending.resize(std::min<std::size_t>(count, static_cast<std::size_t>(keep)));
    } else if (multi > 1.0f) {
        // The factor runs from 0.5 to just under 1.5 times multi. With multi 2 and 4 zeds the
        // target lies between 4 and 12. With a multi near 1 the target can fall below the present
        // size, and the loop then adds nothing; this branch never removes zeds.
        const float target_f = (random_fraction(game) * multi + 0.5f * multi) * static_cast<float>(count);
        const auto target = std::min<std::int64_t>(static_cast<std::int64_t>(MAX_SQUAD),
                                                   pkg_assets::saturating_cast<std::int64_t>(target_f));
        // Picks from the list as it grows, so earlier copies can be copied again. Classes keep
        // roughly the squad's own mix.
        while (static_cast<std::int64_t>(game.pending.size()) < target)
            game.pending.push_back(game.pending[random_below(game, game.pending.size())]);
    }
}

// Zeds of classes the spawner has not loaded never come: they leave the
// squad with a warning, and a regular wave stops waiting for them.
void drop_unloaded(WaveGame& game, const SquadContext& context, bool count_as_done)
{
    std::vector<std::string> missing;
    const std::size_t before = game.pending.size();
    std::erase_if(game.pending, [&](const std::string& name) {
        if (loaded(context, name))
            return false;
        // Collects each class once, so a squad with ten zeds of one unloaded class gives a single
        // warning per call.
        if (std::ranges::find(missing, name) == missing.end())
            missing.push_back(name);
        return true;
    });
    for (const std::string& name : missing)
        havenrun::write_event("game_warning", fmt::format("reason=class_not_loaded class={}", havenrun::field_value(name)));
    // The amount taken off is capped by zeds_left, so this step cannot push the counter below
    // zero: with 5 zeds dropped and 3 left, it subtracts 3.
    if (count_as_done)
        game.zeds_left -= static_cast<std::int32_t>(
            std::min<std::size_t>(before - game.pending.size(), static_cast<std::size_t>(std::max(0, game.zeds_left))));
}

} // namespace

// Advances the state kept in WaveGame, so the results depend on the order and number of draws. An
// xorshift state of zero would stay zero for good, so rng must start non-zero.
std::uint32_t next_random(WaveGame& game)
{
    game.rng = base::random::xorshift32(game.rng);
    return game.rng;
}

// n must not be zero, because the modulo would then divide by zero. Callers check that their list
// has entries first.
std::uint64_t random_below(WaveGame& game, std::uint64_t n)
{
    const std::uint64_t x = next_random(game);
    return x < n ? x : x % n;
}

// The result has four decimals and runs from 0 to 0.9999, never 1: a draw of 123456 gives 3456 /
// 10000 = 0.3456.
float random_fraction(WaveGame& game)
{
    return static_cast<float>(next_random(game) % 10000u) / 10000.0f;
}

std::vector<std::uint64_t> squads_of_mask(std::uint32_t mask, std::size_t squad_count)
{
    std::vector<std::uint64_t> list;
    // The cap of 32 keeps the shift inside the mask's width, and the squad count keeps every index
    // valid for standard_squads. Bits beyond the last squad are ignored.
    for (std::uint64_t i = 0; i < std::min<std::size_t>(squad_count, 32); ++i)
        if (mask & (1u << i))
            list.insert(list.begin(), i);
    return list;
}

// Sets the wave's counters from its table entry and the difficulty, then loads the first squad
// into pending. The counters and squad list must be set before pick_next_squad, which takes from
// that list and would count a second pass if it were empty.
void start_wave(WaveGame& game, GameData& data)
{
    // A wave index past the table falls back to a base of 5 zeds and an empty mask.
    const bool listed = game.wave < data.waves.size();
    const std::uint32_t base = listed ? data.waves[game.wave].second : 5u;
    const float scale = difficulty::current_difficulty().wave_size_scale;
    // At least 5 zeds whatever the scale, and at most MAX_SQUAD. A base of 35 at scale 1 gives 35
    // zeds in the wave but only 32 alive at once; a result of 20 gives 20 for both.
    const std::int64_t zeds = std::max<std::int64_t>(
        5, pkg_assets::saturating_cast<std::int64_t>(static_cast<float>(base) * scale));
    game.zeds_left = static_cast<std::int32_t>(std::min<std::int64_t>(zeds, static_cast<std::int64_t>(MAX_SQUAD)));
    game.max_at_once = static_cast<std::uint32_t>(std::min<std::int64_t>(zeds, MAX_ZEDS_AT_ONCE));
    game.squads = squads_of_mask(listed ? data.waves[game.wave].first : 0u, data.standard_squads.size());
    game.special_used = false;
    game.squad_passes = 1;
    pick_next_squad(game, data);
    havenrun::write_event(
        "wave_start",
        fmt::format("wave={} of={} wave_max_monsters={} difficulty={} difficulty_mod={} zeds={} max_at_once={} "
                    "squads=[{}]",
                    game.wave + 1, game.final_wave, base, difficulty::current_difficulty().word,
                    pkg_assets::text::plain(scale), game.zeds_left, game.max_at_once, fmt::join(game.squads, ", ")));
    // A wave whose mask names no squad would wait for zeds that never come.
    if (game.squads.empty() && game.pending.empty())
        game.zeds_left = 0;
}

// Moves one random squad from the remaining list into pending. When the list has run out it is
// refilled from the wave's mask, which starts a new pass and makes the special squad available
// again.
void pick_next_squad(WaveGame& game, const GameData& data)
{
    if (game.squads.empty()) {
        const std::uint32_t mask = game.wave < data.waves.size() ? data.waves[game.wave].first : 0u;
        game.squads = squads_of_mask(mask, data.standard_squads.size());
        if (game.squads.empty()) {
            // The warning goes out once per warned_no_squads flag, since this can be reached on
            // each spawn attempt. pending is left as it was.
            if (!game.warned_no_squads)
                havenrun::write_event("game_warning", "reason=no_squads");
            game.warned_no_squads = true;
            return;
        }
        game.squad_passes += 1;
        game.special_used = false;
    }
    const std::uint64_t k = random_below(game, game.squads.size());
    const std::uint64_t squad = game.squads[k];
    // Erasing the index means each squad comes up once per pass before any repeats.
    game.squads.erase(game.squads.begin() + static_cast<std::ptrdiff_t>(k));
    // A copy, so the later filtering, resizing and erasing of pending do not alter the map's squad
    // data.
    game.pending = data.standard_squads[squad];
}

// Runs one spawn attempt for a regular wave. A squad larger than the free places stays in pending
// with its volume, and later calls continue it. The returned requests are already counted in
// living and zeds_left, so the caller must not count them again.
std::vector<SpawnZedAt> run_squad(WaveGame& game, GameData& data, const SquadContext& context)
{
    // A new squad is taken when the last one is used up or when no volume is held. In the second
    // case names still in pending are replaced.
    if (!(game.volume && !game.pending.empty())) {
        const Squad* special = game.wave < data.special_squads.size() ? &data.special_squads[game.wave] : nullptr;
        // The special squad comes once in each odd pass (1, 3, 5 and so on), and in an even pass
        // only standard squads are picked.
        if (special && !special->empty() && !game.special_used && game.squad_passes % 2 == 1) {
            game.pending = *special;
            game.special_used = true;
            havenrun::write_event("squad_special", fmt::format("wave={} zeds={}", game.wave + 1, special->size()));
        } else {
            pick_next_squad(game, data);
        }
        // Must follow the choice of squad, because the rating refuses volumes that allow none of
        // the pending classes.
        game.volume = choose_zvolume(game, data, context, false, false);
        if (!game.volume) {
            havenrun::write_event("squad_dropped", fmt::format("zeds={}", game.pending.size()));
            game.pending.clear();
            return {};
        }
        game.last_volume = game.volume;
    }
    // Signed arithmetic matters here: with more zeds living than max_at_once the budget goes
    // negative and spawn_squad refuses, where an unsigned difference would wrap to a huge number.
    const std::int64_t budget = static_cast<std::int64_t>(game.max_at_once) - static_cast<std::int64_t>(game.living);
    const std::size_t before = game.pending.size();
    std::vector<SpawnZedAt> out = spawn_squad(game, data, *game.volume, budget, game.zeds_left, false, context);
    game.zeds_left -= static_cast<std::int32_t>(out.size());
    game.living += out.size();
    if (out.empty()) {
        havenrun::write_event("squad_failed", fmt::format("volume={}", data.zed_volumes.volumes[*game.volume].name));
        // The remaining names are kept and tried from another volume on the next call. A volume
        // that spawn_squad has just marked as failed is refused for 5 seconds. If none is found,
        // game.volume becomes empty and the next call starts with a new squad.
        game.volume = choose_zvolume(game, data, context, false, false);
        if (game.volume)
            game.last_volume = game.volume;
    } else {
        // spawn_squad may itself have filtered or resized pending, so the count is limited to what
        // is there now.
        const std::size_t drop = std::min(out.size(), std::min(before, game.pending.size()));
        game.pending.erase(game.pending.begin(), game.pending.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    return out;
}

float squad_delay(const WaveGame& game, const GameData& data, std::uint8_t length)
{
    // wave is 0-based and the test is strict, so the longer period starts with the third wave of a
    // short game, the eighth of a long one and the fifth otherwise.
    const std::uint64_t threshold = length == havenrun::LENGTH_SHORT ? 1 : length == havenrun::LENGTH_LONG ? 6 : 3;
    float period = data.spawn_period;
    if (game.wave > threshold)
        period *= 1.1f;
    // Both factors can apply: 2 * 1.1 * 0.85 = 1.87.
    if (difficulty::difficulty_level() >= difficulty::HARD)
        period *= 0.85f;
    const float s = 1.0f - std::abs(std::sin(0.04f * game.wave_seconds));
    return period + 2.0f * period * s;
}

// Returns the first reason that rules the volume out, or a score. The order decides which reason
// is logged, and it puts the sight ray behind the simpler tests. It changes nothing; the random
// share is passed in by choose_zvolume.
Rating rate_zvolume(const ZedSpawnVolume& volume, bool is_last, bool ignore_recent_failure, bool near_penalty,
                    const std::vector<std::string>& pending, const GameData& data, const SquadContext& context,
                    float random)
{
    const float now = context.now;
    if (!ignore_recent_failure && now - volume.last_failed_time < 5.0f)
        return {"failed_recently"};
    if (door_refuses(volume, context))
        return {"room_door"};
    if (volume.touched_until >= now)
        return {"touched"};
    if (!volume.enabled)
        return {"disabled"};
    if (volume.spawn_points.empty())
        return {"no_spawn_points"};
    // One allowed class is enough here; spawn_squad later removes the pending zeds this volume
    // does not take.
    if (std::ranges::none_of(pending, [&](const std::string& name) { return zed_allowed_in_volume(volume, name, data); }))
        return {"zed_types"};
    if (world::zvolume::inside_brush(volume.brush, context.player))
        return {"player_inside"};
    const float h = horizontal(volume.location, context.player);
    const float v = std::abs(volume.location.z - context.player.z);
    const float d = glm::length(volume.location - context.player);
    const float c = closeness(volume, h, v);
    // A volume at or beyond the fog's end counts as hidden without a ray.
    const bool sight_test = !volume.allow_plain_sight_spawns && (!context.fog_end || d < *context.fog_end);
    if (sight_test && sight_ray_clear(context, volume.location, eye_of(context)))
        return {"in_sight"};
    if (volume.min_distance_to_player > d)
        return {"too_close"};
    const float desire = volume.spawn_desirability;
    const float t = now - volume.last_spawn_time;
    // The weights 0.1, 0.3, 0.3 and 0.3 add up to 1, so desirability is the upper bound. With
    // desirability 3000, random 0.5, 15 seconds since the last spawn and closeness 0.705, the
    // score is 3000 * (0.05 + 0.15 + 0.2115 + 0.3) = 2134.5.
    float score = random * desire * 0.1f + (std::min(t, 30.0f) / 30.0f) * desire * 0.3f + c * desire * 0.3f +
                  desire * 0.3f;
    if (near_penalty && d < 1000.0f)
        score *= 0.2f;
    // The two penalties multiply, so a near volume that was also used last keeps 4 percent of its
    // score.
    if (is_last)
        score *= 0.2f;
    return {std::nullopt, std::max(score, 1.0f)};
}

// Rates every volume for the current pending squad and returns the index of the best one. Equal
// scores keep the lower index. When all are refused, the counts per reason are logged and the
// result is empty.
std::optional<std::size_t> choose_zvolume(WaveGame& game, const GameData& data, const SquadContext& context,
                                          bool ignore_recent_failure, bool near_penalty)
{
    std::map<std::string_view, std::uint32_t> refused;
    std::optional<std::size_t> best;
    float best_score = 0.0f;
    const auto& volumes = data.zed_volumes.volumes;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // Drawn before the rating, so each volume uses one random number whether or not it is
        // refused.
        const float random = random_fraction(game);
        const Rating rating = rate_zvolume(volumes[i], game.last_volume == i, ignore_recent_failure, near_penalty,
                                           game.pending, data, context, random);
        if (rating.refused) {
            refused[*rating.refused] += 1;
        } else if (!best || rating.score > best_score) {
            best = i;
            best_score = rating.score;
        }
    }
    if (!best) {
        std::vector<std::string> counts;
        for (const auto& [reason, count] : refused)
            counts.push_back(fmt::format("{}: {}", reason, count));
        havenrun::write_event("zvolume_none", fmt::format("refused={{{}}}", fmt::join(counts, ", ")));
    }
    return best;
}

// A class without spawn info is allowed everywhere. Otherwise the type switch, the disallow list
// and the allow list must all let it through, so a class on both lists is refused.
bool zed_allowed_in_volume(const ZedSpawnVolume& volume, std::string_view class_name, const GameData& data)
{
    const ZedClassSpawnInfo* info = class_info(data, class_name);
    if (!info)
        return true;
    const std::array<bool, 4> switches{volume.normal_zeds, volume.ranged_zeds, volume.leaping_zeds,
                                       volume.massive_zeds};
    // The flag is used as an array index, so values of 4 and above skip the switches.
    if (info->zombie_flag < 4 && !switches[info->zombie_flag])
        return false;
    if (names_match(*info, class_name, volume.disallowed_zeds))
        return false;
    return volume.only_allowed_zeds.empty() || names_match(*info, class_name, volume.only_allowed_zeds);
}

bool sight_ray_clear(const SquadContext& context, const glm::vec3& a, const glm::vec3& b)
{
    if (a == b || !context.physics)
        return true;
    const glm::vec3 from = world::map::engine_point(a);
    const glm::vec3 to = world::map::engine_point(b);
    const float length = glm::length(to - from);
    // Two different served points may still coincide after conversion; this guards the division
    // below.
    if (!(length > 0.0f))
        return true;
    return !context.physics->cast_ray(from, (to - from) / length, length, {SIGHT_LAYERS, {}},
                                      world::physics::RayMode::Hollow);
}

// A point counts as seen only if three rays reach the player's eye: one from the point itself and
// one from each side of the zed's head. A single blocked ray makes it hidden.
bool spawn_point_seen(const ZedSpawnVolume& volume, const glm::vec3& point, const ZedClassSpawnInfo* info,
                      const SquadContext& context)
{
    if (volume.allow_plain_sight_spawns)
        return false;
    if (context.fog_end && !(glm::length(point - context.player) < *context.fog_end))
        return false;
    const glm::vec3 eye = eye_of(context);
    if (!sight_ray_clear(context, point, eye))
        return false;
    const float height = info ? info->collision_height : 0.0f;
    const float radius = info ? info->collision_radius : 0.0f;
    // A horizontal vector at right angles to the line to the eye. With the eye 100 units away
    // along +x it becomes (0, 1, 0) after normalising. An eye straight above gives zero length,
    // and both side rays then start at the head's centre.
    glm::vec3 across(-(eye.y - point.y), eye.x - point.x, 0.0f);
    const float across_length = glm::length(across);
    across = across_length > 0.0f ? across / across_length : glm::vec3(0.0f);
    const glm::vec3 head = point + glm::vec3(0.0f, 0.0f, 1.25f * height);
    return sight_ray_clear(context, head + across * (1.1f * radius), eye) &&
           sight_ray_clear(context, head - across * (1.1f * radius), eye);
}

// Filters and resizes pending for this volume, then tries to place each zed until the budget or
// the limit runs out. It leaves the spawned names in pending and does not touch living; run_squad
// and spawn_boss do that accounting from the returned list.
std::vector<SpawnZedAt> spawn_squad(WaveGame& game, GameData& data, std::size_t volume_index, std::int64_t budget,
                                    std::int64_t limit, bool all_points, const SquadContext& context)
{
    ZedSpawnVolume& volume = data.zed_volumes.volumes[volume_index];
    const std::size_t before = game.pending.size();
    std::erase_if(game.pending, [&](const std::string& name) { return !zed_allowed_in_volume(volume, name, data); });
    if (game.pending.size() != before)
        havenrun::write_event("squad_filtered",
                              fmt::format("volume={} removed={}", havenrun::field_value(volume.name), before - game.pending.size()));
    // Runs after the filter, so the growth copies only classes this volume allows.
    shrink_or_grow(game, volume.zombie_count_multi);
    // A regular wave writes unloaded zeds off from zeds_left. The boss call passes all_points, so
    // there the count stays and the boss is still owed.
    drop_unloaded(game, context, !all_points);
    std::vector<SpawnZedAt> out;
    // Leaves without marking a failure, so the volume itself is not refused on the next choice for
    // having received an unsuitable squad.
    if (game.pending.empty())
        return out;
    // Having no free place also sets the failure time, which keeps the volume out of normal
    // choices for the next 5 seconds.
    if (budget < 1 || limit < 1) {
        volume.last_failed_time = context.now;
        return out;
    }
    std::vector<std::string> spawned_names;
    for (std::size_t z = 0; z < game.pending.size() && budget > 0 && limit > 0; ++z) {
        const std::string& name = game.pending[z];
        const ZedClassSpawnInfo* info = class_info(data, name);
        const float radius = info ? info->collision_radius : 0.0f;
        const float height = info ? info->collision_height : 0.0f;
        // The low 16 bits give a yaw from 0 to 65535. It is drawn once per zed, before the tries,
        // even if no point works out.
        const float yaw = static_cast<float>(next_random(game) & 0xFFFFu);
        // A regular zed gets three random draws and the boss as many as there are points. Draws
        // are independent, so a point can come up more than once.
        const std::size_t tries = all_points ? volume.spawn_points.size() : 3;
        for (std::size_t t = 0; t < tries && !volume.spawn_points.empty(); ++t) {
            const glm::vec3 point = volume.spawn_points[random_below(game, volume.spawn_points.size())];
            if (spawn_point_seen(volume, point, info, context))
                continue;
            // Zeds taller than 44 units are lifted by the excess: height 60 raises the point by
            // 16, height 30 leaves it. The overlap test and the request use the same raised
            // position.
            const glm::vec3 raised = point + glm::vec3(0.0f, 0.0f, std::max(0.0f, height - 44.0f));
            if (!capsule_free(context, raised, radius, height))
                continue;
            out.push_back({name, raised, yaw});
            spawned_names.push_back(name);
            budget -= 1;
            limit -= 1;
            break;
        }
    }
    if (!out.empty()) {
        volume.last_spawn_time = context.now;
        // The lowest float makes the time since the last failure huge, so the 5-second refusal
        // cannot apply after a success.
        volume.last_failed_time = std::numeric_limits<float>::lowest();
        havenrun::write_event("squad_spawned",
                              fmt::format("wave={} volume={} distance={:.0f} zeds=[{}] left_in_wave={}", game.wave + 1,
                                          havenrun::field_value(volume.name), glm::length(volume.location - context.player),
                                          short_names(spawned_names), limit));
    } else {
        volume.last_failed_time = context.now;
    }
    return out;
}

// Places the boss through the same path as a squad, with pending holding only the boss class.
// zeds_left must be at least 1, since it is the spawn limit. An empty result means the boss has
// not come.
std::vector<SpawnZedAt> spawn_boss(WaveGame& game, GameData& data, const SquadContext& context)
{
    game.final_squad = 0;
    game.pending = {data.boss_class};
    std::optional<std::size_t> volume = choose_zvolume(game, data, context, false, true);
    // The second choice drops the wait after a recent failure but keeps every other refusal.
    if (!volume)
        volume = choose_zvolume(game, data, context, true, true);
    if (!volume) {
        havenrun::write_event("boss_no_volume", "retry=next_tick");
        game.volume = choose_zvolume(game, data, context, true, true);
        return {};
    }
    // The fixed budget of 32 ignores the zeds already living, so a full map does not hold the boss
    // back. zeds_left still caps the requests if the volume's multiplier enlarges the squad.
    std::vector<SpawnZedAt> out = spawn_squad(game, data, *volume, 32, game.zeds_left, true, context);
    const std::string& name = data.zed_volumes.volumes[*volume].name;
    if (!out.empty()) {
        game.zeds_left -= static_cast<std::int32_t>(out.size());
        game.living += out.size();
        havenrun::write_event("boss_spawned", fmt::format("volume={}", havenrun::field_value(name)));
    } else {
        havenrun::write_event("boss_spawn_failed", fmt::format("volume={}", havenrun::field_value(name)));
        game.volume = choose_zvolume(game, data, context, true, true);
    }
    return out;
}

float brush_extent(const ZedSpawnVolume& volume, const glm::vec3& direction)
{
    // Starting at zero keeps the reach from going negative, even if the whole brush lies behind
    // the location. The direction should have length 1 for the result to be in served units.
    float reach = 0.0f;
    for (const auto& polygon : volume.brush)
        for (const glm::vec3& point : polygon)
            reach = std::max(reach, glm::dot(point - volume.location, direction));
    return reach;
}

void free_spots_around(ZedSpawnVolume& volume, const world::physics::PhysicsWorld& physics)
{
    const float east = brush_extent(volume, {1.0f, 0.0f, 0.0f});
    const float west = brush_extent(volume, {-1.0f, 0.0f, 0.0f});
    const float north = brush_extent(volume, {0.0f, 1.0f, 0.0f});
    const float south = brush_extent(volume, {0.0f, -1.0f, 0.0f});
    // A tenth of the width gives up to 11 columns, but never closer than 56 units. With east 300
    // and west 100 the tenth is 40, so the step is 56 and the offsets from -56 to 280 remain: 7
    // columns.
    const float sx = std::max(56.0f, std::trunc((east + west) / 10.0f));
    const float sy = std::max(56.0f, std::trunc((north + south) / 10.0f));
    // These sizes follow the same sums as capsule_free, for a radius of 26 and a height of 44
    // served units at 0.02.
    const player::body::animate::ProbeContext probe{physics, {0.52f, 0.88f + 0.52f}, {SPOT_PROBE_LAYERS, {}},
                                                    volume.brush};
    const world::physics::QueryFilter floor{FLOOR_LAYERS, {}};
    std::vector<glm::vec3> spots;
    for (int i = -5; i <= 5; ++i) {
        const float ox = static_cast<float>(i) * sx;
        if (ox > east || ox < -west)
            continue;
        for (int j = -5; j <= 5; ++j) {
            const float oy = static_cast<float>(j) * sy;
            if (oy > north || oy < -south)
                continue;
            const auto spot = player::body::animate::spot_free_above(probe, volume.location + glm::vec3(ox, oy, 0.0f));
            if (!spot)
                continue;
            // The ray starts 22 units above the spot and runs 0.88 engine units, or 44 served
            // units, down to 22 below it. A hit on the given layers drops the spot.
            const glm::vec3 top = world::map::engine_point(*spot + glm::vec3(0.0f, 0.0f, 22.0f));
            if (physics.cast_ray(top, {0.0f, -1.0f, 0.0f}, 0.88f, floor, world::physics::RayMode::Hollow))
                continue;
            spots.push_back(*spot);
        }
    }
    // Replaces the old points even when none was found; rate_zvolume then refuses the volume with
    // no_spawn_points.
    volume.spawn_points = std::move(spots);
}

// Builds the line from the phase alone and changes no state. wave is 0-based, so index 0 of 4
// reads "WAVE 1/4".
std::string wave_hud_text(const WaveGame& game, std::optional<std::string> shop_distance)
{
    std::string text;
    switch (game.phase) {
    case WavePhase::Countdown:
        text = fmt::format("WAVE {}/{}  NEXT IN {}", game.wave + 1, game.final_wave, std::max(0, game.countdown));
        break;
    case WavePhase::Wave:
        // Counts the zeds still to be killed, both living and not yet spawned: 12 living and 20 to
        // come show 32. A negative zeds_left counts as zero.
        text = fmt::format("WAVE {}/{}  ZEDS {}", game.wave + 1, game.final_wave,
                           static_cast<std::int64_t>(game.living) + std::max(0, game.zeds_left));
        break;
    case WavePhase::BossWave:
        text = "PATRIARCH";
        break;
    case WavePhase::Won:
        text = "YOU WON - ENTER TO PLAY AGAIN";
        break;
    case WavePhase::Lost:
        text = "YOU DIED - ENTER TO PLAY AGAIN";
        break;
    }
    if (shop_distance)
        text += "  " + *shop_distance;
    return text;
}

} // namespace game::waves
