// The real program on each sample map loads its navigation network, its jump
// pad and kicker, and prunes the link through the rotated crate a few frames
// after the load.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SampleNavRun, EachMapLoadsAndChecksItsNetwork)
{
    struct Case {
        const char* map;
        const char* kicker_at;
    };
    const Case cases[] = {{"Sample", "(-128, 128, 44)"}, {"Sample-Hall", "(-672, 128, 44)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run = run_program(temp.path(), fmt::format("--map {} --frames 12 --window 160x120", c.map));
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_THAT(run.fields_of("nav_loaded"),
                    ElementsAre("points=15 reachspecs=27 deleted_reachspecs=0 usable_links=27 groups=1 largest=[15]"));
        EXPECT_THAT(run.fields_of("nav_jump_pads"), ElementsAre("pads=[LiftPad->LiftTop up=600 radius=40]"));
        EXPECT_THAT(run.fields_of("nav_kicker"),
                    ElementsAre(fmt::format("name=Kicker0 at_gu={} radius=48 height=40 kick_gu=(0, 0, 800) "
                                            "kill_velocity=true",
                                            c.kicker_at)));
        // Both ways through the rotated crate are dropped; the pad's throw
        // onto the lift stays, and the far node is left on its own.
        const auto blocked = AllOf(HasSubstr(":blocked at ("), EndsWith(" hit=collision_meshes normal_up=0.00"));
        const auto unwalkable = run.fields_of("nav_link_unwalkable");
        ASSERT_EQ(unwalkable.size(), 2u);
        EXPECT_THAT(unwalkable[0], AllOf(StartsWith("PathNode2->PathNode3:"), blocked));
        EXPECT_THAT(unwalkable[1], AllOf(StartsWith("PathNode3->PathNode2:"), blocked));
        ASSERT_EQ(run.fields_of("nav_link_check").size(), 1u);
        EXPECT_THAT(run.fields_of("nav_link_check")[0],
                    AllOf(StartsWith("walkable=26 not_walkable=2 seconds="),
                          EndsWith(fmt::format("examples=[{} | {}]", unwalkable[0], unwalkable[1]))));
        EXPECT_THAT(run.fields_of("nav_groups"), ElementsAre("groups=2 sizes=[14, 1]"));
        EXPECT_THAT(run.fields_of("map_lifecycle_loaded"), ElementsAre(HasSubstr(" nav_points=15 ")));
    }
}

} // namespace
} // namespace havenrun::sample
