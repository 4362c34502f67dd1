// The real program's boss on the sample map: hurt again and again it is
// knocked down, runs off to a hiding spot and heals there with a syringe.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace havenrun::sample {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

std::string hurts_every(int frames, int until)
{
    std::string input;
    for (int at = frames; at <= until; at += frames)
        input += (input.empty() ? "" : ",") + std::to_string(at) + ":hurt_zeds";
    return input;
}

TEST(SampleBossRun, HurtTheBossIsKnockedDownAndFlees)
{
    const pkg_assets::testing::TempDir temp;
    // Clocks a thirtieth of a second a frame: where the boss runs to and when
    // it arrives do not hang on how fast the machine draws.
    ::setenv("BH_FIXED_STEP", "30", 1);
    ::setenv("BH_SEED", "1", 1);
    // The ninth hurt knocks it down while it is still across the room from the
    // player (it charges once close); the run goes on long enough for it to reach its spot.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --frames 2000 --spawn patriarch "
                                                    "--input " + hurts_every(30, 270));
    ASSERT_EQ(run.status, 0) << run.console;
    std::string boss_lines;
    for (const std::string& line : run.log)
        if (line.find(" event=boss_") != std::string::npos)
            boss_lines += line + "\n";
    const auto knockdowns = run.fields_of("boss_knockdown");
    EXPECT_THAT(knockdowns, testing::Contains(HasSubstr(" start health=")));
    EXPECT_THAT(run.fields_of("boss_escape"), testing::Contains(HasSubstr(" start health=")));
    EXPECT_THAT(run.fields_of("boss_escape"), testing::Contains(HasSubstr(" hide_spot=Corridor"))) << boss_lines;
    const auto heals = run.fields_of("boss_heal");
    EXPECT_THAT(heals, testing::Contains(HasSubstr(" start reason="))) << boss_lines;
    EXPECT_THAT(heals, testing::Contains("id=0 syringe=1")) << boss_lines;
    EXPECT_THAT(heals, testing::Contains(HasSubstr(" done health="))) << boss_lines;
}

} // namespace
} // namespace havenrun::sample
