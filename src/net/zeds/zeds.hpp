#pragma once
// The zeds across the network. Only the host runs the zed AI: twenty times a
// second it sends every client a snapshot of all its zeds, which the client
// plays back 0.1 s behind the host as the puppets' feed. A client's hits on
// its puppets go to the host, which applies them to the real zeds and credits
// a client's kills back to it. The host also forwards the zeds' bile, fireballs
// and rockets, and shares its wave record, which the client's wave rules follow.
#include "core/app.hpp"
#include "net/protocol/messages.hpp"
#include "net/rounds.hpp"
#include "base/net_session.hpp"
#include "zeds/zed.hpp"
#include "zeds/zed/net.hpp"
#include "weapons/weapon/limits.hpp"

#include <functional>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace game::trader {
struct Shops;
}
namespace game::waves {
struct WaveGame;
}

namespace world::physics {
class PhysicsWorld;
}

namespace net::zeds {

inline constexpr float SNAPSHOT_PERIOD = 0.05f;    // seconds of real time between snapshots
inline constexpr double DEAD_SHOWN = 3.0;          // seconds a dead zed stays in the snapshots
inline constexpr double PLAYBACK_DELAY = 0.1;      // seconds the puppets play behind the host
inline constexpr double EXTRAPOLATION_LIMIT = 0.1; // seconds the puppets move on past the newest snapshot
inline constexpr float TELEPORT_DISTANCE = 8.0f;   // engine units between two snapshots that count as a jump
inline constexpr std::size_t QUEUE_LIMIT = 32;     // snapshots a client keeps, whatever their times say

// The host's snapshot sender: its timer, sequence and the statistics it logs.
struct SendStats {
    float accumulator = 0.0f;
    std::uint32_t seq = 0;
    std::unordered_map<std::uint64_t, double> dead_since; // zed id: when a snapshot first found it dead
    std::int64_t last_second = 0;
    std::uint32_t snapshots = 0;
    std::uint64_t payload_bytes = 0;
    std::uint64_t max_snapshot_bytes = 0;
    std::uint64_t max_zeds = 0;
};

// A client's buffer of the host's snapshots and its playback statistics.
struct SnapshotBuffer {
    std::optional<double> offset;            // local real time minus the host's send time, delay included
    std::deque<protocol::ZedSnapshot> queue; // oldest first
    std::uint32_t last_seq = 0;
    std::unordered_map<std::uint32_t, glm::vec3> last_positions;
    std::uint32_t received = 0;
    std::uint64_t payload_bytes = 0;
    std::uint32_t late_frames = 0;
    std::int64_t last_second = 0;
    float max_step = 0.0f, step_sum = 0.0f; // served-game units
    std::uint32_t steps = 0;
    double last_motion_log = 0.0;
};

// Registers the host's or the client's systems and resources; nothing when
// networking is off.
void build(core::App& app, const NetMode& mode);

// Wall clock seconds since 1970, 0 when the clock is earlier: the time the
// zed exchange's and zed time's lines carry.
double wall_clock_seconds();

// ---- the host's snapshots

// One zed as its snapshot entry.
protocol::ZedEntry build_zed_snapshot(const ::zeds::zed::Zed& zed);

// Adds a frame's real time; true when a snapshot is due (at most one a frame,
// at most one period carried over).
bool snapshot_due(SendStats& stats, float frame_seconds);

// The snapshot of `zeds` at `now`: dead zeds only up to 3 s after a snapshot
// first found them dead, entries by ascending id; takes the next sequence number.
protocol::ZedSnapshot collect_snapshot(SendStats& stats, std::span<const ::zeds::zed::Zed* const> zeds, double now,
                                       std::uint32_t travel);

// "id:x,y,z;..." of the entries, in served-game units.
std::string snapshot_positions(const protocol::ZedSnapshot& snapshot);

// ---- the client's playback

enum class Accepted : std::uint8_t { Taken, Old, OtherMap };

// Takes one snapshot into the buffer at local time `now` when it is newer than
// the last one taken and of the map loaded here (`belongs`); its encoded size
// counts toward the receive rate. A send time that is not finite is refused as old.
Accepted accept_snapshot(SnapshotBuffer& buffer, protocol::ZedSnapshot snapshot, double now, bool belongs,
                         std::uint64_t bytes);

// The puppets' feed at local time `now` and game speed `speed`; nothing before
// the first snapshot. Trims the queue and keeps the motion statistics.
std::optional<::zeds::zed::net::PuppetFeed> play_back(SnapshotBuffer& buffer, double now, float speed);

// An entry's position in engine units.
glm::vec3 entry_position(const protocol::ZedEntry& entry);

// ---- hits and kill credits

// A hit puppet `zed` took, as it travels to the host.
protocol::NetHit net_hit(std::uint32_t zed, const ::zeds::zed::PuppetHit& taken);

// The damage type a peer named, when it is one of this install's own damage
// types exactly (chain and melee flag), else none.
std::optional<game::combat::DamageType> install_damage_type(const protocol::DamageTypeNames& names);

// A hit's codes brought into range: a perk of 7 or more is none, a fire kind
// of 6 or more is none, a perk level above 6 is 6.
protocol::NetHit clamp_hit_codes(protocol::NetHit hit);

// ---- the host's judgement of a client's hit

// When the host credited each player's kills (real seconds), newest last,
// for what a client may ask for its kills (zed time).
struct CreditedKills {
    std::map<std::uint64_t, std::deque<double>> at; // by peer id
};
inline constexpr std::size_t CREDITS_KEPT = 64; // per player; older ones are past asking for anything

// Takes the oldest credit of the peer's within `within` seconds before `now`;
// false when there is none. Older credits are forgotten.
bool take_credit(CreditedKills& credits, std::uint64_t peer, double now, double within);

// The shooter as the host holds it: the player's pawn record and perk.
struct HostShooter {
    glm::vec3 loc{0.0f}; // engine units, the pawn's centre
    bool alive = false;
    std::optional<std::uint8_t> perk; // the host's record of the player's perk
    std::uint8_t perk_level = 0;
};

// How many hits a link may still send: refilled at the rate of the weapon
// of each hit, up to a few seconds of it and a few of its shots at once.
struct HitBudget {
    double last = 0.0; // real seconds of the last refill
    float hits = 0.0f;
    bool started = false;
};

// Leeway for what the host cannot see of an honest client: the link's delay
// and the 0.1 s playback behind the host's zeds, crossed at the speed of a
// running zed and a running player, and the shooter's perk's faster firing.
inline constexpr float HIT_DELAY = 0.6f;                // seconds: link delay and playback
inline constexpr float HIT_CLOSING_SPEED = 1500.0f;     // served units a second
inline constexpr float HIT_REACH_SLACK = 150.0f;        // served units: the zed's and the pawn's bodies
inline constexpr float HIT_DAMAGE_SLACK = 1.5f;         // one hit's damage over the weapon's most
inline constexpr float HIT_RATE_SLACK = 2.0f;           // hits a second over the weapon's own rate
inline constexpr float HIT_BURST_SECONDS = 3.0f;        // of them held back by a lossy link, arriving at once
inline constexpr float HIT_EYE_HEIGHT = 0.6f;           // engine units above the pawn's centre

// The most a hit of this damage type and fire deals with the weapon; none
// when the weapon deals no such hit (or the type is not this install's).
std::optional<float> hit_kind_damage(const weapons::weapon::WeaponLimits& weapon, const protocol::NetHit& hit);

// The hit's damage type for the host's log: "none", "unknown" or the type's text.
std::string hit_type_text(const protocol::NetHit& hit);

// What the host's level collision says of a line; none: no level loaded.
using SightLine = std::function<bool(glm::vec3 from, glm::vec3 to)>; // true: nothing of the level between

// The level's lines of sight, by its collision.
SightLine level_sight(const world::physics::PhysicsWorld& level);

// Why the host refuses a client's hit ("weapon": no live shooter, a weapon
// it never carried, or a damage type or fire the weapon does not deal;
// "damage", "range", "sight", "rounds", "rate"), or none when it is fair;
// `now` is the real clock's seconds. A hit along a line from the eye, or
// striking the zed in flight, is judged by its hit point on the zed in sight
// of the shooter; a blast's, cloud's or flame's by its point (the
// instigator): within the weapon's reach of the shooter and in its sight, the
// zed within the blast's radius of it and in its sight, and with `count`, a
// new blast takes one of the player's rounds (a medic's grenade's none within
// the cloud of that grenade the host counted already) and a blast strikes a
// zed no more often than it can. A fair hit spends one from the budget.
std::optional<std::string_view> judge_hit(const HostShooter& shooter, const weapons::weapon::WeaponLimits* weapon,
                                          const ::zeds::zed::Zed& zed, const protocol::NetHit& hit,
                                          HitBudget& budget, double now, const SightLine& sight,
                                          rounds::RoundCount* count = nullptr);

// What a client may shoot on the map, as the host has it: a point of it
// (engine units) and its reach about that point (served units).
struct ShotTarget {
    glm::vec3 at{0.0f};
    float extent = 0.0f;
};

// Why the host refuses a client's shot at a door, mover, shoot trigger or
// prop, as judge_hit judges a hit ("weapon", "damage", "range", "sight",
// "rate"): a live shooter holding a weapon it may use, no more damage than
// that weapon deals, the target within its reach and in sight of the
// shooter's eye (`sight` looks past the target's own collider). A fair shot
// spends one from the budget.
std::optional<std::string_view> judge_map_shot(const HostShooter& shooter,
                                               const weapons::weapon::WeaponLimits* weapon, const ShotTarget& target,
                                               float damage, HitBudget& budget, double now, const SightLine& sight);

// The served-unit distance between two engine points.
float served_distance(glm::vec3 a, glm::vec3 b);

// The money a kill credit of this scoring value pays in a game of this length
// at the running difficulty.
std::uint32_t credit_amount(float scoring_value, std::uint8_t game_length);

// The most a kill credit's scoring value can be: the highest of the zed
// classes this install has (a host's credit names one of its zeds, which are
// of the same classes); 0 without any class.
float most_scoring_value(const ::zeds::zed::ZedClasses* classes);

// ---- projectiles and the wave

// The host's wave record from its wave game and shops.
protocol::WaveShare wave_share(const game::waves::WaveGame& game, const game::trader::Shops* shops);

// ---- player events

// Damage aimed at a remote player as it travels to that player's machine.
protocol::PlayerEvent hurt_event(const game::combat::PlayerDamaged& damage);
// A hurt event as the local damage rules take it: the local player's, with
// the damage type only when it is one of this install's own.
game::combat::PlayerDamaged local_damage(const protocol::player_event::Hurt& hurt);

} // namespace net::zeds
