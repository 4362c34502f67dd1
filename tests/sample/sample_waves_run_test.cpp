// The real program plays the sample's wave game: the game type's data, the
// zombie volumes' spawn points, the skipped countdown into the first wave
// with its first squad, the end pictures and a scripted zed time.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleWavesRun, PlaysIntoTheFirstWave)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --window 160x90 --mode waves --input 20:next_wave,300:zed_time --frames 330");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("game_data"),
                ElementsAre("length=Short waves=1 max_monsters=[5] squads=7 letters=A,B,C,D,E,F,G,H,I special=[] "
                            "boss=BHChar.ZombieBoss_STANDARD spawn_period=2 volumes=2"));
    const auto points = run.fields_of("zvolume_points");
    ASSERT_THAT(points, SizeIs(1));
    EXPECT_THAT(points[0], StartsWith("volumes=2 points=["));
    EXPECT_THAT(points[0], Not(HasSubstr("OpenZombieVolume")));
    EXPECT_THAT(run.fields_of("game_start"),
                ElementsAre("mode=waves length=Short difficulty=Normal final_wave=1 countdown=10"));
    EXPECT_THAT(run.fields_of("wave_countdown"), Contains("skipped=true"));
    EXPECT_THAT(run.fields_of("wave_start"), ElementsAre(StartsWith("wave=1 of=1 wave_max_monsters=5 ")));
    const auto squads = run.fields_of("squad_spawned");
    ASSERT_THAT(squads, Not(IsEmpty()));
    EXPECT_THAT(squads[0], StartsWith("wave=1 volume=OpenZombieVolume "));
    EXPECT_THAT(squads[0], HasSubstr(" zeds=[ZombieClot ZombieClot] "));
    EXPECT_THAT(run.fields_of("end_game_loaded"),
                ElementsAre("BHMapEndTextures.VictoryCombiner=(rate=[0.5, 0.0] amplitude=[0.02, 0.0]) "
                            "BHMapEndTextures.DefeatCombiner=(rate=[0.5, 0.0] amplitude=[0.02, 0.0])"));
    EXPECT_THAT(run.fields_of("dramatic_event"), Contains(StartsWith("reason=test chance=1 started=true roll=")));
    EXPECT_THAT(run.fields_of("zed_time"), Contains(StartsWith("event=start reason=test duration=3 ")));
    EXPECT_THAT(run.fields_of("option_waiting"), IsEmpty()) << "--wave is built";
}

// The boss wave: the wave game orders the boss's entrance when it arrives and
// its laugh over the players once they have lost (the match is over, so the
// boss stays in its laugh). At the fixed step, so that the boss's charge has
// not reached the player by the scripted death on a slow machine.
TEST(SampleWavesRun, TheBossEntersAndLaughsWhenThePlayersLose)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(),
                                       "--map Sample --window 160x90 --mode waves --wave 2 "
                                       "--input 20:next_wave,400:kill_player --frames 560",
                                       FIXED_STEP + " BH_SEED=7");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("boss_spawned"), SizeIs(1));
    EXPECT_THAT(run.fields_of("boss_entrance"),
                ElementsAre("id=0 start=Entrance seconds=1.20", "id=0 end next=InitialSneak",
                            "id=0 start=VictoryLaugh seconds=1.00"));
    EXPECT_THAT(run.fields_of("game_end"), ElementsAre("result=lost wave=2"));
}

// A scripted death loses the match: the behind view and the defeat picture.
TEST(SampleWavesRun, ADeathLosesTheMatchWithTheDefeatPicture)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --mode waves --input 12:kill_player --frames 16");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("test_kill_player"), ElementsAre("frame=12 action=kill_player"));
    // The wave game's data, the shops and their catalogue load ahead of the level's pickups.
    const auto first_line_of = [&](const std::string& event) {
        return std::ranges::find_if(run.log, [&](const std::string& line) {
                   return line.find(" event=" + event + " ") != std::string::npos;
               }) - run.log.begin();
    };
    EXPECT_LT(first_line_of("game_data"), first_line_of("shops_loaded"));
    EXPECT_LT(first_line_of("shops_loaded"), first_line_of("shop_catalogue"));
    EXPECT_LT(first_line_of("shop_catalogue"), first_line_of("pickups_loaded"));
    EXPECT_LT(first_line_of("pickups_loaded"), first_line_of("class_defaults"));
    EXPECT_THAT(run.fields_of("game_end"), ElementsAre("result=lost wave=1"));
    EXPECT_THAT(run.fields_of("end_game"), ElementsAre(StartsWith("result=wiped_out wave=1 ")));
    EXPECT_THAT(run.fields_of("end_game"), ElementsAre(HasSubstr(" player_dead=true")));
    EXPECT_THAT(run.fields_of("view_target"), Contains("behind_self=true"));
    // 90 pixels high: the smallest square, 320, centred and overflowing the window.
    EXPECT_THAT(run.fields_of("end_game_picture"),
                ElementsAre("which=DefeatCombiner rect=(-80,-115)-(240,205) window=160x90 scale=1"));
}

// The money is settled before the shops look at the player in a frame: the
// scripted money and the shop warp of one frame log in that order.
TEST(SampleWavesRun, TheMoneyOfAFrameIsSettledBeforeTheShopsTouch)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --window 160x90 --mode waves --input 70:warp_shop,70:add_dosh --frames 74", FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    const auto at = [&](const std::string& text) {
        return std::ranges::find_if(run.log, [&](const std::string& line) { return line.find(text) != line.npos; }) -
               run.log.begin();
    };
    const auto money = at(" event=dosh reason=test ");
    const auto warp = at(" event=shop_warp_test ");
    ASSERT_LT(money, std::ssize(run.log));
    ASSERT_LT(warp, std::ssize(run.log));
    EXPECT_LT(money, warp);
}

// The shops open on a tick of the countdown once no zed lives, and close on
// the first tick of the wave after it. Every frame logs the camera, so each
// line's frame is the last camera line's before it.
TEST(SampleWavesRun, TheShopsOpenOnATickOnceNoZedLivesAndCloseOnTheWavesFirstTick)
{
    const pkg_assets::testing::TempDir temp;
    std::string input = "90:kill_zeds";
    for (int frame = 1; frame <= 420; ++frame)
        input += fmt::format(",{}:log_camera", frame);
    const ProgramRun run = run_program(
        temp.path(), fmt::format("--map Sample --window 160x90 --mode waves --wave 2 --god --zed --input {} --frames 420", input),
        FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    const auto frame_of = [&](const std::string& text) {
        int frame = -1;
        for (const std::string& line : run.log) {
            if (const auto at = line.find(" event=camera_pose frame="); at != line.npos)
                frame = std::stoi(line.substr(at + 25));
            else if (line.find(text) != line.npos)
                return frame;
        }
        return -2;
    };
    const int killed = frame_of(" event=zed_killed_test ");
    const int opened = frame_of(" event=shop shop=SampleShop event=open ");
    const int boss = frame_of(" event=wave_start wave=boss ");
    const int closed = frame_of(" event=shop shop=SampleShop event=close ");
    EXPECT_EQ(killed, 90);
    EXPECT_GT(opened, killed) << "not while the zed lives";
    EXPECT_LE(opened, killed + 31) << "on the next tick";
    EXPECT_GT(boss, opened);
    EXPECT_GE(closed, boss + 25) << "on the boss wave's first tick, a second after it began";
    EXPECT_LE(closed, boss + 31);
}

// The sample's shop before the first wave: chosen on the countdown's first
// tick, its door linked, and the warp test puts the player in it, which
// throws them out at once since no shop opens before the first wave has been
// played.
TEST(SampleWavesRun, TheClosedShopPutsTheWarpedPlayerOut)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --mode waves --input 70:warp_shop --frames 74",
                                       FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("shops_loaded"),
                ElementsAre("shops=1 teleporters=2 SampleShop(url=SampleShopOut event=SampleShopDoor teleporters=2 "
                            "always_closed=false always_enabled=false brush_polys=6 not_simulated=[])"));
    EXPECT_THAT(run.fields_of("shop_selected"), ElementsAre("shop=SampleShop url=SampleShopOut"));
    EXPECT_THAT(run.fields_of("shop_doors"), ElementsAre(R"(SampleShop:["SampleShopDoor"])"));
    EXPECT_THAT(run.fields_of("shop_warp_test"), ElementsAre("shop=SampleShop"));
    EXPECT_THAT(run.fields_of("shop_touch"), ElementsAre("shop=SampleShop open=false wave_running=false"));
    EXPECT_THAT(run.fields_of("shop_boot"), ElementsAre(StartsWith("shop=SampleShop teleporter=ShopExit")));
    // The map's rules list the sample's pickups and one of a mod; the medic's
    // list comes from the rules class.
    const auto catalogue = run.fields_of("shop_catalogue");
    ASSERT_THAT(catalogue, SizeIs(9));
    EXPECT_EQ(catalogue[0], "list=Medic items=[Med-Syringe, MP7M Medic Gun] not_ours=[]");
    EXPECT_EQ(catalogue[5], "list=Firebug items=[Husk Fireball Launcher, Flamethrower] not_ours=[]");
    EXPECT_EQ(catalogue[7], "list=Neutral items=[9mm Tactical, Zed Eradication Device] not_ours=[samplemod.LaserPickup]");
    // Every weapon family is for sale, none for nothing.
    EXPECT_THAT(catalogue[8], StartsWith("items=20 map_lists=[Support Sharpshooter Commando Berserker Firebug "
                                         "Demolitions Neutral] prices=[Knife:150/0/w0 "));
    EXPECT_THAT(catalogue[8], Not(ContainsRegex(R"([ \[][A-Za-z0-9]+:0/)")));
    EXPECT_THAT(run.fields_of("shop_stats"), ElementsAre(StartsWith("Knife:dmg=19x1/rate=0.67/mag=0/ammo=0/melee ")));
}

} // namespace
} // namespace havenrun::sample
