/*
 * Checks how named events in a map find the actors that react to them. The first three tests call
 * the classification rules directly with hand-made values. The loader tests install a synthetic
 * level over the class list from event_classes, start a log capture and then run load_map_events.
 * The largest of them compares both the returned MapEvents graph and the logged reports, so an
 * actor added to event_map can shift several expected strings at once. Tags and events match
 * without regard to case, which is why the fixtures mix Door1, DOOR1 and door1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "world/events.hpp"

#include <algorithm>

namespace world::events {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using pkg_assets::testing::ScriptClass;

// The none check compares the whole name and ignores case, so NoNe counts as no event while
// nonexistent, which merely begins with the same letters, is a real name. The mover check is just
// as strict: a prefix match would let BHDoorMoverLarge in.
TEST(MapEventNames, EmptyOrNoneAndMoverClasses)
{
    EXPECT_TRUE(is_empty_or_none(""));
    EXPECT_TRUE(is_empty_or_none("none"));
    EXPECT_TRUE(is_empty_or_none("NoNe"));
    EXPECT_FALSE(is_empty_or_none("nonexistent"));
    EXPECT_FALSE(is_empty_or_none("Door1"));
    EXPECT_TRUE(is_mover_class("BHDoorMover"));
    EXPECT_FALSE(is_mover_class("mover"));
    EXPECT_FALSE(is_mover_class("BHDoorMoverLarge"));
}

TEST(MapEventTouchers, TriggerTypesAdmitTheirTouchers)
{
    // These touchers must outlive the table below, because each Case holds a reference to one
    // instead of a copy. The chain lists the actor's own class first and ends at Actor; type 2
    // looks for its class in that list.
    const Toucher player{.class_chain = {"BHHumanPawn", "Pawn", "Actor"}, .is_pawn = true, .is_player = true,
                         .is_human = true, .is_alive = true};
    Toucher dead_player = player;
    dead_player.is_alive = false;
    const Toucher zed{.class_chain = {"ZombieClot", "BHMonster", "Pawn", "Actor"}, .is_pawn = true, .is_alive = true};
    const Toucher cash{.class_chain = {"CashPickup", "Pickup", "Actor"}};
    struct Case {
        const char* name;
        std::uint8_t type;
        const char* proximity;
        const Toucher& toucher;
        bool fits;
    };
    // The same live player passes types 0, 5 and 6, so offering it to types 4 and 9 shows that the
    // type itself refuses. An empty class under type 2 matches nothing rather than everything.
    const Case cases[] = {
        {"type 0 takes players", 0, "", player, true},
        {"type 0 refuses zeds", 0, "", zed, false},
        {"type 1 takes anything", 1, "", cash, true},
        {"type 2 matches the chain ignoring case", 2, "bhhumanpawn", player, true},
        {"type 2 refuses a class outside the chain", 2, "Projectile", zed, false},
        {"type 2 without a class never fires", 2, "", player, false},
        {"type 3 takes anything", 3, "", zed, true},
        {"type 4 never fires", 4, "", player, false},
        {"type 5 takes humans", 5, "", player, true},
        {"type 5 refuses zeds", 5, "", zed, false},
        {"type 6 takes live players", 6, "", player, true},
        {"type 6 refuses dead players", 6, "", dead_player, false},
        {"type 9 never fires", 9, "", player, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toucher_fits_trigger_type(c.type, c.proximity, c.toucher), c.fits);
    }
}

// The order of the checks matters because an actor can satisfy several of them. IgnoredDoor is
// listed in ignores_trigger yet stays in Movers, so the mover check has to win over that set.
TEST(MapEventReceivers, CategoriesInTheirOrder)
{
    MapEvents events;
    events.receiver_kinds = {{"xEmitter", ReceiverKind::XEmitter},
                             {"NetworkEmitter", ReceiverKind::NetworkEmitter},
                             {"TriggerLight", ReceiverKind::TriggerLight},
                             {"PhysicsVolume", ReceiverKind::Other}};
    events.ignores_trigger = {"Ignored", "IgnoredDoor"};
    struct Case {
        const char* name;
        TaggedActor actor;
        ReceiverCategory want;
    };
    // Two rows get their answer from the class alone: StaticMeshActor ignores triggers without
    // being named in the set, and BEResettableCounter is simulated without an entry in
    // receiver_kinds. A class with no entry and one with kind Other both end as NotSimulated.
    const Case cases[] = {
        {"a mover stays a mover even when ignored", {"IgnoredDoor", "BHDoorMover"}, ReceiverCategory::Movers},
        {"fixed inert classes", {"Brush0", "StaticMeshActor"}, ReceiverCategory::IgnoresTrigger},
        {"a waiting script", {"Script0", "ScriptedTriggerController"}, ReceiverCategory::Scripts},
        {"named in ignores_trigger", {"Ignored", "PhysicsVolume"}, ReceiverCategory::IgnoresTrigger},
        {"network emitters are simulated", {"Fx1", "NetworkEmitter"}, ReceiverCategory::Simulated},
        {"xEmitters are not", {"Fx0", "xEmitter"}, ReceiverCategory::NotSimulated},
        {"relays are simulated without a kind", {"Counter0", "BEResettableCounter"}, ReceiverCategory::Simulated},
        {"an unknown class is not", {"Thing", "Unknown"}, ReceiverCategory::NotSimulated},
        {"kind Other is not", {"Vol1", "PhysicsVolume"}, ReceiverCategory::NotSimulated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receiver_category(events, c.actor), c.want);
    }
}

// The engine classes plus the trigger family; BHUseTrigger becomes a use trigger.
std::vector<ScriptClass> event_classes()
{
    auto none = [](PropertyWriter&, PackageWriter&) {};
    std::vector<ScriptClass> classes;
    for (ScriptClass& cls : pkg_assets::testing::level_script_classes()) {
        // UseTrigger goes into the list ahead of BHUseTrigger, so the parent is there before the
        // class that now names it as its super.
        if (cls.name == "BHUseTrigger") {
            classes.push_back({"UseTrigger", "Actor", none});
            cls.super = "UseTrigger";
        }
        classes.push_back(std::move(cls));
    }
    // These class defaults reach actors that leave the property out. Trigger0 sets no InitialState
    // and still reads NormalTrigger, while Trigger2 gets the same state through BHTrigger's parent
    // and its radius of 80 from BHTrigger itself.
    classes.push_back({"Trigger", "Actor", [](PropertyWriter& p, PackageWriter&) {
                           p.add_name("InitialState", "NormalTrigger");
                       }});
    classes.push_back({"BHTrigger", "Trigger", [](PropertyWriter& p, PackageWriter&) {
                           p.add_float("CollisionRadius", 80);
                       }});
    for (auto [name, super] : std::vector<std::pair<const char*, const char*>>{
             {"FancyUseTrigger", "UseTrigger"}, {"PhysicsVolume", "Actor"}, {"Teleporter", "Actor"},
             {"ViewShaker", "Actor"}, {"Emitter", "Actor"}, {"NetworkEmitter", "Emitter"}, {"xEmitter", "Actor"},
             {"ScriptedTrigger", "Actor"}})
        classes.push_back({name, super, none});
    return classes;
}

void event_map(LevelBuilder& level)
{
    auto& w = level.writer();
    const auto actor = [&](const char* cls, const char* name, const std::function<void(PropertyWriter&)>& fill) {
        PropertyWriter p = level.properties();
        fill(p);
        return level.actor(cls, name, p);
    };
    // Door1, Door2 and Light0 answer to door1 despite the different capitals. Nothing fires
    // Nobody, so Door3 ends up counted as unreachable.
    actor("BHDoorMover", "Door1", [](PropertyWriter& p) { p.add_name("Tag", "Door1"); });
    actor("BHDoorMover", "Door2", [](PropertyWriter& p) { p.add_name("Tag", "DOOR1"); });
    actor("TriggerLight", "Light0", [](PropertyWriter& p) { p.add_name("Tag", "Door1"); });
    actor("BHDoorMover", "Door3", [](PropertyWriter& p) { p.add_name("Tag", "Nobody"); });
    actor("Trigger", "Trigger0", [](PropertyWriter& p) {
        p.add_name("Tag", "None").add_name("Event", "door1").add_bool("bInitiallyActive", true);
        p.add_vector("Location", 1, 2, 3).add_string("Message", "Go on");
    });
    const std::int32_t projectile = w.import_class("Engine", "Projectile");
    // Trigger1 has no Event, so its link ends in nothing. It earns two reports, one for a class
    // whose touchers are not pawns and one for the state that replaces the class default.
    actor("Trigger", "Trigger1", [&](PropertyWriter& p) {
        p.add_byte("TriggerType", 2).add_object("ClassProximityType", projectile);
        p.add_bool("bTriggerOnceOnly", true).add_name("InitialState", "OtherState");
    });
    const std::int32_t clot = w.import_class("Engine", "ZombieClot");
    actor("BHTrigger", "Trigger2", [&](PropertyWriter& p) {
        p.add_byte("TriggerType", 2).add_object("ClassProximityType", clot).add_name("Event", "Shake");
        p.add_float("ReTriggerDelay", 2).add_int("DamageThreshold", 30);
    });
    const std::int32_t broken = actor("Trigger", "Broken", [](PropertyWriter& p) { p.add_name("Event", "door1"); });
    // Overwriting the serialized properties makes this trigger unreadable, and the load has to go
    // on without it. Its class is Trigger, yet the expected totals stay at three triggers, two of
    // them of that class.
    w.export_spec(broken).data = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    actor("xEmitter", "Fx0", [](PropertyWriter& p) { p.add_name("Tag", "Shake"); });
    actor("NetworkEmitter", "Fx1", [](PropertyWriter& p) { p.add_name("Tag", "Shake"); });
    actor("ViewShaker", "Shaker0", [](PropertyWriter& p) {
        p.add_name("Tag", "Shake").add_vector("Location", 1, 2, 3).add_float("ShakeRadius", 512);
        p.add_vector("RotMag", 100, 0, 0.5f).add_bool("bReplicateShake", true);
    });
    // The volumes vary tag and damage. Vol0 is tagged but deals no damage, so it lands in
    // ignores_trigger. Vol1 deals 5 and is reported as a pain toggle that is not simulated. Vol2
    // deals none either, but without a tag it is not recorded in the set.
    actor("PhysicsVolume", "Vol0", [](PropertyWriter& p) { p.add_name("Tag", "Pain").add_float("DamagePerSec", 0); });
    actor("PhysicsVolume", "Vol1", [](PropertyWriter& p) { p.add_name("Tag", "Pain").add_float("DamagePerSec", 5); });
    actor("PhysicsVolume", "Vol2", [](PropertyWriter& p) { p.add_float("DamagePerSec", 0); });
    // Tele0 has no URL and goes into ignores_trigger, while Tele1 has one and does not. Tele1 is
    // also what puts go into fired_events, and so makes Script0 reachable.
    actor("Teleporter", "Tele0", [](PropertyWriter& p) { p.add_name("Tag", "Tp"); });
    actor("Teleporter", "Tele1", [](PropertyWriter& p) {
        p.add_name("Tag", "Tp").add_string("URL", "elsewhere").add_name("Event", "Go");
    });
    // The three use triggers take different routes: Use0 is kept in use_triggers, DoorUse0 is
    // neither kept there nor reported, and Use1 is reported as not simulated. Even so, Use1's
    // event counts as fired, since pain has no other source here.
    actor("UseTrigger", "Use0", [](PropertyWriter& p) {
        p.add_name("Event", "Door1").add_vector("Location", 10.5f, -2.5f, 3.5f).add_float("CollisionRadius", 60);
        p.add_bool("bCollideActors", true);
    });
    actor("BHUseTrigger", "DoorUse0", [](PropertyWriter& p) { p.add_name("Event", "Door1"); });
    actor("FancyUseTrigger", "Use1", [](PropertyWriter& p) { p.add_name("Event", "Pain"); });

    const auto action = [&](const char* cls, const char* name, const char* external) {
        PropertyWriter p = level.properties();
        if (external)
            p.add_name("ExternalEvent", external);
        return level.object(cls, name, p);
    };
    const std::int32_t message = action("Action_DisplayMessage", "Act0", nullptr);
    const std::int32_t go = action("Action_WaitForEvent", "Act1", "Go");
    const std::int32_t again = action("ACTION_WaitForEvent", "Act2", "Again");
    const std::int32_t timer = action("Action_WaitForTimer", "Act3", nullptr);
    const std::int32_t later = action("Action_WaitForEvent", "Act4", "Later");
    // A script listens for the first event it would stop at. Script0 shows a message and then
    // waits for Go, so it receives go but not yet again. Script1 meets a timer first, so later has
    // no receiver at load time.
    actor("ScriptedTrigger", "Script0", [&](PropertyWriter& p) {
        p.add_array("Actions", 3, pkg_assets::testing::ref_elements({message, go, again}));
    });
    actor("ScriptedTrigger", "Script1", [&](PropertyWriter& p) {
        p.add_array("Actions", 2, pkg_assets::testing::ref_elements({timer, later}));
    });
    level.level();
}

const std::vector<pkg_assets::level::PlayerStartActor> starts = {
    {.object_name = "PlayerStart0", .event = "Door1", .location = {1, 2, 3}},
    {.object_name = "PlayerStart1", .event = ""},
    {.object_name = "PlayerStart2", .event = "NONE"},
};

std::vector<std::string> receiver_names(const MapEvents& events, std::string_view event)
{
    std::vector<std::string> names;
    for (const TaggedActor& actor : receivers_of(events, event))
        names.push_back(actor.name + "/" + actor.class_name);
    return names;
}

// Reports are written as key=value fields separated by spaces, so a level name holding a space or
// an equals sign has to be quoted. Without quotes the tag here would add a second reason field to
// the line. A plain value such as FancyUseTrigger stays bare.
TEST(MapEventLoader, NamesFromTheLevelCannotForgeFieldsOfItsReports)
{
    const LevelInstall install(
        [](LevelBuilder& level) {
            PropertyWriter volume = level.properties();
            volume.add_name("Tag", "Pain reason=x").add_float("DamagePerSec", 5);
            level.actor("PhysicsVolume", "Vol 1", volume);
            PropertyWriter use = level.properties();
            use.add_name("Event", "Pain x=y");
            level.actor("FancyUseTrigger", "Use 1", use);
            level.level();
        },
        event_classes());
    const auto log = havenrun::capture_events();
    load_map_events(install.map, install.classes, {});
    EXPECT_THAT(log.fields_of("physics_volume_not_simulated"),
                ElementsAre("volume=\"Vol 1\" tag=\"Pain reason=x\" damage_per_sec=5 reason=pain_toggle"));
    EXPECT_THAT(log.fields_of("use_trigger_not_simulated"),
                ElementsAre("trigger=\"Use 1\" class=FancyUseTrigger event=\"Pain x=y\""));
}

TEST(MapEventLoader, BuildsTheGraphFromTheLevel)
{
    const LevelInstall install(event_map, event_classes());
    const auto log = havenrun::capture_events();
    const MapEvents events = load_map_events(install.map, install.classes, starts);

    EXPECT_THAT(receiver_names(events, "door1"), ElementsAre("Door1/BHDoorMover", "Door2/BHDoorMover",
                                                             "Light0/TriggerLight"));
    // The scripted trigger comes back under the class ScriptedTriggerController, not the
    // ScriptedTrigger it was placed as. It has no entry in receiver_kinds, as checked below.
    EXPECT_THAT(receiver_names(events, "GO"), ElementsAre("Script0/ScriptedTriggerController"));
    EXPECT_THAT(receiver_names(events, "again"), IsEmpty());
    EXPECT_THAT(receiver_names(events, "later"), IsEmpty());
    EXPECT_THAT(receiver_names(events, "none"), IsEmpty());
    EXPECT_EQ(events.receiver_kinds.at("NetworkEmitter"), ReceiverKind::NetworkEmitter);
    EXPECT_EQ(events.receiver_kinds.at("xEmitter"), ReceiverKind::XEmitter);
    EXPECT_EQ(events.receiver_kinds.at("TriggerLight"), ReceiverKind::TriggerLight);
    EXPECT_FALSE(events.receiver_kinds.contains("ScriptedTriggerController"));
    EXPECT_EQ(events.fired_events, (std::unordered_set<std::string>{"door1", "shake", "go", "pain"}));
    EXPECT_EQ(events.ignores_trigger, (std::unordered_set<std::string>{"Vol0", "Tele0"}));

    ASSERT_EQ(events.triggers.size(), 3u);
    const MapTrigger& plain = events.triggers[0];
    EXPECT_EQ(plain.name, "Trigger0");
    EXPECT_EQ(plain.tag, "None");
    EXPECT_EQ(plain.message, "Go on");
    EXPECT_EQ(plain.initial_state, "NormalTrigger");
    EXPECT_EQ(plain.location, glm::vec3(1, 2, 3));
    EXPECT_EQ(plain.collision_radius, 40);
    EXPECT_TRUE(plain.active);
    EXPECT_FALSE(plain.collide);
    const MapTrigger& zed = events.triggers[2];
    EXPECT_EQ(zed.class_name, "BHTrigger");
    EXPECT_EQ(zed.class_proximity, "ZombieClot");
    EXPECT_EQ(zed.collision_radius, 80);
    EXPECT_EQ(zed.retrigger_delay, 2);
    EXPECT_EQ(zed.damage_threshold, 30);
    EXPECT_EQ(zed.trigger_type, 2);

    ASSERT_EQ(events.use_triggers.size(), 1u);
    EXPECT_EQ(events.use_triggers[0].name, "Use0");
    EXPECT_EQ(events.use_triggers[0].collision_radius, 60);
    EXPECT_TRUE(events.use_triggers[0].collide);
    ASSERT_EQ(events.view_shakers.size(), 1u);
    EXPECT_EQ(events.view_shakers[0].radius, 512);
    EXPECT_TRUE(events.view_shakers[0].replicate);
    ASSERT_EQ(events.player_starts.size(), 3u);
    EXPECT_EQ(events.player_starts[0].event, "Door1");
    EXPECT_TRUE(events.pending.empty());
    EXPECT_EQ(events.sequences.scripts.size(), 2u);

    EXPECT_THAT(log.fields_of("physics_volume_not_simulated"),
                ElementsAre("volume=Vol1 tag=Pain damage_per_sec=5 reason=pain_toggle"));
    EXPECT_THAT(log.fields_of("use_trigger_not_simulated"),
                ElementsAre("trigger=Use1 class=FancyUseTrigger event=Pain"));
    EXPECT_THAT(log.fields_of("view_shaker_loaded"),
                ElementsAre("ViewShaker { name: \"Shaker0\", class: \"ViewShaker\", tag: \"Shake\", "
                            "location: [1.0, 2.0, 3.0], radius: 512.0, rot_mag: [100.0, 0.0, 0.5], "
                            "rot_rate: [0.0, 0.0, 0.0], rot_time: 0.0, offset_mag: [0.0, 0.0, 0.0], "
                            "offset_rate: [0.0, 0.0, 0.0], offset_time: 0.0, replicate: true }"));
    EXPECT_THAT(log.fields_of("trigger_not_simulated"),
                ElementsAre("trigger=Trigger1 type=2 class=Projectile reason=non_pawn_touchers",
                            "trigger=Trigger1 state=OtherState reason=state_receives_events"));
    // The 12 tagged actors are the eleven that carry a tag other than None, plus Script0, which
    // joins through go. The xEmitter is the one non-simulated receiver counted, because Vol1 hangs
    // on pain, which a use trigger fires and these triggers do not.
    EXPECT_THAT(log.fields_of("map_events"),
                ElementsAre("triggers=3 by_class={\"BHTrigger\": 1, \"Trigger\": 2} by_type={0: 1, 2: 2} "
                            "tagged_actors=12 receivers_not_simulated={\"xEmitter\": 1} "
                            "links=[Trigger0:door1:type0:NormalTrigger->BHDoorMoverx2+TriggerLightx1 "
                            "Trigger1::type2:Projectile:once:inactive:OtherState->nothing "
                            "Trigger2:Shake:type2:ZombieClot:inactive:NormalTrigger->"
                            "NetworkEmitterx1+ViewShakerx1+xEmitterx1]"));
    EXPECT_THAT(log.fields_of("player_start_events"),
                ElementsAre("starts=3 with_event=1 events=[Door1:starts=1:movers=[BHDoorMover:Door1,"
                            "BHDoorMover:Door2]:scripts=[]:actors=[TriggerLight:Light0]:ignores_trigger=[]:"
                            "not_simulated=[]]"));
    // The six groups add up to the same twelve: 3 simulated, 2 not simulated, 2 movers, 1 script,
    // 1 ignoring triggers and 3 unreachable. Tele0 is in ignores_trigger but counts as
    // unreachable, because nothing fires Tp.
    EXPECT_THAT(log.fields_of("event_receivers"),
                ElementsAre("simulated={\"NetworkEmitter\": 1, \"TriggerLight\": 1, \"ViewShaker\": 1} "
                            "not_simulated={\"PhysicsVolume\": 1, \"xEmitter\": 1} movers={\"BHDoorMover\": 2} "
                            "scripts={\"ScriptedTriggerController\": 1} ignores_trigger={\"PhysicsVolume\": 1} "
                            "unreachable={\"BHDoorMover\": 1, \"Teleporter\": 2}"));
    // The position is printed without decimals and halves go to the even neighbour: 10.5 gives 10,
    // -2.5 gives -2 and 3.5 gives 4. The three receivers are the two doors and the light.
    EXPECT_THAT(log.fields_of("use_triggers_loaded"),
                ElementsAre("count=1 list=[Use0:Door1:r60:h40:at(10,-2,4):collide=true:receivers=3]"));
    // The summary closes the load.
    EXPECT_EQ(log.events().back().name, "use_triggers_loaded");
}

// The four summaries are still logged when the level has nothing to report, with zero counts and
// empty lists, so a reader of the log can tell an empty map from a load that never got there.
TEST(MapEventLoader, AnEmptyLevelLogsEmptySummaries)
{
    const LevelInstall install([](LevelBuilder& level) { level.level(); }, event_classes());
    const auto log = havenrun::capture_events();
    const MapEvents events = load_map_events(install.map, install.classes, {});
    EXPECT_TRUE(events.triggers.empty());
    EXPECT_TRUE(events.receivers.empty());
    EXPECT_THAT(log.fields_of("map_events"),
                ElementsAre("triggers=0 by_class={} by_type={} tagged_actors=0 receivers_not_simulated={} links=[]"));
    EXPECT_THAT(log.fields_of("player_start_events"), ElementsAre("starts=0 with_event=0 events=[]"));
    EXPECT_THAT(log.fields_of("event_receivers"),
                ElementsAre("simulated={} not_simulated={} movers={} scripts={} ignores_trigger={} unreachable={}"));
    EXPECT_THAT(log.fields_of("use_triggers_loaded"), ElementsAre("count=0 list=[]"));
}

} // namespace
} // namespace world::events
