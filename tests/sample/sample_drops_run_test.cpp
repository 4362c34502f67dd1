// Tossing money, changing the perk, a shop request and a throw in the real
// program: the pickups place the money and answer, the perk change sets the
// new carry limit, and the refusals say why.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleDropsRun, TossedMoneyIsSpentOnlyWhenThePickupsPlaceIt)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 320x180 --fps 30 --frames 60 "
                                                    "--perk support --perk-level 6 "
                                                    "--input 20:toss_cash,30:perk:commando,35:buy:Shotgun,40:throw_weapon");
    ASSERT_EQ(run.status, 0) << run.console;
    // The first dropped pickup's id; the money leaves the purse with the pickups' answer.
    EXPECT_THAT(run.fields_of("drop_done"), ElementsAre("token=1 pickup=100000 cash=50 dosh=250->200"));
    EXPECT_THAT(run.fields_of("dosh"), ElementsAre("reason=toss amount=-50 total=200 pickup=100000"));
    EXPECT_THAT(run.fields_of("perk_weapons"), ElementsAre(StartsWith("perk=BHVetCommando:6 max_carry_weight=15 ")));
    // Before the first wave no shop is open, and the pistol in hand is never thrown.
    EXPECT_THAT(run.fields_of("shop_refused"),
                ElementsAre("request=buy weapon=BHMod.Shotgun reason=not_in_open_shop_time"));
    EXPECT_THAT(run.fields_of("drop_refused"), ElementsAre("why=Throw weapon=BHMod.Single reason=never_throw"));
}

// Tossed money is lit as a moving thing: its light is worked out every
// frame, in flight and where it lies, not only when the lights it sees change.
TEST(SampleDropsRun, TossedMoneyIsLitEveryFrame)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 320x180 --fps 30 --frames 200 "
                                                    "--input 20:toss_cash",
                                       FIXED_STEP);
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_THAT(run.fields_of("drop_done"), ElementsAre(StartsWith("token=1 pickup=100000 ")));
    std::vector<std::string> lit;
    for (const std::string& fields : run.fields_of("actor_light"))
        if (fields.starts_with("actor=pickup_100000 "))
            lit.push_back(fields);
    ASSERT_THAT(lit, SizeIs(::testing::Ge(4u))) << "a line a second while it lies there";
    EXPECT_THAT(lit, Each(HasSubstr(" drawn_mean="))) << "shaded in every second, also at rest";
}

} // namespace
} // namespace havenrun::sample
