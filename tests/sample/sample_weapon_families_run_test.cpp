// Every weapon family of the sample install acts in the real program: each
// run gives one family's weapon, takes it up on its slot key and fires it on
// scripted input, and the family's own events follow: the two pistols merge
// and fire in turn, a second pistol picked up makes the two, the boomstick
// reloads itself, the assault rifle switches its fire mode, shells and
// fireballs explode, a pipe bomb sees a zed, flames burst, darts strike, a
// bolt is picked up again, the zed gun's beam zaps, the scoped rifle shows its
// scope, and a perk change drops what is too heavy. The runs are part of the
// sample's coverage (sample_coverage_runs.hpp).
#include "program_run.hpp"
#include "sample_coverage_readme.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace havenrun::sample {
namespace {

using ::testing::HasSubstr;

class SampleWeaponFamiliesRun : public ::testing::TestWithParam<CoverageRun> {};

TEST_P(SampleWeaponFamiliesRun, TheFamilyActs)
{
    const CoverageRun& family = GetParam();
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), family.options, FIXED_STEP + " " + family.environment);
    ASSERT_EQ(run.status, 0) << run.console;
    for (const auto& [event, text] : family.expected)
        EXPECT_THAT(run.fields_of(event), ::testing::Contains(HasSubstr(text))) << event;
    const std::set<std::string> seen = logged_events(run.log);
    for (const std::string& event : words_of(family.also))
        EXPECT_TRUE(seen.contains(event)) << event;
    EXPECT_TRUE(run.fields_of("weapon_anims_missing").empty()) << run.fields_of("weapon_anims_missing").front();
    EXPECT_TRUE(run.fields_of("alt_fire_not_implemented").empty());
    // Nothing the weapons name is missing; a body the blast throws asks for a
    // zed sound the sample does not carry yet.
    std::vector<std::string> complaints;
    for (const std::string& line : run.complaints())
        if (line.find("sound=BH_EnemyGlobalSnd.") == std::string::npos)
            complaints.push_back(line);
    EXPECT_THAT(complaints, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Families, SampleWeaponFamiliesRun, ::testing::ValuesIn(weapon_family_runs()),
                         [](const ::testing::TestParamInfo<CoverageRun>& info) { return info.param.name; });

} // namespace
} // namespace havenrun::sample
