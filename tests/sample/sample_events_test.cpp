// Unit of the map events on the sample map's trigger, use trigger and scripted
// trigger, headless through the real map load and the door plugin's trigger
// graph. The test inserts a walking player and moves it by hand, so each
// touch is where the test puts it; the real program walking into the trigger
// is in sample_walk_run_test.cpp, its map events raised by --input in
// sample_door_run_test.cpp and sample_run_test.cpp.
#include "sample_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "world/door.hpp"
#include "world/events_dispatch.hpp"
#include "world/map.hpp"
#include "world/physics_plugin.hpp"

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct SampleApp {
    core::App app;
    core::Entity walker;

    explicit SampleApp(const std::filesystem::path& root)
    {
        app.insert_resource(world::map::MapRequest{root, std::string(SAMPLE_MAP)});
        app.insert_resource(player::walk::MoveMode::Walk);
        app.insert_resource(havenrun::ScriptedInput{});
        app.add_plugins(world::map::MapPlugin{}, world::physics::PhysicsPlugin{}, world::door::DoorPlugin{});
        walker = app.world().spawn(player::walk::Walker{});
    }

    // Puts the walker's body centre at a served-game point.
    void stand_at(glm::vec3 centre)
    {
        app.world().get_mut<player::walk::Walker>(walker)->center = world::map::engine_point(centre);
    }
    void press_use()
    {
        const std::uint32_t frame = app.world().resource<core::FrameCount>().value;
        app.world().resource_mut<havenrun::ScriptedInput>().steps.push_back({frame, "use"});
    }
    // One frame; the events it announced are kept.
    void update()
    {
        app.update();
        auto* messages = app.world().messages<world::events::MapEventFired>();
        for (const auto& event : messages->since(read))
            fired.push_back(event.name + (event.trigger ? "" : "(untrigger)"));
        read = messages->total();
    }

    std::vector<std::string> fired;
    std::uint64_t read = 0;
};

TEST(SampleEventsUnit, TheTriggerUseTriggerAndScriptRun)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()).has_value());
    const auto log = havenrun::capture_events();
    SampleApp sample(temp.path());
    sample.stand_at({2000, 0, 100}); // outside everything
    sample.update();             // loads the map; the script starts and waits
    ASSERT_TRUE(log.has("map_loaded"));
    EXPECT_THAT(log.fields_of("use_triggers_loaded"),
                ElementsAre("count=1 list=[UseTrigger0:SampleAlarm:r64:h40:at(0,0,60):collide=true:receivers=3]"));
    EXPECT_THAT(log.fields_of("script_load"),
                ElementsAre("name=ScriptedTrigger0 at=(0, 0, 320) actions=[WAITFOREVENT:SampleAlarm ; "
                            "PLAYSOUND:SampleSounds.Hum ; TRIGGEREVENT:SampleAlarmDone ; GOTOACTION:0]"));

    sample.stand_at({-256, 96, 100}); // inside the trigger beside the start
    sample.update();
    sample.update();
    EXPECT_THAT(log.fields_of("trigger_message"),
                ElementsAre("trigger=Trigger0 pawn=player text=\"You entered the sample room.\""));

    sample.stand_at({0, 0, 60}); // inside the use trigger
    sample.update();
    sample.press_use();
    sample.update();
    sample.update();

    // The relay passes the script's closing event on while it is delivered.
    EXPECT_THAT(sample.fired, ElementsAre("SampleEntered", "SampleEntered(untrigger)", "SampleAlarm", "SampleRelayed",
                                          "SampleAlarmDone"));
    EXPECT_THAT(log.fields_of("use_trigger_used"), ElementsAre(HasSubstr("trigger=UseTrigger0 event=SampleAlarm "
                                                                         "pawn=player how=use_key")));
    EXPECT_THAT(log.fields_of("event"), Contains(HasSubstr("name=SampleAlarm kind=trigger sender=UseTrigger0 "
                                                           "instigator=player receivers=3 doors=[] movers=[] "
                                                           "scripts=[ScriptedTrigger0] actors=[ChopperProp:ChopperProp0 "
                                                           "MechanicalManDance:MechanicalManDance0]")));
    EXPECT_THAT(log.fields_of("script_sound"), ElementsAre(HasSubstr("script=ScriptedTrigger0 sound=SampleSounds.Hum")));
    EXPECT_THAT(log.fields_of("event"), Contains(HasSubstr("name=SampleAlarmDone kind=trigger sender=ScriptedTrigger0 "
                                                           "instigator=player")));
    EXPECT_THAT(log.fields_of("player_start_event"), ElementsAre(HasSubstr("start=PlayerStart0 index=0 event=none "
                                                                           "pawn=player reason=match_start queued=true")));
    // The script went round and waits for the alarm again.
    EXPECT_THAT(log.fields_of("script").back(), HasSubstr("action=0 WAITFOREVENT:SampleAlarm"));
}

TEST(SampleEventsUnit, WalkingIntoTheTriggerOpensTheTaggedDoor)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()).has_value());
    const auto log = havenrun::capture_events();
    SampleApp sample(temp.path());
    sample.stand_at({2000, 0, 100});
    sample.update();
    ASSERT_EQ(sample.app.world().resource<world::door::Doors>().doors.size(), 1u);
    sample.stand_at({-256, 96, 100});
    for (int frame = 0; frame < 5; ++frame)
        sample.update();
    EXPECT_THAT(log.fields_of("event"), Contains(HasSubstr("name=SampleEntered kind=trigger sender=Trigger0 "
                                                           "instigator=player receivers=1 doors=[SampleDoor] movers=[]")));
    EXPECT_THAT(log.fields_of("door"), Contains(HasSubstr("door=SampleDoor event=open by=Trigger0/player")));
    const world::door::MoverState& door = sample.app.world().resource<world::door::Doors>().doors[0].mover;
    EXPECT_NE(door.phase, world::door::MoverPhase::Idle);
    EXPECT_GT(door.pos.z, 0.0f) << "the door moves towards its open key";
}

} // namespace
} // namespace havenrun::sample
