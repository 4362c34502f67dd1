#pragma once
// The host's count of each client's rounds: one count per player and weapon
// in the player's current life, spent by every blast on zeds the host had not
// seen and every medic grenade's healing cloud it had not counted. A round
// comes from a fresh loadout, from an ammo pickup the host gave in that life,
// or from the cash the host's ledger lets the player spend at the trader; a
// player who is dead or gone starts the next life with a fresh loadout.
#include "core/app.hpp"
#include "base/net_session.hpp"
#include "weapons/weapon/limits.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game::buy_menu {
struct ShopCatalogue;
}
namespace net::pawns {
struct PawnLedger;
}
namespace net::carried {
struct CarriedWeapons;
}

namespace net::rounds {

// One blast a client's hits came from: its point (the hits' instigator) and
// how often it struck each zed.
struct BlastSeen {
    glm::vec3 at{0.0f}; // engine units
    std::vector<std::pair<std::uint32_t, std::uint32_t>> struck; // zed id, hits
};
inline constexpr std::size_t BLASTS_KEPT = 16; // a player's latest blasts of one weapon

// A medic grenade's healing cloud the host counted: until when its heals may
// come, where it is (its blast's point, or before the host saw its blast, the
// first player it healed) and how far its middle may be from there.
struct CloudSeen {
    double until = 0.0;     // real seconds
    glm::vec3 at{0.0f};     // engine units
    float spread = 0.0f;    // served units: none from its blast, its radius from a player it healed
    bool blast_seen = false;
};
inline constexpr std::size_t CLOUDS_KEPT = 16; // a player's latest clouds of one weapon
// Past the cloud's own time from the first the host heard of it: the link's
// delay and the pawn records' age.
inline constexpr double CLOUD_DELAY = 0.6; // seconds
// Past the cloud's radius: the healed player's body and its walk over that
// delay.
inline constexpr float CLOUD_REACH_SLACK = 60.0f + 0.6f * 600.0f; // served units

// A player's rounds of one weapon in its current life: what its blasts and
// clouds took (a fresh loadout's and the ammo pickups' first, then those its
// cash bought), its latest blasts and clouds.
struct WeaponRounds {
    float spent = 0.0f;
    float bought = 0.0f;
    std::deque<BlastSeen> latest; // newest last
    std::deque<CloudSeen> clouds; // newest last
};

// The host's count of its clients' rounds: by peer, then by weapon name (the
// name its hits carry, lower-cased), for the current map.
struct RoundBook {
    std::map<std::uint64_t, std::map<std::string, WeaponRounds>> players;
    std::map<std::uint64_t, std::uint32_t> pickups_before; // by peer: ammo pickups taken before its current life
    std::optional<std::uint32_t> travel;
};

// How the host counts one of a player's rounds of a weapon: the player's
// record of it, the ammo pickups the host gave it in its current life, and
// how it may come by one more round; false: none to be had.
struct RoundCount {
    WeaponRounds& rounds;
    std::function<bool()> buy_round;
    std::uint32_t pickups = 0;
};

// Takes one blast's share of a round (a round that makes several blasts
// gives each its part), buying one when those held are spent; false when
// none is to be had.
bool spend_round(RoundCount& count, const weapons::weapon::WeaponLimits& weapon);

// How long after the host first heard of one of the weapon's healing clouds
// its heals may still come: the grenade's fuse and pulses and the delay;
// none when the weapon throws no healing cloud.
std::optional<double> cloud_seconds(const weapons::weapon::WeaponLimits& weapon);

// A heal of the player at `target` (engine units) out of one of the weapon's
// clouds at `now` (real seconds): none when it falls within the time and the
// radius of a cloud the host counted, or when one more round opens a new
// cloud about the target; "rounds" when none is to be had.
std::optional<std::string_view> count_cloud_heal(RoundCount& count, const weapons::weapon::WeaponLimits& weapon,
                                                 glm::vec3 target, double now);

// A blast of the weapon at a point the host had not seen, at `now`: none when
// it takes a round, "rounds" when none is to be had. A medic's grenade
// (`heals`) blasts where it turns into its healing cloud: a blast within the
// time and place of an open cloud whose blast the host has not seen is that
// cloud's grenade and takes nothing, and a blast that takes a round opens its
// cloud.
std::optional<std::string_view> count_new_blast(RoundCount& count, const weapons::weapon::WeaponLimits& weapon,
                                                glm::vec3 at, bool heals, double now);

// What the host's state says of a player's further rounds: the ammo pickups
// it gave, and the trader's prices and the ledger's cash for those bought.
struct RoundSources {
    const carried::CarriedWeapons* carried = nullptr;
    pawns::PawnLedger* ledger = nullptr;
    const game::buy_menu::ShopCatalogue* catalogue = nullptr;
};

// The count of the player's rounds of the weapon in its current life; a
// round bought charges the ledger.
RoundCount round_count(RoundBook& book, std::uint64_t peer, const weapons::weapon::WeaponLimits& weapon,
                       const RoundSources& sources);

// A player who is dead or gone: its next life starts with a fresh loadout,
// and the `pickups_taken` so far (the host's count of its ammo pickups in the
// game) are spent.
void forget_life(RoundBook& book, std::uint64_t peer, std::uint32_t pickups_taken);

// Registers the host's book and its keeping; nothing on a client or without networking.
void build(core::App& app, const NetMode& mode);

} // namespace net::rounds
