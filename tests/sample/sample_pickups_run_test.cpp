// The sample map's pickups as the real program shows them: the classes it
// reads, the placements it finds, the match-start setup and the models drawn.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Starts the real program once per test, lets it run to its last frame, and only then checks what
// it logged. The first run is left to itself and follows the pickups from loading through the
// match-start setup to drawing. The second is driven by scripted input and follows single pickups
// by their ids. Each test has its own temporary folder and asserts the exit status before reading
// any event.
TEST(SamplePickupsRun, TheMapsPickupsLoadSwitchOnAndAreDrawn)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 640x480 --frames 40");
    ASSERT_EQ(run.status, 0) << run.console;
    // ElementsAre wants exactly this one line, so loading the pickups a second time fails here
    // too.
    EXPECT_THAT(run.fields_of("pickups_loaded"),
                ElementsAre("spawn_points=1 custom_lists=1 ammo_boxes=2 placed=1 classes=5 ammo_respawn={30} "
                            "placed_classes=[bhmod.Vest]"));
    const auto classes = run.fields_of("pickup_class");
    EXPECT_THAT(classes, Contains(StartsWith("class=bhmod.SinglePickup gives=weapon:bhmod.Single:weight")));
    // The class line names VestMesh, while the checks further down expect the vest to be drawn as
    // ArmouredVest: the two names differ on purpose and must not be merged.
    EXPECT_THAT(classes, Contains(testing::AllOf(StartsWith("class=bhmod.Vest gives=armour:50 mesh=SampleMeshes.VestMesh "),
                                        HasSubstr(" sound=BH_InventorySnd.Vest_Pickup "))));
    const auto setups = run.fields_of("pickup_setup");
    ASSERT_EQ(setups.size(), 1u);
    // None of the one spawn point and one of the two ammo boxes are on, which agrees with the
    // totals in pickups_loaded.
    EXPECT_THAT(setups[0], StartsWith("reason=match_start wave=1 difficulty=2 spawn_points_on=0/1 [] ammo_on=1/2 "));
    const auto spawned = run.fields_of("pickup_spawned");
    EXPECT_THAT(spawned, Contains(HasSubstr("class=bhmod.Vest why=placed spot=Vest0 ")));
    // The spot stops short of a box number, so either of the two boxes may be the one switched on.
    EXPECT_THAT(spawned, Contains(HasSubstr("class=bhmod.AmmoBox why=setup spot=AmmoBox")));
    EXPECT_THAT(run.fields_of("pickup_model"), Contains(StartsWith("mesh=SampleMeshes.ArmouredVest parts=1 ")));
    // The models are read with the map, before the match start shows them,
    // and drawn out of sight until then.
    const auto line_of = [&](std::string_view event) {
        // An event that is not in the log gives the log's length. A missing pickup_model therefore
        // fails the comparison below, and a missing pickup_setup has already failed the size check
        // above.
        return std::ranges::find_if(run.log, [&](const std::string& line) {
                   return line.find(fmt::format(" event={} ", event)) != std::string::npos;
               }) - run.log.begin();
    };
    EXPECT_LT(line_of("pickup_model"), line_of("pickup_setup"));
    EXPECT_THAT(run.fields_of("pickup_drawn"),
                Contains(StartsWith("id=3 class=bhmod.Vest mesh=SampleMeshes.ArmouredVest parts=1 draw_scale=1 ")));
    EXPECT_THAT(run.fields_of("pickup_drawn"), Contains(HasSubstr(" mesh=SampleMeshes.AmmoCrate parts=1 ")));
    // One ammo box and the placed vest make shown_total=2.
    EXPECT_THAT(run.fields_of("pickup_summary"),
                ElementsAre("spawn_points_on=0 items_out=0 ammo_shown=1 ammo_coming_back=0 shown_total=2"));
    EXPECT_THAT(run.complaints(), testing::IsEmpty());
}

// Warped onto the vest the player takes it, tossed money lands as a pickup
// and a scripted one appears ahead.
TEST(SamplePickupsRun, TakeTheVestTossCashAndSpawnAPickup)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(),
        "--map Sample --window 320x240 --frames 80 --input 20:warp_pickup:vest,40:toss_cash,60:spawn_pickup:bhmod.cashpickup");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto scripted = run.fields_of("scripted_pickup");
    // Three inputs give two lines here: the toss is checked through drop_request instead.
    ASSERT_EQ(scripted.size(), 2u) << run.console;
    EXPECT_THAT(scripted[0], StartsWith("action=warp_pickup:vest id=3 class=bhmod.Vest at=("));
    EXPECT_THAT(scripted[1], "action=spawn_pickup:bhmod.cashpickup id=100001");
    EXPECT_THAT(run.fields_of("pickup_touch"), Contains(StartsWith("id=3 class=bhmod.Vest gives=armour:50 player=(")));
    // Touches may repeat while the player stands on the vest, but it must be collected and given
    // once.
    EXPECT_THAT(run.fields_of("pickup_collected"), ElementsAre(StartsWith("id=3 class=bhmod.Vest by=local gives=armour:50 ")));
    EXPECT_THAT(run.fields_of("pickup_given"), ElementsAre(StartsWith("id=3 class=bhmod.Vest ")));
    // Token 1 ties the request to its arc below.
    EXPECT_THAT(run.fields_of("drop_request"), ElementsAre(StartsWith("token=1 why=Toss class=BHMod.CashPickup gives=cash:")));
    EXPECT_THAT(run.fields_of("drop_arc"), ElementsAre(StartsWith("token=1 gravity_z=-950 zone_velocity_z=0 ")));
    const auto spawned = run.fields_of("pickup_spawned");
    // Pickups made during play count up from 100000, in input order: the tossed cash first, then
    // the scripted one. The map's vest keeps id 3.
    EXPECT_THAT(spawned, Contains(StartsWith("id=100000 class=bhmod.CashPickup why=dropped gives=cash:")));
    EXPECT_THAT(spawned, Contains(StartsWith("id=100001 class=bhmod.CashPickup why=dynamic gives=cash:")));
    EXPECT_THAT(run.complaints(), testing::IsEmpty());
}

} // namespace
} // namespace havenrun::sample
