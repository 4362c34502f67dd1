#pragma once
// The level's scripted triggers (lists of actions run one after another from
// the start of the level), and the conditions, relays, timed triggers and
// counters that pass events on without moving anything. Scripts turn into map
// events and sound requests only; the map event dispatch decides what an
// event does.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg_assets/class_defaults.hpp"
#include "world/event_records.hpp"

namespace world::scripted {

using events::Instigator;
using events::PendingEvent;

// ---- script actions

struct WaitForEvent {
    std::string event;
};
struct WaitForTimer {
    float pause_time = 0; // 0 or less never runs out
};
struct PlaySound {
    std::optional<std::string> sound; // dotted object path
    float volume = 1;
    float pitch = 1;
    bool attenuate = true;
};
struct TriggerEvent {
    std::string event;
};
struct GotoAction {
    std::int32_t action_number = 0;
};
struct IfCondition {
    std::string tag;
};
struct IfRandomPct {
    float probability = 0; // a fraction, 0 to 1
};
struct EndSection {};
struct DisplayMessage {
    std::string message;
    bool broadcast = false;
};
// An action class the runner does not carry out; logged and passed over.
struct NotSimulated {
    std::string class_name;
};
// An action reference that could not be read; ends its script when reached.
struct MissingAction {};

using ActionKind = std::variant<MissingAction, WaitForEvent, WaitForTimer, PlaySound, TriggerEvent, GotoAction,
                                IfCondition, IfRandomPct, EndSection, DisplayMessage, NotSimulated>;

struct ScriptAction {
    ActionKind kind;
    bool valid_for_trigger = true;
};

// "WAITFOREVENT", ..., the class name of a not-simulated action, "None" for a missing one.
std::string action_kind_name(const ScriptAction& action);
// "WAITFOREVENT:Go", "PLAYSOUND:none", "DISPLAYMESSAGE:\"Hi\"", "Foo(not_simulated)", "none".
std::string action_debug_text(const ScriptAction& action);

// One scripted trigger's script and where it stands.
struct ScriptRecord {
    bool waiting = false;       // a wait stopped it; cleared only when it ends
    std::size_t wait_index = 0; // the wait that stopped it last
    std::string name;
    std::vector<ScriptAction> actions;
    std::optional<std::string> listen_event; // stays after the wait it came from is over
    std::optional<Instigator> instigator;    // of the last trigger event delivered
    std::size_t index = 0;                   // the next action
    bool timer_on = false;
    float timer_duration = 0;
    float timer_elapsed = 0;
    glm::vec3 location{}; // served-game units
    bool alive = true;
    bool ready = true; // every script starts at once
};

// ---- conditions and relays

// An on/off state that scripts test.
struct ConditionRecord {
    std::string name;
    std::string tag;
    bool toggled = false;
    bool enabled = false;
    bool trigger_controlled = false;
    bool initially_enabled = false;
};

// Relays every trigger to its own event.
struct Relay {};
// Fires its event a fixed time after being triggered; with no delay it stays busy for good.
struct TimedRelay {
    bool countdown_on = false;
    float remaining = 0;
    std::optional<Instigator> instigator; // the one that started the countdown
    float delay = 0;
    bool busy = false;
};
// Counts triggers down and fires its event at zero.
struct CounterRelay {
    std::string count_message;
    std::string complete_message;
    bool show_message = false;
    std::uint8_t left = 0;
    std::uint8_t num_to_count = 0;
};

struct RelayRecord {
    std::string name;
    std::string class_name;
    std::string tag;
    std::string event;
    std::variant<Relay, TimedRelay, CounterRelay> kind;
};

// Scripts, conditions, relays and the scripts' random state; reset with the map.
struct ScriptedSequences {
    std::vector<ScriptRecord> scripts;
    std::vector<ConditionRecord> conditions;
    std::vector<RelayRecord> relays;
    std::uint32_t rng_state = 0; // seeded when the first script runs
};

inline constexpr std::uint32_t RNG_SEED = 0x2545F491;
// Steps one script may take in one run before it counts as a runaway loop.
inline constexpr std::uint32_t SCRIPT_STEP_LIMIT = 10000;

// ---- what runs produce

struct ScriptSound {
    std::string sound;
    std::size_t script = 0; // position in `scripts`
    float volume = 1;
    float pitch = 1;
    glm::vec3 location{}; // served-game units
    bool attenuate = true;
};

struct SequenceEffects {
    std::vector<ScriptSound> sounds;
    std::vector<std::string> messages; // counter messages for the HUD
};

// Who took one delivered event.
struct Delivered {
    std::vector<std::string> scripts;
    std::vector<std::string> relays;
};

// ---- loading

// The level package and the class index the actor reads go through.
struct LoadContext {
    const pkg_assets::class_defaults::ClassIndex& classes;
    const pkg_assets::package::SharedPackage& level;
};

// One level actor: its export, names and own properties.
struct ActorRef {
    std::size_t index = 0;
    std::string_view name;
    std::string_view class_name;
    const pkg_assets::properties::PropertyList& own;
};

ScriptRecord read_script(const LoadContext& context, const ActorRef& actor);

// Takes the actor into `conditions` or `relays` when it is one of the four
// classes (compared exactly); false for any other class.
bool read_relay(ScriptedSequences& sequences, const LoadContext& context, const ActorRef& actor,
                std::string_view tag, std::string_view event);

// Dotted path of a referenced object, the package's name first; none for null.
std::optional<std::string> object_ref_text(const pkg_assets::package::LoadedPackage& package,
                                           pkg_assets::package::ObjectRef ref);

// The per-script "script_load" lines and the "scripts_loaded" summary.
void log_scripts_loaded(const ScriptedSequences& sequences, std::span<const std::string> scripted_sequences);

// ---- running

bool any_script_ready(const ScriptedSequences& sequences);
// Runs every ready script until it waits or ends.
void run_scripts(ScriptedSequences& sequences, float clock, std::vector<PendingEvent>& fired,
                 SequenceEffects& effects);
// Script timers, then timed triggers, one frame forward.
void tick_sequences(ScriptedSequences& sequences, float dt, float clock, std::vector<PendingEvent>& fired);
// Hands one event to the scripts that listen for it, then to the conditions and relays.
Delivered deliver_to_sequences(ScriptedSequences& sequences, const PendingEvent& event, float clock,
                               std::vector<PendingEvent>& fired, SequenceEffects& effects);

void wait_done(ScriptRecord& script, std::string_view why, float clock);
void end_script(ScriptRecord& script, std::string_view reason, float clock);

// Appends a trigger event unless its name is empty or "none".
void append_event(std::vector<PendingEvent>& fired, std::string_view sender,
                  const std::optional<Instigator>& instigator, std::string_view event);

// The first condition whose tag equals `tag` ignoring ASCII case.
const ConditionRecord* find_condition(const ScriptedSequences& sequences, std::string_view tag);

} // namespace world::scripted
