// The real program's zeds use their own moves on the sample map: the husk's
// fireball, the bloat's bile and its burst, the boss's sneak, charge and
// chaingun and its score, the cuts of a head and a limb with their stumps and
// pieces.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;

struct MoveCase {
    const char* name;
    std::string options;
    // Each (event, start of its fields) the run logs at least once.
    std::vector<std::pair<std::string, std::string>> events;
};

// Scripted shots at the nearest zed, each a frame after a look at it.
std::string shots(int from, int until, int step)
{
    std::string out;
    for (int at = from; at <= until; at += step)
        out += (out.empty() ? "" : ",") + std::to_string(at) + ":aim_zed," + std::to_string(at + 1) + ":fire";
    return out;
}

std::vector<MoveCase> move_cases()
{
    const std::string base = "--map Sample --window 160x90 --god ";
    return {
        {"HuskFireball",
         base + "--spawn husk --frames 400",
         {{"zed_ranged_attack", "id=0 sequence=ShootBurns "},
          {"notify_effect", "id=0 class=QVEffects.HuskMuzzle bone=RightHand "},
          {"husk_shot", "id=0 "},
          {"fireball_spawned", ""}}},
        {"BloatBileAndBurst",
         base + "--spawn bloat --frames 900 --input 880:kill_zeds",
         {{"zed_ranged_attack", "id=0 sequence=ZombieBarf "}, {"vomit_spawned", ""}, {"bloat_burst", "id=0 "}}},
        {"SirenScreams",
         base + "--spawn siren --frames 400",
         {{"zed_ranged_attack", "id=0 sequence=Siren_Scream "}, {"siren_scream", "id=0 "}}},
        // The boss sneaks up, charges and fires its chaingun; its kill pays its score.
        {"BossSneaksChargesAndFires",
         base + "--spawn patriarch --frames 900 --input 880:kill_zeds",
         {{"boss_sneak", "id=0 start "},
          {"boss_charge", "id=0 start "},
          {"boss_mg_shot", "id=0 "},
          {"dosh", "reason=kill zed=0 amount=700 "}}},
        // A clot shot in the head loses it to a stump with brains flying; a
        // gorefast shot at again and again loses an arm to its own piece.
        {"ClotLosesItsHead",
         base + "--zed --frames 200 --input " + shots(60, 120, 30),
         {{"decap_fx", "id=0 melee=false stump=true "}, {"piece_spawned", "piece=0 class=BHMod.BHGibBrain "}}},
        {"GorefastLosesAnArm",
         base + "--spawn gorefast --always-sever --frames 320 --input " + shots(60, 300, 12),
         {{"limb_severed", "id=0 limb=rfarm hidden_bone=RFArm piece=GorefastArm "}, {"piece_spawned", ""}}},
    };
}

// Cases are shown by name.
void PrintTo(const MoveCase& move, std::ostream* out)
{
    *out << move.name;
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
