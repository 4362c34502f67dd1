#pragma once
// The one zed-damage step every weapon's hit, burn tick and network hit goes
// through, and the hit it takes.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/interned_names.hpp"

namespace zeds::zed {

struct Zed;

// The fire kind of a hit as one byte: a burn source's value, or 255 for none.
inline constexpr std::uint8_t NO_FIRE = 255;

// One hit handed to the damage step; points in engine units.
struct ZedHit {
    std::optional<float> scale_override; // replaces a damage scale below 1
    // The shared record of the hit's damage type; null for none.
    const game::interned_names::InternedNames* damage_type = nullptr;
    glm::vec3 point{0.0f};  // where the zed was struck
    glm::vec3 origin{0.0f}; // where the attack came from
    std::uint8_t perk = 255;
    std::uint8_t perk_level = 0;
    std::uint8_t melee = 0;
    std::uint8_t burn = NO_FIRE; // the damage class: the hit's fire kind
    bool burn_tick = false;      // a tick of the zed's own burn, which it must not feed
};

// A hit a client's puppet took, kept for the network to send to the host: the
// damage step's inputs as given, and the push the zed had from it.
struct PuppetHit {
    ZedHit hit;
    std::string source;
    float damage = 0.0f;
    float headshot_mult = 1.0f;
    float distance = 0.0f;
    glm::vec3 momentum{0.0f};
    bool headshot = false;
};

// Applies one hit to a zed: resistances, fire, perk bonuses, headshots and
// decapitation, rage, death and the kill count; logs "hit". A puppet keeps
// the hit in `outgoing_hits` for the host.
void damage_zed(Zed& zed, float damage, bool headshot, float headshot_mult, std::string_view source, float distance,
                const ZedHit& hit, std::uint32_t& kills);

} // namespace zeds::zed
