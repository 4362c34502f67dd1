#pragma once
// The local player's money: kill rewards gathered into a team pot paid out at
// each wave end, the death penalty, the reset of a new game and the test
// command that adds money.
#include <cstdint>

namespace core {
class App;
}

namespace game::dosh {

struct Dosh {
    float total = 250.0f; // the player's money
    float team = 0.0f;    // kill money gathered since the last wave end
    friend bool operator==(const Dosh&, const Dosh&) = default;
};

// The money a new game starts with at the running difficulty.
float starting_cash();

// A death costs g x 5 % of the money (g the served game's difficulty number),
// and the team pot 5 % x g of what is left; neither goes below 0. Returns the loss.
float take_death_penalty(Dosh& dosh, float game_difficulty);

// The set update_dosh runs in, after the wave game's frame.
struct DoshSystems {
    friend bool operator==(const DoshSystems&, const DoshSystems&) = default;
};

// Creates Dosh with the starting cash and adds update_dosh.
struct DoshPlugin {
    void build(core::App& app) const;
};

} // namespace game::dosh
