#pragma once
// The local player's health and kills, and the request for a new pawn.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace game::combat {

struct PlayerHealth {
    float health = 100.0f;
    std::uint32_t deaths = 0;
    std::uint32_t deaths_seen = 0; // follows `deaths`
    bool dead = false;
    bool god = false;
};

// The other players the host knows (positions in engine units); only live
// ones touch the level's triggers.
struct RemotePlayer {
    std::uint64_t client = 0;
    glm::vec3 position{0.0f};
    bool alive = false;
};
struct RemotePlayers {
    std::vector<RemotePlayer> players;
};

struct KillCount {
    std::uint32_t kills = 0;
};

// Asks for the local pawn to be spawned again.
struct RespawnPawn {};

enum class DamageKind : std::uint8_t { Plain, Vomit, Fire };
enum class DamageType : std::uint8_t { ZombieMelee, Slashing, Vomit, SirenScream, Other };

// Damage to a player; the level's own (falls, pain, crushing movers) comes
// without an attacking zed, kind Plain and type Other.
struct PlayerDamaged {
    std::optional<std::uint64_t> remote_player; // none: the local player
    std::optional<std::uint64_t> zed;           // the attacking zed's id
    std::optional<glm::vec3> source;            // engine units
    DamageType type = DamageType::Other;
    float amount = 0.0f;
    bool armour = false; // armour may absorb part of it
    DamageKind kind = DamageKind::Plain;
};

// The local player took damage and survived (after perk, self rule and armour).
struct PlayerHurt {
    std::optional<glm::vec3> from; // engine units
    float damage = 0.0f;
    bool bile_tick = false; // a tick of bile over time
    DamageType hurt_type = DamageType::Other;
};

// The set of the player-damage step: effects of a hurt order themselves after it.
struct PlayerDamageSet {};

// A zed holding the local player in place.
struct PlayerPinned {
    std::optional<std::uint64_t> by_zed; // present while the pin is active
    float seconds = 0.0f;                // how long the hold still lasts
};

} // namespace game::combat
