#pragma once
// The local player's money.
namespace game::dosh {

struct Dosh {
    float total = 250.0f; // the player's money
    float team = 0.0f;    // kill money gathered since the last wave end
};

} // namespace game::dosh
