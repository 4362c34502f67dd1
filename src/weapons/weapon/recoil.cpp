/*
 * Turns shots into camera movement in two stages that meet in the shared Recoil buffer. At the
 * shot, shot_kick and recoil_window work out the kick and its duration, and add_recoil stores
 * them. Each frame, apply_recoil takes a share through recoil_turn, converts it to radians and
 * turns every camera it is given. Both stages must use the same clock, since the window is
 * measured from the stored start time.
 */
#include "weapons/weapon/recoil.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace weapons::firing {

RecoilKick shot_kick(weapon::Weapons& weapons, const weapon::FireMode& mode, float speed_gu, float health,
                     float perk_factor)
{
    // All three draws happen for every shot, even when recoil_right_only ignores the third, so the
    // generator advances equally.
    const float a = weapon::draw_fraction(weapons);
    const float b = weapon::draw_fraction(weapons);
    const float c = weapon::draw_fraction(weapons);
    RecoilKick kick{mode.max_vertical_recoil * (0.5f + 0.5f * a), mode.max_horizontal_recoil * (0.5f + 0.5f * b)};
    // The sign is chosen before the speed and health terms, which therefore push yaw in the
    // positive direction even after a flip.
    if (c < 0.5f && !mode.recoil_right_only)
        kick.yaw = -kick.yaw;
    if (mode.recoil_velocity_scale > 0.0f) {
        kick.pitch += speed_gu * mode.recoil_velocity_scale;
        kick.yaw += speed_gu * mode.recoil_velocity_scale;
    }
    // A wounded player's aim shakes more.
    const float wound = 100.0f / std::max(health, 1.0f) * 5.0f;
    // Full health of 100 adds 5 units and 50 adds 10. The floor of 1 avoids dividing by zero and
    // caps the term at 500.
    kick.pitch += wound;
    kick.yaw += wound;
    return {kick.pitch * perk_factor, kick.yaw * perk_factor};
}

float recoil_window(const weapon::FireMode& mode)
{
    // With a recoil rate of 0.08, a base rate of 0.2 and a current rate of 0.1, the window halves
    // to 0.04. Rates of zero or below skip the division.
    if (mode.base_fire_rate > 0.0f && mode.fire_rate > 0.0f)
        return mode.recoil_rate / (mode.base_fire_rate / mode.fire_rate);
    return mode.recoil_rate;
}

void add_recoil(Recoil& recoil, RecoilKick kick, float now, float window)
{
    // Adds to what the buffer holds, so a shot inside the window spends the earlier kicks again
    // along with its own.
    recoil.buffer_pitch += kick.pitch;
    recoil.buffer_yaw += kick.yaw;
    recoil.started = now;
    recoil.speed = window;
}

RecoilKick recoil_turn(Recoil& recoil, float dt, float now)
{
    // The buffer is not reduced as it is spent; each frame takes dt / speed of the whole. With 300
    // units, a 0.1 s window and 0.01 s frames, that is 30 units a frame. The test for a positive
    // window also guards the division.
    if (recoil.speed > 0.0f && recoil.speed >= now - recoil.started)
        return {recoil.buffer_pitch * dt / recoil.speed, recoil.buffer_yaw * dt / recoil.speed};
    recoil.buffer_pitch = 0.0f;
    recoil.buffer_yaw = 0.0f;
    return {};
}

void turn_camera(engine::camera::FlyCamera& camera, core::Transform& transform, RecoilKick radians)
{
    camera.pitch = std::clamp(camera.pitch + radians.pitch, -engine::camera::PITCH_LIMIT, engine::camera::PITCH_LIMIT);
    camera.yaw -= radians.yaw;
    transform.rotation = engine::camera::camera_rotation(camera.yaw, camera.pitch);
}

std::string recoil_turn_fields(const Recoil& recoil)
{
    return fmt::format("buffer_pitch={} buffer_yaw={} speed={}", engine::camera::fixed(recoil.buffer_pitch, 0),
                       engine::camera::fixed(recoil.buffer_yaw, 0), engine::camera::fixed(recoil.speed, 3));
}

void apply_recoil(core::Res<core::Time<>> time, core::ResMut<Recoil> recoil,
                  core::Query<engine::camera::FlyCamera&, core::Transform&> cameras, core::Local<float> log_timer)
{
    const float dt = time->delta_seconds();
    const RecoilKick turn = recoil_turn(*recoil, dt, time->elapsed_seconds());
    // Idle frames leave before the log timer, so it counts recoil time alone.
    if (turn.pitch == 0.0f && turn.yaw == 0.0f)
        return;
    const RecoilKick radians{turn.pitch * ROTATOR_TO_RAD, turn.yaw * ROTATOR_TO_RAD};
    for (auto [camera, transform] : cameras)
        turn_camera(camera, transform, radians);
    *log_timer += dt;
    if (*log_timer < RECOIL_LOG_PERIOD)
        return;
    *log_timer = 0.0f;
    havenrun::write_event("recoil_turn", recoil_turn_fields(*recoil));
}

} // namespace weapons::firing
