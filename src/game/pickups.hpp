#pragma once
// The level's pickups: what they give, their placements and rule state, the
// pickups in the world, the pickup classes and the records that travel.
#include <glm/vec3.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"

namespace game::pickups {

// ---- What pickups give and how they travel between host and clients
// (positions in served-game units, rotations in rotator units).

// The state a weapon keeps when a player drops it.
struct WeaponDrop {
    std::optional<float> sell;             // its sell value
    std::optional<std::uint32_t> alt_ammo; // ammunition of the second fire mode
    std::uint32_t mag = 0;                 // rounds in the magazine
    std::uint32_t total = 0;               // all rounds
    bool thrown = false;                   // thrown away by its owner, not left by a dying one
    friend bool operator==(const WeaponDrop&, const WeaponDrop&) = default;
};

namespace item {
struct Weapon {
    std::string inventory; // object path of the weapon class
    std::optional<WeaponDrop> drop; // only for a weapon a player dropped
    float weight = 0.0f;
    friend bool operator==(const Weapon&, const Weapon&) = default;
};
struct Ammo {
    friend bool operator==(const Ammo&, const Ammo&) = default;
};
struct Armour {
    float amount = 0.0f;
    friend bool operator==(const Armour&, const Armour&) = default;
};
struct Cash {
    std::int32_t amount = 0;
    friend bool operator==(const Cash&, const Cash&) = default;
};
} // namespace item

// What a pickup gives.
using PickupItem = std::variant<item::Weapon, item::Ammo, item::Armour, item::Cash>;

// The flight of a dropped pickup: one point every 1/30 s from the start, and
// whether it ends on walkable ground.
struct DropArc {
    std::vector<glm::vec3> points;
    bool lands = false;
    friend bool operator==(const DropArc&, const DropArc&) = default;
};

// A pickup that is in the world.
struct ShownPickup {
    std::string class_path;    // as the class was asked for
    std::optional<DropArc> arc; // none for a level pickup and after landing
    PickupItem item;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f}; // resting position (a dropped one: where its flight ends)
    glm::ivec3 rotation{0};   // pitch, yaw, roll
    bool fading = false;      // in its last second before it disappears
    friend bool operator==(const ShownPickup&, const ShownPickup&) = default;
};

enum class DropReason : std::uint8_t { Toss = 0, Throw = 1, Perk = 2, Death = 3 };

// Drop an item into the world; on a client it travels to the host as the drop request.
struct DropItem {
    std::string class_path; // the pickup class to spawn
    PickupItem item;
    std::uint32_t token = 0; // the writer's number, returned in the answer
    glm::vec3 from{0.0f};     // the thrower's position
    glm::vec3 start{0.0f};    // where the item leaves the hand
    glm::vec3 velocity{0.0f}; // served units per second
    std::int32_t yaw = 0;
    DropReason why = DropReason::Toss;
    friend bool operator==(const DropItem&, const DropItem&) = default;
};
using DropRequest = DropItem;

// A client asks the host to take a pickup.
struct PickupRequest {
    std::uint32_t id = 0;
    std::string class_path; // as the client saw it
    friend bool operator==(const PickupRequest&, const PickupRequest&) = default;
};

namespace notice {
// A pickup was taken; `yours` only in the copy for the player who took it.
struct Taken {
    std::uint32_t id = 0;
    std::string class_path;
    glm::vec3 position{0.0f};
    PickupItem item;
    bool yours = false;
    friend bool operator==(const Taken&, const Taken&) = default;
};
struct Denied {
    std::uint32_t id = 0;
    std::string reason;
    friend bool operator==(const Denied&, const Denied&) = default;
};
// The host's answer to the drop request numbered `token`.
struct DropAnswer {
    std::uint32_t token = 0;
    std::optional<std::uint32_t> id; // the new pickup, when the drop was accepted
    std::string reason;
    friend bool operator==(const DropAnswer&, const DropAnswer&) = default;
};
} // namespace notice

// The host's word on one pickup event, to a client.
using PickupNotice = std::variant<notice::Taken, notice::Denied, notice::DropAnswer>;

// The host's full list of the pickups in the world.
struct PickupStates {
    std::uint32_t travel = 0; // the host's map epoch
    std::vector<ShownPickup> pickups;
    friend bool operator==(const PickupStates&, const PickupStates&) = default;
};

// ---- The level's pickups and the rules that show them

// One pickup placement of the level (served units, rotator units).
struct PickupSpot {
    std::string actor;
    std::optional<std::string> mesh; // the actor's own "StaticMesh"
    std::optional<float> draw_scale;
    std::optional<glm::vec3> draw_scale3d;
    std::optional<float> cull_distance;
    glm::vec3 location{0.0f}; // random spawn spots sit 1 unit lower than their actor
    glm::ivec3 rotation{0};
    friend bool operator==(const PickupSpot&, const PickupSpot&) = default;
};

struct SpawnOption {
    std::string class_path;
    std::int32_t weight = 1; // at least 1
    bool is_weapon = false;
    friend bool operator==(const SpawnOption&, const SpawnOption&) = default;
};

// A random spawn spot: state 0 idle, 1 pending until `due`.
struct RandomSpot {
    std::uint32_t state = 0;
    double due = 0.0;
    std::vector<SpawnOption> options; // never empty
    std::optional<std::string> current; // the class shown now
    bool on = false; // chosen for the current phase
    friend bool operator==(const RandomSpot&, const RandomSpot&) = default;
};

// An ammunition box: 0 off, 1 taken, 2 due but seen, 3 appearing, 4 shown.
struct AmmoBox {
    std::uint32_t state = 0;
    double due = 0.0;
    std::string class_path;
    float respawn_time = 0.0f;
    friend bool operator==(const AmmoBox&, const AmmoBox&) = default;
};

// Any other placed pickup: 0 shown, 1 taken, 2 due but seen (weapons), 3
// coming back, 4 gone until a restart.
struct PlacedPickup {
    std::uint32_t state = 0;
    double due = 0.0;
    std::string class_path;
    float respawn_time = 0.0f;
    bool is_weapon = false;
    friend bool operator==(const PlacedPickup&, const PlacedPickup&) = default;
};

namespace change {
struct Show {
    std::string class_path;
    std::string_view reason;
    std::uint32_t id = 0;
    friend bool operator==(const Show&, const Show&) = default;
};
struct Hide {
    std::string_view reason;
    std::uint32_t id = 0;
    friend bool operator==(const Hide&, const Hide&) = default;
};
} // namespace change
using PickupChange = std::variant<change::Show, change::Hide>;

struct PickupRules {
    std::vector<RandomSpot> spawn_spots; // spot i has id i
    std::vector<AmmoBox> ammo_boxes;     // box k has id S + k
    std::vector<PlacedPickup> placed;    // placed k has id S + A + k
    std::vector<PickupChange> changes;   // waiting to be applied, in order
    std::uint32_t rng = 0x1F2E3D4Cu;
};

// The timers of one dropped pickup (game-clock seconds).
struct DropTimers {
    std::optional<double> lands_at;
    std::optional<double> fade_at;
    std::optional<double> gone_at;
    bool fell_out = false;
};

// One pickup class of the served game.
struct PickupClass {
    std::string path; // full dotted path
    std::string message;
    std::optional<std::string> mesh;
    std::optional<std::string> sound;
    PickupItem item;
    float draw_scale = 1.0f;
    glm::vec3 draw_scale3d{1.0f};
    glm::vec3 pre_pivot{0.0f};
    float collision_radius = 22.0f;
    float collision_height = 22.0f;
    float sound_volume = 0.3f;
    float sound_radius = 300.0f;
    float cull_distance = 0.0f;
    float respawn_time = 0.0f;
    bool is_weapon = false;
    std::uint8_t ambient_glow = 0;
    std::uint8_t max_lights = 4;
};

// Ids from here on are dropped pickups.
inline constexpr std::uint32_t FIRST_DROPPED_ID = 100000;
// A scripted "spawn_pickup:" is refused while this many dropped and spawned
// pickups are shown, so that a long script cannot fill the memory.
inline constexpr std::size_t MAX_SPAWNED_PICKUPS = 256;

// Resource: the level's pickups and every pickup in the world; reset at every
// map unload and filled by the level loader.
struct Pickups {
    std::optional<std::uint64_t> summary_bucket;
    std::vector<PickupSpot> spots; // in id order
    std::optional<PickupRules> rules;
    std::optional<ShownPickup> last_collected;
    std::map<std::string, PickupClass> classes; // by lower-case class path
    std::map<std::uint32_t, double> flights;    // start of each flight in progress
    std::map<std::uint32_t, double> fades;      // start of each fade
    std::map<std::uint32_t, ShownPickup> shown;
    std::map<std::uint32_t, DropTimers> drop_timers;
    std::uint32_t drop_serial = 0;
    std::uint32_t restarts_seen = 0;
    bool started = false;
    std::uint8_t phase_seen = 255;
    bool spawn_limit_reported = false; // only the first refusal at MAX_SPAWNED_PICKUPS is logged
};

// The answer to a local DropItem.
struct DropDone {
    std::string result; // "ok" or the failure word
    bool ok = false;
    std::uint32_t id = 0;
    std::uint32_t token = 0;
};

// Asks the local inventory about a pickup: only whether it could take it, or
// to give it.
struct PickupUse {
    std::string class_path;
    PickupItem item;
    std::uint32_t id = 0;
    bool apply = false;
    friend bool operator==(const PickupUse&, const PickupUse&) = default;
};

// The inventory's answer to a PickupUse.
struct PickupUsed {
    std::string class_path;
    std::string detail;
    std::optional<std::string> message;
    std::uint32_t id = 0;
    bool apply = false;
    bool accepted = false;
};

// ---- Network traffic of the pickups

enum class PickupRole : std::uint8_t { Off = 0, Host = 1, Client = 2 };

namespace queued {
struct Taken {
    std::optional<std::uint64_t> taker; // none: the host's own player
    std::string class_path;
    PickupItem item;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    friend bool operator==(const Taken&, const Taken&) = default;
};
struct Denied {
    std::uint64_t peer = 0;
    std::uint32_t id = 0;
    std::string reason;
    friend bool operator==(const Denied&, const Denied&) = default;
};
struct DropAnswer {
    std::uint64_t peer = 0;
    std::uint32_t token = 0;
    std::optional<std::uint32_t> id;
    std::string reason;
    friend bool operator==(const DropAnswer&, const DropAnswer&) = default;
};
} // namespace queued
// A notice waiting on the host.
using QueuedNotice = std::variant<queued::Taken, queued::Denied, queued::DropAnswer>;

struct IncomingRequest {
    std::uint64_t link = 0;
    std::string class_path;
    std::uint32_t id = 0;
};
struct IncomingDrop {
    std::uint64_t link = 0;
    DropRequest request;
    std::int32_t dosh = 0; // the dropper's money as the host's ledger has it
    bool carried = false;  // the host's record has the dropper carrying the weapon it drops
};

// Cash the host gave a client from a pickup (positive) or took from it for a
// drop (negative), for the host's ledger of the client's money.
struct CashMove {
    std::uint64_t link = 0;
    std::int64_t amount = 0;
    friend bool operator==(const CashMove&, const CashMove&) = default;
};

// A weapon pickup a client took (`id` the pickup's) or a client's weapon
// drop the host made (`id` the new pickup's), for the host's records of what
// the client carries and of its money.
struct WeaponMove {
    std::uint64_t link = 0;
    std::string class_path; // the weapon's
    std::uint32_t id = 0;
    friend bool operator==(const WeaponMove&, const WeaponMove&) = default;
};

// Resource: what the pickup systems send and received, and the network role.
// A map unload empties it but keeps the role.
struct PickupNet {
    PickupRole role = PickupRole::Off;
    std::vector<PickupRequest> requests;     // client: take requests to send
    std::vector<IncomingRequest> incoming;   // host: take requests received
    std::vector<QueuedNotice> notices;       // host: notices to send
    std::vector<PickupNotice> received;      // client: notices received
    std::vector<DropRequest> drop_requests;  // client: drops to send
    std::vector<IncomingDrop> incoming_drops; // host: drops received
    std::vector<CashMove> cash_moves;         // host: clients' cash taken and dropped
    std::vector<WeaponMove> weapons_taken;   // host: weapons clients took
    std::vector<WeaponMove> weapons_dropped; // host: weapons clients dropped
    // host: what each client's dropped weapon took out of its dropper's money,
    // by pickup id: all its taker gets for it
    std::map<std::uint32_t, double> drop_values;
    std::vector<std::uint64_t> ammo_taken;   // host: the clients who took an ammo pickup, one entry each
    std::optional<std::vector<ShownPickup>> states; // client: the host's newest list
    std::unordered_map<std::uint32_t, double> pending_drops; // client: token -> when sent
};

// Hashes a touched pickup's (id, class path).
struct TouchKeyHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::string>& key) const noexcept
    {
        return std::hash<std::string>{}(key.second) ^ (static_cast<std::size_t>(key.first) * 0x9E3779B97F4A7C15ull);
    }
};

// Resource: what the local player's touches remember; reset at every map unload.
struct LocalTouch {
    std::unordered_set<std::pair<std::uint32_t, std::string>, TouchKeyHash> touching; // in reach at the last run
    std::unordered_map<std::uint32_t, double> requested; // when each take was last asked for
    std::unordered_set<std::uint32_t> seen;              // shown pickups already looked at
    std::unordered_set<std::uint32_t> flying;            // last seen along their drop arc
};

// ---- Classes, text forms and positions

// The loaded class for a path in any letter case; none when not loaded.
const PickupClass* find_class(const Pickups& pickups, std::string_view path);

// Loads a pickup class into `classes` unless it is there; true when it is
// there now. A failure writes "pickup_class_error" and stores nothing.
bool load_pickup_class(std::map<std::string, PickupClass>& classes,
                       const pkg_assets::package_set::PackageSet& set,
                       const pkg_assets::class_defaults::ClassIndex& index, std::string_view path);

// The text form of what a pickup gives, for event lines.
std::string describe_pickup(const PickupItem& item);

// "Toss", "Throw", "Perk" or "Death", for event lines.
std::string_view drop_reason_name(DropReason why);

// Where the pickup is at game-clock second `now` (served units).
glm::vec3 pickup_position(const Pickups& pickups, const ShownPickup& pickup, double now);

} // namespace game::pickups
