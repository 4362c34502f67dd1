#pragma once
// The main camera: the player's eye, found by its FlyCamera component. It
// lives as long as the application; map changes never tag or despawn it.
namespace engine::camera {

// The entity's transform rotation is always rebuilt from yaw and pitch by
// whoever changes them (yaw about the vertical, then pitch; yaw 0 looks
// along -Z, positive yaw turns left, positive pitch looks up).
struct FlyCamera {
    float yaw = 0.0f;   // radians
    float pitch = 0.0f; // radians, kept within -1.54..1.54
    float speed = 8.0f; // free-flight speed, engine units per second
};

} // namespace engine::camera
