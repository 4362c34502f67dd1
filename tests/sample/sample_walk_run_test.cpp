// A new user walks through both sample maps: the real program, driven only by
// its options and scripted input, stands the player on the floor, walks,
// jumps, lands, rides the lift and is thrown by the jump pad.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

// A walking camera looks along the floor at grazing angles, where the software
// driver's anisotropic filtering costs seconds a frame; these runs check what
// the player does, not the floor's filtering, so they sample plainly.

namespace havenrun::sample {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Ge;
using ::testing::Le;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The apex above the start of every jump or fall that landed, u.
std::vector<float> apex_heights(const ProgramRun& run)
{
    const std::regex form(R"( apex_above_start_gu=(\S+) )");
    std::vector<float> out;
    for (const std::string& line : run.fields_of("jump_apex")) {
        std::smatch m;
        if (std::regex_search(line, m, form))
            out.push_back(std::stof(m[1]));
    }
    return out;
}

// One run on the map: walk forward for four frames (at most 0.4 s: a frame
// counts at most 0.1 s), stop, jump; then drop onto the lift from above its
// highest point (it rises and sinks for ever), and last stand on the jump pad.
// The lift stands 512 u ahead of the start, the pad 176 u before it.
std::string walk_options(const char* map, float start_x)
{
    const float lift = start_x + 512.0f;
    return fmt::format("--anisotropy 1 --map {} --input '10:walk_on,14:walk_off,45:jump,80:warp:{};0;230;0,140:warp:{};-16;50;0' "
                       "--fps 30 --frames 190 --window 160x90",
                       map, lift, lift - 176.0f);
}

void walk_jump_ride_and_pad(const char* map, float start_x)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), walk_options(map, start_x));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.complaints(), IsEmpty());
    EXPECT_EQ(run.fields_of("move_mode"), std::vector<std::string>{"mode=Walk reason=start"});
    ASSERT_EQ(run.fields_of("walk_start").size(), 1u);
    EXPECT_THAT(run.fields_of("physics_volume"),
                Contains(HasSubstr("name=DefaultPhysicsVolume gravity_z=-950 zone_velocity_z=0 ")));
    EXPECT_THAT(run.fields_of("scripted_walk"), ElementsAre("forward=true", "forward=false"));
    // Walking forward shows in the walk lines.
    EXPECT_THAT(run.fields_of("walk"), Contains(HasSubstr(" input=true ")));
    EXPECT_THAT(run.fields_of("walk"), Contains(HasSubstr(" on_ground=true ")));

    // The jump from the floor, and where it came down.
    EXPECT_THAT(run.fields_of("jump"), Contains("center_gu_z=51.0 base_velocity_z=0.0"));
    // 325²/1900 = 55.6 u, less half a substep's rise (at most 1.4 u).
    EXPECT_THAT(apex_heights(run), Contains(AllOf(Ge(54.1f), Le(55.6f))));
    // Dropped above the lift, the player lands on it and it carries him.
    EXPECT_THAT(run.fields_of("player_base"), Contains(HasSubstr(" base=Lift was=none ")));
    EXPECT_THAT(run.fields_of("mover_ride"), Contains(HasSubstr("riders=[player:")));
    // Put on the pad, it throws him (150, 0, 600).
    const auto pads = run.fields_of("player_jump_pad");
    ASSERT_THAT(pads, Not(IsEmpty()));
    EXPECT_THAT(pads[0], HasSubstr("pad=LiftPad "));
    EXPECT_THAT(pads[0], HasSubstr("velocity_gu=(150.0, 0.0, 600.0) up_gu=600"));
}

TEST(SampleWalkRun, OnTheFirstMapThePlayerWalksJumpsRidesTheLiftAndTakesTheJumpPad)
{
    walk_jump_ride_and_pad(SAMPLE_MAP, -256.0f);
}

TEST(SampleWalkRun, OnTheSecondMapThePlayerWalksJumpsRidesTheLiftAndTakesTheJumpPad)
{
    walk_jump_ride_and_pad(SECOND_MAP, -800.0f);
}

TEST(SampleWalkRun, AutowalkWalksOnItsOwn)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), fmt::format("--anisotropy 1 --map {} --autowalk 1 --fps 30 --frames 90 --window 160x90", SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("walk"), Contains(HasSubstr(" input=true ")));
    EXPECT_THAT(run.fields_of("walk"), Contains(HasSubstr(" input=false ")));
}

TEST(SampleWalkRun, WalkingIntoTheTriggerBesideTheStartOpensTheDoor)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), fmt::format("--anisotropy 1 --map {} --input '10:warp:-256;96;60;0' --frames 40 --window 160x90", SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("event"), Contains(HasSubstr("name=SampleEntered kind=trigger sender=Trigger0 "
                                                           "instigator=player ")));
    EXPECT_THAT(run.fields_of("door"), Contains(HasSubstr("door=SampleDoor event=open by=Trigger0/player")));
}

} // namespace
} // namespace havenrun::sample
