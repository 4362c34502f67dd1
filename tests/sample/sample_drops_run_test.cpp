// Tossing money and changing the perk in the real program: the pickups place
// the money and answer, and the perk change sets the new carry limit.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

TEST(SampleDropsRun, TossedMoneyIsSpentOnlyWhenThePickupsPlaceIt)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 320x180 --fps 30 --frames 60 "
                                                    "--perk support --perk-level 6 "
                                                    "--input 20:toss_cash,30:perk:commando");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto done = run.fields_of("drop_done");
    ASSERT_EQ(done.size(), 1u) << run.console;
    EXPECT_THAT(done[0], testing::MatchesRegex("token=1 pickup=[0-9]+ cash=50 dosh=[0-9]+->[0-9]+"));
    EXPECT_THAT(run.fields_of("dosh"), testing::Contains(StartsWith("reason=toss amount=-50 total=")));
    EXPECT_THAT(run.fields_of("perk_weapons"), ElementsAre(StartsWith("perk=BHVetCommando:6 max_carry_weight=15 ")));
    EXPECT_TRUE(run.fields_of("drop_refused").empty()) << run.fields_of("drop_refused").front();
}

} // namespace
} // namespace havenrun::sample
