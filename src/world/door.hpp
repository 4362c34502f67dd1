#pragma once
// The level's movers and doors: what the level loader hands over (DoorSetup),
// their run-time state (Doors) and the systems that spawn and move them.
// The state machine every mover runs lives in world/door/mover_machine.hpp.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "game/hud.hpp"
#include "pkg_assets/level_actors.hpp"
#include "world/events.hpp"
#include "world/shootable_target.hpp"

namespace world::door {

using MoverRecord = pkg_assets::level::MoverInfo;
using UseTriggerRecord = pkg_assets::level::UseTriggerActor;

// One mover with its collision (engine units, relative to the mover's pivot)
// and the entity of its visible mesh. No triangles: the mover has no collision.
struct MoverSetup {
    MoverRecord record;
    std::vector<glm::vec3> collision_vertices;
    std::vector<std::array<std::uint32_t, 3>> collision_triangles;
    core::Entity entity;
};

// Per map: filled by the level loader in MapLoad, emptied by the door spawner.
struct DoorSetup {
    std::vector<MoverSetup> movers;
    std::vector<UseTriggerRecord> use_triggers;
};

// How a mover reacts to triggers, bumps and standers; the labels are the
// level's InitialState texts. WasTriggerControl and WasOpenTimedMover are only
// entered at run time by movers that fire once.
enum class MoverKind : std::uint8_t {
    TriggerOpenTimed = 0,
    BumpOpenTimed = 1,
    StandOpenTimed = 2,
    TriggerToggle = 3,
    TriggerControl = 4,
    WasTriggerControl = 5,
    WasOpenTimedMover = 7,
    ConstantLoop = 8,
    NotSimulated = 9,
};

std::string_view kind_label(MoverKind kind);
// The kind an InitialState text selects (whole text, any letter case); any
// other text, the empty one included, is NotSimulated.
MoverKind kind_from_initial_state(std::string_view initial_state);
// TriggerOpenTimed, BumpOpenTimed and StandOpenTimed.
bool is_open_timed(MoverKind kind);

enum class MoverPhase : std::uint8_t { Idle = 0, Opening = 1, StayOpen = 2, Closing = 3, AfterClose = 4 };

// One sound a mover asks for: a slot of its own sounds (0 opening, 1 opened,
// 2 closing, 3 closed, 4 moving loop), a zed's hit on it, or its breaking.
struct MoverSound {
    enum class Kind : std::uint8_t { Slot, ZedHit, Broken };
    Kind kind = Kind::Slot;
    std::uint8_t slot = 0;
    friend bool operator==(const MoverSound&, const MoverSound&) = default;
};

// A map event a mover raised for the trigger graph; false = untrigger.
struct FiredEvent {
    std::string name;
    bool trigger = true;
    friend bool operator==(const FiredEvent&, const FiredEvent&) = default;
};

// A pawn standing on a mover; `not_zed` is true for everything but a zed.
struct Stander {
    events::Instigator instigator;
    bool not_zed = true;
    friend bool operator==(const Stander&, const Stander&) = default;
};

// The run-time state of one mover or door (positions in served-game units,
// rotations in rotator units held as floats, times in seconds).
struct MoverState {
    MoverRecord record;
    std::vector<FiredEvent> fired_events; // for the trigger graph
    std::vector<MoverSound> sound_queue;  // for the door sounds
    std::vector<Stander> standers;
    MoverPhase phase = MoverPhase::Idle;
    bool move_started = false;
    bool has_target = false;
    std::uint8_t target_key = 0;
    float phase_time_left = 0.0f;
    core::Entity entity = core::Entity::placeholder();
    std::optional<core::Entity> collider;
    std::int32_t trigger_count = 0;
    float phase_clock = 0.0f;
    float clock = 0.0f;
    glm::vec3 pos{0.0f};
    glm::vec3 rot{0.0f};
    glm::vec3 from_pos{0.0f};
    glm::vec3 from_rot{0.0f};
    float alpha = 0.0f;
    float rate = 1.0f;
    glm::vec3 block_size{0.0f};
    std::int32_t loop_dir = 1;
    std::uint32_t loop_count = 0;
    glm::vec3 velocity{0.0f};
    float next_ride_log = 0.0f;
    float next_trace_log = 0.0f;
    bool pending_open = false;
    std::uint8_t pending_open_key = 0;
    bool holdable = false;
    bool passes_keys = true;
    bool open_engaged = false;
    bool armed = true;
    bool moving = false;
    bool closed = true;
    bool sealed = false;
    bool hidden = false;
    bool should_be_open = false;
    bool ambient_playing = false;
    bool host_driven = false;
    bool traced = false;
    MoverKind kind = MoverKind::NotSimulated;
    std::uint8_t key = 0;
    std::uint8_t prev_key = 0;
};

// One door or trader door.
struct DoorEntry {
    std::optional<std::size_t> trigger;   // into Doors::triggers
    std::optional<std::size_t> path_node; // the navigation point whose cost it raises
    MoverState mover;
    float weld = 0.0f;
    float max_weld = 0.0f;
    float health = 0.0f;
    float hit_sound_cooldown = std::numeric_limits<float>::max();
    bool zed_attacked = false;
    bool broken = false;
};

// One use trigger and the doors it works.
struct DoorTrigger {
    UseTriggerRecord record;
    std::vector<std::size_t> doors; // into Doors::doors
    std::int32_t last_use = -1073741824;
    float message_ready_at = std::numeric_limits<float>::lowest();
    glm::vec3 facing{1.0f, 0.0f, 0.0f}; // served-game axes
    float weld = 0.0f;
};

// Per map: the level's doors, trader doors, plain movers and use triggers.
// Indices into the lists stay valid while the map lives.
struct Doors {
    std::vector<DoorEntry> doors;
    std::vector<DoorEntry> trader_doors;
    std::vector<MoverState> movers;
    std::vector<DoorTrigger> triggers;
    std::vector<game::hud::LocalMessage> messages; // raised this frame, shown from the next
    // What each toucher (0: the local player, else a zed's id + 1) touched last frame.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> touched_triggers;
};

// Components on a mover's collider entity.
struct DoorCollider {
    std::size_t index = 0; // into Doors::doors
};
struct TraderDoorCollider {};
struct MoverCollider {
    std::size_t index = 0; // into Doors::movers
};

// Something stands on, or bumped into, a plain mover this frame (the walk
// system reports the local player's contacts).
struct MoverStand {
    events::Instigator instigator;
    std::uint64_t mover = 0; // into Doors::movers
};
struct MoverBump {
    events::Instigator instigator;
    std::uint64_t mover = 0; // into Doors::movers
};

// ---- damage and welding

// Who damaged a door: a player's shot or explosive, or a zed.
struct DoorDamageBy {
    enum class Kind : std::uint8_t { Player, Zed };
    Kind kind = Kind::Player;
    std::uint64_t zed = 0; // the zed's id
};

// A zed's attack on a door: "claw", "scream" or "ranged".
struct ZedDoorHit {
    std::string_view source;
    std::size_t door = 0; // into Doors::doors
    std::uint64_t zed = 0;
    float amount = 0.0f;
};

// A hit on one door and/or an explosion around a point (served-game units).
struct DoorBlast {
    DoorDamageBy by;
    std::optional<std::size_t> door; // hit directly: full damage, no distance or sight test
    std::string_view source;         // "shot" for a shot on a door
    glm::vec3 at{0.0f};
    float radius = 0.0f; // 0: direct only
    float damage = 0.0f;
    bool line_of_sight = false; // an area hit needs a clear line to the door
    bool frag = false;          // explosive: hurts doors that take no small-arms damage
};

// The wave logic brings broken doors back.
struct RespawnDoors {};

// One fire tick of the local player's welder (engine units; range in
// served-game units).
struct WeldHit {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
    float range = 0.0f;
    float amount = 0.0f;
    bool unweld = false;
};

// The door under the crosshair, for the welder and its screen. Per map.
struct WeldView {
    enum class Aim : std::uint8_t { Weldable, Disallowed };
    std::optional<Aim> aimed;
    std::size_t door = 0; // into Doors::doors, when aimed
    float distance = 0.0f; // served-game units
    float weld = 0.0f;
    float max_weld = 0.0f;
    std::optional<std::size_t> last_weld_door;
    std::optional<std::size_t> last_unweld_door;
};

// ---- the network side: the host owns every door; clients send requests and
// follow the host's states.

enum class DoorRole : std::uint8_t { Off, Host, Client };

// A client's requests to the host (positions in served-game units).
struct UseRequest {
    std::uint16_t trigger = 0; // into Doors::triggers
    glm::vec3 user{0.0f};
    friend bool operator==(const UseRequest&, const UseRequest&) = default;
};
struct UseMapTriggerRequest {
    glm::vec3 user{0.0f};
    friend bool operator==(const UseMapTriggerRequest&, const UseMapTriggerRequest&) = default;
};
struct WeldRequest {
    std::uint16_t door = 0; // into Doors::doors
    float damage = 0.0f;
    bool unweld = false;
    friend bool operator==(const WeldRequest&, const WeldRequest&) = default;
};
struct ShootRequest {
    shootable::MapShotTarget target;
    float damage = 0.0f;
    bool frag = false;
    friend bool operator==(const ShootRequest&, const ShootRequest&) = default;
};
using DoorRequest = std::variant<UseRequest, UseMapTriggerRequest, WeldRequest, ShootRequest>;

// The host's state of one networked mover: every door, then every ClientMover.
struct DoorNetState {
    float weld = 0.0f;
    std::optional<std::uint8_t> open_target; // the pending open request's key
    bool open = false;
    bool sealed = false;
    bool dead = false;
    friend bool operator==(const DoorNetState&, const DoorNetState&) = default;
};

// ---- the host's checks of its clients' door requests

// What the host holds of a request's sender: its copy of the sender's pawn
// (served-game units; none without one) and the most damage one hit of the
// weapon that pawn carries can deal (none when the host knows no such weapon).
struct DoorSender {
    std::optional<glm::vec3> pawn;
    std::optional<float> most_hit;
};

// The bounds of an honest request. The host's copy of a pawn trails the pawn
// by the link's delay and the playback's 0.1 s, hence the slack on reach.
struct DoorLimits {
    float reach_slack = 150.0f; // served-game units beyond the pawn's own touch
    float weld_range = 200.0f;  // the welder's reach, served-game units
    float weld_tick = 50.0f;    // the most weld one tick changes
    float weld_rate = 250.0f;   // the most weld a second, ticking as fast as the welder fires
    float weld_burst = 800.0f;  // the most weld in a burst: a full tank's ticks
};

// The welding a link may still do: it fills at the welder's rate.
struct WeldBudget {
    float left = 0.0f;
    std::optional<double> at; // engine seconds of the last weld; none before the first
};

// Resource (host, per map): the links' weld budgets, by peer id.
struct DoorChecks {
    std::map<std::uint64_t, WeldBudget> welds;
};

// Why the host refuses a client's door request: "no_pawn", "reach", "invalid",
// "weld_amount", "weld_rate", "weapon" or "damage"; a shot needs no pawn. A
// request naming no trigger or door of the level is not refused here; the
// host ignores it. An accepted weld spends the link's budget.
std::optional<std::string_view> judge_door_request(const Doors& doors, const DoorRequest& request,
                                                   const DoorSender& sender, WeldBudget& weld,
                                                   const DoorLimits& limits, double now);

// What the carried welder allows: the most weld of one tick, at its fastest
// fire rate, over a tank of fuel; the defaults without a welder.
DoorLimits welder_limits(float tick, float fire_interval, float ticks_per_tank);

struct PeerDoorRequest {
    std::uint64_t peer = 0;
    DoorRequest request;
    DoorSender sender; // as the host holds it when the request came
};
struct RemoteMapUse {
    std::uint64_t peer = 0;
    glm::vec3 user{0.0f};
};
struct RemoteShot {
    std::uint64_t peer = 0;
    shootable::MapShotTarget target;
    float damage = 0.0f;
    bool frag = false;
};

// What crosses between the door systems and the network play layer. Not reset
// with the map: forget_net_doors empties the per-map lists, and the requests
// for other systems are dropped at every unload as well, so nothing from the
// old map acts on the new one.
struct DoorNet {
    DoorRole role = DoorRole::Off;
    std::vector<DoorRequest> requests_out;
    std::vector<PeerDoorRequest> requests_in;
    std::vector<DoorNetState> states_out;
    std::vector<RemoteMapUse> map_uses_in;
    std::vector<RemoteShot> shots_in;
    std::vector<FiredEvent> map_events_out;
    std::vector<FiredEvent> map_events_in;
    // What a client last applied per networked mover; none: never applied.
    std::vector<std::optional<DoorNetState>> applied;
    std::optional<std::vector<DoorNetState>> received;
};

// The run-time state of a freshly spawned mover, resting at key min(key_num, 23).
MoverState new_mover_state(const MoverRecord& record, core::Entity entity, std::optional<core::Entity> collider);

// Writes one "door" (doors) or "mover" (plain movers) event line.
void log_mover_event(const MoverState& mover, std::string_view event, std::string_view by);
// The fields of that line.
std::string mover_event_fields(const MoverState& mover, std::string_view event, std::string_view by);

// A float as a whole number without decimals, never "-0": the door logs' form.
std::string whole_number_text(float value);

// Appends (name, trigger) unless the name is empty or "none" in any case.
void name_unless_none(std::vector<FiredEvent>& list, std::string_view name, bool trigger);

// The lower-cased, trimmed names of BH_MOVER_TRACE; empty pieces dropped.
std::vector<std::string> mover_trace_list();
std::vector<std::string> parse_mover_trace_list(std::string_view value);

// Whether a pawn (served-game units) is inside a use trigger's cylinder.
bool touches_trigger(glm::vec3 pawn, float radius, float half_height, const DoorTrigger& trigger);

// Open or opening as the network sees it.
bool door_is_open(const MoverState& mover);

struct DoorPlugin {
    void build(core::App& app) const;
};

} // namespace world::door
