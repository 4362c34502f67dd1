#pragma once
// The replicated records and the messages that host and clients exchange, as
// they travel. Records and messages owned by the feature they serve (doors,
// pickups, map vote, zed time, the lobby's NetPlayer) are used as they stand.
#include "game/combat.hpp"
#include "game/map_vote.hpp"
#include "game/pickups.hpp"
#include "game/zed_time.hpp"
#include "base/net_session.hpp"
#include "world/door.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace net::protocol {

// A message that carries the travel number of the map its sender has loaded.
template <class M>
struct Stamped {
    std::uint32_t stamp = 0;
    M msg;
    friend bool operator==(const Stamped&, const Stamped&) = default;
};

// ---- replicated records

// The host's game; exactly one.
struct NetGame {
    std::string map;
    std::uint32_t travel = 0; // one more at every travel announcement
    std::string mode;
    std::string length;
    std::string difficulty;
    bool match_started = false;
    bool match_over = false;
    std::int32_t lobby_timeout = -1; // -1 while no countdown runs
    friend bool operator==(const NetGame&, const NetGame&) = default;
};

// The state of a client's own pawn (engine units, radians).
struct PawnUpdate {
    std::uint32_t seq = 0; // the first update is 1
    double send_t = 0.0;
    bool active = false;
    glm::vec3 loc{0.0f};
    glm::vec3 speed{0.0f};
    bool on_ground = false;
    float yaw = 0.0f;
    float pitch = 0.0f;
    std::optional<std::string> weapon;
    std::uint32_t flash = 0; // shots fired so far
    bool weapon_flag = false;
    std::uint8_t fire_mode = 0; // 1: the latest shot was the alternate fire's
    std::uint32_t reloads = 0;
    std::uint32_t hurts = 0;
    std::optional<glm::vec3> hurt_source;
    bool dead = false;
    std::uint32_t kills = 0;
    std::int32_t dosh = 0;
    std::uint32_t deaths = 0;
    std::int32_t health = 0;
    friend bool operator==(const PawnUpdate&, const PawnUpdate&) = default;
};

// A remote player's pawn as the host relays it.
struct NetPawn {
    std::uint64_t peer = 0;
    PawnUpdate pawn;
    friend bool operator==(const NetPawn&, const NetPawn&) = default;
};

// The host's wave game as clients see it.
struct WaveShare {
    bool started = false;
    std::uint8_t phase = 0;
    std::uint16_t wave_num = 0;
    std::uint16_t final_wave = 0;
    std::int32_t countdown = 0;
    std::int32_t total_max_monsters = 0;
    std::uint16_t living = 0;
    std::uint32_t waves_ended = 0;
    std::uint32_t restarts = 0;
    std::optional<std::uint8_t> shop;
    bool doors_open = false;
    friend bool operator==(const WaveShare&, const WaveShare&) = default;
};
struct NetWave {
    WaveShare share;
    friend bool operator==(const NetWave&, const NetWave&) = default;
};

// ---- lobby

using net::LobbyRequest;

// ---- zeds

// A damage type as another machine names it: its class chain and melee flag.
// The receiver takes it only as one of its own install's types.
struct DamageTypeNames {
    std::vector<std::string> classes;
    bool melee = false;
    friend bool operator==(const DamageTypeNames&, const DamageTypeNames&) = default;
};

// A zed's second animation channel, where its hit reactions play.
struct ZedLayer {
    std::uint16_t sequence = 0;
    std::uint32_t time = 0; // hundredths of a second
    std::uint16_t bone = 0; // the skeleton bone the channel is tied to
    friend bool operator==(const ZedLayer&, const ZedLayer&) = default;
};

// One zed in a snapshot, quantised (see quantise.hpp).
struct ZedEntry {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    glm::ivec3 pos{0}; // half served-game units, served X, Y, Z
    std::uint16_t yaw = 0; // rotator units
    std::uint8_t state = 0;
    std::uint16_t anim = 0;      // 0 none, else sequence index + 1
    std::uint32_t anim_time = 0; // hundredths of a second
    std::optional<ZedLayer> layer;
    std::uint32_t health = 0;      // tenths, rounded up
    std::uint32_t head_health = 0; // tenths, rounded up
    std::uint8_t flags = 0;
    friend bool operator==(const ZedEntry&, const ZedEntry&) = default;
};

struct ZedSnapshot {
    std::uint32_t seq = 0;
    std::uint32_t travel = 0;
    double send_t = 0.0;
    std::vector<ZedEntry> zeds; // ascending id
    friend bool operator==(const ZedSnapshot&, const ZedSnapshot&) = default;
};

// A client's hit on a zed, for the host to apply (engine units).
struct NetHit {
    std::uint32_t zed_id = 0;
    float damage = 0.0f;
    bool headshot = false;
    float head_mult = 0.0f;
    std::string weapon;
    float distance = 0.0f;
    glm::vec3 hit_location{0.0f};
    glm::vec3 instigator{0.0f};
    glm::vec3 zed_vector{0.0f};
    bool hit_flag = false; // a melee hit
    std::optional<float> damage_scale;
    std::optional<std::uint8_t> fire;
    std::optional<DamageTypeNames> dam;
    std::optional<std::uint8_t> perk;
    std::uint8_t perk_level = 0;
    friend bool operator==(const NetHit&, const NetHit&) = default;
};

struct KillCredit {
    std::uint32_t zed_id = 0;
    float amount = 0.0f;
    bool headshot = false;
    friend bool operator==(const KillCredit&, const KillCredit&) = default;
};

// ---- players

namespace player_event {
struct Hurt {
    float amount = 0.0f;
    std::uint32_t zed_id = 0;
    game::combat::DamageKind kind = game::combat::DamageKind::Plain;
    bool armor_stops = false;
    game::combat::HurtType dam_type = game::combat::HurtType::ZombieMelee;
    std::optional<glm::vec3> source;
    std::optional<DamageTypeNames> dam;
    friend bool operator==(const Hurt&, const Hurt&) = default;
};
struct Push {
    glm::vec3 momentum{0.0f};
    friend bool operator==(const Push&, const Push&) = default;
};
struct Grab {
    float seconds = 0.0f;
    std::uint32_t zed_id = 0;
    friend bool operator==(const Grab&, const Grab&) = default;
};
struct Healed {
    float amount = 0.0f;
    std::string healer;
    std::string source;
    friend bool operator==(const Healed&, const Healed&) = default;
};
} // namespace player_event
using PlayerEvent = std::variant<player_event::Hurt, player_event::Push, player_event::Grab, player_event::Healed>;

namespace projectile_fx {
struct Bile {
    glm::vec3 at{0.0f};
    glm::vec3 velocity{0.0f};
    std::uint32_t zed_id = 0;
    friend bool operator==(const Bile&, const Bile&) = default;
};
struct Fireball {
    glm::vec3 at{0.0f};
    glm::vec3 dir{0.0f};
    std::uint32_t zed_id = 0;
    bool rocket = false;
    friend bool operator==(const Fireball&, const Fireball&) = default;
};
} // namespace projectile_fx
using ProjectileFx = std::variant<projectile_fx::Bile, projectile_fx::Fireball>;

struct PlayerStartMsg {
    glm::vec3 location{0.0f}; // served-game units
    std::int32_t yaw = 0;     // rotator units
    bool respawn = false;
    std::string reason;
    friend bool operator==(const PlayerStartMsg&, const PlayerStartMsg&) = default;
};

struct HealRequest {
    std::uint64_t target = 0; // 0 is the host's own player
    float amount = 0.0f;
    std::string source;
    friend bool operator==(const HealRequest&, const HealRequest&) = default;
};

// ---- doors and map effects

struct DoorStates {
    std::uint32_t travel = 0;
    std::vector<world::door::DoorNetState> doors;
    friend bool operator==(const DoorStates&, const DoorStates&) = default;
};

struct MapEventsMsg {
    std::uint32_t travel = 0;
    std::vector<world::door::FiredEvent> events; // in firing order
    friend bool operator==(const MapEventsMsg&, const MapEventsMsg&) = default;
};

struct MapEffectStates {
    std::uint32_t travel = 0;
    std::vector<bool> lights_on;
    std::vector<std::uint32_t> emitter_triggers;
    std::vector<std::uint8_t> glass; // 0 intact, 1 cracked, 2 broken
    std::vector<bool> smashed;
    friend bool operator==(const MapEffectStates&, const MapEffectStates&) = default;
};

// ---- map vote and zed time

struct MapVoteRequest {
    std::string map;
    friend bool operator==(const MapVoteRequest&, const MapVoteRequest&) = default;
};

struct MapVoteState {
    std::uint32_t travel = 0;
    std::optional<game::map_vote::MapVoteView> vote;
    friend bool operator==(const MapVoteState& a, const MapVoteState& b)
    {
        return a.travel == b.travel && a.vote.has_value() == b.vote.has_value() &&
               (!a.vote || game::map_vote::same_view(*a.vote, *b.vote));
    }
};

struct ZedTimeRequest {
    float chance = 0.0f;
    float duration = 0.0f;
    std::string reason;
    friend bool operator==(const ZedTimeRequest&, const ZedTimeRequest&) = default;
};

} // namespace net::protocol
