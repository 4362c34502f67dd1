#pragma once
// Heals between teammates: a teammate healed by the local player pays the
// healer, and a heal received from a teammate becomes healing over time.
#include <cstdint>
#include <string>

#include "game/combat.hpp"
#include "game/dosh.hpp"

namespace core {
class App;
}

namespace game::healing {

// A teammate healed the local player (written by the network when the heal arrives).
struct HealedByTeammate {
    std::string healer; // the healer's player name
    std::string source; // the healing means as the healer's machine named it
    float amount = 0.0f;
};

// The dosh a heal of `amount` on a teammate at `their_health` earns: only the
// health up to 100 counts, and a full 100 points earn 60.
std::int32_t heal_reward(float amount, float their_health);

// The medic's heal potency at a level; 1 for every other perk.
float heal_potency(std::uint8_t perk, std::uint8_t level);

// Registers Teammates, the two heal messages and both systems.
struct HealingPlugin {
    void build(core::App& app) const;
};

} // namespace game::healing
