// Numbers the real program reads from its command line and scripted input:
// the vote window's row and scroll numbers take at most one sign, and a
// sensitivity too large for a float is out of range rather than unreadable.
#include "program_run.hpp"

#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;

TEST(SampleNumberWordsRun, ADoubledSignIsRefusedAndOneSignIsRead)
{
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 320x240 --vote-test 10 --frames 210 "
                                                    "--input 200:vote_row:++1,201:vote_scroll:++1,"
                                                    "202:vote_scroll:-+1,203:vote_row:+1");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(run.fields_of("menu_open").size(), 1u) << run.console;
    EXPECT_THAT(run.fields_of("menu_action"),
                ElementsAre("action=vote.row:++1 refused=window_not_open",
                            "action=vote.scroll:++1 refused=window_not_open",
                            "action=vote.scroll:-+1 refused=window_not_open"));
    EXPECT_THAT(run.fields_of("map_vote_select"), ElementsAre("row=1 map=Sample"));
}

TEST(SampleNumberWordsRun, AnOverflowingSensitivityIsOutOfRange)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --sensitivity 1e999 --frames 3");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.console.find("bad --sensitivity value: mouse sensitivity must be 0.25 to 25: 1e999"),
              std::string::npos)
        << run.console;
}

} // namespace
} // namespace havenrun::sample
