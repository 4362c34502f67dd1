#pragma once
// What the weapon module shares with the rest of the game: the frame-scripted
// input list and the marker of the first-person weapon camera.
#include "main/options.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace weapons::weapon {

// The actions of --input, each a frame number and a trimmed, lower-case text.
// Systems act on an action in the frame whose frame counter equals its number.
struct ScriptedInput {
    std::vector<havenrun::InputStep> steps;
};

// The texts scheduled for this frame, in list order.
inline std::vector<std::string_view> actions_at(const ScriptedInput& input, std::uint32_t frame)
{
    std::vector<std::string_view> out;
    for (const havenrun::InputStep& step : input.steps)
        if (step.frame == frame)
            out.push_back(step.action);
    return out;
}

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
