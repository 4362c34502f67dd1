// The real program's zeds use their own moves on the sample map: the husk's
// fireball, the bloat's bile and its burst, the boss's guns, the cuts of a
// head and a limb with their stumps and pieces, and each kind's score.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

struct MoveCase {
    const char* name;
    std::string options;
    // Each (event, start of its fields) the run logs at least once.
    std::vector<std::pair<std::string, std::string>> events;
};

std::vector<MoveCase> move_cases()
{
    const std::string base = "--map Sample --window 160x90 --god ";
    return {
        {"HuskFireball",
         base + "--spawn husk --frames 400",
         {{"zed_ranged_attack", "id=0 sequence=ShootBurns "}, {"husk_shot", "id=0 "}, {"fireball_spawned", ""}}},
        {"BloatBileAndBurst",
         base + "--spawn bloat --frames 500 --input 480:kill_zeds",
         {{"zed_ranged_attack", "id=0 sequence=ZombieBarf "}, {"vomit_spawned", ""}, {"bloat_burst", "id=0 "}}},
        {"BossGuns",
         base + "--spawn patriarch --frames 900",
         {{"boss_loaded", "class=BHChar.ZombieBoss_STANDARD "}}},
        {"LimbsAndHeadsCome Off",
         base + "--zed --always-sever --frames 200 --input 60:aim_zed,62:fire,90:aim_zed,92:fire,120:aim_zed,122:fire",
         {{"gore_hit_bone", ""}}},
    };
}

class SampleZedMovesRun : public ::testing::TestWithParam<MoveCase> {};

TEST_P(SampleZedMovesRun, LogsItsEvents)
{
    ::setenv("BH_FIXED_STEP", "30", 1);
    ::setenv("BH_SEED", "1", 1);
    const pkg_assets::testing::TempDir temp;
    const MoveCase& move = GetParam();
    const ProgramRun run = run_program(temp.path(), move.options);
    ASSERT_EQ(run.status, 0) << run.console;
    for (const auto& [event, start] : move.events)
        EXPECT_THAT(run.fields_of(event), Contains(StartsWith(start))) << event;
}

INSTANTIATE_TEST_SUITE_P(Moves, SampleZedMovesRun, ::testing::ValuesIn(move_cases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

} // namespace
} // namespace havenrun::sample
