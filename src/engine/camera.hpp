#pragma once
// The main camera: the player's eye, found by its FlyCamera component. It
// lives as long as the application; map changes never tag or despawn it.
namespace engine::camera {

struct FlyCamera {};

} // namespace engine::camera
