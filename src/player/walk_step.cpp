// The walk's substeps: apart from other players, the physics volume, the
// jump, and the airborne or the ground move with landing and fall damage;
// and the eye height that follows the centre.
#include "player/walk_step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

namespace player::walk {
namespace {

namespace text = pkg_assets::text;
using world::map::served_point;
using world::nav::SweepHit;

constexpr float UNIT = 0.02f;
constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};
constexpr float JUMP_SPEED = 6.5f;   // 325 u/s
// Slightly more than the 0.7 step height plus the gap below, so walking down a low step keeps the
// walker on the ground.
constexpr float FLOOR_PROBE = 0.72f; // 36 u
// Gap kept under the walker, so that its next sweep does not begin in contact with the floor.
constexpr float SKIN = 0.01f;

glm::vec2 horizontal(glm::vec3 v)
{
    return {v.x, v.z};
}

// The pointer leads into the doors' own lists, so it is for use at once. Null when the entity is
// no mover's collider.
const world::door::MoverState* mover_state_of(const world::door::Doors& doors, core::Entity entity)
{
    for (const world::door::MoverState& mover : doors.movers)
        if (mover.collider == entity)
            return &mover;
    for (const auto* list : {&doors.doors, &doors.trader_doors})
        for (const world::door::DoorEntry& door : *list)
            if (door.mover.collider == entity)
                return &door.mover;
    return nullptr;
}

std::optional<std::string> name_of(const GroundLookup& lookup, core::Entity entity)
{
    if (const core::Name* name = lookup.names.get(entity))
        return name->value;
    return std::nullopt;
}

std::string ground_text(const GroundLookup& lookup, std::optional<core::Entity> ground)
{
    if (!ground)
        return "none";
    return name_of(lookup, *ground).value_or("level");
}

PawnCylinder walker_cylinder(const Walker& walker)
{
    return {walker.center, WALKER_RADIUS, WALKER_HALF_HEIGHT};
}

// Pushes the walker out of other players it overlaps, at most 1 m/s.
void separate(const SubstepWorld& world, Walker& walker, WalkMemory& memory, float h)
{
    glm::vec2 push(0.0f);
    for (const OtherPlayer& other : world.others.players) {
        const float overlap = pawn_overlap(walker.center, other.cylinder);
        // An overlap includes the 0.01 margin of the sweep, so players merely standing against
        // each other stay below this and do not jitter.
        if (!(overlap > 0.02f))
            continue;
        const glm::vec2 rel = horizontal(walker.center) - horizontal(other.cylinder.center);
        const float squared = glm::dot(rel, rel);
        // Divides by zero when the centres coincide; the test below then picks the tie direction
        // instead.
        const glm::vec2 unit = rel / std::sqrt(squared);
        const bool usable = squared > 1e-8f && std::isfinite(unit.x) && std::isfinite(unit.y);
        // Half the overlap for each neighbour; the other half is left to the other player's own
        // walk.
        push += (usable ? unit : other.tie) * overlap * 0.5f;
    }
    const float length = glm::length(push);
    if (!(length > 0.0f))
        return;
    // h is the substep in seconds, so it is also the distance allowed at 1 m/s. An overlap of 0.05
    // asks for 0.025, which a substep of 0.01 s cuts to 0.01.
    if (length > h)
        push *= h / length;
    const glm::vec3 before = walker.center;
    // A slide through the level, so the push cannot put the walker through a wall; the log gets
    // the distance really moved.
    slide_move(world.sweep, walker.center, {push.x, 0.0f, push.y});
    memory.separation_gu += glm::length(horizontal(walker.center - before)) / UNIT;
}

const world::physvol::PhysicsVolume& enter_volume(const SubstepWorld& world, Walker& walker)
{
    const world::physvol::PhysicsVolume& volume = world::physvol::volume_at(world.volumes, served_point(walker.center));
    // The name serves as the identity here, so the log has one entry for each change and not one
    // for each substep.
    if (volume.name != walker.volume_name) {
        havenrun::write_event("physics_volume",
                              fmt::format("t={:.2f} name={} gravity_z={} zone_velocity_z={} priority={}", walker.time,
                                          havenrun::field_value(volume.name), text::plain(volume.gravity.z),
                                          text::plain(volume.zone_velocity.z), volume.priority));
        walker.volume_name = volume.name;
    }
    return volume;
}

void jump(const SubstepWorld& world, Walker& walker)
{
    walker.velocity.y = JUMP_SPEED;
    float base = 0.0f;
    // A mover under the walker adds its vertical speed: one rising at 100 u/s makes the jump 6.5 +
    // 2 = 8.5, and one going down makes it weaker. This has to read the ground before it is
    // cleared below.
    if (walker.ground && world.lookup.doors)
        if (const world::door::MoverState* mover = mover_state_of(*world.lookup.doors, *walker.ground))
            base = mover->velocity.z;
    walker.velocity.y += base * UNIT;
    walker.on_ground = false;
    walker.ground.reset();
    havenrun::write_event("jump",
                          fmt::format("center_gu_z={:.1f} base_velocity_z={:.1f}", walker.center.y / UNIT, base));
}

// Stops the motion at other pawns' cylinders; names the one touched.
PawnSweep around_pawns(const SubstepWorld& world, FrameSetup& setup, const Walker& walker, glm::vec3 motion)
{
    const PawnSweep swept = sweep_pawn_cylinders(walker_cylinder(walker), motion, world.others.cylinders);
    // The zero normal goes with a pawn as blocker. ground_substep may later put a level surface in
    // its place.
    if (swept.touched)
        setup.blocker = Blocker{world.others.labels[*swept.touched], glm::vec3(0.0f)};
    return swept;
}

void land(SubstepWorld& world, Walker& walker, const SweepHit& floor, const world::physvol::PhysicsVolume& volume,
          FrameSetup& setup)
{
    // Read before the velocity is cleared at the end. A vertical velocity of -8 is a landing at
    // 400 u/s, well over the 200 that starts the dip in step_eye.
    const float landing = -walker.velocity.y / UNIT; // u/s downwards
    if (landing > 200.0f)
        walker.just_landed = true;
    havenrun::write_event("land_dip", fmt::format("t={:.3f} landing_speed_gu={:.0f} dip={}", walker.time, landing,
                                                  landing > 200.0f));
    // Measures the eye's movement from the landing height, not from the start of the frame.
    // Otherwise a fast fall would count as a big change of height, and step_eye would cancel the
    // dip just started.
    setup.eye_reference = walker.center.y + SKIN;
    const glm::vec3 at = served_for_log(walker.center);
    havenrun::write_event(
        "jump_apex",
        fmt::format("t={:.3f} landed_at_gu=({:.1f}, {:.1f}, {:.1f}) apex_above_start_gu={:.1f} "
                    "drop_below_apex_gu={:.1f} gravity_z={} volume={}",
                    walker.time, at.x, at.y, at.z, (walker.apex_y - walker.fall_start_y) / UNIT,
                    (walker.apex_y - walker.center.y) / UNIT, text::plain(volume.gravity.z), volume.name));
    // Zero tells air_substep that no fall is under way, so the next one records a new start.
    walker.fall_start_y = 0.0f;
    if (walker.blocked_steps != 0) {
        havenrun::write_event("fall_blocked_landed", fmt::format("t={:.3f} blocked_steps={} landing_speed_gu={:.0f}",
                                                                 walker.time, walker.blocked_steps, landing));
        walker.blocked_steps = 0;
    }
    const float max_speed = max_fall_speed(volume.gravity.z);
    // Empty when the landing does no damage; the speed is judged against the limit that this
    // volume's gravity gives.
    if (const auto damage = fall_damage(landing, max_speed)) {
        havenrun::write_event("fall_damage", fmt::format("landing_speed_gu={:.0f} max_fall_speed={} damage={:.1f}",
                                                         landing, text::plain(max_speed), *damage));
        game::combat::PlayerDamaged hurt; // the level's own: no zed, plain, hurt type Other
        hurt.amount = *damage;
        world.damage.write(hurt);
    }
    walker.center.y += SKIN;
    walker.on_ground = true;
    walker.floor_normal = floor.normal;
    walker.ground = floor.entity;
    walker.velocity.y = 0.0f;
}

void air_substep(SubstepWorld& world, FrameSetup& setup, Walker& walker, const world::physvol::PhysicsVolume& volume,
                 bool was_on_ground, float h)
{
    // was_on_ground is true here after a jump in the same substep. Walking off a ledge or being
    // thrown gets here with a start height of zero instead.
    if (was_on_ground || walker.fall_start_y == 0.0f) {
        walker.fall_start_y = walker.apex_y = walker.center.y;
        walker.blocked_steps = 0;
    }
    const world::physvol::VolumeMotion pull = world::physvol::engine_motion(volume);
    // Kept from before gravity, to tell below whether the fall made any headway.
    const float v_start = walker.velocity.y;
    walker.velocity += pull.gravity * h;
    const glm::vec2 flat = horizontal(walker.velocity);
    // Steering may reach ground speed, but a walker thrown faster than that keeps its speed: at
    // 350 u/s with a ground speed of 200 the cap is 350.
    const float cap = std::max(setup.ground_speed, glm::length(flat) / UNIT) * UNIT;
    const glm::vec2 steered = accelerate(flat, setup.air_acceleration, 0.0f, cap, h);
    walker.velocity.x = steered.x;
    walker.velocity.z = steered.y;

    const PawnSweep swept = around_pawns(world, setup, walker, (walker.velocity + pull.zone_velocity) * h);
    const glm::vec3 motion = swept.motion;
    if (swept.touched) {
        // The zone's velocity is added to the motion on every substep, so it is taken out here;
        // left in, it would build up in the walker's own velocity.
        walker.velocity.x = motion.x / h - pull.zone_velocity.x;
        walker.velocity.z = motion.z / h - pull.zone_velocity.z;
    }
    glm::vec3 end = walker.center;
    const SlideResult slide = slide_move(world.sweep, end, motion);
    std::optional<SweepHit> floor;
    for (const SweepHit& hit : slide.hits)
        if (hit.normal.y >= WALKABLE)
            floor = hit;
    // The velocity is clipped against the last surface hit, and not at all when one of the hits
    // was a floor.
    const std::optional<SweepHit> clip =
        floor || slide.hits.empty() ? std::nullopt : std::optional<SweepHit>(slide.hits.back());
    // A rising walker that brushes a floor does not land.
    const bool landed = floor && walker.velocity.y <= 0.0f;

    if (!landed && v_start < 0.0f) {
        const float achieved = (end.y - walker.center.y) / h - pull.zone_velocity.y;
        // The walker was falling and went down no faster than before, so something holds it up.
        // Its velocity becomes what it really moved: with -3 at the start and -1 achieved, it goes
        // on from -1. Without this, gravity would add speed on every substep while the walker is
        // wedged, and the landing would count it as a long fall.
        if (v_start <= achieved) {
            if (walker.blocked_steps == 0)
                havenrun::write_event(
                    "fall_blocked",
                    fmt::format("t={:.3f} center_gu={} start_vertical_gu={:.1f} integrated_vertical_gu={:.1f} "
                                "moved_vertical_gu={:.1f} hits={}",
                                walker.time, served_text(walker.center), v_start / UNIT, walker.velocity.y / UNIT,
                                achieved / UNIT, slide.hits.size()));
            ++walker.blocked_steps;
            walker.velocity = {(end.x - walker.center.x) / h - pull.zone_velocity.x, achieved,
                               (end.z - walker.center.z) / h - pull.zone_velocity.z};
        }
    }
    // The centre and the apex are updated first because land() reads both.
    walker.center = end;
    walker.apex_y = std::max(walker.apex_y, walker.center.y);
    if (landed) {
        land(world, walker, *floor, volume, setup);
    } else if (clip) {
        const float into = glm::dot(walker.velocity, clip->normal);
        // Takes out the part that runs into the surface and keeps the part along it or away from
        // it.
        if (into < 0.0f)
            walker.velocity -= clip->normal * into;
    }
}

void bump(SubstepWorld& world, const Walker& walker, core::Entity entity)
{
    // A surface that is neither a pane nor a mover gets no message.
    if (const world::glass::GlassCollider* pane = world.lookup.panes.get(entity))
        world.glass.write({0, 0.0f, pane->pane, glm::length(walker.velocity) / UNIT});
    if (const auto mover = mover_of(world.lookup, entity))
        world.bumps.write({world::events::Instigator{}, *mover});
}

void ground_substep(SubstepWorld& world, FrameSetup& setup, Walker& walker, WalkMemory& memory, float h)
{
    const glm::vec2 steered = accelerate(horizontal(walker.velocity), setup.ground_acceleration, 8.0f,
                                         setup.ground_speed * setup.speed_factor * UNIT, h);
    walker.velocity.x = steered.x;
    walker.velocity.z = steered.y;
    // Velocity.y should not matter here: what is kept after the move is horizontal, and the floor
    // probe sets the height.
    const glm::vec3 wanted = walker.velocity * h;
    const glm::vec3 motion = around_pawns(world, setup, walker, wanted).motion;
    const glm::vec3 before = walker.center;
    const StepResult step = step_move(world.sweep, walker.center, motion);
    if (step.hit) {
        // Counts as blocked when less than half the wanted distance was covered, so sliding along
        // a wall at a shallow angle is not reported.
        const float planned = glm::length(wanted);
        if (planned > 0.0f && glm::length(step.end - walker.center) < 0.5f * planned)
            setup.blocker = Blocker{name_of(world.lookup, step.hit->entity).value_or("unnamed"), step.hit->normal};
        // Comes before the velocity is recomputed, so a pane is told the speed the walker ran at
        // it with, not the speed left after the stop.
        bump(world, walker, step.hit->entity);
    }
    // Speed follows the distance really covered: a wall takes it away, and climbing a step adds no
    // upward velocity.
    walker.velocity = {(step.end.x - walker.center.x) / h, 0.0f, (step.end.z - walker.center.z) / h};
    walker.center = step.end;

    const auto floor = world::nav::sweep_cylinder(world.sweep, walker.center, -UP, FLOOR_PROBE);
    if (!floor || floor->normal.y < WALKABLE) {
        // Walking slowly stops at an edge: the whole substep is undone and the old ground is kept.
        // ledge_stopped limits the log to one entry until a floor is found again. At full speed
        // the walker goes over, and the next substep is an airborne one.
        if (walker.walking) {
            if (!memory.ledge_stopped)
                havenrun::write_event("ledge_stop", fmt::format("center_gu={} aiming={}", served_text(walker.center),
                                                                setup.aiming));
            memory.ledge_stopped = true;
            walker.center = before;
            walker.velocity = glm::vec3(0.0f);
        } else {
            walker.on_ground = false;
            walker.ground.reset();
        }
        return;
    }
    // Draws the walker down to the floor, which keeps it on slopes and low steps: a floor at 0.3
    // lowers it by 0.29.
    walker.center.y -= floor->distance - SKIN;
    walker.floor_normal = floor->normal;
    walker.ground = floor->entity;
    memory.ledge_stopped = false;
    if (const auto mover = mover_of(world.lookup, floor->entity))
        world.stands.write({world::events::Instigator{}, *mover});
}

} // namespace

glm::vec3 served_for_log(glm::vec3 engine)
{
    // Adding zero turns a negative zero into a plain one, so the log does not show "-0".
    return served_point(engine) + glm::vec3(0.0f);
}

std::string served_text(glm::vec3 engine)
{
    const glm::vec3 s = served_for_log(engine);
    return fmt::format("({:.1f}, {:.1f}, {:.1f})", s.x, s.y, s.z);
}

Facing facing_of(float yaw)
{
    // Yaw 0 looks along -z with +x to the right. Both vectors are horizontal and of unit length,
    // so looking up or down does not slow the walk.
    return {{-std::sin(yaw), 0.0f, -std::cos(yaw)}, {std::cos(yaw), 0.0f, -std::sin(yaw)}};
}

float pawn_overlap(glm::vec3 center, const PawnCylinder& other)
{
    if (!(std::abs(center.y - other.center.y) < other.half_height + WALKER_HALF_HEIGHT))
        return 0.0f;
    const float distance = glm::length(horizontal(center) - horizontal(other.center));
    // Uses the same 0.01 margin as the pawn sweep; zero when the cylinders are clear of each
    // other, sideways or in height.
    return std::max(other.radius + WALKER_RADIUS + 0.01f - distance, 0.0f);
}

std::optional<std::size_t> mover_of(const GroundLookup& lookup, core::Entity entity)
{
    if (const world::door::MoverCollider* mover = lookup.movers.get(entity))
        return mover->index;
    return std::nullopt;
}

bool moves(const GroundLookup& lookup, core::Entity entity)
{
    // Wider than mover_of: a collider found in the doors' lists counts even without a
    // MoverCollider of its own.
    return lookup.movers.contains(entity) || (lookup.doors && mover_state_of(*lookup.doors, entity));
}

void log_ground_change(const GroundLookup& lookup, const Walker& walker, std::optional<core::Entity> was)
{
    if (walker.ground == was)
        return;
    const bool on_mover = walker.ground && moves(lookup, *walker.ground);
    const bool off_mover = was && moves(lookup, *was);
    // Changes between still parts of the level are not logged, nor are jumps from them.
    if (!on_mover && !off_mover)
        return;
    havenrun::write_event("player_base", fmt::format("t={:.3f} base={} was={} center_gu={}", walker.time,
                                                     ground_text(lookup, walker.ground), ground_text(lookup, was),
                                                     served_text(walker.center)));
}

void substep(SubstepWorld& world, FrameSetup& setup, Walker& walker, WalkMemory& memory, float h)
{
    walker.time += h;
    // Separation moves the centre, so it comes before the volume is looked up.
    separate(world, walker, memory, h);
    const world::physvol::PhysicsVolume& volume = enter_volume(world, walker);
    // Read before the jump clears it. The jump then falls through to the air substep below, which
    // needs to know that a new flight starts.
    const bool was_on_ground = walker.on_ground;
    if (setup.jump && was_on_ground) {
        jump(world, walker);
        setup.jump = false;
    }
    if (walker.on_ground)
        ground_substep(world, setup, walker, memory, h);
    else
        air_substep(world, setup, walker, volume, was_on_ground, h);
}

void step_eye(Walker& walker, const EyeFrame& frame)
{
    const float k = std::min(10.0f * frame.dt, 0.9f);
    // The cap keeps the dip factor positive: 1 - 1.5 * 0.65 = 0.025 on the longest frames.
    const float k_dip = std::min(10.0f * frame.dt, 0.65f);
    const float old = walker.eye_height;
    const bool settled = std::abs(frame.dz) <= 15.0f;
    if (settled && walker.just_landed && !walker.land_recovery) {
        // First half of a landing: the eye sinks quickly. With a dt of 0.01 it goes from 44 to
        // 37.4, and land_bob grows by 6.6 * 0.03, about 0.2. Falling below 12, or a bob above 3,
        // ends the sinking and starts the recovery from 12.
        walker.eye_height = std::min((1.0f - 1.5f * k_dip) * old, frame.limit);
        walker.land_bob += (old - walker.eye_height) * 0.03f;
        if (walker.eye_height < 12.0f || walker.land_bob > 3.0f) {
            walker.land_recovery = true;
            walker.eye_height = 12.0f;
        }
        return;
    }
    if (settled && walker.just_landed) {
        // Second half: the eye climbs back at 0.6 of the usual rate towards 26.4 / 0.6 = 44. It
        // slows as it gets near, so 43 counts as arrived.
        walker.eye_height = std::min(old * (1.0f - 0.6f * k) + 26.4f * k, 44.0f);
        walker.land_bob *= 1.0f - k;
        if (walker.eye_height >= 43.0f) {
            walker.just_landed = walker.land_recovery = false;
            walker.eye_height = 44.0f;
        }
        return;
    }
    // A change of height over 15 units in the frame breaks off a landing dip.
    if (!settled)
        walker.just_landed = walker.land_recovery = false;
    walker.land_bob *= 1.0f - k;
    if (!walker.on_ground)
        walker.eye_height = std::min(old * (1.0f - k) + 44.0f * k, frame.limit);
    else
        walker.eye_height = std::min(std::max((old - frame.dz) * (1.0f - k) + 44.0f * k, -25.0f), frame.limit);
}

} // namespace player::walk
