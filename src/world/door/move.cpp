// Runs every mover's timers and moves each frame, carries the pawns standing
// on movers and pushes those in their way, and hands the new poses to their
// entities and to the collision world.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>

#include "core/query.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/walk_slide.hpp"
#include "world/collision.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"
#include "world/map.hpp"
#include "world/nav_sweep.hpp"

namespace world::door {
namespace {

// Steps the busy movers one after another and settles what each does to the pawns around it.
// move_doors copies the player and the zeds into a list, advance_movers runs the movers with hooks
// that push, carry or uncarry its entries, and the results go back to the components once all
// movers are done. A later mover thus finds pawns where an earlier one left them. Mover poses are
// in served-game units, pawn positions and sweeps in engine units. sync_mover_poses then takes the
// changed transforms to the collision world.
constexpr float UNIT = 0.02f; // engine units per served-game unit
// Seconds on a mover's own clock between two of its ride or trace lines.
constexpr float LOG_GAP = 0.1f;
constexpr float PLAYER_RADIUS = 20.0f;
// Half the height: the pawn reaches this far above and below its centre, 100 units in all.
constexpr float PLAYER_HEIGHT = 50.0f;
// Turning pushes by half as much again as the turn itself would shift the pawn.
constexpr float ROTATION_PUSH = 1.5f;
// Squared engine units: a push must be longer than 0.04, or 2 served-game units, before any of it
// is taken back.
constexpr float PULL_BACK_MIN_SQUARED = 0.0016f;
constexpr std::uint8_t ENCROACH_STOP = 0;
constexpr std::uint8_t ENCROACH_RETURN = 1;

// The radius and height of a pawn are in served-game units, unlike its position.
physics::Cylinder cylinder_of(const PawnEntry& pawn)
{
    return {pawn.radius * UNIT, pawn.height * UNIT};
}

// Leaves the mover itself out of the sweep; otherwise a pawn touching it would be stopped by the
// very thing that moves it. Players and zeds are stopped by different layers.
world::nav::SweepContext level_sweep(const MoverBody& body, const PawnEntry& pawn)
{
    const physics::LayerMask mask = pawn.is_player ? world::nav::WALKER_LAYERS : world::nav::ZED_ROUTE_LAYERS;
    return {body.physics, physics::QueryFilter{mask, {body.entity}}, cylinder_of(pawn)};
}

// Rotator components rounded as the poses are: halves away from zero.
glm::ivec3 whole_rotator(glm::vec3 rot)
{
    const auto whole = [](float value) { return pkg_assets::saturating_cast<std::int32_t>(std::round(value)); };
    return {whole(rot.x), whole(rot.y), whole(rot.z)};
}

// Changes that vanish in rounding are no turn: a yaw going from 100.1 to 100.4 is 100 both times.
bool turns(glm::vec3 from, glm::vec3 to)
{
    return whole_rotator(from) != whole_rotator(to);
}

// A point's offset from the mover at `from`, turned as the mover turns to `to`.
glm::vec3 turned_offset(const physics::Pose& from, const physics::Pose& to, glm::vec3 point)
{
    return to.rotation * (glm::inverse(from.rotation) * (point - from.translation));
}

// The rule a returning or stopping mover has for the pawn it cannot clear.
bool stops_at_first_blocked(const MoverState& mover)
{
    return mover.record.encroach_type == ENCROACH_STOP || mover.record.encroach_type == ENCROACH_RETURN;
}

// The damage adds up over all movers that catch the pawn in this frame, and damage_out sends the
// sum. Only a returning mover sets the hurt flag.
void blocked_by(const MoverState& mover, PawnEntry& pawn)
{
    pawn.crush_damage += static_cast<float>(mover.record.encroach_damage);
    if (mover.record.encroach_type == ENCROACH_RETURN)
        pawn.hurt = true;
}

std::string_view word_of(const MoverState& mover)
{
    return mover.record.plain_mover ? "mover" : "door";
}

std::string_view name_key(const MoverState& mover)
{
    return mover.record.plain_mover ? "name" : "door";
}

// A cheap test on axis-aligned boxes ahead of the exact cylinder test. Touching boxes count as
// overlapping, so contact at the edge is left to the exact test.
bool in_box(const PawnEntry& pawn, const physics::Bounds& bounds)
{
    const glm::vec3 half(pawn.radius * UNIT, pawn.height * UNIT, pawn.radius * UNIT);
    const glm::vec3 low = pawn.pos - half;
    const glm::vec3 high = pawn.pos + half;
    return low.x <= bounds.max.x && bounds.min.x <= high.x && low.y <= bounds.max.y && bounds.min.y <= high.y &&
           low.z <= bounds.max.z && bounds.min.z <= high.z;
}

// How far the pawn may go along `direction` before the level stops it.
float level_room(const MoverBody& body, const PawnEntry& pawn, glm::vec3 direction, float distance)
{
    const auto hit = world::nav::sweep_cylinder(level_sweep(body, pawn), pawn.pos, direction, distance);
    // Never more than the distance asked for, so callers can move by the result directly.
    return hit ? std::min(hit->distance, distance) : distance;
}

// Served-game axes of an engine vector; +0 for -0, so logs never show "-0.0".
glm::vec3 served_for_log(glm::vec3 engine)
{
    return map::served_point(engine) + glm::vec3(0.0f);
}

std::string served_vector_text(glm::vec3 engine, int z_decimals)
{
    const glm::vec3 served = served_for_log(engine);
    return fmt::format("{:.1f}, {:.1f}, {:.{}f}", served.x, served.y, served.z, z_decimals);
}

// Pushes one pawn out of the way; true when it is clear of the mover after.
bool push_one(const MoverBody& body, const MoverState& mover, PawnEntry& pawn, const physics::Pose& now,
              const physics::Pose& next, glm::vec3 next_rot)
{
    // Slides the pawn along the level by the mover's step, tests it against the mover's next pose,
    // and takes back what the push had to spare. The pawn keeps its new position even when it is
    // not cleared.
    const physics::Cylinder cylinder = cylinder_of(pawn);
    const glm::vec3 start = pawn.pos;
    glm::vec3 push = next.translation - now.translation;
    // The added term is the full path of the pawn's point if it were fixed to the mover. Where a
    // pure turn would shift that point by 10 units, the push is 15.
    if (turns(mover.rot, next_rot))
        push += ROTATION_PUSH * (next.translation + turned_offset(now, next, start) - start);
    glm::vec3 at = start;
    const auto slide = player::walk::slide_move(level_sweep(body, pawn), at, push);
    const bool slide_hit = !slide.hits.empty();
    // The collision world still holds the old pose during the move, so the next one is passed in.
    const bool cleared = !body.physics.cylinder_overlaps_at(body.collider, next, cylinder, at);
    float pulled = 0.0f;
    // A pawn still caught in the mover is not pulled back, as that would take it further in.
    if (cleared && glm::dot(push, push) > PULL_BACK_MIN_SQUARED) {
        const float length = glm::length(push);
        const glm::vec3 back = -push / length;
        const float half = length * 0.5f;
        const auto touch = body.physics.cast_cylinder_at(body.collider, next, cylinder, at, back, half);
        // At most half the push is taken back, less if the mover is in the way. After a push of 10
        // units the limit is 5; with the mover met at 3 it is 3.
        const float mover_room = touch ? std::max(touch->distance, 0.0f) : half;
        // level_room sweeps from the pawn's position, so the slid position has to be stored before
        // the call.
        pawn.pos = at;
        pulled = std::min(mover_room, level_room(body, pawn, back, half));
        at += back * pulled;
    }
    pawn.pos = at;
    havenrun::write_event(
        fmt::format("{}_push", word_of(mover)),
        fmt::format("{}={} pawn={} push=({}) moved={:.1f} slide_hit={} pulled_back={:.1f} cleared={} yaw={}->{}",
                    name_key(mover), havenrun::field_value(mover.record.object_name), pawn.label, served_vector_text(push, 1),
                    glm::length(at - start) / UNIT, slide_hit, pulled / UNIT, cleared, whole_number_text(mover.rot.y),
                    whole_number_text(next_rot.y)));
    return cleared;
}

} // namespace

// Returns true when some pawn could not be cleared from the pose the mover wants. The pawns
// reached so far have been moved and charged their damage by then.
bool push_pawns(const MoverBody& body, const MoverState& mover, std::vector<PawnEntry>& pawns, glm::vec3 new_pos,
                glm::vec3 new_rot)
{
    const physics::Pose now = engine_pose(mover.pos, mover.rot);
    const physics::Pose next = engine_pose(new_pos, new_rot);
    const std::optional<physics::Bounds> bounds = body.physics.bounds_at(body.collider, next);
    // A collider without bounds can be in nobody's way.
    if (!bounds)
        return false;
    bool blocked = false;
    for (PawnEntry& pawn : pawns) {
        // Pawns standing on this mover are left to carry_riders; pushing them as well would move
        // them twice.
        if (pawn.ground == body.entity || !in_box(pawn, *bounds))
            continue;
        if (!body.physics.cylinder_overlaps_at(body.collider, next, cylinder_of(pawn), pawn.pos))
            continue;
        if (push_one(body, mover, pawn, now, next, new_rot))
            continue;
        blocked_by(mover, pawn);
        blocked = true;
        // Other encroach types go on through the list, so each pawn they catch takes damage.
        if (stops_at_first_blocked(mover))
            break;
    }
    return blocked;
}

// Moves the pawns standing on the mover along with its step from one pose to the next, as far as
// the level lets them. Returns true when a rider ends up inside the mover. What each rider really
// moved is kept in carried for uncarry_riders.
bool carry_riders(const MoverBody& body, const MoverState& mover, std::vector<PawnEntry>& pawns, const MoverPose& from,
                  const MoverPose& to)
{
    const physics::Pose old_pose = engine_pose(from.pos, from.rot);
    const physics::Pose new_pose = engine_pose(to.pos, to.rot);
    const bool rotating = turns(from.rot, to.rot);
    // Yaw steps of 4 rotator units, as the pawns' own yaw is kept.
    const auto coarse_yaw = [](float yaw) {
        // Wraps into 0 to 65535 first, since the remainder of a negative number is negative: -1
        // becomes 65535 and then 65532. Going from 1000 to 1007 gives a step of 4, not 7.
        const std::int64_t whole = pkg_assets::saturating_cast<std::int32_t>(std::round(yaw));
        return static_cast<float>(((whole % 65536 + 65536) % 65536) & ~std::int64_t{3});
    };
    bool inside = false;
    for (PawnEntry& pawn : pawns) {
        if (pawn.ground != body.entity)
            continue;
        glm::vec3 motion = new_pose.translation - old_pose.translation;
        if (rotating) {
            // Adds the change of the rider's offset from the pivot; the pivot's own path is in
            // motion already.
            motion += turned_offset(old_pose, new_pose, pawn.pos) - (pawn.pos - old_pose.translation);
            pawn.yaw_delta += coarse_yaw(to.rot.y) - coarse_yaw(from.rot.y);
        }
        const float wanted = glm::length(motion);
        // Cleared on each call, so that a rider who does not move has nothing left over from an
        // earlier carry.
        pawn.carried = glm::vec3(0.0f);
        // Guards the division by the length below.
        if (wanted > 0.0f) {
            const glm::vec3 direction = motion / wanted;
            const float allowed = level_room(body, pawn, direction, wanted);
            // The small tolerance keeps rounding from being logged as a hit; it does not change
            // the move.
            if (wanted - 0.0001f > allowed)
                havenrun::write_event("mover_carry_hit",
                                      fmt::format("name={} pawn={} wanted={:.2f} moved={:.2f}",
                                                  havenrun::field_value(mover.record.object_name), pawn.label, wanted / UNIT, allowed / UNIT));
            pawn.carried = direction * allowed;
            pawn.pos += pawn.carried;
        }
        // Marks the rider for log_riders, which runs after this mover's step and clears the mark.
        pawn.carried_by = body.number;
        if (!body.physics.cylinder_overlaps_at(body.collider, new_pose, cylinder_of(pawn), pawn.pos))
            continue;
        havenrun::write_event(fmt::format("{}_carry_overlap", word_of(mover)),
                              fmt::format("{}={} pawn={} encroach_type={}", name_key(mover),
                                          havenrun::field_value(mover.record.object_name), pawn.label, mover.record.encroach_type));
        blocked_by(mover, pawn);
        inside = true;
        if (stops_at_first_blocked(mover))
            break;
    }
    return inside;
}

// Takes riders back along their last carry, again only as far as the level allows. A change of
// zero leaves them where they are.
void uncarry_riders(const MoverBody& body, std::vector<PawnEntry>& pawns, glm::vec3 change)
{
    if (change == glm::vec3(0.0f))
        return;
    for (PawnEntry& pawn : pawns) {
        const float length = glm::length(pawn.carried);
        // Written as a negation so that a length that is not a number is skipped as well.
        if (pawn.ground != body.entity || !(length > 0.0f))
            continue;
        const glm::vec3 back = -pawn.carried / length;
        pawn.pos += back * level_room(body, pawn, back, length);
        // Cleared so that a second call does not take the same carry back twice.
        pawn.carried = glm::vec3(0.0f);
    }
}

// advance_movers numbers the movers in this order: doors, trader doors, then plain movers.
void for_each_mover(Doors& doors, const std::function<void(MoverState&)>& visit)
{
    for (DoorEntry& door : doors.doors)
        visit(door.mover);
    for (DoorEntry& door : doors.trader_doors)
        visit(door.mover);
    for (MoverState& mover : doors.movers)
        visit(mover);
}

// A mover with a fixed rotation direction and a rate on any axis is busy for good, even when its
// state machine is idle.
bool is_busy(const MoverState& mover)
{
    const auto& rate = mover.record.rotation_rate;
    const bool spinning = (rate.pitch != 0 || rate.yaw != 0 || rate.roll != 0) && mover.record.fixed_rotation_direction;
    return mover.phase != MoverPhase::Idle || mover.moving || spinning;
}

// Advances the clocks of all movers but steps just the busy ones. Idle movers get a velocity of
// zero, so none keeps the speed of its last move.
void advance_movers(Doors& doors, float dt, const HooksFor& hooks_for,
                    const std::function<void(MoverState&, std::size_t)>& moved)
{
    bool any_busy = false;
    for_each_mover(doors, [&](MoverState& mover) {
        mover.clock += dt;
        if (is_busy(mover))
            any_busy = true;
        else
            mover.velocity = glm::vec3(0.0f);
    });
    if (!any_busy)
        return;
    std::size_t number = 0;
    for_each_mover(doors, [&](MoverState& mover) {
        // Counted before the busy test, so a mover's number does not depend on which others are
        // busy.
        const std::size_t this_number = number++;
        if (!is_busy(mover))
            return;
        const glm::vec3 start = mover.pos;
        tick_mover(mover, dt);
        // Fetched right before use: hooks_for in move_doors keeps a single body that the next call
        // replaces, so these hooks must not outlive this mover's turn.
        const MotionHooks hooks = hooks_for(mover, this_number);
        step_mover(mover, dt, hooks);
        step_rotating_mover(mover, dt, hooks);
        // Ticks again after the steps so the state machine can act on the new pose in the same
        // frame; no time is passed, as dt was counted above.
        tick_mover(mover, 0.0f);
        // Worked out from the path really covered, so a blocked mover shows no speed. With no time
        // passed the old value stays.
        if (dt > 0.0f)
            mover.velocity = (mover.pos - start) / dt;
        moved(mover, this_number);
    });
}

namespace {

// Copies the pawns a mover can touch. The player is listed only while walking, and a client leaves
// out the zeds, so its movers neither carry nor push them.
std::vector<PawnEntry> pawn_list(bool walking, const WalkerQuery& walkers, bool client, const ZedQuery& zeds)
{
    std::vector<PawnEntry> pawns;
    if (walking) {
        for (auto [entity, walker, camera] : walkers) {
            PawnEntry pawn;
            pawn.is_player = true;
            pawn.entity = entity;
            pawn.label = "player";
            pawn.ground = walker.ground;
            pawn.radius = PLAYER_RADIUS;
            pawn.height = PLAYER_HEIGHT;
            pawn.pos = walker.center;
            pawns.push_back(std::move(pawn));
            // Only the first walker is taken as the player.
            break;
        }
    }
    if (client)
        return pawns;
    for (auto [entity, zed] : zeds) {
        if (zed.is_dead())
            continue;
        PawnEntry pawn;
        pawn.zed_id = zed.id;
        pawn.entity = entity;
        pawn.label = fmt::format("zed{}", zed.id);
        pawn.ground = zed.floor;
        pawn.radius = zed.collision_radius;
        pawn.height = zed.collision_height;
        pawn.pos = zed.position;
        pawns.push_back(std::move(pawn));
    }
    return pawns;
}

void log_riders(MoverState& mover, std::size_t number, std::vector<PawnEntry>& pawns)
{
    std::vector<std::string> riders;
    for (const PawnEntry& pawn : pawns) {
        // The mark is the mover's number, so riders of other movers are passed over.
        if (pawn.carried_by != number)
            continue;
        const glm::vec3 at = served_for_log(pawn.pos);
        riders.push_back(fmt::format("{}:({:.1f}, {:.1f}, {:.2f}):gap={:.2f}", pawn.label, at.x, at.y, at.z,
                                     at.z - mover.pos.z));
    }
    // Limited by the mover's clock, not by the frame rate.
    if (!riders.empty() && mover.clock >= mover.next_ride_log) {
        mover.next_ride_log = mover.clock + LOG_GAP;
        havenrun::write_event("mover_ride",
                              fmt::format("name={} clock={:.3f} key={} pos=({:.1f}, {:.1f}, {:.2f}) velocity_z={:.1f} "
                                          "riders=[{}]",
                                          havenrun::field_value(mover.record.object_name), mover.clock, mover.key, mover.pos.x, mover.pos.y,
                                          mover.pos.z, mover.velocity.z, fmt::join(riders, " ")));
    }
    // Cleared even when nothing was logged, or the riders would count again later.
    for (PawnEntry& pawn : pawns)
        if (pawn.carried_by == number)
            pawn.carried_by.reset();
}

// Writes a position back only where it differs from the start, which leaves untouched pawns alone.
// Both lists must have the same order and length.
void pawns_out(const std::vector<PawnEntry>& pawns, const std::vector<glm::vec3>& starts, WalkerQuery& walkers,
               ZedQuery& zeds)
{
    for (std::size_t i = 0; i < pawns.size(); ++i) {
        const PawnEntry& pawn = pawns[i];
        if (pawn.is_player) {
            if (auto found = walkers.get(pawn.entity)) {
                auto& [entity, walker, camera] = *found;
                if (pawn.pos != starts[i])
                    walker.center = pawn.pos;
                // A full turn is 65536 rotator units and the camera turns the other way: 16384
                // units become minus a quarter turn in radians.
                if (pawn.yaw_delta != 0.0f && camera)
                    camera->yaw += pawn.yaw_delta * (-2.0f * glm::pi<float>() / 65536.0f);
            }
            continue;
        }
        if (auto found = zeds.get(pawn.entity)) {
            auto& [entity, zed] = *found;
            if (pawn.pos != starts[i])
                zed.position = pawn.pos;
            zed.yaw += pawn.yaw_delta;
        }
    }
}

// Sends one message per pawn with the damage of all movers together. The hurt sound hangs on its
// own flag, so it plays even if the damage is zero.
void damage_out(const std::vector<PawnEntry>& pawns, core::MessageWriter<game::combat::PlayerDamaged>& player_damage,
                core::MessageWriter<player::pain::LevelDamageZed>& zed_damage,
                core::MessageWriter<audio::PlaySound>& sounds)
{
    for (const PawnEntry& pawn : pawns) {
        if (pawn.crush_damage > 0.0f) {
            havenrun::write_event("mover_crush_damage", fmt::format("pawn={} amount={}", pawn.label,
                                                                    pkg_assets::text::plain(pawn.crush_damage)));
            if (pawn.is_player) {
                game::combat::PlayerDamaged damage;
                damage.amount = pawn.crush_damage;
                player_damage.write(damage);
            } else {
                zed_damage.write({"crushed", pawn.entity, pawn.crush_damage});
            }
        }
        if (pawn.is_player && pawn.hurt) {
            audio::PlaySound sound;
            sound.sound = "Inf_Player.playerhurt.Wounding";
            sound.pos = audio::SoundPos::global();
            sound.volume = 0.3f;
            sound.radius = 300.0f;
            sound.slot = audio::SoundSlot::Interact;
            sounds.write(std::move(sound));
        }
    }
}

} // namespace

void move_doors(core::Res<core::Time<core::Virtual>> time, core::ResMut<Doors> doors, core::Res<DoorNet> net,
                core::Res<physics::PhysicsWorld> physics, std::optional<core::Res<player::walk::MoveMode>> mode,
                WalkerQuery walkers, ZedQuery zeds, core::Query<const physics::Collider&> colliders,
                core::Query<core::Transform&> transforms, core::MessageWriter<game::combat::PlayerDamaged> player_damage,
                core::MessageWriter<player::pain::LevelDamageZed> zed_damage,
                core::MessageWriter<audio::PlaySound> sounds)
{
    // Looked at before the pawns are copied: with no busy mover, advance_movers calls no hooks and
    // the list would go unused.
    const bool any_busy = std::ranges::any_of(doors->doors, [](const DoorEntry& d) { return is_busy(d.mover); }) ||
                          std::ranges::any_of(doors->trader_doors, [](const DoorEntry& d) { return is_busy(d.mover); }) ||
                          std::ranges::any_of(doors->movers, is_busy);
    std::vector<PawnEntry> pawns;
    if (any_busy) {
        const bool walking = mode && **mode == player::walk::MoveMode::Walk;
        pawns = pawn_list(walking, walkers, net->role == DoorRole::Client, zeds);
    }
    std::vector<glm::vec3> starts;
    for (const PawnEntry& pawn : pawns)
        starts.push_back(pawn.pos);

    // Filled by hooks_for for the mover whose turn it is. The hooks refer to it, so it lives
    // outside the lambda.
    std::optional<MoverBody> body;
    const auto hooks_for = [&](MoverState& mover, std::size_t number) {
        body.reset();
        const physics::Collider* collider = mover.collider ? colliders.get(*mover.collider) : nullptr;
        // A hidden mover, or one without a collider, gets empty hooks and moves without touching
        // pawns.
        if (!collider || mover.hidden)
            return MotionHooks{};
        body.emplace(MoverBody{*physics, collider->id, *mover.collider, number});
        return MotionHooks{
            [&](glm::vec3 pos, glm::vec3 rot) { return push_pawns(*body, mover, pawns, pos, rot); },
            [&](const MoverPose& from, const MoverPose& to) { return carry_riders(*body, mover, pawns, from, to); },
            [&](glm::vec3 change) { uncarry_riders(*body, pawns, change); },
        };
    };
    // Called after a busy mover's step: logs its riders, then gives its pose to the mesh entity
    // and to the collider's entity, where there is one.
    advance_movers(*doors, time->delta_seconds(), hooks_for, [&](MoverState& mover, std::size_t number) {
        log_riders(mover, number, pawns);
        if (mover.traced && mover.clock >= mover.next_trace_log) {
            mover.next_trace_log = mover.clock + LOG_GAP;
            log_mover_event(mover, "trace", "frame");
        }
        const physics::Pose pose = engine_pose(mover.pos, mover.rot);
        const auto put = [&](core::Entity entity) {
            if (core::Transform* transform = transforms.get(entity)) {
                transform->translation = pose.translation;
                transform->rotation = pose.rotation;
            }
        };
        put(mover.entity);
        if (mover.collider)
            put(*mover.collider);
    });
    // Comes after the last mover, so each pawn's component is written once with the outcome of all
    // pushes and carries.
    pawns_out(pawns, starts, walkers, zeds);
    damage_out(pawns, player_damage, zed_damage, sounds);
}

namespace {

// A template because the three queries differ in their filters and so in type.
template <class Colliders>
void sync_poses(physics::PhysicsWorld& world, Colliders& colliders)
{
    for (auto [collider, transform] : colliders) {
        const auto info = world.info(collider.id);
        // A collider the physics world does not know is skipped.
        if (!info)
            continue;
        physics::Pose pose = info->pose;
        if (pose.translation != transform.translation)
            pose.translation = transform.translation;
        if (pose.rotation != transform.rotation)
            pose.rotation = transform.rotation;
        // A transform can be marked as changed with the same values in it; the pose is then not
        // set again.
        if (pose != info->pose)
            world.set_pose(collider.id, pose);
    }
}

} // namespace

void sync_mover_poses(
    core::ResMut<physics::PhysicsWorld> physics,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>, core::With<DoorCollider>>
        doors,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>,
                core::With<TraderDoorCollider>>
        trader_doors,
    core::Query<const physics::Collider&, const core::Transform&, core::Changed<core::Transform>,
                core::With<MoverCollider>>
        movers)
{
    // Going around change detection keeps the physics world from being marked as changed in frames
    // where no mover has moved.
    physics::PhysicsWorld& world = physics.bypass_change_detection();
    sync_poses(world, doors);
    sync_poses(world, trader_doors);
    sync_poses(world, movers);
}

} // namespace world::door
