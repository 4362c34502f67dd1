#pragma once
// The local player's armour.
namespace player::armour {

struct Armour {
    float value = 0.0f;
};

} // namespace player::armour
