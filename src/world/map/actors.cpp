// The level's actors and the map features handed to doors, triggers and projectors.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <string_view>
#include <unordered_set>

#include "base/event_log.hpp"
#include "pkg_assets/level.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/projector.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/map/load.hpp"

namespace world::map {
namespace {

namespace props = pkg_assets::properties;
using pkg_assets::package::Package;

// One row of the feature table. The name is compared with an actor's class name as a whole, so a
// subclass is not counted under its parent. The flag has no effect on the game here: it picks
// which of the two lists in the map_features log line the class appears in.
struct FeatureClass {
    std::string_view name;
    bool simulated;
};

// The gameplay-relevant actor classes of a map, in report order.
constexpr std::array<FeatureClass, 32> feature_classes{{
    {"BHDoorMover", true},   {"BHUseTrigger", true},   {"ZombieVolume", true},     {"UTJumppad", true},
    {"BlockingVolume", true}, {"BHZombieZoneVolume", true}, {"TerrainInfo", true}, {"BHGlassMover", true},
    {"LavaVolume", true},    {"Mover", true},          {"ClientMover", false},     {"BHElevator", false},
    {"BHTraderDoor", true},  {"ShopVolume", true},     {"BHTraderTeleporter", true}, {"Teleporter", true},
    {"JumpSpot", false},     {"WaterVolume", false},   {"PhysicsVolume", false},   {"BHPhysicsVolume", false},
    {"xKicker", true},       {"BHDecoTrampoline", false}, {"ScriptedTrigger", true}, {"Trigger", false},
    {"BHProxyTrigger", false}, {"TriggerLight", false}, {"UseTrigger", true},      {"BlockingVolume_Toggleable", false},
    {"KActor", false},       {"BHRandomItemSpawn", true}, {"BHAmmoPickup", true},  {"ZoneInfo", false},
}};

// Names the volumes whose properties scan_actor reads for overrides. This list is separate from
// feature_classes: DefaultPhysicsVolume is scanned for settings here but has no row in the table,
// so it can appear under physics_volume_overrides without a census count.
bool is_scanned_volume(std::string_view class_name)
{
    return class_name == "LavaVolume" || class_name == "WaterVolume" || class_name == "PhysicsVolume" ||
           class_name == "BHPhysicsVolume" || class_name == "DefaultPhysicsVolume";
}

// Door and glass movers are left out, so BHDoorMover and BHGlassMover are counted in the census
// but do not show up among the event-driven movers.
bool is_scanned_mover(std::string_view class_name)
{
    return class_name == "Mover" || class_name == "BHElevator" || class_name == "ClientMover";
}

// The text of a Name property, when the list sets one.
std::optional<std::string_view> own_name(const props::PropertyList& list, const Package& package,
                                         std::string_view property)
{
    const props::Property* found = props::find_property(list, package, property);
    // The result is empty both when the list does not set the property and when the property holds
    // something other than a Name, so callers need one check.
    const auto* name = found ? std::get_if<props::Name>(&found->value) : nullptr;
    if (!name)
        return std::nullopt;
    return pkg_assets::package::name_text(package, name->index);
}

// Totals gathered by scan_actor over the whole level and printed once. census runs parallel to
// feature_classes: slot i counts the class in row i, so reordering the table needs no change here.
struct FeatureScan {
    std::array<std::uint32_t, feature_classes.size()> census{};
    std::vector<std::string> volume_overrides;
    std::vector<std::string> event_driven_movers;
    std::uint32_t player_start_events = 0;
};

// Notes the settings that a volume's own property list carries. A volume that sets neither leaves
// no trace in the log, and components are rounded to whole units: a Gravity of (0, 0, -450.4) is
// written as Gravity=(0,0,-450).
void scan_volume(const props::PropertyList& list, const Package& package, std::string_view object,
                 FeatureScan& scan)
{
    std::vector<std::string> settings;
    for (std::string_view property : {"Gravity", "ZoneVelocity"}) {
        const props::Property* found = props::find_property(list, package, property);
        if (const auto* v = found ? std::get_if<props::Vector>(&found->value) : nullptr)
            settings.push_back(fmt::format("{}=({:.0f},{:.0f},{:.0f})", property, v->x, v->y, v->z));
    }
    if (!settings.empty())
        scan.volume_overrides.push_back(fmt::format("{}:{}", havenrun::field_value(object), fmt::join(settings, ",")));
}

// Counts the actor first and reads its properties afterwards, so a class is in the census even
// when its property list cannot be read.
void scan_actor(const Package& package, std::size_t index, FeatureScan& scan)
{
    const std::string_view class_name = pkg_assets::package::export_class_name(package, index);
    for (std::size_t i = 0; i < feature_classes.size(); ++i)
        if (feature_classes[i].name == class_name)
            ++scan.census[i];
    const bool volume = is_scanned_volume(class_name);
    const bool mover = is_scanned_mover(class_name);
    const bool start = class_name == "PlayerStart";
    // Parsing a property list is needed for just three groups of classes; the rest are done once
    // counted.
    if (!volume && !mover && !start)
        return;
    const auto list = props::export_properties(package, index);
    if (!list)
        return;
    const std::string_view object = pkg_assets::package::export_name(package, index);
    if (volume) {
        scan_volume(*list, package, object, scan);
    } else if (mover) {
        const auto state = own_name(*list, package, "InitialState");
        // The prefix match is case-sensitive and covers the whole family of states, so both
        // "TriggerToggle" and "TriggerControl" count. A mover that does not set InitialState
        // itself is not listed, as no class default is looked up.
        if (state && state->size() >= 7 && state->starts_with("Trigger"))
            scan.event_driven_movers.push_back(fmt::format("{}:{}", havenrun::field_value(object), havenrun::field_value(*state)));
    } else {
        const auto event = own_name(*list, package, "Event");
        // A name property can be present and still mean nothing is fired, hence the test for
        // "None" as well as for empty text.
        if (event && !event->empty() && *event != "None")
            ++scan.player_start_events;
    }
}

// Lists one half of the table in table order and skips classes with a zero count, so a map without
// such actors yields empty text.
std::string census_text(const FeatureScan& scan, bool simulated)
{
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < feature_classes.size(); ++i)
        if (feature_classes[i].simulated == simulated && scan.census[i] > 0)
            entries.push_back(fmt::format("{}:{}", feature_classes[i].name, scan.census[i]));
    return fmt::format("{}", fmt::join(entries, " "));
}

} // namespace

// Finds exports that share a class with a listed actor but are not in the list themselves. With
// two of five Mover exports listed, the result is Mover:3. A class with no listed actor is not
// reported, which keeps meshes, textures and other plain objects out of the count. The sorted map
// gives the log a stable order.
std::map<std::string, std::uint32_t> dropped_classes(const Package& package, const std::vector<std::size_t>& listed)
{
    const std::unordered_set<std::size_t> listed_set(listed.begin(), listed.end());
    std::unordered_set<std::string_view> classes;
    for (std::size_t index : listed)
        classes.insert(pkg_assets::package::export_class_name(package, index));
    std::map<std::string, std::uint32_t> dropped;
    for (std::size_t index = 0; index < package.exports.size(); ++index) {
        const std::string_view class_name = pkg_assets::package::export_class_name(package, index);
        if (classes.contains(class_name) && !listed_set.contains(index))
            ++dropped[std::string(class_name)];
    }
    return dropped;
}

// Fills pass.level_actors and pass.actors, which hand_over_map_features reads, so it has to run
// first.
void read_actors(LoadPass& pass)
{
    const Package& level = *pass.level;
    const auto& record = pkg_assets::package::level_actor_slice(level);
    pass.level_actors = pkg_assets::package::level_actors(level);
    // A failed read of the actor record is logged and does not stop the load: the pass continues
    // with what level_actors returned. The dropped-class count needs the record's own list, so it
    // is made only on success.
    if (!record) {
        havenrun::write_event("level_actors_error",
                              fmt::format("error={} fallback=all_exports", pkg_assets::text::quoted(record.error())));
    } else {
        const auto dropped = dropped_classes(level, record->actors);
        std::uint32_t total = 0;
        std::vector<std::string> entries;
        for (const auto& [name, count] : dropped) {
            total += count;
            entries.push_back(fmt::format("{}:{}", havenrun::field_value(name), count));
        }
        const std::string model = record->bsp_model ? fmt::format("Some({})", *record->bsp_model) : "None";
        havenrun::write_event("level_actors",
                              fmt::format("actors={} exports={} dropped={} dropped_classes=[{}] bsp_model={}",
                                          record->actors.size(), level.exports.size(), total,
                                          fmt::join(entries, " "), model));
    }
    pass.actors = pkg_assets::level::read_level_actors(pass.level, pass.classes);
}

// Expects read_actors to have run. The door setup may be null, in which case the use triggers are
// not handed over and the remaining features still are.
void hand_over_map_features(LoadPass& pass, core::Commands& commands, world::door::DoorSetup* doors)
{
    // The movers reach the door setup with their meshes, from the static mesh
    // stage; here only the use triggers the doors link to.
    if (doors)
        doors->use_triggers = pass.actors.use_triggers;
    commands.insert_resource(world::events::load_map_events(pass.level, pass.classes, pass.actors.player_starts));
    commands.insert_resource(render::projectors::MapProjectors{pass.actors.projectors});
    enter_projectors(pass);

    FeatureScan scan;
    // The scan feeds the log line below and nothing else. It walks the level's actor indices
    // rather than the package's exports, so dropped objects do not inflate the census.
    for (std::size_t index : pass.level_actors)
        scan_actor(*pass.level, index, scan);
    havenrun::write_event(
        "map_features",
        fmt::format("simulated=[{}] not_simulated=[{}] physics_volume_overrides={} [{}] event_driven_movers={} [{}] "
                    "player_start_events={}",
                    census_text(scan, true), census_text(scan, false), scan.volume_overrides.size(),
                    fmt::join(scan.volume_overrides, " "), scan.event_driven_movers.size(),
                    fmt::join(scan.event_driven_movers, " "), scan.player_start_events));
}

} // namespace world::map
