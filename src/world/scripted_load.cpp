// Reading scripted triggers, conditions, relays, timed triggers and counters
// from the level's actors, and the load summary of what will run.
#include "world/scripted.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace world::scripted {
namespace {

namespace cd = pkg_assets::class_defaults;
namespace pkg = pkg_assets::package;
namespace props = pkg_assets::properties;

// One object of the level package with its own properties.
struct ObjectView {
    // The view holds references to the context and the property list, so both must outlive it.
    // read_action keeps its list in a local variable for that reason.
    const LoadContext& context;
    std::size_t index = 0;
    const props::PropertyList& own;

    // Finds only what the object itself stores, with no look at class defaults. The pointer leads
    // into `own`; null means that the property is not set there.
    const props::PropertyValue* own_value(std::string_view name) const
    {
        const props::Property* found = props::find_property(own, *context.level, name);
        return found ? &found->value : nullptr;
    }
    // Falls back on the class default when the object does not set the property. The value comes
    // back as a copy, so callers must keep the optional in a variable while they use a pointer
    // into it.
    std::optional<props::PropertyValue> own_or_default(std::string_view name) const
    {
        return cd::typed_default(context.classes, context.level, index, own, name);
    }
};

// Null stands for two cases, a property that is not set and one stored with another type, and
// callers treat both as absent.
template <typename Kind>
const Kind* own_as(const ObjectView& object, std::string_view name)
{
    const props::PropertyValue* value = object.own_value(name);
    return value ? std::get_if<Kind>(value) : nullptr;
}

// Name properties come from the object alone, unlike numbers and flags, which also go through the
// class defaults. An empty result is later handled like "none" where an event is sent.
std::string own_name_or_empty(const ObjectView& object, std::string_view name)
{
    const auto* value = own_as<props::Name>(object, name);
    return value ? std::string(pkg::name_text(*object.context.level, value->index)) : std::string();
}

// Accepts a whole number too, so a stored Int 2 gives 2.0. The fallback applies only when neither
// the object nor its class has a usable value.
float float_or(const ObjectView& object, std::string_view name, float fallback)
{
    const auto value = object.own_or_default(name);
    if (const auto* real = value ? std::get_if<props::Float>(&*value) : nullptr)
        return real->value;
    if (const auto* whole = value ? std::get_if<props::Int>(&*value) : nullptr)
        return static_cast<float>(whole->value);
    return fallback;
}

bool bool_or(const ObjectView& object, std::string_view name, bool fallback)
{
    const auto value = object.own_or_default(name);
    const auto* flag = value ? std::get_if<props::Bool>(&*value) : nullptr;
    return flag ? flag->value : fallback;
}

// Takes only an Int. A Float stored under the name is not cut down to a whole number but gives the
// fallback.
std::int32_t int_or(const ObjectView& object, std::string_view name, std::int32_t fallback)
{
    const auto value = object.own_or_default(name);
    const auto* whole = value ? std::get_if<props::Int>(&*value) : nullptr;
    return whole ? whole->value : fallback;
}

std::string text_or_empty(const ObjectView& object, std::string_view name)
{
    const auto value = object.own_or_default(name);
    const auto* text = value ? std::get_if<props::Str>(&*value) : nullptr;
    return text ? text->text : std::string();
}

// The class name without its leading "ACTION_"s, then its leading "Action_"s.
std::string unprefixed_class(std::string_view class_name)
{
    // The prefixes are taken off in this order and with exact case. "ACTION_Action_Foo" becomes
    // "Foo", but "Action_ACTION_Foo" keeps "ACTION_Foo", because the first prefix has had its turn
    // by then.
    for (std::string_view prefix : {std::string_view("ACTION_"), std::string_view("Action_")})
        while (class_name.starts_with(prefix))
            class_name.remove_prefix(prefix.size());
    return std::string(class_name);
}

// Classes are matched in lower case, while NotSimulated keeps the spelling of the package for the
// logs. A class not listed here still takes its place in the script and is passed over when it
// runs.
ActionKind action_kind(const ObjectView& action, std::string_view class_name)
{
    const std::string lower = props::lower_ascii(class_name);
    if (lower == "action_waitforevent")
        return WaitForEvent{own_name_or_empty(action, "ExternalEvent")};
    if (lower == "action_waitfortimer")
        return WaitForTimer{float_or(action, "PauseTime", 0)};
    if (lower == "action_playsound") {
        std::optional<std::string> sound;
        // A sound that is not set, is null or cannot be resolved leaves the optional empty. The
        // action stays in the script, is logged as "PLAYSOUND:none" and makes no sound request.
        if (const auto* object = own_as<props::Object>(action, "Sound"))
            sound = object_ref_text(*action.context.level, object->ref);
        return PlaySound{std::move(sound), float_or(action, "Volume", 1), float_or(action, "Pitch", 1),
                         bool_or(action, "bAttenuate", true)};
    }
    if (lower == "action_triggerevent")
        return TriggerEvent{own_name_or_empty(action, "Event")};
    if (lower == "action_gotoaction")
        return GotoAction{int_or(action, "ActionNumber", 0)};
    if (lower == "action_ifcondition")
        return IfCondition{own_name_or_empty(action, "TriggeredConditionTag")};
    if (lower == "action_ifrandompct")
        return IfRandomPct{float_or(action, "Probability", 0)};
    if (lower == "action_endsection")
        return EndSection{};
    if (lower == "action_displaymessage")
        return DisplayMessage{text_or_empty(action, "Message"), bool_or(action, "bBroadcast", false)};
    return NotSimulated{unprefixed_class(class_name)};
}

// An empty result is a MissingAction, the first alternative of ActionKind, with
// `valid_for_trigger` left true. The script therefore ends there with "missing_action" and not
// with the reason for invalid actions.
ScriptAction read_action(const LoadContext& context, pkg::ObjectRef ref)
{
    const pkg::Package& level = *context.level;
    // Only an export has its properties in this package. Null references, imports and indexes past
    // the export table have nothing to read here.
    if (!ref.is_export() || ref.index >= level.exports.size())
        return {};
    const auto own = props::export_properties(level, ref.index);
    if (!own)
        return {};
    const ObjectView action{context, ref.index, *own};
    return ScriptAction{action_kind(action, pkg::export_class_name(level, ref.index)),
                        bool_or(action, "bValidForTrigger", true)};
}

std::vector<ScriptAction> read_actions(const LoadContext& context, const ObjectView& actor)
{
    std::vector<ScriptAction> actions;
    const auto* array = own_as<props::Array>(actor, "Actions");
    if (!array)
        return actions;
    pkg_assets::reader::ByteReader reader(array->bytes);
    // Each element adds exactly one action, readable or not, so that positions in the vector match
    // the array and the numbers in GotoAction still point at the right actions.
    for (std::uint32_t element = 0; element < array->count; ++element) {
        const auto ref = pkg::read_object_ref(reader);
        // When the bytes run out before `count` elements are read, the actions so far are kept and
        // the script is simply shorter.
        if (!ref)
            break;
        actions.push_back(read_action(context, *ref));
    }
    return actions;
}

std::uint8_t count_to_reach(const ObjectView& actor)
{
    const auto value = actor.own_or_default("NumToCount");
    if (const auto* byte = value ? std::get_if<props::Byte>(&*value) : nullptr)
        return byte->value;
    // An Int is clamped to what the 8-bit counter can hold: 300 becomes 255 and -5 becomes 0. A
    // plain cast would turn 300 into 44.
    if (const auto* whole = value ? std::get_if<props::Int>(&*value) : nullptr)
        return static_cast<std::uint8_t>(std::clamp(whole->value, 0, 255));
    return 0;
}

CounterRelay read_counter(const ObjectView& actor, const ActorRef& ref)
{
    const std::string state = own_name_or_empty(actor, "InitialState");
    // A starting state other than none is only logged. The counter is still read and counts like
    // the others.
    if (!state.empty() && !props::eq_ignore_case(state, "none"))
        havenrun::write_event("relay_not_simulated",
                              fmt::format("name={} class={} state={}", havenrun::field_value(ref.name), havenrun::field_value(ref.class_name), state));
    CounterRelay counter;
    counter.num_to_count = count_to_reach(actor);
    // Starts with the full count. The same value stays in `num_to_count`, which an untrigger later
    // copies back into `left`.
    counter.left = counter.num_to_count;
    counter.show_message = bool_or(actor, "bShowMessage", false);
    counter.count_message = text_or_empty(actor, "CountMessage");
    counter.complete_message = text_or_empty(actor, "CompleteMessage");
    return counter;
}

using Counts = std::map<std::string, std::uint32_t>;

// The map keeps its keys sorted, so equal counts give equal text whatever the order of the
// scripts. The tripled braces print one literal pair around the entries, as in {"ENDSECTION": 1,
// "PLAYSOUND": 2}.
std::string counts_text(const Counts& counts)
{
    std::vector<std::string> entries;
    for (const auto& [key, count] : counts)
        entries.push_back(fmt::format("{}: {}", pkg_assets::text::quoted(key), count));
    return fmt::format("{{{}}}", fmt::join(entries, ", "));
}

long long rounded(float value)
{
    // Uses the current rounding mode, by default to the nearest whole number with halves going to
    // the even one, so 2.5 gives 2 and 3.5 gives 4. Casting a float outside the range of long long
    // directly would be undefined behavior, hence the helper.
    return pkg_assets::saturating_cast<long long>(std::nearbyint(value));
}

void log_script(const ScriptRecord& script)
{
    std::vector<std::string> texts;
    for (const ScriptAction& action : script.actions)
        texts.push_back(action_debug_text(action));
    havenrun::write_event("script_load", fmt::format("name={} at=({}, {}, {}) actions=[{}]", havenrun::field_value(script.name),
                                                     rounded(script.location.x), rounded(script.location.y),
                                                     rounded(script.location.z), fmt::join(texts, " ; ")));
}

bool is_unsupported(const ScriptAction& action)
{
    return std::holds_alternative<NotSimulated>(action.kind) || std::holds_alternative<MissingAction>(action.kind);
}

} // namespace

std::optional<std::string> object_ref_text(const pkg::LoadedPackage& package, pkg::ObjectRef ref)
{
    // The range check has to come before the path is built, since a damaged reference could point
    // outside the package's tables.
    if (ref.is_null() || !pkg::ref_in_range(package, ref))
        return std::nullopt;
    std::string path = pkg::write_object_path(package, ref);
    if (path.empty())
        return std::nullopt;
    // An export's path gets the name of its own package in front. The path of an import is
    // returned just as it was written.
    if (ref.is_export())
        return package.name + "." + path;
    return path;
}

// Fields not set here keep their defaults, so the script is alive and ready and begins at action 0
// on the first run_scripts. An actor without its own Location stays at the origin.
ScriptRecord read_script(const LoadContext& context, const ActorRef& actor)
{
    const ObjectView view{context, actor.index, actor.own};
    ScriptRecord script;
    script.name = std::string(actor.name);
    if (const auto* location = own_as<props::Vector>(view, "Location"))
        script.location = {location->x, location->y, location->z};
    script.actions = read_actions(context, view);
    return script;
}

bool read_relay(ScriptedSequences& sequences, const LoadContext& context, const ActorRef& actor,
                std::string_view tag, std::string_view event)
{
    const ObjectView view{context, actor.index, actor.own};
    const std::string_view class_name = actor.class_name;
    if (class_name == "TriggeredCondition") {
        // The starting state is stored twice: events change `enabled`, while `initially_enabled`
        // stays as loaded and is what triggers and untriggers are worked out from. The values
        // below must follow the order of the fields in ConditionRecord.
        const bool enabled = bool_or(view, "bEnabled", false);
        sequences.conditions.push_back({std::string(actor.name), std::string(tag), bool_or(view, "bToggled", false),
                                        enabled, bool_or(view, "bTriggerControlled", false), enabled});
        return true;
    }
    // Built before the class is known and added only once a branch has matched, so returning false
    // leaves `sequences` untouched.
    RelayRecord relay{std::string(actor.name), std::string(class_name), std::string(tag), std::string(event), {}};
    if (class_name == "NetworkTrigger") {
        relay.kind = Relay{};
    } else if (class_name == "BETimedTrigger") {
        TimedRelay timed;
        // Without a delay on the actor or its class this is 0, and the relay then goes busy on its
        // first trigger without firing.
        timed.delay = float_or(view, "eventDelay", 0);
        relay.kind = timed;
    } else if (class_name == "BEResettableCounter") {
        relay.kind = read_counter(view, actor);
    } else {
        return false;
    }
    sequences.relays.push_back(std::move(relay));
    return true;
}

void log_scripts_loaded(const ScriptedSequences& sequences, std::span<const std::string> scripted_sequences)
{
    Counts by_kind, unsupported, not_valid, relays;
    std::size_t actions = 0;
    for (const ScriptRecord& script : sequences.scripts) {
        log_script(script);
        for (const ScriptAction& action : script.actions) {
            ++actions;
            // Not-simulated actions are counted under their own class names and missing ones under
            // "None", so the summary tells which classes would still need support.
            const std::string kind = action_kind_name(action);
            ++by_kind[kind];
            if (is_unsupported(action))
                ++unsupported[kind];
            if (!action.valid_for_trigger)
                ++not_valid[kind];
        }
    }
    for (const RelayRecord& relay : sequences.relays)
        ++relays[relay.class_name];
    // The check matters because indexing a map creates the entry, and a level without conditions
    // would otherwise list the class with a count of 0.
    if (!sequences.conditions.empty())
        relays["TriggeredCondition"] += static_cast<std::uint32_t>(sequences.conditions.size());
    std::uint32_t not_simulated = 0;
    for (const auto& [kind, count] : unsupported)
        not_simulated += count;
    // Missing actions are part of `not_simulated`: with 10 actions, 2 of them not simulated and 1
    // missing, the line says supported=7 and not_simulated=3. An action that is not valid for
    // triggers can still count as supported, since the two counts are kept apart.
    havenrun::write_event("scripts_loaded",
                          fmt::format("scripts={} actions={} supported={} not_simulated={} by_class={} "
                                      "not_simulated_by_class={} not_valid_for_trigger={} relays={} "
                                      "scripted_sequences_not_simulated=[{}]",
                                      sequences.scripts.size(), actions, actions - not_simulated, not_simulated,
                                      counts_text(by_kind), counts_text(unsupported), counts_text(not_valid),
                                      counts_text(relays), havenrun::joined_field_values(scripted_sequences, " ")));
}

} // namespace world::scripted
