#pragma once
// What the weapon module shares with the rest of the game: the set that
// publishes the current weapon, its effects on the walk and the marker of the
// first-person weapon camera.
#include <optional>

namespace weapons::weapon {

// The set in which the weapons copy the current weapon into the local pawn's
// state; the bodies run after it.
struct PublishPawnWeapon {};

// How the local player's weapons change the walk: a one-shot slow while
// firing, the current weapon's speed bonus (served-game units per second),
// the carried weight's and the perk's speed factors, and the iron sights.
struct WeaponEffects {
    std::optional<float> firing_slow; // the walk takes it and clears it
    float weapon_speed_bonus = 0.0f;
    float weight_speed = 1.0f;
    float perk_speed = 1.0f;
    bool aiming = false;
};

// Marks the camera that draws the first-person weapon; it is active only in
// first person.
struct WeaponCamera {};

} // namespace weapons::weapon
