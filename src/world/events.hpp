#pragma once
// The level's trigger graph (touch, use, shoot and damage triggers, counters,
// relays, scripted sequences) as the level loader hands it over.
#include <glm/vec3.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"
#include "world/event_records.hpp"
#include "world/scripted.hpp"

namespace world::events {

// One dispatched map event (or one replayed on a client).
struct MapEventFired {
    std::string name;
    std::optional<Instigator> instigator; // none for events from the host
    bool trigger = true;                  // false for an untrigger
    bool sounds_only = false;             // a client's own player-start event, whose effects the host runs
    bool from_host = false;               // received from the host
};

// Someone inside a trigger, and whether they counted for it when they entered.
struct TouchEntry {
    Instigator instigator;
    bool counts = false;
};

// Positions are in the served game's units and axes throughout the graph.
struct MapTrigger {
    std::string name;
    std::string class_name;
    std::string tag;   // as stored, even when it names nothing
    std::string event; // as stored
    std::string class_proximity;
    std::string message;
    std::string initial_state;
    std::vector<TouchEntry> touching;
    std::optional<float> repeat_timer;
    glm::vec3 location{};
    float collision_radius = 40;
    float collision_height = 40;
    float retrigger_delay = 0;
    float repeat_trigger_time = 0;
    float damage_threshold = 0;
    float last_fired = 0;
    bool once_only = false;
    bool active = false;
    bool collide = false;
    std::uint8_t trigger_type = 0;
};

struct MapUseTrigger {
    std::string name;
    std::string event;
    std::string message;
    std::vector<Instigator> users;
    glm::vec3 location{};
    float collision_radius = 40;
    float collision_height = 40;
    bool collide = false;
};

struct ViewShaker {
    std::string name;
    std::string class_name;
    std::string tag;
    glm::vec3 location{};
    float radius = 0;
    glm::vec3 rot_mag{};
    glm::vec3 rot_rate{};
    float rot_time = 0;
    glm::vec3 offset_mag{};
    glm::vec3 offset_rate{};
    float offset_time = 0;
    bool replicate = false;
};

struct PlayerStartEvent {
    std::string name;
    std::string event; // empty when the start fires none
    glm::vec3 location{};
};

// One receiver of a tag. A scripted trigger waiting for an event is entered
// under that event with the pseudo-class below.
struct TaggedActor {
    std::string name;
    std::string class_name;
};
inline constexpr std::string_view script_controller_class = "ScriptedTriggerController";

// What the class of a tagged actor is, the first of these that holds.
enum class ReceiverKind : std::uint8_t {
    TriggerLight = 0, GlassMover = 1, Emitter = 2, NetworkEmitter = 3, XEmitter = 4, ViewShaker = 5,
    MechanicalManDance = 6, Other = 7,
};

enum class ReceiverCategory : std::uint8_t { Movers, Scripts, IgnoresTrigger, Simulated, NotSimulated };
// The log word: "movers", "scripts", "ignores_trigger", "simulated", "not_simulated".
std::string_view category_word(ReceiverCategory category);

// Per map: the level's event graph, inserted by the level loader and reset at unload.
struct MapEvents {
    std::vector<MapTrigger> triggers;
    std::vector<MapUseTrigger> use_triggers;
    scripted::ScriptedSequences sequences;
    std::vector<PlayerStartEvent> player_starts;
    std::deque<PendingEvent> pending;
    std::vector<ViewShaker> view_shakers;
    std::unordered_map<std::string, std::vector<TaggedActor>> receivers; // by lower-case tag
    std::unordered_map<std::string, ReceiverKind> receiver_kinds;       // by class name as stored
    std::unordered_set<std::string> fired_events;                       // lower case
    std::unordered_set<std::string> ignores_trigger;                    // object names as stored
    float clock = 0;
    std::uint64_t dropped_events = 0; // queued past the cap and not yet reported
};

// The pending queue never holds more than this: triggers that feed each other
// must not grow memory without bound. Events beyond it are dropped and counted.
inline constexpr std::size_t PENDING_EVENT_CAP = 65536;

// Something that may touch triggers this frame.
struct Toucher {
    std::optional<float> damage;
    std::vector<std::string> class_chain; // its class, then its super classes
    bool is_pawn = false;
    bool is_player = false;
    bool is_human = false;
    bool is_alive = false;
    Instigator instigator;
    glm::vec3 location{};
    float radius = 0;
    float half_height = 0;
};

// ---- what other systems announce to the trigger graph

// A non-pawn object that can touch triggers this frame (thrown cash, grenades, pipe bombs).
struct MapToucher {
    std::vector<std::string> class_chain; // its class, then its super classes
    std::uint32_t id = 0;                 // becomes the instigator Actor
    glm::vec3 location{};                 // served-game units
    float collision_radius = 20;
    float collision_height = 5; // half height
};

// One bullet-like projectile's path in this frame (served-game units).
struct ProjectileSweep {
    std::vector<std::string> class_chain;
    std::uint32_t id = 0; // the same for the projectile's life
    glm::vec3 start{};
    glm::vec3 end{};
    float damage = 0;
};

// A pawn placed at a player start.
struct PlayerSpawned {
    std::optional<std::size_t> start; // into the level's player starts
    std::string reason;               // "match_start", ...
    Instigator pawn;
    glm::vec3 location{}; // served-game units; used when `start` is absent
};

// ---- touchers and contact passes

// The local player or a remote one, centred at `location` (served-game units).
Toucher player_toucher(const Instigator& who, glm::vec3 location);
Toucher map_toucher(const MapToucher& toucher);

// Whether a new toucher counts for a trigger (pawns by the trigger type;
// other things only for types 2, 3 and 4).
bool toucher_counts_for(const MapTrigger& trigger, const Toucher& toucher);
// Two vertical cylinders overlap (strict comparisons).
bool cylinders_overlap(glm::vec3 a, float a_radius, float a_half_height, glm::vec3 b, float b_radius,
                       float b_half_height);
// Where a segment first meets a vertical cylinder (centre, radius, half height); none on a miss.
std::optional<glm::vec3> segment_hits_cylinder(glm::vec3 start, glm::vec3 end, glm::vec3 centre, float radius,
                                               float half_height);

// Repeat timers of proximity triggers, one frame forward.
void run_repeat_timers(MapEvents& events, float dt);
// Entries into and exits out of every proximity trigger.
void touch_triggers(MapEvents& events, std::span<const Toucher> touchers);
// Who is inside each use trigger; zeds use them by entering.
void touch_use_triggers(MapEvents& events, std::span<const Toucher> touchers);
// Projectiles touching and leaving every relevant trigger they cross.
void sweep_triggers(MapEvents& events, std::span<const ProjectileSweep> sweeps);

// ---- player starts

struct StartEvent {
    std::string start; // the start's name
    std::string event; // as stored
};
// Picks the start of a spawn, logs it and, when `runs_events`, queues its event.
std::optional<StartEvent> player_start_event(MapEvents& events, const PlayerSpawned& spawned, bool runs_events);

// "trigger_message": a fired trigger's or a touched use trigger's message.
void log_trigger_message(std::string_view trigger, const Instigator& instigator, std::string_view message);

// The level's event graph. Never fails: an actor that cannot be read is left out.
MapEvents load_map_events(const pkg_assets::package::SharedPackage& level,
                          const pkg_assets::class_defaults::ClassIndex& classes,
                          std::span<const pkg_assets::level::PlayerStartActor> player_starts);

// An empty name, or "none" in any letter case, names nothing.
bool is_empty_or_none(std::string_view name);
// Whether a trigger of this type (and proximity class) lets the toucher fire it by touch.
bool toucher_fits_trigger_type(std::uint8_t trigger_type, std::string_view class_proximity, const Toucher& toucher);
// Receivers whose triggering the system carries out.
bool is_simulated_receiver(const MapEvents& events, std::string_view class_name);
ReceiverCategory receiver_category(const MapEvents& events, const TaggedActor& actor);
// Brushes, volumes, weather, static meshes and scripted triggers: triggering them does nothing.
bool is_inert_receiver_class(std::string_view class_name);
// The receivers of an event name (compared ignoring ASCII case); empty when none.
std::span<const TaggedActor> receivers_of(const MapEvents& events, std::string_view event);

// ---- firing

// Appends one event to the back of the queue, unless its name is empty or
// "none" (dropped without a trace) or the queue is full (counted in `dropped_events`).
void queue_map_event(MapEvents& events, std::string_view event, bool trigger, std::string_view sender,
                     const std::optional<Instigator>& instigator);
// Appends an event as it stands (the scripts' bulk output); false when the queue was full.
bool push_pending(MapEvents& events, PendingEvent event);

// The receivers of a tag other than movers, each as "Class:name".
struct EventReceivers {
    std::vector<std::string> ignores_trigger;
    std::vector<std::string> scripts;
    std::vector<std::string> simulated;
    std::vector<std::string> not_simulated;
};
EventReceivers event_receivers_of(const MapEvents& events, std::string_view tag);

// Damage to a shoot trigger: "fired" or "ignored reason=...".
std::string trigger_damage(MapEvents& events, std::size_t trigger, std::int32_t damage,
                           const std::optional<Instigator>& instigator, std::string_view how);
// A toucher fires a trigger (new touch, repeat timer or projectile sweep).
void fire_touched_trigger(MapEvents& events, std::size_t trigger, const Instigator& instigator, bool relevant);
// A toucher leaves a trigger, or a once-only trigger lets go of it.
void untouch_trigger(MapEvents& events, std::size_t trigger, const Instigator& instigator, bool relevant);
// Fires a use trigger; `how` is "touch" or "use_key".
void use_trigger_used(MapEvents& events, std::size_t use_trigger, const Instigator& instigator, std::string_view how);
// One player's use key over all use triggers: in reach by the pressed position
// (a remote player) or by being among the users (the local player, no position).
// Returns how many fired.
std::size_t press_use(MapEvents& events, const std::optional<glm::vec3>& position, const Instigator& instigator);

// The map-event clock as logs write it: seconds with three decimals.
std::string clock_text(float clock);

// The mover classes, compared exactly: Mover, BHDoorMover, BHTraderDoor, BHElevator, ClientMover.
bool is_mover_class(std::string_view class_name);

} // namespace world::events
