// Builds the level's event graph from its actors and reports what of it the
// system cannot carry out.
#include "world/events.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <map>

namespace world::events {
namespace {

namespace cd = pkg_assets::class_defaults;
namespace pkg = pkg_assets::package;
namespace props = pkg_assets::properties;
using pkg_assets::package::PackageObject;
using pkg_assets::properties::PropertyList;
using pkg_assets::properties::PropertyValue;

using Counts = std::map<std::string, std::uint32_t>;

// One level actor as the graph reads it.
struct ActorView {
    // The references make this a short-lived view: the class index, the level handle and the
    // property list must outlive it. load_map_events builds one per loop pass, and
    // register_script_wait builds one for a script action.
    const cd::ClassIndex& classes;
    const pkg::SharedPackage& level;
    std::size_t index = 0;
    // What is stored on the object itself. Class defaults are not in it, so the own_ helpers that
    // read this list miss inherited values, while the helpers built on own_or_default also see the
    // class.
    const PropertyList& own;
    std::string name;
    std::string class_name;
};

// Finds the property in the actor's own list and returns a pointer into that list, so the result
// lives no longer than the list does. Null means either that the property is absent or that it is
// stored as another type; callers cannot tell the two apart.
template <typename Kind>
const Kind* own_value(const ActorView& actor, std::string_view property)
{
    const props::Property* found = props::find_property(actor.own, *actor.level, property);
    return found ? std::get_if<Kind>(&found->value) : nullptr;
}

// A stored name is an index, resolved here in the level's name table. A name that reads "None"
// comes back as text, so callers that care must test it with is_empty_or_none or go through
// own_event_name.
std::optional<std::string> own_name(const ActorView& actor, std::string_view property)
{
    if (const auto* value = own_value<props::Name>(actor, property))
        return std::string(pkg::name_text(*actor.level, value->index));
    return std::nullopt;
}

// The own name when it names something; none for an absent, empty or "none" name.
std::optional<std::string> own_event_name(const ActorView& actor, std::string_view property)
{
    auto value = own_name(actor, property);
    if (!value || is_empty_or_none(*value))
        return std::nullopt;
    return value;
}

// An absent or differently typed property gives the zero vector. Class defaults are not asked,
// unlike in default_vector below.
glm::vec3 own_vector(const ActorView& actor, std::string_view property)
{
    if (const auto* value = own_value<props::Vector>(actor, property))
        return {value->x, value->y, value->z};
    return {};
}

// The common lookup behind the typed helpers that follow. Each of them accepts the value type it
// expects and falls back when the lookup finds nothing or holds another type.
std::optional<PropertyValue> own_or_default(const ActorView& actor, std::string_view property)
{
    return cd::typed_default(actor.classes, actor.level, actor.index, actor.own, property);
}

// Whole numbers are accepted as well: an Int of 40 reads as 40.0. The fallback covers both a
// missing value and one that is no number.
float float_or(const ActorView& actor, std::string_view property, float fallback)
{
    const auto value = own_or_default(actor, property);
    if (!value)
        return fallback;
    if (const auto* real = std::get_if<props::Float>(&*value))
        return real->value;
    if (const auto* whole = std::get_if<props::Int>(&*value))
        return static_cast<float>(whole->value);
    return fallback;
}

// False stands for a stored false, a missing value and a value of another type alike.
bool bool_or_false(const ActorView& actor, std::string_view property)
{
    const auto value = own_or_default(actor, property);
    const auto* flag = value ? std::get_if<props::Bool>(&*value) : nullptr;
    return flag && flag->value;
}

std::optional<std::string> default_text(const ActorView& actor, std::string_view property)
{
    const auto value = own_or_default(actor, property);
    if (const auto* text = value ? std::get_if<props::Str>(&*value) : nullptr)
        return text->text;
    return std::nullopt;
}

// A result of 0 may mean a stored 0 or no value at all, so a trigger without a TriggerType is
// treated as type 0.
std::uint8_t byte_or_zero(const ActorView& actor, std::string_view property)
{
    const auto value = own_or_default(actor, property);
    const auto* byte = value ? std::get_if<props::Byte>(&*value) : nullptr;
    return byte ? byte->value : 0;
}

glm::vec3 default_vector(const ActorView& actor, std::string_view property)
{
    const auto value = own_or_default(actor, property);
    if (const auto* vector = value ? std::get_if<props::Vector>(&*value) : nullptr)
        return {vector->x, vector->y, vector->z};
    return {};
}

// The own name, else the class default's (read in the class's own package).
std::string own_or_default_name(const ActorView& actor, const PackageObject& class_object, std::string_view property)
{
    // An own name wins even when it is empty or "None"; the class default is reached only when the
    // actor stores no such name.
    if (auto own = own_name(actor, property))
        return *own;
    const auto found = cd::default_property(actor.classes, class_object, property);
    if (!found || !found->found_in.package)
        return {};
    // The index has meaning only in the name table of the package where the default was found.
    // Looking it up in the level's table would give an unrelated name.
    if (const auto* value = std::get_if<props::Name>(&found->value))
        return std::string(pkg::name_text(*found->found_in.package, value->index));
    return {};
}

ReceiverKind receiver_kind(const cd::ClassIndex& classes, const std::optional<PackageObject>& class_object)
{
    if (!class_object)
        return ReceiverKind::Other;
    // A network emitter is an emitter too: the more special kind is tested first.
    constexpr std::pair<std::string_view, ReceiverKind> tests[] = {
        {"TriggerLight", ReceiverKind::TriggerLight},     {"BHGlassMover", ReceiverKind::GlassMover},
        {"NetworkEmitter", ReceiverKind::NetworkEmitter}, {"Emitter", ReceiverKind::Emitter},
        {"xEmitter", ReceiverKind::XEmitter},             {"ViewShaker", ReceiverKind::ViewShaker},
        {"MechanicalManDance", ReceiverKind::MechanicalManDance},
    };
    // The first match wins, so an entry for a subclass has to stand above the entry of its base
    // class.
    for (const auto& [name, kind] : tests)
        if (cd::class_is_a(classes, *class_object, name))
            return kind;
    return ReceiverKind::Other;
}

std::optional<PackageObject> actor_class(const ActorView& actor)
{
    return cd::object_class(actor.classes, PackageObject{actor.level, actor.index});
}

// Files the actor under its tag, so that an event of that name finds it. Keys are lowercased,
// which makes "Door1" and "door1" one entry, and actors sharing a tag are listed in the order they
// were read.
void register_tag(MapEvents& events, const ActorView& actor, const std::optional<std::string>& tag)
{
    if (!tag || is_empty_or_none(*tag))
        return;
    events.receivers[props::lower_ascii(*tag)].push_back({actor.name, actor.class_name});
    // The class tests run once per class name; later actors of the same class reuse the stored
    // kind.
    if (!events.receiver_kinds.contains(actor.class_name))
        events.receiver_kinds[actor.class_name] = receiver_kind(actor.classes, actor_class(actor));
}

// Collects the events the actor's own properties name, lowercased like the receiver keys, because
// log_event_receivers compares the two sets directly to find receivers that nothing fires at.
void register_fired_events(MapEvents& events, const ActorView& actor)
{
    for (std::string_view property : {"Event", "OpeningEvent", "OpenedEvent", "ClosingEvent", "ClosedEvent"})
        if (auto event = own_event_name(actor, property))
            events.fired_events.insert(props::lower_ascii(*event));
}

// A scripted trigger that first waits for an outside event (after nothing but
// messages, sounds and fired events) receives that event.
void register_script_wait(MapEvents& events, const ActorView& actor)
{
    // The array is kept as raw bytes with an element count, so its object references have to be
    // decoded one after the other.
    const auto* actions = own_value<props::Array>(actor, "Actions");
    if (!actions)
        return;
    const pkg::Package& level = *actor.level;
    pkg_assets::reader::ByteReader reader(actions->bytes);
    for (std::uint32_t element = 0; element < actions->count; ++element) {
        // A failed read, or a reference that is not an export of this level, ends the search
        // without registering anything, since it is then unknown what the script does before a
        // later wait.
        const auto ref = pkg::read_object_ref(reader);
        if (!ref || !ref->is_export() || ref->index >= level.exports.size())
            return;
        const std::string action_class = props::lower_ascii(pkg::export_class_name(level, ref->index));
        // These actions do not hold the script up, so the search goes on past them. For a list of
        // message, sound, wait the third element registers the script; with any other action in
        // front of the wait, the test below gives up first.
        if (action_class == "action_displaymessage" || action_class == "action_playsound" ||
            action_class == "action_triggerevent")
            continue;
        if (action_class != "action_waitforevent")
            return;
        const auto action_props = props::export_properties(level, ref->index);
        if (!action_props)
            return;
        // The action is viewed as if it were an actor so that own_event_name can read it. That
        // helper uses just the property list and the level, hence the empty name and class.
        const ActorView action{actor.classes, actor.level, ref->index, *action_props, {}, {}};
        if (auto event = own_event_name(action, "ExternalEvent"))
            events.receivers[props::lower_ascii(*event)].push_back(
                {actor.name, std::string(script_controller_class)});
        // The first wait settles it, even when it names no event; later waits are not registered.
        return;
    }
}

// The location is taken from the actor alone, while the shake values may come from its class. A
// shaker placed without changes therefore still gets its class's magnitudes and times. Designated
// initializers must keep the order in which the struct declares its members.
ViewShaker read_view_shaker(const ActorView& actor, const std::optional<std::string>& tag)
{
    return ViewShaker{
        .name = actor.name,
        .class_name = actor.class_name,
        .tag = tag.value_or(""),
        .location = own_vector(actor, "Location"),
        .radius = float_or(actor, "ShakeRadius", 0),
        .rot_mag = default_vector(actor, "RotMag"),
        .rot_rate = default_vector(actor, "RotRate"),
        .rot_time = float_or(actor, "RotTime", 0),
        .offset_mag = default_vector(actor, "OffsetMag"),
        .offset_rate = default_vector(actor, "OffsetRate"),
        .offset_time = float_or(actor, "OffsetTime", 0),
        .replicate = bool_or_false(actor, "bReplicateShake"),
    };
}

std::string vector_text(glm::vec3 v)
{
    using pkg_assets::text::with_fraction;
    return fmt::format("[{}, {}, {}]", with_fraction(v.x), with_fraction(v.y), with_fraction(v.z));
}

std::string shaker_text(const ViewShaker& s)
{
    using pkg_assets::text::with_fraction;
    const auto quoted = [](std::string_view text) { return pkg_assets::text::quoted(text); };
    // Doubled braces print as single ones, and the arguments are matched to the placeholders by
    // position, so a new field has to be added to both in the same place.
    return fmt::format("ViewShaker {{ name: {}, class: {}, tag: {}, location: {}, radius: {}, rot_mag: {}, "
                       "rot_rate: {}, rot_time: {}, offset_mag: {}, offset_rate: {}, offset_time: {}, "
                       "replicate: {} }}",
                       quoted(s.name), quoted(s.class_name), quoted(s.tag), vector_text(s.location),
                       with_fraction(s.radius), vector_text(s.rot_mag), vector_text(s.rot_rate),
                       with_fraction(s.rot_time), vector_text(s.offset_mag), vector_text(s.offset_rate),
                       with_fraction(s.offset_time), s.replicate);
}

MapUseTrigger read_use_trigger(const ActorView& actor)
{
    // The event is kept as written, so it may be "None" as well as empty. A radius or height of 40
    // is used when neither the actor nor its class gives a number.
    return MapUseTrigger{
        .name = actor.name,
        .event = own_name(actor, "Event").value_or(""),
        .message = default_text(actor, "Message").value_or(""),
        .users = {},
        .location = own_vector(actor, "Location"),
        .collision_radius = float_or(actor, "CollisionRadius", 40),
        .collision_height = float_or(actor, "CollisionHeight", 40),
        .collide = bool_or_false(actor, "bCollideActors"),
    };
}

std::string proximity_class(const ActorView& actor)
{
    const auto* value = own_value<props::Object>(actor, "ClassProximityType");
    // The range test comes before the name lookup because the reference is read from the map's
    // data. Null and out-of-range references both end as an empty class, which link_text leaves
    // out and report_trigger does not report for type 2.
    if (!value || value->ref.is_null() || !pkg::ref_in_range(*actor.level, value->ref))
        return {};
    return std::string(pkg::name(*actor.level, value->ref));
}

// Tag, event, proximity class and location come from the actor alone; the other settings may be
// inherited from its class. Keeping to that split matters when a field is added, because an own_
// helper would silently miss a value set in the class defaults.
MapTrigger read_trigger(const ActorView& actor, const PackageObject& class_object,
                        const std::optional<std::string>& tag)
{
    MapTrigger trigger;
    trigger.name = actor.name;
    trigger.class_name = actor.class_name;
    trigger.tag = tag.value_or("");
    trigger.event = own_name(actor, "Event").value_or("");
    trigger.class_proximity = proximity_class(actor);
    trigger.message = default_text(actor, "Message").value_or("");
    // The state usually matters through its default, so the class is asked as well. report_trigger
    // later compares it with NormalTrigger, and an empty result counts there as a different state.
    trigger.initial_state = own_or_default_name(actor, class_object, "InitialState");
    trigger.location = own_vector(actor, "Location");
    trigger.collision_radius = float_or(actor, "CollisionRadius", 40);
    trigger.collision_height = float_or(actor, "CollisionHeight", 40);
    trigger.retrigger_delay = float_or(actor, "ReTriggerDelay", 0);
    trigger.repeat_trigger_time = float_or(actor, "RepeatTriggerTime", 0);
    trigger.damage_threshold = float_or(actor, "DamageThreshold", 0);
    trigger.once_only = bool_or_false(actor, "bTriggerOnceOnly");
    trigger.active = bool_or_false(actor, "bInitiallyActive");
    trigger.collide = bool_or_false(actor, "bCollideActors");
    trigger.trigger_type = byte_or_zero(actor, "TriggerType");
    return trigger;
}

// The same condition under which register_tag files an actor, so an actor that passes here is also
// in the receiver lists.
bool tagged(const std::optional<std::string>& tag)
{
    return tag && !is_empty_or_none(*tag);
}

// Volumes and teleporters that receive events, and the records of triggers,
// use triggers and view shakers.
void read_resolved_actor(MapEvents& events, const ActorView& actor, const PackageObject& class_object,
                         const std::optional<std::string>& tag)
{
    const auto is_a = [&](std::string_view name) { return cd::class_is_a(actor.classes, class_object, name); };
    // The class name is compared exactly, so volumes of derived classes are neither reported nor
    // marked here, in contrast to the is_a tests below.
    if (actor.class_name == "PhysicsVolume" && tagged(tag)) {
        const float damage = float_or(actor, "DamagePerSec", 0);
        // A damage of 0 leaves nothing to toggle, so the volume is marked as ignoring its trigger;
        // 5 is reported instead. NaN also takes the reporting branch.
        if (damage != 0 || std::isnan(damage))
            havenrun::write_event("physics_volume_not_simulated",
                                  fmt::format("volume={} tag={} damage_per_sec={} reason=pain_toggle",
                                              havenrun::field_value(actor.name), havenrun::field_value(*tag),
                                              pkg_assets::text::plain(damage)));
        else
            events.ignores_trigger.insert(actor.name);
    }
    if (is_a("Teleporter") && tagged(tag)) {
        const auto url = default_text(actor, "URL");
        // A teleporter without a URL is marked as ignoring its trigger. One with a URL stays out
        // of the set and is categorised like other receivers.
        if (!url || url->empty())
            events.ignores_trigger.insert(actor.name);
    }
    // The chain gives an actor at most one record, as shaker, use trigger or trigger, in that
    // order of precedence.
    if (is_a("ViewShaker")) {
        ViewShaker shaker = read_view_shaker(actor, tag);
        // The text has to be made before the record is moved into the list, which may leave its
        // strings empty.
        havenrun::write_event("view_shaker_loaded", shaker_text(shaker));
        events.view_shakers.push_back(std::move(shaker));
    } else if (is_a("UseTrigger")) {
        // Only the exact class gets a record. Other classes derived from it are reported, except
        // the doors' own, which are passed over in silence.
        if (actor.class_name == "UseTrigger")
            events.use_triggers.push_back(read_use_trigger(actor));
        else if (actor.class_name != "BHUseTrigger") // the doors' own use triggers
            havenrun::write_event("use_trigger_not_simulated",
                                  fmt::format("trigger={} class={} event={}", havenrun::field_value(actor.name),
                                              havenrun::field_value(actor.class_name),
                                              havenrun::field_value(own_name(actor, "Event").value_or(""))));
    } else if (is_a("Trigger")) {
        events.triggers.push_back(read_trigger(actor, class_object, tag));
    }
}

void read_actor(MapEvents& events, const ActorView& actor, std::vector<std::string>& scripted_sequences)
{
    // Tag and fired events are registered before any of the early returns below, so sequences,
    // scripts and relays take part in the graph as receivers and sources too.
    const auto tag = own_name(actor, "Tag");
    register_tag(events, actor, tag);
    register_fired_events(events, actor);
    // Scripted sequences are not run; the script summary names them.
    if (actor.class_name == "ScriptedSequence") {
        scripted_sequences.push_back(actor.name);
        return;
    }
    const scripted::LoadContext context{actor.classes, actor.level};
    const scripted::ActorRef ref{actor.index, actor.name, actor.class_name, actor.own};
    if (actor.class_name == "ScriptedTrigger") {
        // This comes on top of the tag: a scripted trigger can be found both by its tag and by the
        // event it first waits for.
        register_script_wait(events, actor);
        events.sequences.scripts.push_back(scripted::read_script(context, ref));
        return;
    }
    // A true result means the actor was taken as a relay and needs no further record.
    if (scripted::read_relay(events.sequences, context, ref, tag.value_or(""), own_name(actor, "Event").value_or("")))
        return;
    // An actor whose class cannot be resolved remains registered under its tag with the kind
    // Other, but gets no record of its own.
    if (const auto class_object = actor_class(actor))
        read_resolved_actor(events, actor, *class_object, tag);
}

// Events the scripts fire can reach receivers too.
void register_script_events(MapEvents& events)
{
    // Needs the complete script list, so it runs after the last actor has been read, and before
    // log_event_receivers asks which tags are ever fired.
    for (const scripted::ScriptRecord& script : events.sequences.scripts)
        for (const scripted::ScriptAction& action : script.actions)
            if (const auto* fire = std::get_if<scripted::TriggerEvent>(&action.kind);
                fire && !is_empty_or_none(fire->event))
                events.fired_events.insert(props::lower_ascii(fire->event));
}

// Entries come out in the map's key order, so the same counts give the same text. Names are quoted
// and numbers are not: three triggers of type 0 and one of type 2 read {0: 3, 2: 1}.
template <typename Key>
std::string counts_text(const std::map<Key, std::uint32_t>& counts)
{
    std::vector<std::string> entries;
    for (const auto& [key, count] : counts) {
        // The branch not taken is dropped at compile time, so quoted is never instantiated with a
        // number.
        if constexpr (std::is_same_v<Key, std::string>)
            entries.push_back(fmt::format("{}: {}", pkg_assets::text::quoted(key), count));
        else
            entries.push_back(fmt::format("{}: {}", key, count));
    }
    // The outer pairs of braces print literal ones; the innermost pair is the placeholder.
    return fmt::format("{{{}}}", fmt::join(entries, ", "));
}

// A name from the map inside a compound item: empty stays empty, others are
// quoted when they are not plain.
std::string name_field(std::string_view name)
{
    return name.empty() ? std::string() : havenrun::field_value(name);
}

// Builds one item such as T1:Open:type0:NormalTrigger->Moverx2, for an active trigger T1 whose
// event Open reaches two actors of class Mover. Proximity class, "once" and "inactive" appear
// between type and state when they apply.
std::string link_text(const MapTrigger& trigger, const Counts& receivers)
{
    std::string text = fmt::format("{}:{}:type{}", name_field(trigger.name), name_field(trigger.event), trigger.trigger_type);
    if (!trigger.class_proximity.empty())
        text += ":" + name_field(trigger.class_proximity);
    if (trigger.once_only)
        text += ":once";
    if (!trigger.active)
        text += ":inactive";
    text += ":" + name_field(trigger.initial_state) + "->";
    // No receivers means that the event is empty or that no tag answers to it; the link is still
    // listed so that it can be seen.
    if (receivers.empty())
        return text + "nothing";
    std::vector<std::string> parts;
    for (const auto& [class_name, count] : receivers)
        parts.push_back(fmt::format("{}x{}", name_field(class_name), count));
    return text + fmt::format("{}", fmt::join(parts, "+"));
}

// Pawn proximity classes are followed by the touch pass; anything else is not.
bool pawn_proximity(std::string_view class_proximity)
{
    // The comparison ignores case, and the last test is by prefix, so ZombieClot passes as well as
    // zombie.
    const std::string lower = props::lower_ascii(class_proximity);
    return lower == "pawn" || lower == "bhpawn" || lower == "bhmonster" || lower == "bhhumanpawn" ||
           lower.starts_with("zombie");
}

// The two tests are independent, so one trigger can be reported twice, once for its touchers and
// once for its state.
void report_trigger(const MapTrigger& trigger)
{
    // Type 2 is reported only when it names a class outside the pawn classes; without a class it
    // passes. Type 4 is reported whatever its class.
    if ((trigger.trigger_type == 2 && !trigger.class_proximity.empty() && !pawn_proximity(trigger.class_proximity)) ||
        trigger.trigger_type == 4)
        havenrun::write_event("trigger_not_simulated",
                              fmt::format("trigger={} type={} class={} reason=non_pawn_touchers", havenrun::field_value(trigger.name),
                                          trigger.trigger_type, havenrun::field_value(trigger.class_proximity)));
    if (!props::eq_ignore_case(trigger.initial_state, "NormalTrigger"))
        havenrun::write_event("trigger_not_simulated", fmt::format("trigger={} state={} reason=state_receives_events",
                                                                   havenrun::field_value(trigger.name),
                                                                   havenrun::field_value(trigger.initial_state)));
}

void log_trigger_links(const MapEvents& events)
{
    Counts by_class;
    std::map<std::uint32_t, std::uint32_t> by_type;
    Counts not_simulated;
    std::vector<std::string> links;
    for (const MapTrigger& trigger : events.triggers) {
        ++by_class[trigger.class_name];
        ++by_type[trigger.trigger_type];
        // Counted afresh for each trigger, because the link text shows just that trigger's
        // receivers.
        Counts receivers;
        for (const TaggedActor& receiver : receivers_of(events, trigger.event)) {
            ++receivers[receiver.class_name];
            // This total runs over links, not actors: a receiver reached by two triggers adds 2.
            if (receiver_category(events, receiver) == ReceiverCategory::NotSimulated)
                ++not_simulated[receiver.class_name];
        }
        links.push_back(link_text(trigger, receivers));
        report_trigger(trigger);
    }
    // Counts registrations, so a scripted trigger that has a tag and also begins with a wait for a
    // named event counts twice.
    std::size_t tagged_actors = 0;
    for (const auto& [tag, list] : events.receivers)
        tagged_actors += list.size();
    havenrun::write_event("map_events",
                          fmt::format("triggers={} by_class={} by_type={} tagged_actors={} "
                                      "receivers_not_simulated={} links=[{}]",
                                      events.triggers.size(), counts_text(by_class), counts_text(by_type),
                                      tagged_actors, counts_text(not_simulated), fmt::join(links, " ")));
}

std::string start_event_summary(const MapEvents& events, const std::string& event, std::uint32_t starts)
{
    std::map<ReceiverCategory, std::vector<std::string>> lists;
    for (const TaggedActor& receiver : receivers_of(events, event)) {
        // Movers are recognised by class first, and only the rest go through receiver_category.
        const ReceiverCategory category = is_mover_class(receiver.class_name) ? ReceiverCategory::Movers
                                                                              : receiver_category(events, receiver);
        lists[category].push_back(fmt::format("{}:{}", name_field(receiver.class_name), name_field(receiver.name)));
    }
    // Indexing the map creates an empty list for a category without receivers, which then prints
    // as empty brackets. This is why lists cannot be const.
    const auto list = [&](ReceiverCategory category) { return fmt::format("{}", fmt::join(lists[category], ",")); };
    return fmt::format("{}:starts={}:movers=[{}]:scripts=[{}]:actors=[{}]:ignores_trigger=[{}]:not_simulated=[{}]",
                       name_field(event), starts, list(ReceiverCategory::Movers), list(ReceiverCategory::Scripts),
                       list(ReceiverCategory::Simulated), list(ReceiverCategory::IgnoresTrigger),
                       list(ReceiverCategory::NotSimulated));
}

void log_player_start_events(const MapEvents& events)
{
    // Keyed by the event as written, so two spellings that differ in case give two summaries. Four
    // starts with Open, Open, None and an empty event log starts=4 with_event=2 and one summary
    // with starts=2.
    Counts starts_by_event;
    std::uint32_t with_event = 0;
    for (const PlayerStartEvent& start : events.player_starts) {
        if (is_empty_or_none(start.event))
            continue;
        ++with_event;
        ++starts_by_event[start.event];
    }
    std::vector<std::string> summaries;
    for (const auto& [event, starts] : starts_by_event)
        summaries.push_back(start_event_summary(events, event, starts));
    havenrun::write_event("player_start_events", fmt::format("starts={} with_event={} events=[{}]",
                                                             events.player_starts.size(), with_event,
                                                             fmt::join(summaries, " ")));
}

void log_event_receivers(const MapEvents& events)
{
    // The keys are views, so the category words must outlive this map.
    std::map<std::string_view, Counts> categories;
    for (const auto& [tag, list] : events.receivers) {
        // Both sides were lowercased when they were stored, so a plain lookup is enough. A tag
        // nothing fires puts its whole list under "unreachable", whatever its receivers could do.
        const bool reachable = events.fired_events.contains(tag);
        for (const TaggedActor& receiver : list) {
            const std::string_view category =
                reachable ? category_word(receiver_category(events, receiver)) : "unreachable";
            ++categories[category][receiver.class_name];
        }
    }
    havenrun::write_event("event_receivers",
                          fmt::format("simulated={} not_simulated={} movers={} scripts={} ignores_trigger={} "
                                      "unreachable={}",
                                      counts_text(categories["simulated"]), counts_text(categories["not_simulated"]),
                                      counts_text(categories["movers"]), counts_text(categories["scripts"]),
                                      counts_text(categories["ignores_trigger"]),
                                      counts_text(categories["unreachable"])));
}

// Whole units, ties to even.
long long rounded(float value)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. The saturating cast is used
    // because a plain cast of a float outside the target's range is undefined.
    return pkg_assets::saturating_cast<long long>(std::nearbyint(value));
}

void log_use_triggers(const MapEvents& events)
{
    using pkg_assets::text::plain;
    std::vector<std::string> summaries;
    // The receiver count is looked up here, after loading, so receivers=0 marks a use trigger
    // whose event reaches nothing.
    for (const MapUseTrigger& use : events.use_triggers)
        summaries.push_back(fmt::format("{}:{}:r{}:h{}:at({},{},{}):collide={}:receivers={}", name_field(use.name), name_field(use.event),
                                        plain(use.collision_radius), plain(use.collision_height),
                                        rounded(use.location.x), rounded(use.location.y), rounded(use.location.z),
                                        use.collide, receivers_of(events, use.event).size()));
    havenrun::write_event("use_triggers_loaded",
                          fmt::format("count={} list=[{}]", events.use_triggers.size(), fmt::join(summaries, " ")));
}

} // namespace

// Runs in two passes: the actors are read first, then the finished graph is completed and
// reported. Without a level the result holds just the player starts, and the reports are still
// written.
MapEvents load_map_events(const pkg::SharedPackage& level, const cd::ClassIndex& classes,
                          std::span<const pkg_assets::level::PlayerStartActor> player_starts)
{
    MapEvents events;
    std::vector<std::string> scripted_sequences;
    for (const auto& start : player_starts)
        events.player_starts.push_back({start.object_name, start.event, start.location});
    if (level) {
        for (const std::size_t index : pkg::level_actors(*level)) {
            const std::string class_name(pkg::export_class_name(*level, index));
            // Actors skipped here or for unreadable properties do not enter the graph at all, not
            // even as receivers.
            if (!props::is_plain_class_name(class_name))
                continue;
            // The property list lives for one loop pass and the view below refers to it, so
            // records must copy what they keep.
            const auto own = props::export_properties(*level, index);
            if (!own)
                continue;
            const ActorView actor{classes, level, index, *own, std::string(pkg::export_name(*level, index)),
                                  class_name};
            read_actor(events, actor, scripted_sequences);
        }
    }
    // The order matters: script events must be in before reachability is reported, and the reports
    // need every actor read, since a trigger may precede its receivers in the level.
    register_script_events(events);
    log_trigger_links(events);
    log_player_start_events(events);
    log_event_receivers(events);
    scripted::log_scripts_loaded(events.sequences, scripted_sequences);
    log_use_triggers(events);
    return events;
}

} // namespace world::events
