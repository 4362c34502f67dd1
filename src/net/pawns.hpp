#pragma once
// The players' pawns across the network. Every machine sends its own pawn's
// state twenty times a second (twice outside a match) once its first match
// has started; the host turns its own and its clients' updates into one
// replicated NetPawn record per player. Every machine shows the other
// players' records as remote pawn entities that play the records back 0.1 s
// late, interpolated, and which the body systems dress as third-person bodies.
#include "core/app.hpp"
#include "core/entity.hpp"
#include "net/link/link_host.hpp"
#include "net/protocol/messages.hpp"
#include "base/net_session.hpp"
#include "player/pawn.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game::buy_menu {
struct ShopCatalogue;
}

namespace net::pawns {

inline constexpr float MATCH_PERIOD = 0.05f;           // seconds between updates during a match
inline constexpr float IDLE_PERIOD = 0.5f;             // ... outside one
inline constexpr double PLAYBACK_DELAY = 0.1;          // seconds remote pawns play behind their sender
inline constexpr double EXTRAPOLATION_LIMIT = 0.1;     // seconds they move on past the newest record
inline constexpr float TELEPORT_DISTANCE = 8.0f;       // engine units between two records that count as a jump
inline constexpr std::size_t SAMPLE_LIMIT = 32;        // records a remote pawn keeps, whatever their times say
inline constexpr double LOG_PERIOD = 0.1;              // seconds between a remote pawn's lines
inline constexpr std::string_view FALLBACK_CHARACTER = "Veverede_Rariv";

// One buffered record of a remote pawn, with the local time it was taken.
struct PawnSample {
    protocol::PawnUpdate pawn;
    double received_at = 0.0;
};

// Component of a remote player's pawn entity, beside its PawnState.
struct RemotePawn {
    std::optional<double> offset;   // local real time minus the sender's send time
    std::deque<PawnSample> samples; // oldest first, at most SAMPLE_LIMIT
    std::optional<glm::vec3> last_pos;
    std::uint64_t peer = 0; // the player whose pawn it is
    std::int64_t rate_second = 0;
    double last_log = 0.0;
    std::uint32_t last_seq = 0;
    std::uint32_t rate_count = 0;
    std::uint32_t updates_per_s = 0;
    std::uint32_t late_frames = 0;
    float max_step = 0.0f; // served-game units
};

// Every machine's remote pawn entities, by peer id.
struct RemotePawns {
    std::map<std::uint64_t, core::Entity> pawns;
};

// The host's own update, waiting for the relay of the same frame.
struct HostOutbox {
    std::optional<protocol::PawnUpdate> update;
};

// The host's count of updates per peer since its last relay line.
struct RelayStats {
    std::map<std::uint64_t, std::uint32_t> updates;
    std::int64_t last_second = 0;
};

// Inserts RemotePawns and HostOutbox and adds the pawn chain before the body
// systems: on a host the own update, its relay and the remote pawns; on a
// client the own update and the remote pawns. Nothing when networking is off.
void build(core::App& app, const NetMode& mode);

// ---- the own pawn

// What an update's money and health fields hold: toward zero and saturating,
// health first raised to 0 and rounded half away from zero; 0 for NaN.
std::int32_t dosh_field(float dosh);
std::int32_t health_field(float health);

// The update of a pawn's state with this sequence number and send time.
protocol::PawnUpdate pawn_update(const player::pawn::PawnState& state, std::uint32_t seq, double send_t, bool active,
                                 std::uint32_t kills, float dosh, std::uint32_t deaths, float health);

// Adds a frame's real time; true when an update is due (at most one a frame,
// at most one period carried over).
bool update_due(float& accumulator, float frame_seconds, bool in_match);

// An engine position as "(X,Y,Z)" in whole served-game units and axes.
std::string served_position(glm::vec3 engine);

// ---- the host's relay

// Of one link's updates in arrival order, the one with the largest sequence
// (the later of equal ones).
std::optional<protocol::PawnUpdate> newest_update(std::span<const protocol::PawnUpdate> updates);

// Of a frame's link events, every peer's newest pawn update (as newest_update
// picks among the peer's updates that read), in the order of each peer's
// first update that reads; peers without one are left out.
std::vector<std::pair<std::uint64_t, protocol::PawnUpdate>> newest_updates(std::span<const link::LinkEvent> events);

// Whether an update replaces a record: its sequence is newer.
bool replaces(const protocol::NetPawn& record, const protocol::PawnUpdate& update);

// The relay line's fields for the second `now` falls in, emptying the counts;
// nothing within the same second or without counts.
std::optional<std::string> relay_report(RelayStats& stats, double now);

// ---- the host's checks of its clients' updates

// How far an honest pawn can get between two updates, in served-game units.
// Each direction fills a budget at its speed, up to a second's worth, and an
// accepted move spends it: a late update that carries several updates' moves
// still fits, while a stream of short jumps cannot outrun the speed. Falls
// are the fastest honest motion, so up and down have more.
struct MoveLimits {
    float across = 1200.0f;      // per second, along the floor
    float vertical = 4000.0f;    // per second, up or down
    float burst = 1.0f;          // seconds of either that one update may spend
    float slack = 40.0f;         // never counted: rounding and the capsule's skin
    float start_reach = 200.0f;  // a start sent counts as taken within this
    double correct_gap = 1.0;    // real seconds between two corrections of a link
};

// What the host accepted last of one client's pawn on the current map.
struct PawnTrack {
    std::optional<glm::vec3> loc; // engine units; none before the first accepted update
    double at = 0.0;              // host real seconds of that update
    float across_budget = 0.0f;   // served-game units
    float vertical_budget = 0.0f;
    std::optional<glm::vec3> start; // engine units: the centre at a start sent, not reached yet
    double corrected_at = -1.0e9;   // host real seconds of the last correction sent
};

// What the host's world says about a position: whether the match runs (else
// nobody reacts to where a pawn stands), whether there is level beneath, and
// whether the pawn's body gets there from the last accepted place through
// the level as it stands (closed doors and movers included).
struct MoveWorld {
    bool match_running = false;
    bool floor_below = true;
    bool way_clear = true;
};

// The reason word when the host refuses an update's position ("invalid",
// "outside_level", "teleport", "blocked"); on acceptance the track takes it.
std::optional<std::string_view> judge_move(PawnTrack& track, glm::vec3 loc, double now, const MoveWorld& world,
                                           const MoveLimits& limits = {});

// A pawn's velocity (engine units per second) as far as a pawn can move:
// along the floor and up or down at most the limits' speeds; 0 for one that
// is not a number.
glm::vec3 movable_speed(glm::vec3 speed, const MoveLimits& limits = {});

// The pawn centre (engine units) at a start's served-game location, and the
// start location that puts the pawn's centre back at `centre`.
glm::vec3 start_centre(glm::vec3 start_location);
glm::vec3 start_location_of(glm::vec3 centre);

// The host's own count of a client's kills and the most cash it can have:
// what the host credited and paid it and charged it, whatever its updates say.
struct PlayerLedger {
    std::uint32_t kills = 0; // credited on the current map
    double cash = 0.0;       // the most it can hold
};

// Resource (host): every client's ledger, by peer id. The cash lives as long
// as the game; the kills and the zeds counted are the current map's.
struct PawnLedger {
    std::map<std::uint64_t, PlayerLedger> players;
    std::set<std::uint64_t> credited_zeds;
    std::optional<std::uint32_t> restarts; // the wave game's, at the last look
    std::map<std::uint64_t, std::pair<std::uint8_t, std::uint8_t>> perks; // each client's perk and level, last seen
};

// A client's ledger before anything was credited, paid or charged: the most
// any difficulty starts a player with.
PlayerLedger fresh_ledger();

// The most money any difficulty pays a client for a kill of this score,
// with the wave end's share of it.
double most_kill_pay(float scoring_value);

// The most a client earns for a heal of this amount the host routed: the
// heal's reward at once and its share again at the wave's end.
double most_heal_pay(float amount);

// What the perk's start weapons of a new pawn sell for at the trader; and
// those a change of perk or level brings that the old one lacked.
double start_weapons_sale(std::uint8_t perk, std::uint8_t level);
double changed_start_weapons_sale(std::pair<std::uint8_t, std::uint8_t> had,
                                  std::pair<std::uint8_t, std::uint8_t> now);

// The most a weapon the host gave a client sells for at the trader: three
// quarters of its catalogue price (no perk raises a sale); 0 when the
// catalogue lacks it.
double most_sale(const game::buy_menu::ShopCatalogue& catalogue, std::string_view class_path);

// Whether the client can have bought a weapon whose least price (any perk's,
// see game::buy_menu::lowest_price) is `lowest_price`: the most cash it can hold
// covers that. If so the ledger is charged the price less what the trader pays
// back for the weapon, since the client may sell it again; else nothing.
bool charge_purchase(PawnLedger& ledger, std::uint64_t peer, double lowest_price);

// Cash moved for a player: paid (positive) or charged (negative), never
// below 0.
void move_cash(PawnLedger& ledger, std::uint64_t peer, double amount);

// A respawn raises a player's cash to the least any difficulty leaves it.
void respawn_cash(PawnLedger& ledger, std::uint64_t peer);

// An update as others see it: its kills the ledger's, its cash at most the
// ledger's, its health within the pawn's 0 to 100, its speed one a pawn can
// move at.
protocol::PawnUpdate ledger_view(const protocol::PawnUpdate& update, const PlayerLedger& ledger);

// A client's pawn told back to where the host last accepted it: a player
// start (served-game units) that moves it without any spawning.
struct Correction {
    std::uint64_t peer = 0;
    glm::vec3 location{0.0f};
};
inline constexpr std::string_view CORRECTION = "correction"; // the start's reason

// Resource (host, per map): the tracks of the clients' pawns by peer id and
// the corrections to send.
struct PawnChecks {
    std::map<std::uint64_t, PawnTrack> tracks;
    std::vector<Correction> corrections;
};

// The fields of a refused update's line: what it said and what the host has.
std::string refused_update_fields(const protocol::PawnUpdate& update, const PawnTrack& track);

// ---- the remote pawns

// The character a peer's pawn shows: its record's character, else the fallback.
std::string pawn_character(const NetPlayer* player);

// A remote pawn as the first record of its peer makes it at local time `now`.
RemotePawn first_remote_pawn(std::uint64_t peer, const protocol::PawnUpdate& record, double now);

// Takes a newer record into the buffer at local time `now`: true when taken.
// A record whose send time or position is not finite is not buffered, and
// its speed is kept to one a pawn can move at.
bool take_record(RemotePawn& pawn, const protocol::PawnUpdate& record, double now);

// What a remote pawn shows at local time `now` and game speed `speed`:
// trims the buffer and counts a late frame; nothing before a record with a
// usable send time.
std::optional<protocol::PawnUpdate> shown_record(RemotePawn& pawn, double now, float speed);

// A shown record into the pawn state (the weapon only when it differs).
void show_record(player::pawn::PawnState& state, const protocol::PawnUpdate& shown);

} // namespace net::pawns
