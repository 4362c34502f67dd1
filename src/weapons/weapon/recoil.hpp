#pragma once
// Recoil: every shot adds its kick to a buffer, and apply_recoil spends that
// buffer on the main camera's look angles, a share every frame, over a short
// window after the latest shot. Angles stay in rotator units (65536 a turn)
// until they turn the camera.
#include "weapons/weapon/mod.hpp"

#include "core/time.hpp"
#include "engine/camera.hpp"

#include <string>

namespace weapons::firing {

// Resource.
struct Recoil {
    float buffer_pitch = 0.0f; // rotator units, the whole burst so far
    float buffer_yaw = 0.0f;   // rotator units
    float started = 0.0f;      // game-clock seconds of the latest shot
    float speed = 0.0f;        // seconds over which the buffer is spent
};

struct RecoilKick {
    float pitch = 0.0f; // rotator units
    float yaw = 0.0f;
    friend bool operator==(const RecoilKick&, const RecoilKick&) = default;
};

inline constexpr float ROTATOR_TO_RAD = 9.58738e-5f; // 2 pi / 65536
inline constexpr float RECOIL_LOG_PERIOD = 0.25f;   // seconds of recoil frames between "recoil_turn" events

// The kick of one hitscan or pellet shot: three draws of the weapon generator,
// the speed term (player speed in served-game units per second), the health
// term and the perk factor.
RecoilKick shot_kick(weapon::Weapons& weapons, const weapon::FireMode& mode, float speed_gu, float health,
                     float perk_factor);
// The window a shot's kick is spent over: the fire mode's recoil rate, scaled
// with a fire rate that a perk changed from the base rate.
float recoil_window(const weapon::FireMode& mode);
// Adds a shot's kick to the burst and restarts the window.
void add_recoil(Recoil& recoil, RecoilKick kick, float now, float window);

// This frame's share of the buffer, in rotator units; an elapsed window clears it.
RecoilKick recoil_turn(Recoil& recoil, float dt, float now);
// Turns a camera by a turn in radians: pitch up within the limit, yaw to the right.
void turn_camera(engine::camera::FlyCamera& camera, core::Transform& transform, RecoilKick radians);
// The fields of the "recoil_turn" event.
std::string recoil_turn_fields(const Recoil& recoil);

// Spends the recoil buffer on every main camera; runs after the mouse look.
void apply_recoil(core::Res<core::Time<>> time, core::ResMut<Recoil> recoil,
                  core::Query<engine::camera::FlyCamera&, core::Transform&> cameras, core::Local<float> log_timer);

} // namespace weapons::firing
