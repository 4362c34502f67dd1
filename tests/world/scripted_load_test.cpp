/*
 * Writes a small level package, loads its events and checks both the records that result and the
 * lines logged on the way. script_classes supplies the classes with their default values,
 * script_map places the objects and sets few properties on them, and LevelInstall joins the two
 * for load_map_events. A value checked in the test can therefore come from the object itself or,
 * where the object is silent, from its class or a parent class. The log capture has to start
 * before the load, because the load writes the lines that are compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "world/events.hpp"

namespace world::scripted {
namespace {

using ::testing::ElementsAre;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using pkg_assets::testing::ScriptClass;

// The engine classes plus the script action, condition and relay classes, some with defaults.
std::vector<ScriptClass> script_classes()
{
    // For classes that need to exist by name but have no default values.
    auto none = [](PropertyWriter&, PackageWriter&) {};
    std::vector<ScriptClass> classes = pkg_assets::testing::level_script_classes();
    // The parent of the action classes below, so they inherit true for bValidForTrigger. An action
    // that says nothing is valid, and A6 overrides it with false.
    classes.push_back({"ScriptedAction", "",
                       [](PropertyWriter& p, PackageWriter&) { p.add_bool("bValidForTrigger", true); },
                       {{"bValidForTrigger", "BoolProperty"}}});
    // The sound actions in the map set neither of these, so the 0.5 and the false expected in the
    // test can come from nowhere but here.
    classes.push_back({"Action_PlaySound", "ScriptedAction",
                       [](PropertyWriter& p, PackageWriter&) { p.add_float("Volume", 0.5f).add_bool("bAttenuate", false); },
                       {{"Volume", "FloatProperty"}, {"bAttenuate", "BoolProperty"}}});
    // A3 has no properties at all, and its pause of 3 is this default.
    classes.push_back({"Action_WaitForTimer", "ScriptedAction",
                       [](PropertyWriter& p, PackageWriter&) { p.add_int("PauseTime", 3); },
                       {{"PauseTime", "IntProperty"}}});
    // Timed0 leaves its delay out and gets 1.5 from here.
    classes.push_back({"BETimedTrigger", "Actor",
                       [](PropertyWriter& p, PackageWriter&) { p.add_float("eventDelay", 1.5f); },
                       {{"eventDelay", "FloatProperty"}}});
    classes.push_back({"BEResettableCounter", "Actor",
                       [](PropertyWriter& p, PackageWriter&) {
                           p.add_bool("bShowMessage", true).add_string("CountMessage", "%i to go");
                       },
                       {{"bShowMessage", "BoolProperty"}, {"CountMessage", "StrProperty"}}});
    // The last two are kinds the loader does not simulate. They also fix how the name is
    // shortened: both leading ACTION_ are cut from ACTION_ACTION_Foo, leaving Foo, while the
    // lower-case action_mystery stays whole.
    for (const char* name : {"Action_WaitForEvent", "Action_TriggerEvent", "Action_GotoAction",
                             "Action_IfCondition", "Action_IfRandomPct", "Action_EndSection",
                             "Action_DisplayMessage", "ACTION_ACTION_Foo", "action_mystery"})
        classes.push_back({name, "ScriptedAction", none});
    // These are placed in the level as actors, unlike the actions, which are objects that a
    // script's Actions array refers to.
    for (const char* name : {"ScriptedTrigger", "ScriptedSequence", "TriggeredCondition", "NetworkTrigger"})
        classes.push_back({name, "Actor", none});
    return classes;
}

// Fills the level with two scripts, a sequence, a condition and three relays. Their order here is
// the order of the records and log lines that the test expects.
void script_map(LevelBuilder& level)
{
    auto& w = level.writer();
    // Writes one object with the properties that fill adds and returns its reference, which the
    // Actions array or another property can then hold.
    const auto object = [&](const char* cls, const char* name, const std::function<void(PropertyWriter&)>& fill) {
        PropertyWriter p = level.properties();
        fill(p);
        return level.object(cls, name, p);
    };
    const auto nothing = [](PropertyWriter&) {};
    // An imported package with a sound inside it: the reference resolves to the path Sfx.Bang. The
    // Local sound is written into the level itself and is named after the level's package,
    // Test.Local.
    const std::int32_t sounds = w.add_import({"Core", "Package", 0, "Sfx"});
    const std::int32_t bang = w.add_import({"Engine", "Sound", sounds, "Bang"});
    const std::int32_t own_sound = object("Sound", "Local", nothing);
    // A place in this list is the action's index in the script. The twelfth entry refers to a
    // sound and not to an action, and the loader has to keep it as a missing action so that the
    // list retains its length.
    std::vector<std::int32_t> actions = {
        object("Action_WaitForEvent", "A0", [](PropertyWriter& p) { p.add_name("ExternalEvent", "Go"); }),
        object("Action_PlaySound", "A1", [&](PropertyWriter& p) { p.add_object("Sound", bang).add_float("Pitch", 2); }),
        object("Action_PlaySound", "A2", [&](PropertyWriter& p) { p.add_object("Sound", own_sound); }),
        object("Action_WaitForTimer", "A3", nothing),
        object("Action_TriggerEvent", "A4", [](PropertyWriter& p) { p.add_name("Event", "Lights"); }),
        object("Action_IfRandomPct", "A5", [](PropertyWriter& p) { p.add_int("Probability", 1); }),
        object("Action_EndSection", "A6", [](PropertyWriter& p) { p.add_bool("bValidForTrigger", false); }),
        object("ACTION_ACTION_Foo", "A7", nothing),
        object("action_mystery", "A8", nothing),
        object("Action_DisplayMessage", "A9", [](PropertyWriter& p) { p.add_string("Message", "Hello"); }),
        object("Action_GotoAction", "A10", [](PropertyWriter& p) { p.add_int("ActionNumber", 2); }),
        bang,
    };
    // The fractions show the rounding in the log line: (1.4, 2.5, -3.6) is printed as (1, 2, -4),
    // with the half going to the even number, while the record keeps the exact values.
    PropertyWriter script = level.properties();
    script.add_vector("Location", 1.4f, 2.5f, -3.6f)
        .add_array("Actions", static_cast<std::uint32_t>(actions.size()), pkg_assets::testing::ref_elements(actions));
    level.actor("ScriptedTrigger", "Script0", script);
    // Has no Actions property, which must load as a script with an empty list and not be dropped.
    PropertyWriter empty = level.properties();
    level.actor("ScriptedTrigger", "Script1", empty);
    // A ScriptedSequence yields no script record; its name turns up in the closing summary as not
    // simulated.
    PropertyWriter sequence = level.properties();
    sequence.add_name("Tag", "Seq");
    level.actor("ScriptedSequence", "Sequence0", sequence);

    PropertyWriter cond = level.properties();
    cond.add_name("Tag", "Lit").add_bool("bEnabled", true).add_bool("bToggled", true);
    level.actor("TriggeredCondition", "Cond0", cond);
    PropertyWriter relay = level.properties();
    relay.add_name("Tag", "Lights").add_name("Event", "Lit");
    level.actor("NetworkTrigger", "Relay0", relay);
    PropertyWriter timed = level.properties();
    timed.add_name("Tag", "Lights").add_name("Event", "Later");
    level.actor("BETimedTrigger", "Timed0", timed);
    // Two oddities in one counter: a count of 300, above what the loader stores, and an
    // InitialState, which is logged as not simulated although the relay is still recorded.
    PropertyWriter counter = level.properties();
    counter.add_name("Tag", "Lit").add_int("NumToCount", 300).add_name("InitialState", "Waiting");
    level.actor("BEResettableCounter", "Count0", counter);
    level.level();
}

// Checks one load from three sides: the script records, the conditions and relays, and the log
// that sums them up.
TEST(ScriptLoader, ReadsScriptsConditionsAndRelays)
{
    const LevelInstall install(script_map, script_classes());
    const auto log = havenrun::capture_events();
    const events::MapEvents events = events::load_map_events(install.map, install.classes, {});
    const ScriptedSequences& sequences = events.sequences;

    // An ASSERT, since the elements are indexed below; the same holds for the other size checks.
    ASSERT_EQ(sequences.scripts.size(), 2u);
    const ScriptRecord& script = sequences.scripts[0];
    EXPECT_EQ(script.location, glm::vec3(1.4f, 2.5f, -3.6f));
    EXPECT_TRUE(script.alive);
    EXPECT_TRUE(script.ready);
    ASSERT_EQ(script.actions.size(), 12u);
    // get_if with the null check ends the test cleanly if the kind is wrong, and the four fields
    // can then be read through one pointer.
    const auto* sound = std::get_if<PlaySound>(&script.actions[1].kind);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->sound, "Sfx.Bang");
    EXPECT_EQ(sound->volume, 0.5f);
    EXPECT_EQ(sound->pitch, 2);
    EXPECT_FALSE(sound->attenuate);
    EXPECT_EQ(std::get<PlaySound>(script.actions[2].kind).sound, "Test.Local");
    EXPECT_EQ(std::get<WaitForTimer>(script.actions[3].kind).pause_time, 3);
    EXPECT_EQ(std::get<IfRandomPct>(script.actions[5].kind).probability, 1);
    EXPECT_FALSE(script.actions[6].valid_for_trigger);
    // Inherited from ScriptedAction, next to the one action that sets it to false.
    EXPECT_TRUE(script.actions[5].valid_for_trigger);
    EXPECT_TRUE(sequences.scripts[1].actions.empty());

    ASSERT_EQ(sequences.conditions.size(), 1u);
    // bEnabled fills both the current state and the state kept for restoring it later.
    EXPECT_TRUE(sequences.conditions[0].enabled);
    EXPECT_TRUE(sequences.conditions[0].initially_enabled);
    EXPECT_TRUE(sequences.conditions[0].toggled);
    EXPECT_FALSE(sequences.conditions[0].trigger_controlled);
    ASSERT_EQ(sequences.relays.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Relay>(sequences.relays[0].kind));
    EXPECT_EQ(sequences.relays[0].event, "Lit");
    EXPECT_EQ(std::get<TimedRelay>(sequences.relays[1].kind).delay, 1.5f);
    const auto& counter = std::get<CounterRelay>(sequences.relays[2].kind);
    // 300 is held at 255, the top of a byte, and does not wrap round to 44. The number left starts
    // at the same value.
    EXPECT_EQ(counter.num_to_count, 255);
    EXPECT_EQ(counter.left, 255);
    EXPECT_TRUE(counter.show_message);
    EXPECT_EQ(counter.count_message, "%i to go");
    // Relays are taken before the class tests: no trigger records, but receivers.
    EXPECT_TRUE(events.triggers.empty());
    // Event names are kept in lower case here, though the map spells them Lights and Lit.
    EXPECT_TRUE(events.fired_events.contains("lights"));
    EXPECT_TRUE(events.fired_events.contains("lit"));

    EXPECT_THAT(log.fields_of("relay_not_simulated"), ElementsAre("name=Count0 class=BEResettableCounter state=Waiting"));
    EXPECT_THAT(log.fields_of("script_load"),
                ElementsAre("name=Script0 at=(1, 2, -4) actions=[WAITFOREVENT:Go ; PLAYSOUND:Sfx.Bang ; "
                            "PLAYSOUND:Test.Local ; WAITFORTIMER:3 ; TRIGGEREVENT:Lights ; IFRANDOMPCT:1 ; "
                            "ENDSECTION ; Foo(not_simulated) ; action_mystery(not_simulated) ; "
                            "DISPLAYMESSAGE:\"Hello\" ; GOTOACTION:2 ; none]",
                            "name=Script1 at=(0, 0, 0) actions=[]"));
    // The twelve actions split into nine supported and three not: Foo, action_mystery and the
    // sound reference, counted as None. The class names are sorted with capitals before small
    // letters. The relays count includes the condition, which has a list of its own in the
    // records.
    EXPECT_THAT(log.fields_of("scripts_loaded"),
                ElementsAre("scripts=2 actions=12 supported=9 not_simulated=3 by_class={\"DISPLAYMESSAGE\": 1, "
                            "\"ENDSECTION\": 1, \"Foo\": 1, \"GOTOACTION\": 1, \"IFRANDOMPCT\": 1, \"None\": 1, "
                            "\"PLAYSOUND\": 2, \"TRIGGEREVENT\": 1, \"WAITFOREVENT\": 1, \"WAITFORTIMER\": 1, "
                            "\"action_mystery\": 1} not_simulated_by_class={\"Foo\": 1, \"None\": 1, "
                            "\"action_mystery\": 1} not_valid_for_trigger={\"ENDSECTION\": 1} "
                            "relays={\"BEResettableCounter\": 1, \"BETimedTrigger\": 1, \"NetworkTrigger\": 1, "
                            "\"TriggeredCondition\": 1} scripted_sequences_not_simulated=[Sequence0]"));
    // The script summary comes before the use-trigger summary that closes the load.
    EXPECT_EQ(log.events().back().name, "use_triggers_loaded");
}

} // namespace
} // namespace world::scripted
