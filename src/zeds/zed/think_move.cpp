// A zed's movement frame: goal, door probe, turn, walk, jumps, jump pads and
// falls, then the animation choice and the frame's logs.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/nav_route.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/boss_ai_frame.hpp"
#include "zeds/zed/labels.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed::think {
namespace {

constexpr float UNIT = world::map::unit_scale;
constexpr float AIR_ACCEL = 2048.0f;
constexpr world::physics::LayerMask PROBE_LAYERS = 0x6A1;
constexpr float STEP_ROUNDING = 1e-4f; // engine units

glm::vec3 facing(float yaw)
{
    // Yaw 0 faces -z and 16384 faces +x, in engine axes.
    const float a = yaw * 2.0f * std::numbers::pi_v<float> / 65536.0f;
    return {std::sin(a), 0.0f, -std::cos(a)};
}

glm::vec3 flat(glm::vec3 v)
{
    return {v.x, 0.0f, v.z};
}

glm::vec3 unit_or_zero(glm::vec3 v)
{
    // A zero vector stays zero here, where a plain normalise would divide by zero.
    const float length = glm::length(v);
    return length > 0.0f ? v / length : glm::vec3(0.0f);
}

std::string at_gu(glm::vec3 position)
{
    const glm::vec3 p = served(position);
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", p.x, p.y, p.z);
}

// What a zed sweeps the level with.
world::nav::SweepContext level_context(const ThinkFrame& frame, const Zed& zed)
{
    // This dereferences frame.physics, so callers must handle a null world first, as walk() and
    // fall() do. Zed sizes are in served units and are scaled to engine units here.
    return {*frame.physics, {world::nav::ZED_ROUTE_LAYERS, {}},
            {zed.collision_radius * UNIT, zed.collision_height * UNIT}};
}

// The other pawns a zed may meet moving by `motion`, their cylinders beside their entries. The
// cylinder sweep never carries the mover further than the motion's length, so a pawn farther off
// than that and both radii is never touched; the margin keeps rounding on the safe side.
struct NearPawns {
    // The two lists run in step: the index of a touched cylinder also finds its entry. The entries
    // point into frame.pawns, which must not grow or shrink while they are in use.
    std::vector<player::walk::PawnCylinder> cylinders;
    std::vector<const PawnEntry*> entries;
};

NearPawns pawns_near(const ThinkFrame& frame, const Zed& zed, const player::walk::PawnCylinder& self,
                     glm::vec3 motion)
{
    NearPawns near;
    const float travel = glm::length(glm::vec2(motion.x, motion.z));
    for (const PawnEntry& pawn : frame.pawns) {
        // A player's entry holds no id and so never equals the zed's own, which keeps players in
        // the list.
        if (pawn.zed == zed.id)
            continue;
        const glm::vec2 apart(self.center.x - pawn.cylinder.center.x, self.center.z - pawn.cylinder.center.z);
        // With two radii of 0.5 and a travel of 0.1 the reach is (1.01 + 0.1) * 1.01 + 0.01, about
        // 1.131. Height is ignored here and left to the sweep.
        const float reach = (std::abs(pawn.cylinder.radius + self.radius + 0.01f) + travel) * 1.01f + 0.01f;
        if (glm::dot(apart, apart) > reach * reach)
            continue;
        near.cylinders.push_back(pawn.cylinder);
        near.entries.push_back(&pawn);
    }
    return near;
}

bool in_fast_mode(const Zed& zed)
{
    // For a boss, charging, sneaking or being out of Fight mode counts as fast. walk() uses the
    // answer to decide when a lost run speed is forgiven.
    const bool boss_fast = zed.boss && (zed.boss->charging || zed.boss->sneak != 2 || zed.boss->boss_mode != BossMode::Fight);
    return zed.running || zed.raged || zed.rage || boss_fast;
}

bool boss_escaping_or_sneaking(const Zed& zed)
{
    return zed.boss && (zed.boss->boss_mode != BossMode::Fight || zed.boss->sneak != 2);
}

} // namespace

// The walking speed by the first rule that matches, served units per second.
float walk_speed(const Zed& zed, const ZedClass& zed_class)
{
    // The order of the tests below is the rule: a zed that is both zapped and running gets the zap
    // speed, and one that is both running and raged gets 1.875, not 3.5. Moving a branch changes
    // the speed of zeds in mixed states.
    const float b = zed_class.ground_speed * zed.speed_scale;
    // Zapping slows other zeds by zap_slow, but a boss that is charging, escaping or sneaking
    // still moves at one and a half times its base.
    const bool boss_moving = zed.boss && (zed.boss->charging || boss_escaping_or_sneaking(zed));
    float s = b;
    if (zed.zapped_time > 0.0f)
        s = boss_moving ? b * 1.5f : b * zed.zap_slow;
    else if (zed.decapitated)
        s = b * 0.8f;
    else if (zed.run_speed_lost && in_fast_mode(zed))
        s = b;
    else if (zed.running)
        s = b * 1.875f;
    else if (zed.rage)
        s = b * 2.3f;
    else if (zed.raged)
        s = b * 3.5f;
    else if (zed.charging)
        s = b * 2.5f;
    else if (zed_class.scream && zed.attack_phase != 2)
        s = b * 0.65f;
    else if (!zed.boss)
        s = zed.hidden ? zed_class.hidden_ground_speed : b;
    else if (boss_escaping_or_sneaking(zed))
        s = zed.attack_phase == 2 ? b * 2.5f : b;
    else if (zed.boss->charging)
        s = zed.attack_phase == 2 ? b * 2.5f : b * 1.25f;
    else
        s = zed.hidden ? zed_class.hidden_ground_speed : b;
    // Burning takes a fifth off whatever rule matched, except under a zap, so the two slowdowns do
    // not stack. Base 100, running and burning gives 187.5 * 0.8 = 150.
    if (zed.burn_ticks != 0 && zed.zapped_time <= 0.0f)
        s *= 0.8f;
    return s;
}

namespace {

// The zed as it was before the frame changed it. choose_animation compares against it to find the
// motion and the turn, and frame_end to find the velocity and the changes worth logging.
struct MoveStart {
    ZedState state;
    std::optional<std::size_t> body_anim;
    glm::vec3 position;
    float yaw;
};

float reach(const Zed& zed, const ZedClass& zed_class)
{
    // With a melee range of 40 and a radius of 26 this is 86 served units; inside it move_zed
    // heads straight for the target without asking for a route.
    return zed.melee_range + zed_class.collision_radius + 20.0f;
}

// Which doors a zed takes on: the probe ahead bashes any welded door, a zed
// walking into one leaves those its mover tells zeds to ignore.
enum class DoorsBashed { Welded, NotIgnored };

// Gives the door's index when the entity belongs to a door that is welded and unbroken. Other
// doors give none, so the callers treat them like any obstacle. A collider whose index lies
// outside the door list also gives none.
std::optional<std::size_t> welded_door(const ThinkFrame& frame, core::Entity entity, DoorsBashed bashed)
{
    if (!frame.doors || !frame.door_colliders)
        return std::nullopt;
    const auto* collider = frame.door_colliders->get(entity);
    if (!collider || collider->index >= frame.doors->doors.size())
        return std::nullopt;
    const world::door::DoorEntry& door = frame.doors->doors[collider->index];
    if (door.weld <= 0.0f || door.broken)
        return std::nullopt;
    if (bashed == DoorsBashed::NotIgnored && door.mover.record.zombies_ignore)
        return std::nullopt;
    return collider->index;
}

std::string door_name(const ThinkFrame& frame, std::size_t door)
{
    // Call this with an index that came from welded_door, which has already checked the door list
    // and the range.
    return frame.doors->doors[door].mover.record.object_name;
}

void start_door_bash(Zed& zed, std::size_t door, bool prefer_ranged)
{
    // A fresh DoorBash replaces any earlier one, so no hit mask or timer carries over. The probe
    // asks for the ranged attack because the door is still at a distance; a zed that walked into
    // it does not.
    zed.door_bash = DoorBash{.door = door, .prefer_ranged = prefer_ranged};
    zed.state = ZedState::DoorBashing;
    zed.anim_request.reset();
}

// The next waypoint toward the goal.
glm::vec3 waypoint(Zed& zed, const ZedClass& zed_class, const ThinkFrame& frame, glm::vec3 goal, float radius)
{
    // Without a navigation graph or a world to sweep, the zed simply heads for the goal.
    if (!frame.nav || frame.nav->points.empty() || !frame.physics)
        return goal;
    world::nav::RouteRequest request;
    // The other pawns go to the route as obstacles. The zed's own cylinder has to be left out, or
    // it would stand in its own way.
    request.obstacles.reserve(frame.pawns.size());
    for (const PawnEntry& pawn : frame.pawns)
        if (pawn.zed != zed.id)
            request.obstacles.push_back({pawn.cylinder.center, pawn.cylinder.radius});
    request.id = zed.id;
    request.position = zed.position;
    request.target = goal;
    request.arrive = radius;
    // Of the speed changes in walk_speed, the route is told about running alone; slowdowns, rage
    // and charges are not part of this figure.
    request.speed = zed_class.ground_speed * zed.speed_scale * (zed.running ? 1.875f : 1.0f);
    // Large classes are routed at 24 by 44, the same limits that zed_nav_probe uses, so both judge
    // a passage by the same body size.
    const bool big = zed_class.collision_height > 46.0f || zed_class.collision_radius > 27.0f;
    request.radius = big ? 24.0f : zed_class.collision_radius;
    request.half_height = big ? 44.0f : zed_class.collision_height;
    // The route draws from the zed's own generator, its lowest bit set.
    auto random = [&zed] { return static_cast<float>(next_random(zed) | 1u) * 0x1p-32f; };
    const auto queries = world::nav::physics_queries(*frame.physics);
    // zed.route carries the route's state from frame to frame, and the random source advances the
    // zed's own generator.
    return world::nav::route_zed(zed.route, *frame.nav, queries, request, frame.dt, random);
}

// B: a new waypoint behind a welded door starts a bash before the zed moves.
bool door_probe(Zed& zed, const ZedClass& zed_class, const ThinkFrame& frame, glm::vec3 point)
{
    // The remembered waypoint limits the ray to one per new point. It is stored after these tests,
    // so a waypoint first seen during an attack is still probed once the phase is back at 2.
    if (!zed_class.door_bash || zed.decapitated || zed.attack_phase != 2 || zed.waypoint == point || !frame.physics)
        return false;
    zed.waypoint = point;
    const glm::vec3 d = point - zed.position;
    const float length = glm::length(d);
    // A zed already on its waypoint has no direction to cast along, and dividing by the length
    // would fail.
    if (!(length > 0.0f))
        return false;
    const auto hit = frame.physics->cast_ray(zed.position, d / length, length, {PROBE_LAYERS, {}},
                                             world::physics::RayMode::Solid);
    if (!hit)
        return false;
    // Doors marked to be ignored count here too. start_attack drops such a bash, and the stored
    // waypoint keeps this probe from starting it again for the same point.
    const auto door = welded_door(frame, hit->entity, DoorsBashed::Welded);
    if (!door)
        return false;
    start_door_bash(zed, *door, true);
    havenrun::write_event("zed_door_bash",
                          fmt::format("id={} door={} start distance=true distance_gu={:.0f} weld={:.0f}", zed.id,
                                      door_name(frame, *door), hit->distance / UNIT, frame.doors->doors[*door].weld));
    return true;
}

void start_falling(Zed& zed, glm::vec3 fall_velocity, float vertical)
{
    zed.state = ZedState::Falling;
    zed.vertical_speed = vertical;
    zed.fall_velocity = fall_velocity;
    zed.air_accel = facing(zed.yaw) * (AIR_ACCEL * UNIT);
    // A target left from an earlier jump pad would otherwise steer this fall.
    zed.jump_target.reset();
}

// Lowers a point onto a walkable floor within 0.72 m.
std::optional<std::pair<glm::vec3, core::Entity>> ground_snap(const world::nav::SweepContext& context, glm::vec3 point)
{
    // Surfaces steeper than about 45 degrees, with a normal below 0.7, do not count as floor, so a
    // zed on them starts to fall.
    const auto hit = world::nav::sweep_cylinder(context, point, {0, -1, 0}, 0.72f);
    if (!hit || hit->normal.y < 0.7f)
        return std::nullopt;
    // The point stops 0.01 above the floor: a hit at 0.30 lowers it by 0.29. The gap keeps the
    // next sweep from starting in contact with the floor.
    return std::pair{point - glm::vec3(0.0f, hit->distance - 0.01f, 0.0f), hit->entity};
}

// E: walking; Early when a door or glass ended the zed's frame.
MoveEnd walk(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    zed.state = ZedState::Chase;
    // The loss of run speed lasts until the zed leaves fast mode, so it cannot regain its speed in
    // the middle of a run.
    if (!in_fast_mode(zed))
        zed.run_speed_lost = false;
    const float s = walk_speed(zed, zed_class);
    const glm::vec3 forward = facing(zed.yaw);
    const glm::vec3 step = forward * (frame.dt * s * UNIT);
    const player::walk::PawnCylinder self{zed.position, zed.collision_radius * UNIT, zed.collision_height * UNIT};
    // The order is pawns first, level second: the pawn sweep shortens the step, and what is left
    // of it is then swept through the level.
    const NearPawns others = pawns_near(frame, zed, self, step);
    const player::walk::PawnSweep pawns = player::walk::sweep_pawn_cylinders(self, step, others.cylinders);
    const bool pawn_blocked = pawns.touched.has_value();
    if (pawn_blocked && frame.gate) {
        const PawnEntry& pawn = *others.entries[*pawns.touched];
        havenrun::write_event("pawn_blocked", fmt::format("mover=zed {} by={}", zed.id,
                                                          label_text(pawn.zed ? ActorLabel{ActorLabel::Kind::Zed, *pawn.zed} : ActorLabel{})));
    }
    if (!frame.physics) {
        // With no level there is nothing to step over or stand on, so the shortened step is taken
        // as it is.
        zed.position += pawns.motion;
        return MoveEnd::Done;
    }
    const auto context = level_context(frame, zed);
    // The result is held in moved, and the zed's position is written further down. A door or glass
    // hit therefore ends the frame with the zed still where it stood.
    const player::walk::StepResult moved = player::walk::step_move(context, zed.position, pawns.motion);
    if (moved.hit) {
        const auto door = welded_door(frame, moved.hit->entity, DoorsBashed::NotIgnored);
        // Screamers and bosses qualify without a bash animation, because start_attack gives them a
        // scream or a rocket. door_probe is stricter and asks for the bash animation.
        const bool can_bash = zed_class.door_bash || zed_class.scream || zed_class.boss;
        if (door && can_bash) {
            start_door_bash(zed, *door, false);
            // Any attack and run in progress are dropped, so neither resumes when the bash ends.
            zed.attack_phase = 2;
            zed.running = false;
            havenrun::write_event("zed_door_bash", fmt::format("id={} door={} start weld={:.0f}", zed.id,
                                                               door_name(frame, *door), frame.doors->doors[*door].weld));
            return MoveEnd::Early;
        }
        const auto* glass = frame.glass_colliders ? frame.glass_colliders->get(moved.hit->entity) : nullptr;
        if (glass) {
            if (frame.glass_bumps)
                frame.glass_bumps->write({1, zed.melee_damage, glass->pane, s});
            // The glass gets a swing with the first melee animation. Its hits are marked as done
            // from the start, and phase 0 without layering keeps move_zed from walking the zed
            // until the phase returns to 2. A class without melee animations still sends the bump
            // but plays nothing.
            if (!zed_class.melee.empty()) {
                zed.state = ZedState::Melee;
                zed.body_anim.reset();
                animate::play_sequence(zed, zed_class.melee.front(), false);
                zed.attack_sequence = zed_class.melee.front();
                zed.notify_mask = zed.hit_mask = 0;
                zed.layered_attack = false;
                zed.attack_hits_done = true;
                zed.attack_phase = 0;
            }
            havenrun::write_event("zed_bump_glass", fmt::format("id={} speed={:.0f}", zed.id, s));
            return MoveEnd::Early;
        }
    }
    const float reached = glm::length(flat(moved.end - zed.position));
    // A free step comes back a rounding error short; only a real shortfall is an obstacle to jump.
    if (!pawn_blocked && reached + STEP_ROUNDING < glm::length(flat(pawns.motion)) && zed.jump_cooldown <= 0.0f) {
        // The test looks two collision radii ahead, so a zed of radius 26 checks 52 served units
        // in front of it.
        const glm::vec3 offset = forward * (2.0f * zed_class.collision_radius * UNIT);
        if (world::nav::jump_test(context, zed.position, offset, 1.0779f)) {
            // The jump takes the full walking speed rather than the shortened step, since the
            // obstacle may have cut that step to almost nothing.
            start_falling(zed, forward * (s * UNIT), zed_class.jump_z * UNIT);
            zed.jump_cooldown = 1.0f;
            havenrun::write_event("zed_jump", fmt::format("id={} at_gu={} jump_z={}", zed.id, at_gu(zed.position),
                                                          zed_class.jump_z));
            // Done lets move_zed go on to fall() in this same frame, which makes the first
            // movement of the jump.
            return MoveEnd::Done;
        }
    }
    const glm::vec3 before = zed.position;
    // Snapping down after the step keeps a zed on stairs and slopes. Without it, each small drop
    // would turn into a fall.
    if (const auto floor = ground_snap(context, moved.end)) {
        zed.position = floor->first;
        zed.floor = floor->second;
        return MoveEnd::Done;
    }
    zed.position = moved.end;
    zed.floor.reset();
    // Walking off an edge carries on with the horizontal speed really covered this frame and no
    // upward speed. A zero dt gives no speed instead of a division by zero.
    start_falling(zed, frame.dt > 0.0f ? flat(moved.end - before) / frame.dt : glm::vec3(0.0f), 0.0f);
    return MoveEnd::Done;
}

// G: jump pads and kickers.
void jump_pads(Zed& zed, const ThinkFrame& frame)
{
    if (!frame.nav)
        return;
    const auto pad = world::nav::touching_jump_pad(*frame.nav, zed.position, zed.collision_radius, zed.collision_height);
    // A pad fires on entry and not again while the zed stays on it. The last pad is stored below
    // even when it is none, so leaving a pad arms it again.
    if (pad && pad != zed.last_jump_pad && zed.health > 0.0f) {
        // Pads and kickers share one index range with pads first: given 3 pads, index 2 is a pad
        // and 3 is a kicker.
        const bool is_pad = *pad < frame.nav->jump_pads.size();
        const bool falling = zed.state == ZedState::Falling;
        if (is_pad) {
            // launch_velocity is not told where the zed stands, so the zed is moved over the pad's
            // own point to make the flight start there.
            const glm::vec3 node = frame.nav->points.at(frame.nav->jump_pads[*pad].point).location;
            zed.position.x = node.x;
            zed.position.z = node.z;
        }
        // A falling zed keeps its horizontal speed in fall_velocity; on the ground the speed
        // measured by the last frame_end is used.
        const glm::vec3 current = falling ? zed.fall_velocity : zed.velocity;
        const glm::vec3 launch = world::nav::launch_velocity(*frame.nav, *pad, {current.x, current.z});
        std::string target = "none";
        if (is_pad) {
            const auto& jump_pad = frame.nav->jump_pads[*pad];
            // A pad flight starts without air acceleration and is steered by fall() toward
            // jump_target. A kicker launch accelerates along the facing, unless the zed was
            // already falling and keeps what it had.
            zed.air_accel = glm::vec3(0.0f);
            zed.jump_target = frame.nav->points.at(jump_pad.target).location;
            target = frame.nav->points.at(jump_pad.target).name;
        } else if (!falling) {
            zed.air_accel = facing(zed.yaw) * (AIR_ACCEL * UNIT);
        }
        zed.state = ZedState::Falling;
        zed.vertical_speed = launch.y;
        zed.fall_velocity = flat(launch);
        // This is the inverse of facing(). Adding a full turn before the remainder keeps the yaw
        // positive: a launch toward -x gives -16384, which becomes 49152. A launch straight up has
        // no heading and leaves the yaw alone.
        if (zed.fall_velocity != glm::vec3(0.0f))
            zed.yaw = std::fmod(std::atan2(launch.x, -launch.z) * 65536.0f / (2.0f * std::numbers::pi_v<float>) +
                                    65536.0f,
                                65536.0f);
        zed.attack_phase = 2;
        const glm::vec3 l = served(launch);
        havenrun::write_event("zed_jump_pad",
                              fmt::format("id={} pad={} target={} at_gu={} velocity_gu=({:.0f}, {:.0f}, {:.0f}) up_gu={:.0f}",
                                          zed.id, world::nav::special_node_name(*frame.nav, *pad), target,
                                          at_gu(zed.position), l.x, l.y, l.z, launch.y / UNIT));
    }
    zed.last_jump_pad = pad;
}

struct Gravity {
    // This is the value used when the frame has no volumes; it is in served units, unlike the zone
    // velocity.
    float z = -950.0f;
    glm::vec3 zone_velocity{0.0f}; // engine units
};

Gravity gravity_at(Zed& zed, const ThinkFrame& frame)
{
    if (!frame.volumes)
        return {};
    const world::physvol::PhysicsVolume& volume = volume_at_zed(zed, *frame.volumes);
    const Gravity g{volume.gravity.z, world::map::engine_point(volume.zone_velocity)};
    // zed.gravity_z still holds the previous value, because fall() stores the new one after this
    // call. On the ground it is reset to 0, so a new fall logs its volume once and then again when
    // gravity changes.
    if (g.z != zed.gravity_z && volume.gravity != glm::vec3(0.0f))
        havenrun::write_event("zed_physics_volume",
                              fmt::format("id={} at_gu={} name={} gravity_z={} zone_velocity_z={}", zed.id,
                                          at_gu(zed.position), havenrun::field_value(volume.name), g.z,
                                          volume.zone_velocity.z));
    return g;
}

void land(Zed& zed, const ZedClass& zed_class, std::optional<core::Entity> floor)
{
    // Downward speed counts as positive, so a zed that lands while still rising has a negative
    // value and takes the soft branch below.
    const float speed = -zed.vertical_speed / UNIT;
    if (speed >= 100.0f && zed.health > 0.0f) {
        const glm::vec3 side = served(zed.fall_velocity);
        // The logged vertical acceleration is the average over the flight: leaving at 300 upward
        // and landing at 500 after 0.84 s gives about -952.
        havenrun::write_event(
            "zed_landed",
            fmt::format("id={} at_gu={} landing_speed_gu={:.0f} sideways_velocity_gu=({:.0f}, {:.0f}) "
                        "air_seconds={:.3f} vertical_accel_gu={:.1f} gravity_z={}",
                        zed.id, at_gu(zed.position), speed, side.x, side.y, zed.air_time,
                        zed.air_time > 0.0f ? (speed + zed.jump_start_vz) / -zed.air_time : 0.0f, zed.gravity_z));
    }
    // Loudness grows with speed up to 1: with a jump_z of 300, landing at 500 gives 0.5.
    if (zed.health > 0.0f && speed > 0.0f)
        zed.sound_requests.push_back({std::min(speed * 0.3f / std::max(zed_class.jump_z, 1.0f), 1.0f), 12});
    zed.pouncing = false;
    zed.floor = floor;
    zed.vertical_speed = 0.0f;
    zed.fall_velocity = zed.air_accel = glm::vec3(0.0f);
    zed.jump_target.reset();
    // Below half the class's jump speed the zed carries on at once. With a jump_z of 300, a
    // landing at 150 or more plays the landing animation, which reaction_states later ends, or
    // goes to Idle when the class has none.
    if (speed < zed_class.jump_z * 0.5f) {
        zed.state = ZedState::Chase;
    } else if (zed_class.land) {
        zed.state = ZedState::Landing;
        animate::play_sequence(zed, zed_class.land, false);
    } else {
        zed.state = ZedState::Idle;
    }
}

// H: one falling frame.
void fall(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    const float dt = frame.dt;
    const Gravity g = gravity_at(zed, frame);
    zed.gravity_z = g.z;
    // move_zed zeroes air_time while the zed is not falling, so an exact zero marks the first
    // frame of a fall. The speed kept here feeds the landing log.
    if (zed.air_time == 0.0f)
        zed.jump_start_vz = zed.vertical_speed / UNIT;
    // air_steer works in served units. It can call for a stop, which removes all horizontal
    // motion, or give a new horizontal acceleration; with neither, the flight goes on as before.
    if (zed.jump_target) {
        const glm::vec3 offset = served(*zed.jump_target) - served(zed.position);
        const glm::vec3 v = served(zed.fall_velocity) + glm::vec3(0, 0, zed.vertical_speed / UNIT);
        const auto steer = air_steer(offset, v, zed.vertical_speed / UNIT, std::min(zed_class.collision_radius * 1.5f, 40.0f));
        if (steer && steer->kind == AirSteer::Kind::Stop)
            zed.air_accel = zed.fall_velocity = glm::vec3(0.0f);
        else if (steer)
            zed.air_accel = world::map::engine_point({steer->accel.x, steer->accel.y, 0.0f});
    }
    if (!frame.physics) {
        // Speed is updated before position, as in the branch with physics. Nothing can end the
        // fall here, since there is no floor to hit.
        zed.vertical_speed += dt * g.z * UNIT;
        zed.position += dt * (zed.fall_velocity + glm::vec3(0, zed.vertical_speed, 0));
        zed.air_time += dt;
        return;
    }
    const auto context = level_context(frame, zed);
    // This is the share of air acceleration the zed may use. If the way ahead is blocked it drops
    // to zero, so the zed does not keep pushing into a wall.
    float c = 0.35f;
    const glm::vec3 probe = dt * (zed.fall_velocity + unit_or_zero(zed.air_accel) * (0.35f * AIR_ACCEL * UNIT));
    if (glm::length(probe) > 0.0f &&
        world::nav::sweep_cylinder(context, zed.position, glm::normalize(probe), glm::length(probe)))
        c = 0.0f;
    glm::vec2 v = glm::vec2(served(zed.fall_velocity));
    const float old_speed = glm::length(v);
    float allowed = c * AIR_ACCEL;
    bool capped = false;
    // A nearly still zed may make up the missing speed within one frame: at speed 4 and dt 0.02
    // the limit of 716.8 grows by 300.
    if (c > 0.0f && old_speed < 10.0f && dt > 0.0f)
        allowed += (10.0f - old_speed) / dt;
    else if (old_speed >= zed_class.ground_speed * zed.speed_scale) {
        // At or above ground speed, steering may turn the flight but not make it faster; the cap
        // after the acceleration step brings the speed back to its old value. When blocked, a
        // token limit of 1 remains.
        capped = c > 0.05f;
        if (c <= 0.05f)
            allowed = 1.0f;
    }
    glm::vec2 accel = glm::vec2(served(zed.air_accel));
    if (glm::length(accel) > allowed)
        accel = accel / glm::length(accel) * allowed;
    v += accel * dt;
    if (capped && glm::length(v) > old_speed && glm::length(v) > 0.0f)
        v = v / glm::length(v) * old_speed;
    zed.fall_velocity = world::map::engine_point({v.x, v.y, 0.0f});
    zed.vertical_speed += dt * g.z * UNIT;
    zed.floor.reset();

    glm::vec3 m = dt * zed.fall_velocity;
    // Dead zeds fall through pawns, while living ones are stopped by them.
    if (zed.health > 0.0f) {
        const player::walk::PawnCylinder self{zed.position, zed.collision_radius * UNIT, zed.collision_height * UNIT};
        const auto swept = player::walk::sweep_pawn_cylinders(self, m, pawns_near(frame, zed, self, m).cylinders);
        // Touching a pawn clears the horizontal speed, but the distance up to the touch is still
        // travelled through m. If the zed stays in the air, the speed is measured again from that
        // movement below.
        if (swept.touched)
            zed.fall_velocity = glm::vec3(0.0f);
        m = swept.motion;
    }
    const glm::vec3 start = zed.position;
    glm::vec3 position = zed.position;
    // The slide changes the local copy it is given. The zone's drift is added to the movement here
    // and taken out of the speed afterwards.
    const auto slid =
        player::walk::slide_move(context, position, m + dt * (glm::vec3(0, zed.vertical_speed, 0) + g.zone_velocity));
    zed.position = position;
    bool landed = false;
    std::optional<core::Entity> floor;
    if (!slid.hits.empty()) {
        // When the slide meets several surfaces, the last one decides about walls, ceilings and
        // landing.
        const world::nav::SweepHit& hit = slid.hits.back();
        // A flight without air acceleration, such as a pad launch, that meets anything too steep
        // to stand on starts to accelerate along its own heading.
        if (zed.air_accel == glm::vec3(0.0f) && hit.normal.y < 0.7f) {
            zed.air_accel = unit_or_zero(zed.fall_velocity) * (AIR_ACCEL * UNIT);
            const glm::vec3 d = served(zed.air_accel) * 0.0f + served(unit_or_zero(zed.fall_velocity));
            havenrun::write_event("zed_air_wall", fmt::format("id={} at_gu={} accel_dir_gu=({:.2f}, {:.2f})", zed.id,
                                                              at_gu(zed.position), d.x * UNIT, d.y * UNIT));
        }
        if (hit.normal.y < -0.7f && zed.vertical_speed > 0.0f)
            zed.vertical_speed = 0.0f;
        // This can count as a landing where the slope test refuses one. It runs while floor_normal
        // still holds the earlier contact, so the new normal must be stored after it.
        const bool ditch = ditch_landing(zed, hit.normal, zed.position.y, start.y);
        if (ditch)
            havenrun::write_event("zed_ditch_landed", fmt::format("id={} at_gu={}", zed.id, at_gu(zed.position)));
        zed.floor_normal = hit.normal;
        landed = ditch || hit.normal.y > 0.7f;
        floor = hit.entity;
    }
    if (landed) {
        land(zed, zed_class, floor);
        return;
    }
    if (dt > 0.0f) {
        const glm::vec3 moved = zed.position - start;
        // Speeds are taken from the distance really covered, so a zed held by a wall loses the
        // blocked part. The zone's velocity is subtracted, or it would be added anew each frame
        // and build up.
        zed.fall_velocity = flat(moved) / dt - flat(g.zone_velocity);
        zed.vertical_speed = moved.y / dt - g.zone_velocity.y;
    }
    // Comparing before and after adding dt logs a long fall once, on the frame that crosses three
    // seconds.
    const bool was_short = zed.air_time <= 3.0f;
    zed.air_time += dt;
    if (was_short && zed.air_time > 3.0f)
        havenrun::write_event("zed_fall_long",
                              fmt::format("id={} at_gu={} seconds={:.1f} air_speed_gu={:.0f} vertical_gu={:.0f}", zed.id,
                                          at_gu(zed.position), zed.air_time, glm::length(flat(zed.fall_velocity)) / UNIT,
                                          zed.vertical_speed / UNIT));
}

std::string sequence_name(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto& animation = zed_class.model.animation;
    if (!sequence || !animation || *sequence >= animation->sequences.size())
        return "none";
    return animation->sequences[*sequence].name;
}

// C of the animation choice: the body sequence by state and motion.
void choose_animation(Zed& zed, const ZedClass& zed_class, const MoveStart& start, float dt)
{
    // States without a case here, such as melee, landing and door bashing, keep the sequence that
    // started them.
    switch (zed.state) {
    case ZedState::Idle:
        play_body_anim(zed, zed_class.idle);
        return;
    case ZedState::Chase: {
        const glm::vec3 moved = served(zed.position) - served(start.position);
        // Moving is judged on the ground; the animation's rate follows the
        // full speed, a climb or a drop included.
        const glm::vec3 v = dt > 0.0f ? moved / dt : glm::vec3(0.0f);
        const float speed = glm::length(glm::vec2(v.x, v.y));
        std::optional<std::size_t> sequence;
        // Under 5 served units a second the zed counts as standing, so small jitters do not start
        // a walk.
        if (speed >= 5.0f) {
            // The burning walk also serves zapped zeds. Burn ticks above 4 do not select it,
            // although walk_speed slows the zed for any nonzero count.
            const bool burning = zed.zapped_time > 0.0f || (zed.burn_ticks >= 1 && zed.burn_ticks <= 4);
            const bool boss_moving = zed.boss && zed.attack_phase == 2 &&
                                     (zed.boss->boss_mode != BossMode::Fight || zed.boss->charging || zed.boss->sneak != 2);
            if (zed.decapitated)
                sequence = zed_class.headless_walk;
            else if (burning)
                sequence = zed_class.burning_walk;
            else if (zed.running)
                sequence = zed_class.run;
            else if (zed.rage)
                sequence = zed_class.charging; // the rage run; pound_rage is the rage start
            else if (zed.raged || zed.charging)
                sequence = zed_class.charge;
            else if (boss_moving && zed_class.boss)
                sequence = zed_class.boss->charging;
            // A class that lacks the special sequence falls back to its plain walk.
            if (!sequence)
                sequence = zed_class.walk;
        } else {
            float w = 0.0f;
            if (dt > 0.0f) {
                // The offset of one and a half turns brings the difference into the range from
                // -32768 up to 32768, so crossing zero is a short turn: from 65000 to 500 gives
                // 1036, not -64500.
                float diff = std::fmod(zed.yaw - start.yaw + 98304.0f, 65536.0f) - 32768.0f;
                w = diff / dt;
            }
            // 2000 yaw units a second is about 11 degrees; slower turns keep the idle animation.
            sequence = w > 2000.0f ? zed_class.turn_right : w < -2000.0f ? zed_class.turn_left : std::nullopt;
            if (!sequence)
                sequence = zed_class.idle;
        }
        choose_move_anim(zed, zed_class, speed >= 5.0f, sequence, v);
        return;
    }
    case ZedState::Falling:
        animate::play_sequence(zed, zed_class.air ? zed_class.air : zed_class.idle, true);
        return;
    default:
        return;
    }
}

void frame_end(Zed& zed, const ZedClass& zed_class, const MoveStart& start, ThinkFrame& frame)
{
    const Target* target = target_of(zed, frame);
    const float d2 = target ? flat_distance(zed.position, target->feet) : 0.0f;
    if (zed.body_anim != start.body_anim)
        havenrun::write_event("zed_anim", fmt::format("id={} state={} sequence={}", zed.id, state_name(zed.state),
                                                      sequence_name(zed_class, zed.body_anim)));
    if (zed.state != start.state)
        havenrun::write_event("zed_state", fmt::format("id={} from={} to={} distance_gu={:.0f}", zed.id,
                                                       state_name(start.state), state_name(zed.state), d2));
    // The velocity covers the whole frame, walking, falling and pad moves included, and later
    // serves apply_knockback and jump_pads. A zero dt keeps the old value.
    if (frame.dt > 0.0f)
        zed.velocity = (zed.position - start.position) / frame.dt;
    // Updating the zed's own entry lets zeds handled later in the frame collide with its new place
    // instead of the old one.
    for (PawnEntry& pawn : frame.pawns)
        if (pawn.zed == zed.id)
            pawn.cylinder.center = zed.position;
    if (frame.gate) {
        const glm::vec3 c = served(zed.position);
        havenrun::write_event(
            "zed", fmt::format("id={} state={} centre_gu=({:.0f}, {:.0f}, {:.0f}) distance_to_player={:.0f} yaw={:.0f} "
                               "sequence={} frame={:.1f} anim_rate={:.2f} speed_gu={:.0f} running={}",
                               zed.id, state_name(zed.state), c.x, c.y, c.z, d2, zed.yaw,
                               sequence_name(zed_class, zed.body_anim), zed.body_anim_time, zed.body_anim_rate,
                               glm::length(flat(zed.velocity)) / UNIT, zed.running));
    }
}

} // namespace

bool reaction_states(Zed& zed, const ZedClass& zed_class, float dt)
{
    (void)dt;
    // The request is used up here, and just when the class has the animation. Dropping the queued
    // animation and setting phase 2 keeps the interrupted attack from coming back after the fall.
    if (zed.pending_reaction == static_cast<std::uint8_t>(HitReaction::KnockDown) && zed_class.knock_down) {
        zed.pending_reaction = NO_REACTION;
        zed.anim_request.reset();
        zed.attack_phase = 2;
        zed.state = ZedState::KnockedDown;
        animate::play_sequence(zed, zed_class.knock_down, false);
        havenrun::write_event("zed_hit_reaction", fmt::format("id={} reaction=KnockDown", zed.id));
    }
    if (zed.state != ZedState::KnockedDown && zed.state != ZedState::Landing && zed.state != ZedState::Enraging)
        return false;
    const auto& animation = zed_class.model.animation;
    // While the sequence runs, the zed's frame ends here. A missing sequence counts as finished,
    // so a class without one cannot get stuck in the state.
    if (zed.body_anim && animation && *zed.body_anim < animation->sequences.size()) {
        const auto& sequence = animation->sequences[*zed.body_anim];
        const float last = sequence.frame_count > 0 ? static_cast<float>(sequence.frame_count - 1) : 0.0f;
        if (zed.body_anim_time < last)
            return true;
    }
    havenrun::write_event("zed_state", fmt::format("id={} from={} to=Chase reason=animation_done", zed.id,
                                                   state_name(zed.state)));
    if (zed.state == ZedState::Enraging) {
        // The draw gives 5 to just under 11 seconds in steps of 0.006: a remainder of 500 makes it
        // 8.
        zed.rage = 5.0f + static_cast<float>((next_random(zed) % 1000u) * 6u) / 1000.0f;
        havenrun::write_event("fleshpound_rage", fmt::format("id={} charging=true seconds={:.1f}", zed.id, *zed.rage));
    }
    // Returning false lets the zed act again in the same frame in which its reaction ends.
    zed.state = ZedState::Chase;
    return false;
}

MoveEnd move_zed(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    // This has to be taken before anything below moves or turns the zed, since the animation and
    // velocity are worked out from the difference.
    const MoveStart start{zed.state, zed.body_anim, zed.position, zed.yaw};
    const bool acts = frame.active && !zed.braindead;
    // A zed that may not act goes idle, but one in the air keeps falling until it lands.
    if (!acts && zed.state != ZedState::Falling)
        zed.state = ZedState::Idle;
    if (acts && zed.state != ZedState::Falling) {
        const Target* target = target_of(zed, frame);
        // Without a target the goal is the zed's own position, so the distance is zero and it
        // heads nowhere.
        const glm::vec3 goal = target ? target->feet : zed.position;
        const std::optional<glm::vec3> hiding =
            boss_ai::boss_escape(zed, zed_class, goal, frame.dt, frame.nav, frame.physics);
        const float d2 = flat_distance(zed.position, goal);
        // An attacking zed, or one already in reach, goes straight for the target. A hiding place
        // takes precedence over both and is always routed, with a smaller arrival radius of 24
        // instead of 44.
        const bool direct = !hiding && (zed.attack_phase != 2 || reach(zed, zed_class) >= d2);
        const glm::vec3 point = hiding ? waypoint(zed, zed_class, frame, *hiding, 24.0f)
                                : direct ? goal
                                         : waypoint(zed, zed_class, frame, goal, 44.0f);
        // The probe comes before turning and walking, so a bash starts with the zed still in place
        // and its pawn cylinder still correct.
        if (door_probe(zed, zed_class, frame, point))
            return MoveEnd::Early;
        turn_toward(zed, zed_class.turn_rate, point.x, point.z, frame.dt);
        attack_steps(zed, zed_class, frame);
        boss_ai::boss_brain_step(zed, zed_class, frame);
        // A crawler that pounced in this frame's attack steps is already in the air.
        const bool walks = (zed.attack_phase == 2 || zed.layered_attack) && zed.state != ZedState::BossBusy &&
                           zed.state != ZedState::Falling;
        // Attacks and the boss's decisions run first because they can change the phase or the
        // state that allows walking.
        if (walks && walk(zed, zed_class, frame) == MoveEnd::Early) {
            frame_end(zed, zed_class, start, frame);
            return MoveEnd::Early;
        }
    }
    zed.jump_cooldown = std::max(0.0f, zed.jump_cooldown - frame.dt);
    pounce_hit(zed, zed_class, frame);
    // Pads come before the fall, so a launch makes its first movement in this frame. A step off an
    // edge or a jump from walk() is carried on in the same way.
    jump_pads(zed, frame);
    if (zed.state == ZedState::Falling)
        fall(zed, zed_class, frame);
    // These values describe one fall and are cleared on the ground, so the next fall starts its
    // clock, contact normal and gravity log afresh.
    if (zed.state != ZedState::Falling) {
        zed.air_time = 0.0f;
        zed.floor_normal.reset();
        zed.gravity_z = 0.0f;
    }
    choose_animation(zed, zed_class, start, frame.dt);
    frame_end(zed, zed_class, start, frame);
    return MoveEnd::Done;
}

} // namespace zeds::zed::think
