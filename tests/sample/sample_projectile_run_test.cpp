// The real program loads the projectile classes' models and the zed gun's
// beam texture once at start-up:
// by a class's static-mesh reference text, else by its mesh defaults; its
// shotgun pellets fly past a zed to the far wall, and those that strike it go
// through the zed-damage step.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleProjectileRun, LoadsTheProjectileModelsAtStartUp)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 3");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto loaded = run.fields_of("projectile_model_loaded");
    ASSERT_THAT(loaded, SizeIs(19));
    EXPECT_EQ(loaded.front(), "class=BHMod.ZEDGunProjectile draw_scale=1");
    EXPECT_EQ(loaded.back(), "class=BHMod.NailGunProjectile draw_scale=3") << "loaded by its reference text";
    EXPECT_THAT(loaded, Contains("class=BHMod.HuskGunProjectile_Strong draw_scale=1.5")) << "inherited";
    EXPECT_THAT(run.fields_of("projectile_model_error"), SizeIs(0));
    EXPECT_THAT(run.fields_of("zed_beam_ready"), ElementsAre(HasSubstr(" texture=true")));
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
}

TEST(SampleProjectileRun, ShotgunPelletsFlyThroughTheZedToTheFarWall)
{
    const pkg_assets::testing::TempDir temp;
    // The zed stops 156 units ahead of the player; the shotgun comes up on its slot key.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 30 --frames 120 --zed --zed-at -100,0,45 "
                                                    "--give BHMod.Shotgun --input 8:toggle_zeds,20:3,80:fire");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_THAT(run.fields_of("pellet_shot"), SizeIs(1));
    EXPECT_THAT(run.fields_of("projectile_wall"), SizeIs(7)) << "a pellet passes the zed it strikes";
    // How many pellets strike depends on where the zed stood when it stopped;
    // each that does goes through the damage step.
    const auto struck = run.fields_of("projectile_hit");
    EXPECT_THAT(struck, Each(HasSubstr(" weapon=Shotgun zed=0 cylinder=")));
    const auto hits = run.fields_of("hit");
    EXPECT_THAT(hits, SizeIs(struck.size()));
    EXPECT_THAT(hits, Each(StartsWith("weapon=Shotgun zed=0 ")));
}

// The number after `key` in a line of event fields.
float number_after(const std::string& fields, const std::string& key)
{
    const std::size_t at = fields.find(key);
    return at == std::string::npos ? std::nanf("") : std::stof(fields.substr(at + key.size()));
}

// A zed the flamethrower lit burns by the same amount every second: its own
// ticks never raise the burn they are fed by.
TEST(SampleProjectileRun, AFlamethrowerLitZedBurnsSteadily)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 30 --frames 260 --zed "
                                                    "--zed-at -100,0,45 --give BHMod.FlameThrower "
                                                    "--input 8:toggle_zeds,20:4,50:fire_down,65:fire_up",
                                       FIXED_STEP + " BH_SEED=7");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_THAT(run.fields_of("zed_ignited"), SizeIs(1));
    const auto ticks = run.fields_of("zed_burn_tick");
    ASSERT_THAT(ticks, SizeIs(::testing::Ge(3u)));
    std::vector<float> damages;
    for (const std::string& tick : ticks)
        damages.push_back(number_after(tick, " damage="));
    // Each tick draws one of two amounts a unit of burn apart.
    const auto [low, high] = std::ranges::minmax(damages);
    EXPECT_LE(high - low, 1.5f) << fmt::format("{}", fmt::join(damages, ", "));
    EXPECT_GT(low, 0.0f);
}

// A frag grenade thrown at the zed ahead stops dead where it meets it and
// drops to the floor there: no bounce off the zed back past the thrower, and
// the fuse starts at its first bounce, on the floor.
TEST(SampleProjectileRun, AGrenadeThrownAtAZedDropsInFrontOfIt)
{
    const pkg_assets::testing::TempDir temp;
    // The player stands at x -256 looking along +x; the zed stops at x -100.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 30 --frames 200 --zed "
                                                    "--zed-at -100,0,45 --input 8:toggle_zeds,30:nade",
                                       FIXED_STEP + " BH_SEED=7");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_THAT(run.fields_of("thrown_spawned"), SizeIs(1));
    const auto bounces = run.fields_of("thrown_bounce");
    ASSERT_FALSE(bounces.empty());
    for (const std::string& bounce : bounces) {
        EXPECT_THAT(bounce, HasSubstr(", 0, 1) age=")) << "only the floor is bounced off";
        const float x = number_after(bounce, " at_gu=(");
        EXPECT_GT(x, -200.0f) << bounce;
        EXPECT_LT(x, -100.0f) << bounce;
    }
    const auto exploded = run.fields_of("thrown_exploded");
    ASSERT_THAT(exploded, SizeIs(1));
    EXPECT_THAT(exploded[0], HasSubstr(" zeds_hit=1 "));
    EXPECT_NEAR(number_after(exploded[0], " age=") - number_after(bounces[0], " age="), 2.0f, 0.04f);
}

} // namespace
} // namespace havenrun::sample
