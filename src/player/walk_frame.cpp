// One frame of the walk: the frame's inputs (keys, scripted actions, pads,
// kicks and pushes), the substeps through the level, the view bob, the eye
// height and the camera, and the frame's log lines.
#include "player/walk_frame.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/event_log.hpp"
#include "player/walk_step.hpp"
#include "world/map.hpp"
#include "render/gpu/presses.hpp"
#include "world/nav_sweep.hpp"
#include "zeds/zed/think.hpp"

namespace player::walk {
namespace {


constexpr float UNIT = 0.02f; // engine units per served-game unit
constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};
// Earlier frames return from walk() once the pushes and kicks are read, so what was sent in them
// is dropped and never reaches the walker.
constexpr int FIRST_WALKED_FRAME = 5;
constexpr float RISING_FAST = 7.6f; // 380 u/s: kicks and pushes upward count half
constexpr float LOG_GAP = 0.1f;
// A longer frame still walks just 0.1 s: after a stall of half a second the walker covers a fifth
// of it instead of leaping ahead.
constexpr float MAX_FRAME = 0.1f;
constexpr float CONTACT_LOG_RANGE = 60.0f * UNIT;

// Dropped pushes and kicks: one NaN would leave the walker and the camera NaN for good.
bool usable(glm::vec3 v)
{
    // Zero is refused as well as NaN and infinity, because add_velocity takes the walker off the
    // ground even when the sum changes nothing.
    return finite_vector(v) && v != glm::vec3(0.0f);
}

// Zeds and other players the walker must not walk through, rebuilt every frame.
Others others_of(const ZedQuery& zeds, const RemotePawnQuery& remote_pawns, std::uint64_t own_peer)
{
    // cylinders and labels run in parallel: around_pawns uses the index of the touched cylinder to
    // find its label, so every push to one needs a push to the other. Zeds are missing from
    // players, so they block the walker but never push it out of an overlap.
    Others others;
    for (auto [entity, zed] : zeds) {
        if (zed.is_dead())
            continue;
        // A zed's size is kept in served-game units and is scaled here; its position is used as it
        // is, in engine units.
        others.cylinders.push_back({zed.position, zed.collision_radius * UNIT, zed.collision_height * UNIT});
        others.labels.push_back(fmt::format("zed {}", entity.to_bits()));
    }
    for (auto [state, remote] : remote_pawns) {
        if (!state.active || state.local || state.dead)
            continue;
        const PawnCylinder cylinder{state.location, WALKER_RADIUS, WALKER_HALF_HEIGHT};
        others.cylinders.push_back(cylinder);
        others.labels.push_back(fmt::format("player {}", remote.peer));
        // Direction for separate() when two centres coincide and there is no line between them.
        // The signs differ on the two sides: peer 3 gets +x against peer 7, peer 7 gets -x against
        // peer 3, so they part instead of moving together.
        const glm::vec2 tie(own_peer < remote.peer ? 1.0f : -1.0f, 0.0f);
        others.players.push_back({remote.peer, cylinder, tie});
    }
    return others;
}

// Ground speed in served-game units per second. Health sets the base between 140 at zero and 200
// at full: 50 health gives 200 * (0.7 + 0.15) = 170. The weapon bonus is added after the weight
// factor, so weight does not shrink it, while the perk factor scales both.
float ground_speed_of(const std::optional<core::Res<game::combat::PlayerHealth>>& health,
                      const std::optional<core::ResMut<weapons::weapon::WeaponEffects>>& effects)
{
    const float hp = health ? (*health)->health : 100.0f;
    float speed = 200.0f * (0.7f + 0.3f * std::max(hp, 0.0f) / 100.0f);
    if (effects) {
        const weapons::weapon::WeaponEffects& e = **effects;
        speed = (speed * e.weight_speed + e.weapon_speed_bonus) * e.perk_speed;
    }
    return speed;
}

bool has_action(const std::vector<std::string_view>& actions, std::string_view name)
{
    return std::ranges::find(actions, name) != actions.end();
}

// The switches stay in the walk memory, so one "walk_on" walks until a "walk_off" comes. When one
// frame holds both, the later one in the list wins.
void scripted_walk(WalkMemory& memory, const std::vector<std::string_view>& actions)
{
    for (std::string_view action : actions) {
        if (action == "walk_on" || action == "walk_off") {
            memory.scripted_forward = action == "walk_on";
            havenrun::write_event("scripted_walk", fmt::format("forward={}", memory.scripted_forward));
        } else if (action == "walk_key_down" || action == "walk_key_up") {
            memory.scripted_walk_key = action == "walk_key_down";
            havenrun::write_event("scripted_walk_key", fmt::format("held={}", memory.scripted_walk_key));
        }
    }
}

bool held_key(const render::gpu::Keyboard* keyboard, int key)
{
    return keyboard && render::gpu::is_down(*keyboard, key); // a tap within one frame walks for that frame
}

// A horizontal unit vector, or zero when nothing is pressed or opposite keys cancel.
glm::vec3 wish_direction(const render::gpu::Keyboard* keyboard, const WalkMemory& memory,
                         const std::optional<float>& autowalk, float walker_time, const Facing& facing)
{
    glm::vec3 wish(0.0f);
    // The automatic walk starts after the walker's first second: a setting of 3 walks from second
    // 1 up to second 4 of walker.time.
    const bool auto_forward = autowalk && walker_time >= 1.0f && walker_time < *autowalk + 1.0f;
    if (memory.scripted_forward || held_key(keyboard, SDL_SCANCODE_W) || auto_forward)
        wish += facing.forward;
    if (held_key(keyboard, SDL_SCANCODE_S))
        wish -= facing.forward;
    if (held_key(keyboard, SDL_SCANCODE_D))
        wish += facing.right;
    if (held_key(keyboard, SDL_SCANCODE_A))
        wish -= facing.right;
    // Dividing by the length keeps diagonals from being faster: forward plus right is 1.41 long
    // before it. A zero wish divides zero by zero, and the finite test turns that NaN back into
    // zero.
    const glm::vec3 unit = wish / glm::length(wish);
    return finite_vector(unit) ? unit : glm::vec3(0.0f);
}

// Whether the walker slows to a walk; logs "walk_state" when that changes.
void update_walking(Walker& walker, bool key, bool aiming, float ground_speed)
{
    const bool walking = key || aiming;
    if (walking == walker.walking)
        return;
    walker.walking = walking;
    havenrun::write_event("walk_state", fmt::format("walking={} aiming={} key={} speed_cap_gu={:.1f}", walking, aiming,
                                                    key, walking ? 0.4f * ground_speed : ground_speed));
}

// Holds a pointer and references into the frame's locals, so it must not outlive the call it is
// built for. keys is null when there is no keyboard.
struct Intent {
    const render::gpu::Keyboard* keys;
    const std::vector<std::string_view>& actions;
    const std::optional<float>& autowalk;
    const Facing& facing;
};

// Where the player wants to go, whether slowly, and whether to jump.
glm::vec3 player_intent(FrameSetup& setup, Walker& walker, const WalkMemory& memory, const Intent& intent)
{
    // Needs setup.aiming and setup.ground_speed filled in beforehand, since update_walking reads
    // both.
    const glm::vec3 wish = wish_direction(intent.keys, memory, intent.autowalk, walker.time, intent.facing);
    const bool walk_key = held_key(intent.keys, SDL_SCANCODE_LCTRL) || held_key(intent.keys, SDL_SCANCODE_RCTRL) ||
                          memory.scripted_walk_key;
    update_walking(walker, walk_key, setup.aiming, setup.ground_speed);
    setup.speed_factor = walker.walking ? 0.4f : 1.0f;
    // Set anew each frame. substep() clears it once the jump is made; a press in the air counts
    // only if the walker lands before the last substep of the same frame.
    setup.jump = (intent.keys && key_pressed(intent.keys->pressed, SDL_SCANCODE_SPACE)) ||
                 has_action(intent.actions, "jump");
    return wish;
}

// Held by a zed or by the end of the match: no jump, and standing still on the ground.
void hold(FrameSetup& setup, Walker& walker)
{
    // In the air the velocity is left alone, so a held walker goes on falling. Pads, kicks and
    // pushes come later in the frame and can still throw a held walker off the ground.
    setup.jump = false;
    if (walker.on_ground)
        walker.velocity = glm::vec3(0.0f);
}

// pinned_now is read before the countdown, so the frame in which the time runs out is still a held
// one.
void count_down_pin(game::combat::PlayerPinned& pinned, float dt)
{
    pinned.seconds -= dt;
    if (pinned.seconds <= 0.0f)
        zeds::zed::think::release_player(pinned, "time_up");
}

// The first walked frame stands the walker on the floor below it.
void place_on_floor(const world::nav::SweepContext& sweep, Walker& walker)
{
    // The sweep starts 1 above the centre and reaches 1.7 down, so it finds floors from 1 above to
    // 0.7 below it. Starting above lets a walker placed slightly in the floor be lifted out.
    const auto hit = world::nav::sweep_cylinder(sweep, walker.center + UP, -UP, 1.7f);
    // A distance of zero means the sweep began in contact, so there is no height to take from it
    // and the walker stays where it is, as it does over a steep slope or over nothing.
    if (hit && hit->distance > 0.0f && hit->normal.y >= WALKABLE) {
        // Leaves a gap of 0.01 to the floor: a hit at 1.2 puts the centre 0.19 lower, where
        // contact would be 0.20 lower.
        walker.center.y = walker.center.y + 1.0f - (hit->distance - 0.01f);
        walker.on_ground = true;
        walker.floor_normal = hit->normal;
        walker.ground = hit->entity;
    }
    walker.eye_height = 44.0f;
    walker.land_bob = 0.0f;
    walker.just_landed = false;
    walker.land_recovery = false;
    havenrun::write_event("walk_start", fmt::format("center_gu={} on_ground={}", served_text(walker.center),
                                                    walker.on_ground));
}

void touch_jump_pads(const world::nav::NavNetwork& nav, Walker& walker, WalkMemory& memory)
{
    const auto touching = world::nav::touching_jump_pad(nav, walker.center, WALKER_RADIUS / UNIT,
                                                        WALKER_HALF_HEIGHT / UNIT);
    // A pad fires on entry, not for as long as it is touched: memory.pad keeps last frame's pad.
    // Stepping off clears it, so the same pad can fire again, and moving straight from one pad to
    // another fires the second.
    const bool fires = touching && touching != memory.pad;
    memory.pad = touching;
    if (!fires)
        return;
    const glm::vec3 before = walker.velocity;
    // The launch replaces the old velocity; just its horizontal part goes into the calculation.
    walker.velocity = world::nav::launch_velocity(nav, *touching, {before.x, before.z});
    // Without this the next ground substep would set the vertical velocity back to zero and the
    // launch would be lost.
    walker.on_ground = false;
    walker.ground.reset();
    havenrun::write_event(
        "player_jump_pad",
        fmt::format("pad={} t={:.3f} at_gu={} velocity_before_gu={} velocity_gu={} up_gu={:.0f}",
                    world::nav::special_node_name(nav, *touching), walker.time, served_text(walker.center),
                    served_text(before), served_text(walker.velocity), walker.velocity.y / UNIT));
}

// Adds a served-game velocity to the walker, half its upward part while it
// already rises fast; false when the sum would not be a number.
bool add_velocity(Walker& walker, glm::vec3 served, const char* event)
{
    // Served-game z is up, engine y is up. With the walker rising at 400 u/s, a kick of 300 upward
    // adds 150; downward and sideways parts keep their full size. Several kicks in one frame are
    // tested one after another against the velocity the earlier ones left.
    if (walker.velocity.y > RISING_FAST && served.z > 0.0f)
        served.z *= 0.5f;
    const glm::vec3 added = walker.velocity + world::map::engine_point(served);
    // Two finite velocities can still add up to infinity, so the sum is tested before it is
    // stored.
    if (!finite_vector(added))
        return false;
    walker.velocity = added;
    // Off the ground at once, since the ground substep keeps no vertical velocity.
    walker.on_ground = false;
    walker.ground.reset();
    havenrun::write_event(event, fmt::format("velocity_add_gu=({:.0f}, {:.0f}, {:.0f})", served.x, served.y, served.z));
    return true;
}

void apply_kicks(Walker& walker, const std::vector<PlayerAddVelocity>& kicks)
{
    for (const PlayerAddVelocity& kick : kicks)
        if (usable(kick.velocity))
            add_velocity(walker, kick.velocity, "player_kick");
}

void apply_pushes(Walker& walker, const std::vector<PlayerPush>& pushes)
{
    for (const PlayerPush& push : pushes) {
        // A push with a target is meant for something else; those without one act on the walker.
        if (push.target || !finite_vector(push.momentum))
            continue;
        glm::vec3 m = push.momentum;
        // On the ground a push gets an upward part of at least 0.4 of its length: a momentum of
        // (40000, 0, 0) becomes (40000, 0, 16000), which is (100, 0, 40) u/s after the division
        // below. The first push applied takes the walker off the ground, so later ones in the
        // frame get no lift.
        if (walker.on_ground) {
            const float lift = 0.4f * glm::length(m);
            if (!std::isnan(lift))
                m.z = std::max(m.z, lift);
        }
        m /= 400.0f;
        // Tested again because the length of a huge but finite momentum can overflow and make the
        // lift infinite.
        if (usable(m))
            add_velocity(walker, m, "player_push");
    }
}

void apply_view_bob(Walker& walker, ViewBob& bob, const Facing& facing, float dt, float ground_speed)
{
    // Horizontal speed in served-game units, scaled by 0.9: a walker at 200 u/s has s = 180.
    const float s = glm::length(glm::vec2(walker.velocity.x, walker.velocity.z)) / UNIT * 0.9f;
    if (!walker.on_ground) {
        // In the air the bob fades within about an eighth of a second. The clock goes back to
        // zero, so the first step after landing starts at the middle of the swing and does not
        // jump.
        walker.bob_time = 0.0f;
        const float keep = 1.0f - std::min(8.0f * dt, 1.0f);
        bob.side *= keep;
        bob.up *= keep;
        return;
    }
    // The bob's clock runs faster with speed: s = 180 at a ground speed of 200 advances it by 0.93
    // a second, standing still by 0.2.
    walker.bob_time += dt * (s < 10.0f ? 0.2f : 0.3f + 0.7f * s / ground_speed);
    const float settle = std::min(16.0f * dt, 1.0f);
    walker.bob_up *= 1.0f - settle;
    if (s > 10.0f)
        walker.bob_up += std::sin(16.0f * walker.bob_time) * s * 0.0045f;
    // Feeds the landing dip that step_eye gathered into the upward bob. update_eye runs after this
    // method, so the dip shows one frame late.
    if (walker.land_bob > 0.01f) {
        walker.bob_up += walker.land_bob * settle;
        walker.land_bob *= 1.0f - 8.0f * dt;
    }
    // Half the frequency of the upward bob, so the view rises and falls twice for one swing to the
    // side and back.
    const float side = std::sin(8.0f * walker.bob_time) * s * 0.006f;
    bob.side = facing.right * side * UNIT;
    bob.up = walker.bob_up * UNIT;
}

void update_eye(const world::physics::PhysicsWorld& physics, Walker& walker, ViewBob& bob, float eye_reference,
                float dt)
{
    const world::physics::QueryFilter filter{world::nav::WALKER_LAYERS, {}};
    // Looks for a ceiling from 1 to 1.98 above the centre, that is 50 to 99 served-game units. A
    // hit at 0.5 means a ceiling at 75 and a limit of 61 for the eye; 85 without a hit is the same
    // as a ceiling at 99, so the limit does not jump as one comes into reach.
    const auto ray = physics.cast_ray(walker.center + UP, UP, 0.98f, filter, world::physics::RayMode::Solid);
    const std::optional<float> ceiling =
        ray ? std::optional<float>(ray->distance / UNIT + 50.0f) : std::nullopt;
    const float old = walker.eye_height;
    // Height moved since the frame began, or since touching down when land() has reset the
    // reference.
    const float dz = (walker.center.y - eye_reference) / UNIT;
    step_eye(walker, EyeFrame{dz, ceiling ? *ceiling - 14.0f : 85.0f, dt});
    if (std::abs(dz) > 1.0f || std::abs(walker.eye_height - old) > 0.5f)
        havenrun::write_event(
            "eye_height",
            fmt::format("t={:.3f} eye_height_gu={:.1f} dz_gu={:.1f} on_ground={} ceiling_gu={}", walker.time,
                        walker.eye_height, dz, walker.on_ground,
                        ceiling ? fmt::format("Some({})", std::lround(*ceiling)) : std::string("None")));
    bob.landing = walker.land_bob * UNIT;
}

void log_walk(const Walker& walker, const ViewBob& bob, const Facing& facing, const FrameSetup& setup,
              const Others& others, WalkMemory& memory)
{
    // The first test catches a clock that went back, for example a new walker starting at zero;
    // without it the log would be silent until the old time was reached again.
    if (!(walker.time < memory.last_log || walker.time >= memory.last_log + LOG_GAP))
        return;
    memory.last_log = walker.time;
    const float side_gu = glm::length(bob.side) / UNIT * (glm::dot(bob.side, facing.right) < 0.0f ? -1.0f : 1.0f);
    const glm::vec3 at = served_for_log(walker.center);
    havenrun::write_event(
        "walk",
        fmt::format("t={:.1f} center_gu=({:.0f}, {:.0f}, {:.0f}) speed_gu={:.0f} ground_speed_gu={:.1f} "
                    "vertical_gu={:.0f} on_ground={} eye_height_gu={:.1f} floor_normal_y={:.2f} input={} held={} "
                    "walking={} bob_side_gu={:.2f} bob_up_gu={:.2f}",
                    walker.time, at.x, at.y, at.z,
                    glm::length(glm::vec2(walker.velocity.x, walker.velocity.z)) / UNIT, setup.ground_speed,
                    walker.velocity.y / UNIT, walker.on_ground, walker.eye_height, walker.floor_normal.y,
                    setup.input, setup.held, walker.walking, side_gu, bob.up / UNIT));
    for (const OtherPlayer& other : others.players) {
        const float distance = std::hypot(walker.center.x - other.cylinder.center.x,
                                          walker.center.z - other.cylinder.center.z);
        if (!(distance < CONTACT_LOG_RANGE))
            continue;
        const glm::vec3 them = served_for_log(other.cylinder.center);
        havenrun::write_event(
            "pawn_contact",
            fmt::format("t={:.1f} peer={} distance_gu={:.1f} overlap_gu={:.1f} pushed_gu={:.1f} me_gu=({:.0f}, {:.0f}) "
                        "other_gu=({:.0f}, {:.0f})",
                        walker.time, other.peer, distance / UNIT, pawn_overlap(walker.center, other.cylinder) / UNIT,
                        memory.separation_gu, at.x, at.y, them.x, them.y));
    }
    // separation_gu adds up the pushes of the substeps since the last log, so it starts again
    // here.
    memory.separation_gu = 0.0f;
    if (setup.blocker)
        havenrun::write_event("walk_blocked",
                              fmt::format("by={} normal=({:.2f}, {:.2f}, {:.2f})", setup.blocker->label,
                                          setup.blocker->normal.x, setup.blocker->normal.y, setup.blocker->normal.z));
}

} // namespace

void walk(WalkInputs inputs, WalkerStatus status, WalkWorld level, WalkerQuery walkers, core::ResMut<ViewBob> bob,
          core::MessageReader<PlayerPush> pushes, core::MessageReader<PlayerAddVelocity> kicks,
          WalkContacts contacts, core::Local<WalkMemory> memory)
{
    // Read every frame, so that nothing sent while flying acts later.
    std::vector<PlayerPush> push_list;
    for (const PlayerPush& push : pushes.read())
        push_list.push_back(push);
    std::vector<PlayerAddVelocity> kick_list;
    for (const PlayerAddVelocity& kick : kicks.read())
        kick_list.push_back(kick);

    const auto& [time, frame, mode, settings, keyboard, script] = inputs;
    auto& [match_over, net_mode, lobby, health, effects, pinned] = status;
    const bool networked = net_mode && (*net_mode)->role != net::NetMode::Role::Off;
    // firing_slow is not taken on these frames and waits for the next walked one.
    if (*mode == MoveMode::Fly || frame->value < FIRST_WALKED_FRAME || (networked && health && (*health)->dead))
        return;
    const std::uint64_t own_peer = lobby ? (*lobby)->my_peer.value_or(0) : 0;
    // Built once, so other pawns stand still during the frame's substeps.
    const Others others = others_of(level.zeds, level.remote_pawns, own_peer);
    FrameSetup setup;
    setup.ground_speed = ground_speed_of(health, effects);
    setup.aiming = effects && (*effects)->aiming;
    const float dt = std::min(time->delta_seconds(), MAX_FRAME);
    // Written this way round to catch NaN as well as zero. The substeps divide by their length, so
    // they need a positive time.
    if (!(dt > 0.0f))
        return;
    const Substeps steps = substeps_of(dt);
    std::optional<float> slow;
    if (effects) {
        // Taken once and cleared, so one shot slows one frame. A walker in the air is not slowed,
        // and the value is not kept for its landing.
        slow = (*effects)->firing_slow;
        (*effects)->firing_slow.reset();
    }
    const render::gpu::Keyboard* keys = keyboard ? &**keyboard : nullptr;
    const auto actions = script ? havenrun::actions_at(**script, frame->value) : std::vector<std::string_view>{};
    const world::nav::SweepContext sweep{*level.physics, {world::nav::WALKER_LAYERS, {}},
                                         {WALKER_RADIUS, WALKER_HALF_HEIGHT}};
    const GroundLookup lookup{level.names, level.panes, level.movers, level.doors ? &**level.doors : nullptr};
    SubstepWorld world{sweep,           *level.volumes, others,          lookup,
                       contacts.damage, contacts.glass, contacts.bumps, contacts.stands};

    const bool pinned_now = pinned && (*pinned)->seconds > 0.0f;
    for (auto [entity, transform, camera, walker] : walkers) {
        // Kept for log_ground_change, which compares it with the ground after the last substep.
        const std::optional<core::Entity> start_ground = walker.ground;
        if (slow && walker.on_ground) {
            walker.velocity.x *= *slow;
            walker.velocity.z *= *slow;
        }
        // The time is zero until the first substep advances it, so this comes before any movement.
        if (walker.time == 0.0f)
            place_on_floor(sweep, walker);
        scripted_walk(*memory, actions);
        const Facing facing = facing_of(camera.yaw);
        const glm::vec3 wish = player_intent(setup, walker, *memory, Intent{keys, actions, settings->autowalk, facing});
        setup.held = pinned_now || (match_over && (*match_over)->over);
        if (setup.held)
            hold(setup, walker);
        if (pinned_now)
            count_down_pin(**pinned, dt);
        // Pads go before kicks and pushes: a launch replaces the velocity and would wipe out
        // anything added earlier in the frame.
        if (level.nav)
            touch_jump_pads(**level.nav, walker, *memory);
        apply_kicks(walker, kick_list);
        apply_pushes(walker, push_list);

        setup.input = !setup.held && wish != glm::vec3(0.0f);
        setup.eye_reference = walker.center.y;
        // 1000 u/s² is 20 engine units. Walking slowly makes it 8 on the ground; in the air it is
        // 3 whatever the walk key says.
        const glm::vec3 acceleration = setup.held ? glm::vec3(0.0f) : wish * 1000.0f * UNIT;
        setup.ground_acceleration = glm::vec2(acceleration.x, acceleration.z) * setup.speed_factor;
        setup.air_acceleration = glm::vec2(acceleration.x, acceleration.z) * 0.15f;
        for (int i = 0; i < steps.count; ++i)
            substep(world, setup, walker, *memory, steps.seconds);

        // The bob and the eye run once a frame on the result of all substeps; update_eye also
        // needs the reference that a landing may have changed.
        apply_view_bob(walker, *bob, facing, dt, setup.ground_speed);
        update_eye(*level.physics, walker, *bob, setup.eye_reference, dt);
        log_ground_change(lookup, walker, start_ground);
        // An eye height of 44 puts the camera 0.88 above the centre, plus twice the bob.
        transform.translation = walker.center + glm::vec3(0.0f, UNIT * walker.eye_height + 2.0f * bob->up, 0.0f) +
                                2.0f * bob->side;
        log_walk(walker, *bob, facing, setup, others, *memory);
    }
}

} // namespace player::walk
