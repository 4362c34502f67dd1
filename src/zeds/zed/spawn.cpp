/*
 * Turns spawn requests into zed entities. On a host or alone, spawn_zeds serves the waves'
 * messages and then the test keys, start settings and scripted commands; on a client it serves the
 * host's puppets and discards the waves' requests. Every path ends in spawn_zed_entity, which
 * takes its record from new_zed, logs it and builds the entity with one child per model part. Test
 * spawns alone go through a limit on living zeds and a search for floor in front of the camera.
 * Host zeds draw their ids from the shared NextZedId counter, while puppets keep the id the host
 * gave them.
 */
#include "zeds/zed/spawn.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "render/actor_light.hpp"
#include "render/skinned/write.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

namespace zeds::zed::spawn {
namespace {

// Factor from served units to engine units; distances in requests and spots are in served units
// until multiplied by it.
constexpr float UNIT = world::map::unit_scale;
// Nothing spawns before this frame, and the spawns named in the settings happen on exactly this
// frame, so once per run.
constexpr std::uint32_t START_FRAME = 6;
// Level geometry, zed-blocking volumes, meshes, doors and terrain.
constexpr world::physics::LayerMask FLOOR_LAYERS = 0x6A1;
// The block behind the fan: eleven places across (the fan's first eleven
// offsets, 600 units wide) in six rows 60 units apart.
constexpr std::uint64_t BLOCK_COLUMNS = 11;
// Eleven columns by six rows give 66 places. For a request 300 ahead the rows lie at 360, 420 and
// so on up to 660.
constexpr std::uint64_t BLOCK_ROWS = 6;
constexpr float BLOCK_ROW_STEP = 60.0f;

struct DifficultyFactors {
    float health = 1.0f;
    float speed = 1.0f;
};

// A level past the end of the table uses the NORMAL row instead of reading out of range.
DifficultyFactors factors(std::uint8_t level)
{
    const auto& rows = game::difficulty::DIFFICULTY_TABLE;
    const auto& row = level < rows.size() ? rows[level] : rows[game::difficulty::NORMAL];
    return {row.zed_health_scale, row.zed_speed_scale};
}

// Uses the same fallback as factors, so the logged word names the row whose scales were applied.
std::string_view level_word(std::uint8_t level)
{
    const auto& rows = game::difficulty::DIFFICULTY_TABLE;
    return (level < rows.size() ? rows[level] : rows[game::difficulty::NORMAL]).word;
}

// The first match wins if two classes share a name; no match gives nullopt, which the caller logs.
std::optional<std::size_t> slot_by_name(const ZedClasses& classes, std::string_view name)
{
    for (std::size_t i = 0; i < classes.list.size(); ++i)
        if (pkg_assets::properties::eq_ignore_case(classes.list[i].class_name, name))
            return i;
    return std::nullopt;
}

// Cuts at the last dot: "A.B.Clot" gives "Clot", and a name without a dot is kept whole.
std::string short_class_name(std::string_view name)
{
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

bool has_action(const std::vector<std::string_view>& actions, std::string_view action)
{
    return std::ranges::find(actions, action) != actions.end();
}

// Without a keyboard resource every key reads as not pressed, so the scripted commands still work
// on their own.
bool key_pressed(const std::optional<core::Res<render::gpu::Keyboard>>& keyboard, SDL_Scancode key)
{
    return keyboard && (*keyboard)->just_pressed(key);
}

// Called before the zed is moved into the entity. The position is turned back into served units,
// and the ground speed is shown with the difficulty factor already applied.
void log_spawned(const Zed& zed, const ZedClass& zed_class, std::uint8_t level, float speed_factor)
{
    const glm::vec3 centre = world::map::served_point(zed.position);
    havenrun::write_event(
        "zed_spawned",
        fmt::format("id={} class={} centre_gu=({:.0f}, {:.0f}, {:.0f}) yaw={:.0f} puppet={} difficulty={} health={} "
                    "health_max={} head_health={} melee_damage={} speed_scale={} ground_speed={}",
                    zed.id, havenrun::field_value(zed_class.class_name), centre.x, centre.y, centre.z, zed.yaw, zed.puppet,
                    level_word(level), zed.health, zed.health_max, zed.head_health, zed.melee_damage,
                    zed.speed_scale, zed_class.ground_speed * speed_factor));
}

} // namespace

std::optional<ZedKind> parse_zed_kind(std::string_view text)
{
    for (const ZedKindRow& row : ZED_KINDS)
        if (pkg_assets::properties::eq_ignore_case(row.name, text))
            return row.kind;
    return std::nullopt;
}

// Actions that match nothing are passed over without a log line, because the same list carries
// commands that spawn_zeds reads itself, such as toggle_zeds.
std::vector<ManualRequest> scripted_requests(const std::vector<std::string_view>& actions)
{
    std::vector<ManualRequest> out;
    for (const std::string_view action : actions) {
        if (action == "zed")
            out.push_back({300, 0, ZedKind::Clot, false});
        else if (action == "zed_drop")
            out.push_back({300, 200, ZedKind::Clot, false});
        else if (action == "gorefast")
            out.push_back({300, 0, ZedKind::Gorefast, false});
        else if (action == "gorefast_far")
            out.push_back({900, 0, ZedKind::Gorefast, false});
        else if (action == "zed_line" || action == "zed_line_far") {
            // Three zeds one behind the other: at 250, 400 and 550 for zed_line, at 700, 800 and
            // 900 for zed_line_far. The in_line flag set below keeps them off the sideways fan.
            const float first = action == "zed_line" ? 250.0f : 700.0f;
            const float step = action == "zed_line" ? 150.0f : 100.0f;
            for (int i = 0; i < 3; ++i)
                out.push_back({first + step * static_cast<float>(i), 0, ZedKind::Clot, true});
        } else if (action.starts_with("spawn_")) {
            // The 6 is the length of "spawn_"; the rest must be a kind's name, or no request is
            // made.
            if (const auto kind = parse_zed_kind(action.substr(6)))
                out.push_back({300, 0, *kind, false});
        }
    }
    return out;
}

std::size_t spawns_within_limit(std::size_t living, std::size_t wanted)
{
    // With 60 living and 10 wanted the room is 4. The comparison guards the unsigned subtraction,
    // which would wrap to a huge number at 65 living.
    const std::size_t room = living < MAX_TEST_ZEDS_AT_ONCE ? MAX_TEST_ZEDS_AT_ONCE - living : 0;
    return std::min(wanted, room);
}

float fan_offset(std::uint64_t n)
{
    // Integer division pairs the numbers: 3 and 4 both give 2, so 120 units, and the odd one goes
    // right, the even one left.
    const float side = static_cast<float>((n + 1) / 2) * 60.0f;
    return n % 2 == 1 ? side : -side;
}

// Returns 67 spots, the zed's own and then the whole block once round, beginning at n modulo 66.
// For forward 300 and n = 14 the first is 300 ahead and 420 to the left; the next is place 14, in
// the second row and fourth column, so 420 ahead and 120 to the right.
std::vector<SpawnSpot> single_spawn_spots(float forward, std::uint64_t n)
{
    std::vector<SpawnSpot> spots{{forward, fan_offset(n)}};
    constexpr std::uint64_t places = BLOCK_COLUMNS * BLOCK_ROWS;
    for (std::uint64_t k = 0; k < places; ++k) {
        const std::uint64_t place = (n + k) % places;
        const float row = static_cast<float>(place / BLOCK_COLUMNS + 1);
        spots.push_back({forward + row * BLOCK_ROW_STEP, fan_offset(place % BLOCK_COLUMNS)});
    }
    return spots;
}

// Builds the record without touching the world. Several values depend on earlier lines: the boss
// levels need the scaled health, and the kind flags need zed.kind.
Zed new_zed(const ZedClass& zed_class, std::size_t slot, std::uint64_t id, glm::vec3 position, float yaw, bool puppet,
            std::uint8_t difficulty)
{
    const DifficultyFactors f = factors(difficulty);
    Zed zed;
    zed.id = id;
    zed.class_index = slot;
    zed.kind = zed_class.kind;
    zed.puppet = puppet;
    // Runs ahead of the class values, so whatever is assigned below has the last word.
    seed_zed(zed);
    // Only the current health is cut to a whole number: 125 at a factor of 1.5 starts at 187,
    // while a maximum of 125 becomes 187.5.
    zed.health = std::trunc(zed_class.health * f.health);
    zed.health_max = zed_class.max_health * f.health;
    zed.head_health = zed.head_health_max = zed_class.head_health * f.health;
    // Stays unscaled, so the class's own health can still be read whatever the difficulty.
    zed.base_health = zed_class.health;
    zed.bleed_out_duration = zed_class.bleed_out_duration;
    // A puppet starts with its payment marked as made; a host zed starts unpaid.
    zed.dosh_paid = puppet;
    zed.zap_duration = zed_class.zap_duration;
    zed.zap_slow = zed_class.zapped_speed_mod;
    zed.zap_threshold = zed_class.zap_threshold;
    zed.zap_damage_factor = zed_class.zapped_damage_mod;
    zed.zap_resistance = zed_class.zap_resistance_scale;
    zed.melee_range = zed_class.melee_range;
    zed.melee_damage = zed_class.melee_damage;
    zed.rage_threshold = zed_class.rage_damage_threshold;
    zed.can_run = zed_class.run.has_value();
    // Both flags are set together, so a zed that starts cloaked is also marked for a change of
    // look. A boss starts uncloaked even if its class has a cloak material.
    zed.cloaked = zed.look_changed = zed_class.cloak_material.has_value() && !zed_class.boss;
    zed.kind_scalar = zed_class.kind_scalar;
    zed.block_scale = zed_class.block_scale;
    zed.fire_resist = zed_class.fire_resist;
    zed.threat = zed_class.motion_detector_threat;
    zed.knockdown_allowed = !zed_class.kind_flag;
    zed.headless_attacks = false;
    zed.is_boss = zed_class.boss.has_value();
    zed.is_bloat_or_husk = zed.kind == ZedKind::Bloat || zed.kind == ZedKind::Husk;
    zed.is_siren = zed.kind == ZedKind::Siren;
    zed.position = position;
    zed.yaw = yaw;
    zed.collision_radius = zed_class.collision_radius;
    zed.collision_height = zed_class.collision_height;
    zed.speed_scale = f.speed;
    zed.mass = zed_class.mass;
    zed.head_radius = zed_class.head_radius;
    zed.scoring_value = zed_class.scoring_value;
    if (zed.is_boss) {
        BossBrain brain;
        const float h = zed.health;
        // Four falling thresholds taken from the scaled health: 1000 gives 800, 500, 312 and 250.
        brain.knockdown_levels = {std::trunc(h / 1.25f), std::trunc(h * 0.5f), std::trunc(h / 3.2f),
                                  std::trunc(h * 0.25f)};
        zed.boss = brain;
    }
    return zed;
}

// Copies of zed.meshes and the log line are taken before the zed is moved away, and the parent is
// spawned before its parts because they refer to it.
void spawn_zed_entity(core::Commands& commands, core::Assets<render::gpu::Mesh>& meshes, const ZedClasses& classes,
                      std::size_t slot, std::uint64_t id, glm::vec3 position, float yaw, bool puppet)
{
    // at() throws on a slot outside the list, so callers look the slot up first.
    const ZedClass& zed_class = classes.list.at(slot);
    const std::uint8_t level = game::difficulty::difficulty_level();
    Zed zed = new_zed(zed_class, slot, id, position, yaw, puppet, level);
    zed.meshes = render::skinned::copy_part_meshes(zed_class.model, meshes);
    log_spawned(zed, zed_class, level, factors(level).speed);

    core::Transform transform;
    transform.translation = position;
    // The yaw becomes a whole number here; saturating matters because a plain cast of a float
    // beyond the int32 range is undefined.
    transform.rotation = world::map::rotator_to_quat(0, pkg_assets::saturating_cast<std::int32_t>(yaw), 0);
    // The handles are needed for the children below, but zed.meshes leaves with the std::move in
    // the spawn call.
    const std::vector<MeshHandle> own = zed.meshes;
    core::EntityCommands entity =
        commands.spawn(transform, render::gpu::Visibility::Visible, world::map_change::MapScoped{}, std::move(zed));
    const core::Entity parent = entity.id();
    ZedParts parts;
    parts.label = fmt::format("zed_{}_{}", id, short_class_name(zed_class.class_name));
    // Pairs mesh and material by index, stopping at the shorter list.
    const std::size_t count = std::min(own.size(), zed_class.model.parts.size());
    for (std::size_t i = 0; i < count; ++i) {
        parts.children.push_back(
            commands
                .spawn(core::Transform{}, render::gpu::Mesh3d{own[i]},
                       render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{zed_class.model.parts[i].material},
                       render::actor_light::LitPart{parent})
                .set_parent(parent)
                .id());
    }
    // Inserted last, since parts.children is filled by the loop above.
    commands.entity(parent).insert(std::move(parts), render::actor_light::ActorLight{});
}

namespace {

// Holds references only, so it must not outlive the spawn_zeds call that makes it. next_id refers
// to the shared counter, so ids used here are gone for later frames too.
struct SpawnFrame {
    core::Commands& commands;
    core::Assets<render::gpu::Mesh>& meshes;
    const ZedClasses& classes;
    NextZedId& next_id;
};

// The position is already in engine units and goes through unchanged. If the class is missing the
// message is dropped, but drive_puppets asks again after half a second while the host still sends
// that zed.
void serve_puppets(SpawnFrame& frame, core::MessageReader<SpawnPuppet>& puppets)
{
    for (const SpawnPuppet& puppet : puppets.read()) {
        const auto slot = class_slot(frame.classes, puppet.kind);
        if (!slot) {
            havenrun::write_event("zed_spawn_failed", fmt::format("reason=class_not_loaded kind_code={} puppet=true",
                                                                  static_cast<int>(puppet.kind)));
            continue;
        }
        spawn_zed_entity(frame.commands, frame.meshes, frame.classes, *slot, puppet.id, puppet.position, puppet.yaw,
                         true);
    }
}

// Finds the class by name rather than by kind and converts the location from served units. The
// test limit does not apply here, and a failed lookup uses up no id.
void serve_requests(SpawnFrame& frame, core::MessageReader<game::waves::SpawnZedAt>& requests)
{
    for (const game::waves::SpawnZedAt& request : requests.read()) {
        const auto slot = slot_by_name(frame.classes, request.class_name);
        if (!slot) {
            havenrun::write_event("zed_spawn_failed",
                                  fmt::format("reason=class_not_loaded class={}", havenrun::field_value(request.class_name)));
            continue;
        }
        spawn_zed_entity(frame.commands, frame.meshes, frame.classes, *slot, frame.next_id.value++,
                         world::map::engine_point(request.location), request.yaw, false);
    }
}

// The order is keys, then start settings, then scripted commands. It matters because
// limit_requests drops from the end.
std::vector<ManualRequest> manual_requests(const std::optional<core::Res<render::gpu::Keyboard>>& keyboard,
                                           const ZedSettings& settings, const ZSpawn& selected,
                                           const ZedClasses& classes, std::uint32_t frame,
                                           const std::vector<std::string_view>& actions)
{
    std::vector<ManualRequest> out;
    // The slot is clamped to the last class. The list must not be empty, as size() - 1 would wrap;
    // spawn_zeds returns before this call in that case.
    if (key_pressed(keyboard, SDL_SCANCODE_Z))
        out.push_back({300, 0, classes.list[std::min(selected.slot, classes.list.size() - 1)].kind, false});
    if (key_pressed(keyboard, SDL_SCANCODE_H))
        out.push_back({300, 0, ZedKind::Gorefast, false});
    if (frame == START_FRAME) {
        if (settings.zed)
            out.push_back({300, 0, ZedKind::Clot, false});
        if (settings.gorefast)
            out.push_back({300, 0, ZedKind::Gorefast, false});
        if (settings.spawn_name) {
            if (const auto kind = parse_zed_kind(*settings.spawn_name))
                out.push_back({300, 0, *kind, false});
            else
                havenrun::write_event("zed_spawn_failed", fmt::format("reason=unknown_kind name={}",
                                                                      havenrun::field_value(*settings.spawn_name)));
        }
    }
    const auto scripted = scripted_requests(actions);
    out.insert(out.end(), scripted.begin(), scripted.end());
    return out;
}

// Gives the yaw that turns a zed towards a camera with this yaw, in units of 65536 to a full turn.
// At 0 radians it is atan2(0, -1), half a turn, so 32768.
float facing_yaw(float radians)
{
    return std::atan2(std::sin(radians), -std::cos(radians)) * 65536.0f / (2.0f * std::numbers::pi_v<float>);
}

// Dead zeds still in the world take up no room under the limit.
std::size_t count_living(const core::Query<const Zed&>& zeds)
{
    std::size_t living = 0;
    for (const Zed& zed : zeds)
        living += zed.is_dead() ? 0 : 1;
    return living;
}

// Drops the requests past the zed limit; the first refusal of the run says so in one line,
// so that thousands of scripted spawns neither flood the world nor the log.
void limit_requests(std::vector<ManualRequest>& requests, std::size_t living, ZSpawn& selected)
{
    const std::size_t allowed = spawns_within_limit(living, requests.size());
    if (allowed == requests.size())
        return;
    // The flag lives in the ZSpawn resource, so it lasts from frame to frame.
    if (!selected.limit_reported)
        havenrun::write_event("zed_spawn_refused",
                              fmt::format("reason=zed_limit limit={} living={} refused={} (later refusals are not logged)",
                                          MAX_TEST_ZEDS_AT_ONCE, living, requests.size() - allowed));
    selected.limit_reported = true;
    // Cuts from the back: with room for 2 of 5 requests the first two stay.
    requests.resize(allowed);
}

// Has two ways to place a zed: at a fixed point if zed_at is given, otherwise on the first spot in
// front of the camera that has floor below. The id counter moves on only when a zed is really
// spawned.
void place_request(SpawnFrame& frame, const ManualRequest& request, const core::Transform& camera, float psi,
                   const world::physics::PhysicsWorld* physics, std::optional<glm::vec3> zed_at)
{
    const auto slot = class_slot(frame.classes, request.kind);
    if (!slot) {
        havenrun::write_event("zed_spawn_failed", fmt::format("reason=class_not_loaded kind={}", kind_name(request.kind)));
        return;
    }
    if (zed_at) {
        const glm::vec3 at = world::map::engine_point(*zed_at);
        // The same angle as facing_yaw, but worked out from the two positions, so the zed faces
        // the camera from wherever the point lies. This path looks for no floor and adds no lift.
        const float yaw = std::atan2(camera.translation.x - at.x, at.z - camera.translation.z) * 65536.0f /
                          (2.0f * std::numbers::pi_v<float>);
        spawn_zed_entity(frame.commands, frame.meshes, frame.classes, *slot, frame.next_id.value++, at, yaw, false);
        return;
    }
    // The next id doubles as the fan number, so successive single spawns spread sideways instead
    // of landing on one another.
    const std::vector<SpawnSpot> spots = request.in_line ? std::vector<SpawnSpot>{{request.forward, 0.0f}}
                                                         : single_spawn_spots(request.forward, frame.next_id.value);
    // The camera's level axes: at psi 0 forward is -z and right is +x. Pitch is left out, so
    // looking up or down does not move the spot.
    const glm::vec3 forward{-std::sin(psi), 0.0f, -std::cos(psi)};
    const glm::vec3 right{std::cos(psi), 0.0f, -std::sin(psi)};
    std::optional<world::physics::RayHit> floor;
    // Stops at the first hit. Without a physics world the loop does not run at all, and the
    // request ends in the no_floor_below message.
    for (auto spot = spots.begin(); physics && !floor && spot != spots.end(); ++spot) {
        // The ray starts at the camera's height, so floor above the camera is not found, nor is
        // floor more than 20 engine units below it.
        const glm::vec3 probe = camera.translation + UNIT * (spot->forward * forward + spot->side * right);
        floor = physics->cast_ray(probe, {0, -1, 0}, 20.0f, {FLOOR_LAYERS, {}}, world::physics::RayMode::Solid);
    }
    if (!floor) {
        havenrun::write_event("zed_spawn_failed", "reason=no_floor_below");
        return;
    }
    // The position is the zed's centre, so it is raised by the collision height plus one unit of
    // clearance. With a height of 44, a plain request lifts 45 served units and zed_drop 245.
    const float lift = UNIT * (request.up + frame.classes.list[*slot].collision_height + 1.0f);
    spawn_zed_entity(frame.commands, frame.meshes, frame.classes, *slot, frame.next_id.value++,
                     floor->point + glm::vec3(0.0f, lift, 0.0f), facing_yaw(psi), false);
}

} // namespace

// Runs once per frame, and the order of its early returns decides what still works: the activity
// toggle needs no classes, and the waves' requests are served whether or not there is a camera.
void spawn_zeds(core::Commands commands, SpawnKeys keys, core::Res<ZedSettings> settings,
                std::optional<core::Res<ZedClasses>> classes,
                std::optional<core::Res<world::physics::PhysicsWorld>> physics, CameraQuery cameras,
                core::ResMut<core::Assets<render::gpu::Mesh>> meshes, core::ResMut<ZedsActive> active,
                core::ResMut<ZSpawn> selected, SpawnOrders orders, core::ResMut<NextZedId> next_id,
                core::Query<const Zed&> zeds)
{
    const auto& [frames, keyboard, script] = keys;
    auto& [requests, puppets, net_mode] = orders;
    const std::uint32_t frame = frames->value;
    const std::vector<std::string_view> actions =
        script ? havenrun::actions_at(**script, frame) : std::vector<std::string_view>{};
    // Stands before the class and frame checks, so it answers from the first frame on.
    if (has_action(actions, "toggle_zeds") || key_pressed(keyboard, SDL_SCANCODE_X)) {
        active->active = !active->active;
        havenrun::write_event("zeds_active", fmt::format("active={}", active->active));
    }
    if (!classes || (*classes)->list.empty() || frame < START_FRAME)
        return;
    SpawnFrame spawn{commands, *meshes, **classes, *next_id};
    if (net_mode && (*net_mode)->is_client()) {
        serve_puppets(spawn, puppets);
        // Discards the unread wave requests, as on a client the host alone decides what spawns.
        requests.clear();
        return;
    }
    serve_requests(spawn, requests);
    if (has_action(actions, "cycle_zed") || key_pressed(keyboard, SDL_SCANCODE_N)) {
        // Wraps round: with six classes, slot 5 is followed by 0.
        selected->slot = (selected->slot + 1) % (*classes)->list.size();
        selected->label = std::string(kind_name((*classes)->list[selected->slot].kind));
        havenrun::write_event("z_spawn_selected", fmt::format("kind={}", selected->label));
    }
    auto manual = manual_requests(keyboard, *settings, *selected, **classes, frame, actions);
    if (manual.empty())
        return;
    limit_requests(manual, count_living(zeds), *selected);
    std::optional<std::pair<core::Transform, float>> camera;
    std::size_t count = 0;
    for (auto [transform, fly] : cameras) {
        camera = std::pair{transform, fly.yaw};
        ++count;
    }
    // Manual spawns need exactly one camera; with none or several there is no single point to
    // place them from, so they are dropped for this frame.
    if (count != 1)
        return;
    // The fixed point holds for the start frame; later key presses and commands place their zeds
    // in front of the camera.
    const auto zed_at = frame == START_FRAME ? settings->zed_at : std::nullopt;
    const world::physics::PhysicsWorld* world = physics ? &**physics : nullptr;
    for (const ManualRequest& request : manual)
        place_request(spawn, request, camera->first, camera->second, world, zed_at);
}

} // namespace zeds::zed::spawn
