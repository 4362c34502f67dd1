/*
 * Answers questions about the event graph without changing it: how an instigator is written in
 * logs, whether a toucher may fire a trigger, and who receives an event and what becomes of it
 * there. An event name leads through receivers_of to its tagged actors, and receiver_category
 * sorts each of them using the class tests and the sets stored in MapEvents. Class names are
 * compared exactly in the receiver tests, whereas event names and proximity classes ignore ASCII
 * case.
 */
#include "world/events.hpp"

#include "pkg_assets/properties.hpp"

#include <algorithm>
#include <array>

namespace world::events {

std::string instigator_text(const std::optional<Instigator>& instigator)
{
    if (!instigator)
        return "none";
    switch (instigator->kind) {
    case Instigator::Kind::Player: return "player";
    case Instigator::Kind::Peer: return "peer" + std::to_string(instigator->number);
    case Instigator::Kind::Zed: return "zed" + std::to_string(instigator->number);
    case Instigator::Kind::Actor: return "actor" + std::to_string(instigator->number);
    }
    return "none";
}

bool is_mover_class(std::string_view class_name)
{
    constexpr std::array<std::string_view, 5> movers{"Mover", "BHDoorMover", "BHTraderDoor", "BHElevator",
                                                     "ClientMover"};
    for (std::string_view mover : movers)
        if (class_name == mover)
            return true;
    return false;
}

bool is_empty_or_none(std::string_view name)
{
    return name.empty() || pkg_assets::properties::eq_ignore_case(name, "none");
}

bool toucher_fits_trigger_type(std::uint8_t trigger_type, std::string_view class_proximity, const Toucher& toucher)
{
    switch (trigger_type) {
    case 0: return toucher.is_player;
    case 1:
    case 3: return true;
    // An empty proximity class matches nobody. Otherwise any class in the chain will do, so naming
    // a super class also admits its subclasses.
    case 2:
        return !class_proximity.empty() &&
               std::ranges::any_of(toucher.class_chain, [&](const std::string& name) {
                   return pkg_assets::properties::eq_ignore_case(name, class_proximity);
               });
    case 5: return toucher.is_human;
    case 6: return toucher.is_player && toucher.is_alive;
    // Type 4 ends up here with the unknown types, so touch alone never fires it through this test.
    default: return false;
    }
}

bool is_simulated_receiver(const MapEvents& events, std::string_view class_name)
{
    // Driven by the relays, conditions and counters, whatever their kind.
    constexpr std::array<std::string_view, 5> driven{"ChopperProp", "NetworkTrigger", "BETimedTrigger",
                                                     "TriggeredCondition", "BEResettableCounter"};
    // Checked before the kinds, so these classes count as simulated even when their stored kind is
    // Other or absent.
    if (std::ranges::find(driven, class_name) != driven.end())
        return true;
    const auto kind = events.receiver_kinds.find(std::string(class_name));
    if (kind == events.receiver_kinds.end())
        return false;
    return kind->second != ReceiverKind::XEmitter && kind->second != ReceiverKind::Other;
}

bool is_inert_receiver_class(std::string_view class_name)
{
    constexpr std::array<std::string_view, 6> inert{"Brush",          "Volume",          "BlockingVolume",
                                                    "xWeatherEffect", "StaticMeshActor", "ScriptedTrigger"};
    return std::ranges::find(inert, class_name) != inert.end();
}

// The first match decides, so the order matters: a mover stays a mover even if its name is in
// ignores_trigger, and a name in that set outranks a simulated class.
ReceiverCategory receiver_category(const MapEvents& events, const TaggedActor& actor)
{
    if (is_mover_class(actor.class_name))
        return ReceiverCategory::Movers;
    if (is_inert_receiver_class(actor.class_name))
        return ReceiverCategory::IgnoresTrigger;
    if (actor.class_name == script_controller_class)
        return ReceiverCategory::Scripts;
    if (events.ignores_trigger.contains(actor.name))
        return ReceiverCategory::IgnoresTrigger;
    if (is_simulated_receiver(events, actor.class_name))
        return ReceiverCategory::Simulated;
    return ReceiverCategory::NotSimulated;
}

std::string_view category_word(ReceiverCategory category)
{
    switch (category) {
    case ReceiverCategory::Movers: return "movers";
    case ReceiverCategory::Scripts: return "scripts";
    case ReceiverCategory::IgnoresTrigger: return "ignores_trigger";
    case ReceiverCategory::Simulated: return "simulated";
    case ReceiverCategory::NotSimulated: return "not_simulated";
    }
    return "not_simulated";
}

std::span<const TaggedActor> receivers_of(const MapEvents& events, std::string_view event)
{
    // The map's keys are lower case, so the name must be lowered before the lookup. The returned
    // span points into `events` and must not be kept across changes to that receiver list.
    const auto found = events.receivers.find(pkg_assets::properties::lower_ascii(event));
    if (found == events.receivers.end())
        return {};
    return found->second;
}

} // namespace world::events
