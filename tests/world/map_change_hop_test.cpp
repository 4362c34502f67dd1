/*
 * Checks timed map hops and the settle report on two levels. Functions such as due_hop and
 * take_settled are fed frame counters from tables, so the interval, repeat and wrap-around rules
 * need no application. The later tests build a core::App with build_hop_app on a temporary install
 * folder from MapFiles and judge it by the event lines that EventCapture collects. In such a run a
 * due hop turns into a change that is applied one frame later, and that load starts the next wait.
 * Folder and capture are declared before the app, so both outlive it.
 */
#include "world/map_hop.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/args.hpp"
#include "base/event_log.hpp"
#include "main/frame_pacing.hpp"
#include "world/map_change.hpp"

namespace world::map_change {
namespace {

TEST(DueHop, WaitsOncePerLoadAndCyclesThroughTheList)
{
    // One call of due_hop: the number of the current load (0 while no map is loaded), the frame of
    // that load, the frame counter now, and the name expected back.
    struct Step {
        std::uint32_t load;
        std::uint32_t load_frame;
        std::uint32_t frame;
        std::optional<std::string> want;
    };
    struct Case { const char* name; MapHop hop; std::vector<Step> steps; std::uint64_t want_next; };
    // MapHop is filled with the list, the hop counter and the interval in frames. The counter is
    // not wrapped to the list: with A and B, three loads ask for A, B, A and leave it at 3. The
    // third load happened in frame 12, so with an interval of 5 its hop is due at 17.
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
        // due_hop advances the plan it is given, so each case works on a copy. The state starts
        // fresh and carries over from step to step, which is how a load that already had its hop
        // gets no second one.
        MapHop hop = c.hop;
        HopState state;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.frame);
            EXPECT_EQ(due_hop(hop, state, step.load, step.load_frame, step.frame), step.want);
        }
        // Steps that return nothing must leave the counter alone, so it equals the number of names
        // handed out.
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
    // The age is an unsigned 32-bit difference, which stays right across a wrap: seen at
    // 4294967290, the counter reaches 0 after 6 frames, so 54 is exactly 60 frames later.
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
        // A settled record is taken out so that it is reported once; one that is too young has to
        // stay pending for a later frame.
        EXPECT_EQ(pending.has_value(), !c.want);
    }
    std::optional<SettleRecord> none;
    EXPECT_FALSE(take_settled(none, 1000).has_value());
}

TEST(SettledFields, PrintsTwoDecimalsAndTheReport)
{
    // The frame shown is the current one, 65, not the 5 stored in the record; 0.4251 seconds
    // rounds to 0.43.
    EXPECT_EQ(settled_fields({"BH-Farm", 2, 0.4251f, 5}, 65, "rss_mb=?"),
              "map=BH-Farm load=2 load_seconds=0.43 frame=65 rss_mb=?");
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// An install folder holding empty map files.
class MapFiles {
public:
    explicit MapFiles(std::initializer_list<const char*> maps)
    {
        static std::atomic<int> counter{0};
        // The process id keeps parallel test processes apart, the counter keeps instances within
        // one process apart.
        root_ = std::filesystem::temp_directory_path() /
                fmt::format("havenrun-map-hop-{}-{}", ::getpid(), counter++);
        std::filesystem::create_directories(root_ / "Maps");
        for (const char* map : maps)
            std::ofstream(root_ / "Maps" / map).put('\0');
    }
    ~MapFiles() { std::filesystem::remove_all(root_); }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// The application as start-up builds it for a map hop run, without window or level loader.
void build_hop_app(core::App& app, const MapFiles& install, std::string first, MapHop hop,
                   std::optional<std::uint32_t> frames = std::nullopt)
{
    havenrun::Args args;
    // Tests that pass no limit step the app by hand with update() instead of calling run().
    args.frames = frames;
    app.insert_resource(world::map::MapRequest{install.root(), std::move(first)});
    // An empty plan is left out altogether, so the app has no MapHop resource rather than one with
    // nothing to hop to.
    if (!hop.maps.empty())
        app.insert_resource(std::move(hop));
    app.insert_resource(std::move(args));
    app.add_plugins(MapChangePlugin{});
    app.add_systems(core::Update, havenrun::quit_after_frame_limit);
}

TEST(MapHopRun, CyclesThroughTheListUntilTheFrameLimit)
{
    const MapFiles install({"A.rom", "B.rom"});
    const havenrun::EventCapture events;
    core::App app;
    // W has no file in the folder, which does not matter for the first map. It loads in frame 0,
    // its hop is due in frame 5 and applied in frame 6. That load restarts the wait, so the
    // changes follow every 6 frames up to frame 30.
    build_hop_app(app, install, "W", MapHop{{"A", "B"}, 0, 5}, 30);
    EXPECT_TRUE(app.run().is_success());

    EXPECT_THAT(events.fields_of("map_hop"),
                ElementsAre("to=A after_frames=5 hop=1", "to=B after_frames=5 hop=2", "to=A after_frames=5 hop=3",
                            "to=B after_frames=5 hop=4", "to=A after_frames=5 hop=5"));
    EXPECT_THAT(events.fields_of("map_change"),
                ElementsAre("from=none to=W frame=0", "from=W to=A frame=6", "from=A to=B frame=12",
                            "from=B to=A frame=18", "from=A to=B frame=24", "from=B to=A frame=30"));
    // Six loads but five unloads, since the first load has no earlier map to clear away.
    EXPECT_EQ(events.count("map_unload"), 5u);
    EXPECT_EQ(events.count("map_lifecycle_loaded"), 6u);
    EXPECT_THAT(events.fields_of("frame_limit_reached"), ElementsAre("frame=30"));
    EXPECT_FALSE(events.has("map_change_refused"));
}

TEST(MapHopRun, MissingMapIsRefusedOnceAndTheHopStops)
{
    const MapFiles install({"A.rom"});
    const havenrun::EventCapture events;
    core::App app;
    // The hop to Nope falls due in frame 3 and is refused, so the load number stays 1. That load
    // has had its hop, hence A is not tried in the frames left up to 20.
    build_hop_app(app, install, "A", MapHop{{"Nope", "A"}, 0, 3}, 20);
    app.run();
    EXPECT_THAT(events.fields_of("map_hop"), ElementsAre("to=Nope after_frames=3 hop=1"));
    EXPECT_THAT(events.fields_of("map_change_refused"), ElementsAre("map=Nope reason=no_such_map current=A"));
    EXPECT_EQ(events.count("map_change"), 1u);
}

TEST(MapHopRun, NoHopWithoutAPlan)
{
    const MapFiles install({"A.rom"});
    const havenrun::EventCapture events;
    core::App app;
    build_hop_app(app, install, "A", MapHop{}, 400);
    app.run();
    EXPECT_FALSE(events.has("map_hop"));
    EXPECT_EQ(events.count("map_change"), 1u);
}

TEST(SettleReport, FirstMapSettlesAtFrameSixty)
{
    const MapFiles install({"A.rom"});
    const havenrun::EventCapture events;
    core::App app;
    build_hop_app(app, install, "A", MapHop{});
    // Sixty updates run frames 0 to 59, so the single update after the loop is frame 60.
    for (int frame = 0; frame < 60; ++frame)
        app.update();
    EXPECT_FALSE(events.has("map_settled"));
    app.update();
    ASSERT_EQ(events.count("map_settled"), 1u);
    const std::string settled = events.fields_of("map_settled")[0];
    EXPECT_THAT(settled, StartsWith("map=A load=1 load_seconds="));
    EXPECT_THAT(settled, HasSubstr(" frame=60 rss_mb="));
    // More frames bring no second report, because the first one used up the pending record.
    for (int frame = 0; frame < 100; ++frame)
        app.update();
    EXPECT_EQ(events.count("map_settled"), 1u);
}

TEST(SettleReport, ANewerLoadRestartsTheWait)
{
    const MapFiles install({"A.rom", "B.rom"});
    const havenrun::EventCapture events;
    core::App app;
    build_hop_app(app, install, "A", MapHop{});
    for (int frame = 0; frame < 10; ++frame)
        app.update();
    app.world().write_message(ChangeMap{"B"}); // applied and read in frame 10
    // The load of A in frame 0 would have settled at frame 60, inside this loop. The load of B
    // replaced it in frame 10, so the report is due at 10 + 60 = 70.
    for (int frame = 10; frame < 70; ++frame)
        app.update();
    EXPECT_FALSE(events.has("map_settled"));
    app.update();
    ASSERT_EQ(events.count("map_settled"), 1u);
    EXPECT_THAT(events.fields_of("map_settled")[0], StartsWith("map=B load=2 load_seconds="));
    EXPECT_THAT(events.fields_of("map_settled")[0], HasSubstr(" frame=70 "));
}

} // namespace
} // namespace world::map_change
