/*
 * Switches the cameras between flying and walking and holds arithmetic of the movement model. The
 * plugin starts in Fly; the start-up system and the V key change the mode, and both go through one
 * helper that adds or removes the walker, so the mode and the walker's presence change together.
 * The arithmetic functions keep no state and work only on their arguments.
 */
#include "player/walk.hpp"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>

#include "core/app.hpp"
#include "engine/camera.hpp"
#include "engine/scripted_camera.hpp"
#include "game/combat.hpp"
#include "base/event_log.hpp"
#include "player/walk_frame.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/map_change.hpp"
#include "world/physvol.hpp"
#include "base/input_actions.hpp"

namespace player::walk {
namespace {

// The eye stands 44 served-game units (0.88 engine units) above the centre.
constexpr float EYE_ABOVE_CENTER = 0.88f;
constexpr float MAX_FRAME = 0.1f;
constexpr float SUBSTEPS_PER_SECOND = 120.0f;

using Cameras = core::Query<core::Entity, const core::Transform&, core::With<engine::camera::FlyCamera>>;

// Gives every camera a new walker, or takes it away.
void set_walkers(core::Commands& commands, const Cameras& cameras, MoveMode mode)
{
    for (auto [entity, transform] : cameras) {
        // The walker put in is a new one, so velocity, bob and fall state start afresh on each
        // switch to walking.
        if (mode == MoveMode::Walk)
            commands.entity(entity).insert(walker_below_eye(transform.translation));
        else
            commands.entity(entity).remove<Walker>();
    }
}

} // namespace

const char* mode_name(MoveMode mode)
{
    return mode == MoveMode::Walk ? "Walk" : "Fly";
}

Walker walker_below_eye(glm::vec3 eye)
{
    Walker walker;
    walker.center = eye - glm::vec3(0.0f, EYE_ABOVE_CENTER, 0.0f);
    return walker;
}

bool key_pressed(const std::unordered_set<int>& keys, int key)
{
    return keys.contains(key);
}

glm::vec2 accelerate(glm::vec2 v, glm::vec2 a, float friction, float cap, float dt)
{
    glm::vec2 out = v;
    if (glm::dot(a, a) < 1e-8f) {
        // With friction 8 and a step of 1/120 s about 13% of the speed goes; a step that would
        // reverse the velocity stops it instead.
        out = v - 2.0f * dt * friction * v;
        if (glm::dot(out, v) <= 0.0f)
            out = glm::vec2(0.0f);
    } else {
        // For v (4, 0), a (0, 10), friction 8 and 0.01 s, f is 0.08 and the turn gives (3.68,
        // 0.32), before the acceleration adds (0, 0.1). The limit of 1 keeps a long step from
        // turning past the target.
        const float f = std::min(friction * dt, 1.0f);
        const glm::vec2 along = a / glm::length(a) * glm::length(v);
        out = v - (v - along) * f;
    }
    out += a * dt;
    const float speed = glm::length(out);
    if (speed > cap)
        out *= cap / speed;
    return out;
}

Substeps substeps_of(float frame_seconds)
{
    const float dt = std::min(frame_seconds, MAX_FRAME);
    // A frame of 0.02 s gives 2.4, so three substeps; a frame of no time still gets one, which
    // keeps the division below defined.
    const int count = std::max(static_cast<int>(std::ceil(SUBSTEPS_PER_SECOND * dt)), 1);
    return {count, dt / static_cast<float>(count)};
}

float max_fall_speed(float gravity_z)
{
    return gravity_z > -950.0f ? 1200.0f : 600.0f;
}

// With a limit of 1200, landing at 1500 deals 25 and at 2400 deals 100; exactly 1200 does not
// hurt.
std::optional<float> fall_damage(float landing_speed, float max_speed)
{
    const float vertical = -landing_speed;
    if (!(vertical < -max_speed))
        return std::nullopt;
    return -100.0f * (vertical + max_speed) / max_speed;
}

void apply_start_mode(core::Res<WalkSettings> settings, core::ResMut<MoveMode> mode, core::Commands commands,
                      Cameras cameras)
{
    if (settings->start_mode != MoveMode::Walk)
        return;
    *mode = MoveMode::Walk;
    set_walkers(commands, cameras, MoveMode::Walk);
    havenrun::write_event("move_mode", "mode=Walk reason=start");
}

void toggle_mode(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::ResMut<MoveMode> mode,
                 core::Commands commands, Cameras cameras)
{
    if (!keyboard || !key_pressed((*keyboard)->pressed, SDL_SCANCODE_V))
        return;
    *mode = *mode == MoveMode::Walk ? MoveMode::Fly : MoveMode::Walk;
    set_walkers(commands, cameras, *mode);
    havenrun::write_event("move_mode", std::string("mode=") + mode_name(*mode) + " reason=key");
}

void WalkPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"walk_on", "walk_off", "walk_key_down", "walk_key_up", "jump"});
    app.add_message<PlayerPush>().add_message<PlayerAddVelocity>();
    // What the walk writes, for worlds without the damage, glass or door plugins.
    app.add_message<game::combat::PlayerDamaged>()
        .add_message<world::glass::GlassBump>()
        .add_message<world::door::MoverBump>()
        .add_message<world::door::MoverStand>();
    app.init_resource<WalkSettings>().init_resource<ViewBob>().init_resource<world::physvol::PhysicsVolumes>();
    world::map_change::reset_on_map_unload<world::physvol::PhysicsVolumes>(app);
    app.insert_resource(MoveMode::Fly);
    app.add_systems(core::PostStartup, apply_start_mode);
    // The walk needs this frame's view direction, and the sky must follow the camera from where
    // the walk left it.
    app.add_systems(core::Update, core::chain(toggle_mode, walk)
                                      .in_set(WalkSystems{})
                                      .after(engine::camera::look)
                                      .after(engine::camera::scripted_turn)
                                      .before(engine::camera::follow_sky));
}

} // namespace player::walk
