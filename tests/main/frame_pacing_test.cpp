/*
 * Checks frame pacing from its separate calculations up to the systems running inside a core::App.
 * The pace_frame tests drive it through FakeClock, which moves only when its callbacks are called,
 * so the expected instants hold to the nanosecond. State is handed from call to call: the deadline
 * returned by one pace_frame call feeds the next, and step_frame_stats updates the state it is
 * given, so the order of steps matters. The app tests then look at the logged events instead of at
 * return values.
 */
#include "main/frame_pacing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"

#include <vector>

namespace havenrun {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Expected instants are written as offsets from this one, so a result that dropped the start and
// counted from the clock's epoch would not match.
const PacingInstant origin{std::chrono::seconds{1000}};

// A clock that moves only when read, slept on or paused on, recording what the
// limiter did with it.
struct FakeClock {
    PacingInstant time = origin;
    // Added after the reading is taken, so the first read still returns the time unchanged.
    nanoseconds per_read{0};
    // Added to each sleep on top of the span asked for, like a thread that wakes late.
    nanoseconds oversleep{0};
    std::vector<nanoseconds> sleeps;
    int pauses = 0;

    // The three callbacks capture this, so the FakeClock must stay alive and in place while the
    // returned clock is in use. They are given by position: read, sleep, pause.
    PacingClock clock()
    {
        return {
            [this] {
                const PacingInstant seen = time;
                time += per_read;
                return seen;
            },
            [this](nanoseconds span) {
                sleeps.push_back(span);
                time += span + oversleep;
            },
            [this] {
                ++pauses;
                // A pause has to move time, or a spin towards the deadline would never end. 50 ns
                // divides a millisecond evenly, so a spin of whole milliseconds lands exactly on
                // the deadline.
                time += 50ns;
            },
        };
    }
};

TEST(FramePeriod, RoundsToTheNearestNanosecond)
{
    struct Case { const char* name; double fps; nanoseconds want; };
    // A billion nanoseconds over 60 is 16,666,666.67, which rounds up, while over 144 it is
    // 6,944,444.44, which rounds down. Plain truncation would fail the 60 fps case.
    const Case cases[] = {
        {"60 fps", 60.0, nanoseconds{16'666'667}},
        {"1000 fps", 1000.0, nanoseconds{1'000'000}},
        {"1 fps", 1.0, nanoseconds{1'000'000'000}},
        {"144 fps rounds down", 144.0, nanoseconds{6'944'444}},
        {"fractional rate", 59.94, nanoseconds{16'683'350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_period(c.fps), c.want);
    }
}

TEST(FrameWaitPlan, SleepsOnlyWhenMoreThanTwoMillisecondsRemain)
{
    struct Case { const char* name; nanoseconds remaining; FrameWait want; };
    // The limit is strict: exactly 2 ms is spun, and a single nanosecond more brings a sleep. A
    // sleep covers the remaining time less 1 ms, so 10 ms gives 9 ms, and the flag asks for a spin
    // over what is left.
    const Case cases[] = {
        {"past the deadline: no wait", -3ms, {0ns, false}},
        {"exactly at the deadline: no wait", 0ns, {0ns, false}},
        {"1 ms left is spun", 1ms, {0ns, true}},
        {"exactly 2 ms left is spun", 2ms, {0ns, true}},
        {"just over 2 ms sleeps all but the last millisecond", 2'000'001ns, {1'000'001ns, true}},
        {"10 ms left sleeps 9 ms", 10ms, {9ms, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PacingInstant deadline = origin + 50ms;
        // The current time is found by counting back from the deadline, so a remaining time of -3
        // ms puts it 3 ms past.
        EXPECT_EQ(plan_frame_wait(deadline - c.remaining, deadline), c.want);
    }
}

TEST(FrameDeadline, CarriesLatenessOfLessThanAPeriodAndRestartsAfterMore)
{
    const nanoseconds period = 10ms;
    const PacingInstant deadline = origin;
    struct Case { const char* name; nanoseconds after; PacingInstant want; };
    // Lateness of exactly one period still counts as on the grid: the next deadline is then the
    // present moment, and the following frame catches up. At 15 ms late the grid slot at 10 ms has
    // already gone by, so the grid restarts at 15 + 10 = 25 ms after the old deadline.
    const Case cases[] = {
        {"on time stays on the grid", 0ns, deadline + period},
        {"half a period late stays on the grid", 5ms, deadline + period},
        {"exactly a period late stays on the grid", 10ms, deadline + period},
        {"one and a half periods late restarts from the end", 15ms, deadline + 15ms + period},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_frame_deadline(deadline, deadline + c.after, period), c.want);
    }
}

TEST(PaceFrame, FirstFrameNeverWaitsAndStartsTheGridAfterItsEnd)
{
    FakeClock fake;
    // With a cost for each read, the result shows which reading starts the grid. The first returns
    // origin itself; a second would give origin + 10.001 ms.
    fake.per_read = 1us;
    const PacingInstant next = pace_frame(std::nullopt, 10ms, fake.clock());
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_EQ(fake.pauses, 0);
    EXPECT_EQ(next, origin + 10ms);
}

TEST(PaceFrame, LongWaitSleepsThenSpinsToTheDeadline)
{
    FakeClock fake;
    const PacingInstant deadline = origin + 10ms;
    const PacingInstant next = pace_frame(deadline, 16ms, fake.clock());
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_EQ(fake.sleeps[0], 9ms);
    // After the 9 ms sleep, 1 ms is left, which takes 20,000 pauses of 50 ns.
    EXPECT_EQ(fake.pauses, 1'000'000 / 50);
    EXPECT_EQ(fake.time, deadline);
    EXPECT_EQ(next, deadline + 16ms);
}

TEST(PaceFrame, ShortWaitAtAThousandFpsIsSpunWithoutSleeping)
{
    FakeClock fake;
    const nanoseconds period = frame_period(1000.0);
    const PacingInstant deadline = origin + period;
    const PacingInstant next = pace_frame(deadline, period, fake.clock());
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_GT(fake.pauses, 0);
    EXPECT_EQ(fake.time, deadline);
    EXPECT_EQ(next, deadline + period);
}

TEST(PaceFrame, OversleptWaitStillKeepsTheGrid)
{
    FakeClock fake;
    fake.oversleep = 3ms; // a late wake-up, less than one period
    const PacingInstant deadline = origin + 10ms;
    const PacingInstant next = pace_frame(deadline, 16ms, fake.clock());
    // The 9 ms sleep takes 12 ms and ends 2 ms past the deadline, so nothing is left to spin. The
    // next deadline still counts from the old one, 26 ms after origin and not 28.
    EXPECT_EQ(fake.pauses, 0);
    EXPECT_EQ(next, deadline + 16ms);
}

TEST(PaceFrame, HeldRateAveragesToTheTarget)
{
    // Frames whose own work takes 7 ms at 100 fps: every frame after the first
    // ends exactly on the 10 ms grid.
    FakeClock fake;
    const nanoseconds period = frame_period(100.0);
    // Empty for the first frame, which ends unpaced at 7 ms and sets the next deadline to 17 ms.
    // Frame 1 works until 14 ms, sleeps 2 ms and spins 1 ms to meet it.
    std::optional<PacingInstant> deadline;
    std::vector<PacingInstant> ends;
    for (int frame = 0; frame < 5; ++frame) {
        fake.time += 7ms;
        deadline = pace_frame(deadline, period, fake.clock());
        ends.push_back(fake.time);
    }
    for (std::size_t i = 1; i < ends.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ends[i] - ends[i - 1], period);
    }
}

TEST(FrameStatsStep, ReportsOnceASecondOfRealTime)
{
    struct Step { double seconds; std::uint32_t frame; std::optional<FrameStats> want; };
    struct Case { const char* name; FrameStatsState start; std::vector<Step> steps; };
    // The second field of FrameStats is the number of frames since the last report, not a rate:
    // 150 - 60 = 90 frames over 1.5 s gives 90, with 1500 / 90 ms a frame. An interval without
    // frames must not divide by zero. Across the wrap, unsigned subtraction of 4,294,967,290 from
    // 4 still gives 10 frames, hence 100 ms each.
    const Case cases[] = {
        {"nothing before the first second", {},
         {{0.0, 0, std::nullopt}, {0.999, 59, std::nullopt}}},
        {"first report counts the frames from the start", {},
         {{1.0008, 60, FrameStats{60, 60, 1.0008 * 1000.0 / 60}}}},
        {"second report counts from the first", {},
         {{1.0, 60, FrameStats{60, 60, 1000.0 / 60}},
          {1.5, 90, std::nullopt},
          {2.5, 150, FrameStats{150, 90, 1500.0 / 90}}}},
        {"no frames in the interval gives frame_ms 0", {1.0, 60},
         {{3.0, 60, FrameStats{60, 0, 0.0}}}},
        {"the frame counter wraps", {1.0, 4'294'967'290u},
         {{2.0, 4u, FrameStats{4, 10, 100.0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since step_frame_stats changes it. A step that reports nothing must leave the
        // start of the interval alone, or the report at 2.5 s would count from 1.5 s.
        FrameStatsState state = c.start;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.seconds);
            EXPECT_EQ(step_frame_stats(state, step.seconds, step.frame), step.want);
        }
    }
}

TEST(FrameStatsFields, PrintsTwoDecimals)
{
    EXPECT_EQ(frame_stats_fields({600, 60, 16.68}), "frame=600 fps=60 frame_ms=16.68");
    EXPECT_EQ(frame_stats_fields({1, 0, 0.0}), "frame=1 fps=0 frame_ms=0.00");
    EXPECT_EQ(frame_stats_fields({90, 1, 2345.6789}), "frame=90 fps=1 frame_ms=2345.68");
}

TEST(FrameLimit, StopsAtTheFrameNumberedByTheLimit)
{
    struct Case { const char* name; std::optional<std::uint32_t> limit; std::uint32_t frame; bool want; };
    // An empty limit and a limit of 0 are different things. The test is "at or past", so a frame
    // number that skips the limit still stops.
    const Case cases[] = {
        {"no limit never stops", std::nullopt, 4'000'000'000u, false},
        {"limit 0 stops the first frame", 0u, 0, true},
        {"frame 299 of 300 runs on", 300u, 299, false},
        {"frame 300 of 300 stops", 300u, 300, true},
        {"a frame past the limit stops", 300u, 301, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_limit_reached(c.limit, c.frame), c.want);
    }
}

TEST(LogFrameStats, FirstReportComesWhenTheRealClockPassesOneSecond)
{
    const EventCapture events;
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.add_systems(core::Update, log_frame_stats);
    // Each update comes before the advance, so the 60 updates see times from 0 to 59 periods, at
    // most 0.983 s. The next one sees 60 × 16,666,667 ns, which is 20 ns past the second, and
    // reports.
    for (int frame = 0; frame < 60; ++frame) {
        app.update();
        app.world().resource_mut<core::ManualClock>().advance(frame_period(60.0));
    }
    EXPECT_FALSE(events.has("frame_stats"));
    app.update();
    EXPECT_THAT(events.fields_of("frame_stats"), ::testing::ElementsAre("frame=60 fps=60 frame_ms=16.67"));
}

TEST(QuitAfterFrameLimit, RunsFramesZeroToTheLimit)
{
    struct Case { const char* name; std::optional<std::uint32_t> frames; const char* want; };
    const Case cases[] = {
        {"zero ends after the first frame", 0u, "frame=0"},
        {"300 runs 301 frames", 300u, "frame=300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventCapture events;
        core::App app;
        Args args;
        args.frames = c.frames;
        app.insert_resource(std::move(args));
        // ElementsAre with one entry also checks that the event is logged once, not again by a
        // later frame.
        app.add_systems(core::Update, core::systems(quit_after_frame_limit, limit_frame_rate));
        EXPECT_TRUE(app.run().is_success());
        EXPECT_THAT(events.fields_of("frame_limit_reached"), ::testing::ElementsAre(c.want));
    }
}

} // namespace
} // namespace havenrun

namespace havenrun {
namespace {

TEST(FrameStats, GpuPassTimesAreAveragedPerFrameOfEachPass)
{
    using render::gpu::PassTime;
    struct Case {
        const char* name;
        std::vector<PassTime> passes;
        std::string want;
    };
    // gpu_ms is the sum of the per-pass averages, not the total time over a shared frame count:
    // 20/2 + 3/1 + 0.5/2 = 13.25. A pass with zero frames is listed as 0.00 without a division,
    // while an empty list gives no text at all.
    const Case cases[] = {
        {"no timestamps: nothing", {}, ""},
        {"one pass over two frames", {{"cam0_opaque", 30.0, 2}}, "gpu_ms=15.00 gpu_pass_ms={\"cam0_opaque\": 15.00}"},
        {"each pass by its own frames, in order",
         {{"cam0_opaque", 20.0, 2}, {"cam0_gamma_ramp", 3.0, 1}, {"present", 0.5, 2}},
         "gpu_ms=13.25 gpu_pass_ms={\"cam0_opaque\": 10.00, \"cam0_gamma_ramp\": 3.00, \"present\": 0.25}"},
        {"a pass of no frame counts nothing", {{"x", 1.0, 0}}, "gpu_ms=0.00 gpu_pass_ms={\"x\": 0.00}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gpu_pass_fields(c.passes), c.want);
    }
}

} // namespace
} // namespace havenrun
