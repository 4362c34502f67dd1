#include "world/map_hop.hpp"

#include <gtest/gtest.h>

namespace world::map_change {
namespace {

TEST(DueHop, WaitsOncePerLoadAndCyclesThroughTheList)
{
    struct Step {
        std::uint32_t load;
        std::uint32_t load_frame;
        std::uint32_t frame;
        std::optional<std::string> want;
    };
    struct Case { const char* name; MapHop hop; std::vector<Step> steps; std::uint64_t want_next; };
    const Case cases[] = {
        {"no map loaded yet", {{"A", "B"}, 0, 5}, {{0, 0, 100, std::nullopt}}, 0},
        {"empty list never hops", {{}, 0, 5}, {{1, 0, 100, std::nullopt}}, 0},
        {"waits the interval from the load's frame", {{"A", "B"}, 0, 5},
         {{1, 0, 4, std::nullopt}, {1, 0, 5, "A"}, {1, 0, 6, std::nullopt}}, 1},
        {"cycles A, B, A over three loads", {{"A", "B"}, 0, 5},
         {{1, 0, 5, "A"}, {2, 6, 10, std::nullopt}, {2, 6, 11, "B"}, {3, 12, 17, "A"}}, 3},
        {"a refused hop leaves the load alone: no second hop", {{"Missing"}, 0, 5},
         {{1, 0, 5, "Missing"}, {1, 0, 6, std::nullopt}, {1, 0, 500, std::nullopt}}, 1},
        {"a counter below the load's frame counts as no time", {{"A"}, 0, 0},
         {{1, 10, 3, "A"}}, 1},
        {"one name reloads itself", {{"A"}, 0, 2}, {{1, 0, 2, "A"}, {2, 3, 5, "A"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapHop hop = c.hop;
        HopState state;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.frame);
            EXPECT_EQ(due_hop(hop, state, step.load, step.load_frame, step.frame), step.want);
        }
        EXPECT_EQ(hop.next, c.want_next);
    }
}

TEST(HopFields, ShowsTheConfiguredIntervalAndTheHopNumber)
{
    EXPECT_EQ(hop_fields("BH-Farm", 5, 1), "to=BH-Farm after_frames=5 hop=1");
}

TEST(TakeSettled, ReportsSixtyFramesAfterTheRead)
{
    struct Case { const char* name; std::uint32_t seen; std::uint32_t now; bool want; };
    const Case cases[] = {
        {"59 frames later is too early", 0, 59, false},
        {"60 frames later settles", 0, 60, true},
        {"later still settles", 10, 200, true},
        {"the counter wrapping past zero", 4'294'967'290u, 54, true},
        {"just before the wrap is too early", 4'294'967'290u, 4'294'967'295u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SettleRecord> pending = SettleRecord{"BH-Farm", 2, 0.5f, c.seen};
        const auto settled = take_settled(pending, c.now);
        EXPECT_EQ(settled.has_value(), c.want);
        EXPECT_EQ(pending.has_value(), !c.want);
    }
    std::optional<SettleRecord> none;
    EXPECT_FALSE(take_settled(none, 1000).has_value());
}

TEST(SettledFields, PrintsTwoDecimalsAndTheReport)
{
    EXPECT_EQ(settled_fields({"BH-Farm", 2, 0.4251f, 5}, 65, "rss_mb=?"),
              "map=BH-Farm load=2 load_seconds=0.43 frame=65 rss_mb=?");
}

} // namespace
} // namespace world::map_change
