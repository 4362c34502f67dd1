// The tour benchmark's walks through the sample maps, cut short, in the real
// program at 640 x 480: each finishes and logs every frame's time, so the
// benchmark finds its worst frame. No time is asserted: speed is the
// benchmark's business.
#include "program_run.hpp"
#include "program_tour.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace havenrun::sample {
namespace {

using ::testing::HasSubstr;

constexpr std::uint32_t SHORT_TOUR = 120;

TEST(SampleTourRun, EachMapsTourFinishesAndLogsItsWorstFrame)
{
    for (const Tour& tour : sample_tours()) {
        SCOPED_TRACE(tour.name);
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run = run_program(temp.path(), tour_options(tour, 640, 480, SHORT_TOUR) + " --log logs/latest.log",
                                           FIXED_STEP + " BH_SEED=1 BH_FRAME_TIMES=1");
        ASSERT_EQ(run.status, 0) << run.console;
        const std::vector<FrameTime> times = frame_times(run.log);
        // Every frame after the first has its line, numbered in order.
        ASSERT_EQ(times.size(), SHORT_TOUR);
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(times[i].frame, i + 1);
        const auto figures = tour_figures(times, 3);
        ASSERT_TRUE(figures.has_value());
        EXPECT_GT(figures->worst_ms, 0.0);
        EXPECT_GE(figures->worst_ms, figures->median_ms);
        // The driver here times its passes. A frame's come back with a later
        // frame's line, or with none when its query was not ready in time (or
        // it was the last frame), so the worst frame may lack them on a busy
        // machine: the passes are logged for some frame.
        EXPECT_TRUE(std::ranges::any_of(times, [](const FrameTime& time) {
            return time.gpu.find("cam0_opaque\": ") != std::string::npos;
        }));
        if (tour.map == "Sample-Waves")
            EXPECT_FALSE(run.fields_of("zed_spawned").empty());
    }
}

// Without a filtering choice on the command line, the software renderer the
// tests draw with (lavapipe reports itself as a processor) takes plain
// filtering, and says why.
TEST(SampleTourRun, SoftwareRendererDefaultsToPlainFiltering)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path() / "sample").has_value());
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' --map Sample --window 160x90 --frames 3 "
                    "--log run.log >out.txt 2>&1",
                    temp.path().string(), (temp.path() / "sample").string(), HAVENRUN_BINARY);
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> log = lines_of(temp.path() / "run.log");
    const std::vector<std::string> defaults = fields_of(log, "anisotropy_default");
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_THAT(defaults[0], ::testing::StartsWith("anisotropy=1 default=8 reason=cpu_device adapter="));
    const std::vector<std::string> stats = fields_of(log, "textures_loaded");
    ASSERT_FALSE(stats.empty());
    EXPECT_THAT(stats[0], HasSubstr(" anisotropy=1 "));
}

// Without choices on the command line, the software renderer the tests draw
// with takes one sample a pixel, the out-of-play warm-up and half-size
// effects, and says why,
// once each; in play no camera draws a warm-up (the first frame draws what it
// shows). The runs here choose plain filtering themselves.
TEST(SampleTourRun, SoftwareRendererTakesItsCheapestDefaultsAndWarmsUpOutOfPlay)
{
    const pkg_assets::testing::TempDir temp;
    const Tour tour = sample_tour();
    const ProgramRun run =
        run_program(temp.path(), tour_options(tour, 160, 90, SHORT_TOUR) + " --mode debug --log logs/latest.log",
                    FIXED_STEP + " BH_SEED=1 BH_FRAME_TIMES=1");
    ASSERT_EQ(run.status, 0) << run.console;
    struct Case {
        const char* event;
        std::string fields;
    };
    const Case cases[] = {
        {"msaa_default", "msaa=1 default=4 reason=cpu_device adapter="},
        {"warm_up_default", "warm_up=out_of_play default=first_frame reason=cpu_device adapter="},
        {"effects_resolution_default", "effects_resolution=half default=full reason=cpu_device adapter="},
        {"blur_resolution_default", "blur_resolution=half default=full reason=cpu_device adapter="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const std::vector<std::string> defaults = run.fields_of(c.event);
        ASSERT_EQ(defaults.size(), 1u);
        EXPECT_THAT(defaults[0], ::testing::StartsWith(c.fields));
    }
    EXPECT_EQ(run.fields_of("msaa_check"), std::vector<std::string>{"wanted=1 used=1 fallback=false adapter_known=true"});
    // A frame's passes come back with the line two frames on: from the
    // fourth line on, every pass is of a frame of play.
    const std::regex warm_up(R"re("cam[0-9]+_warm_up")re");
    std::size_t with_passes = 0;
    for (const FrameTime& time : frame_times(run.log)) {
        if (time.frame < 4 || time.gpu.empty())
            continue;
        ++with_passes;
        EXPECT_FALSE(std::regex_search(time.gpu, warm_up)) << "frame " << time.frame << ": " << time.gpu;
    }
    EXPECT_GT(with_passes, 0u);
}

// The flamethrower's pour on the software renderer: left to the program,
// its flames are drawn into the half-size effects target and composed over
// the picture; told --effects-resolution full, they are drawn with the rest
// (as a graphics card draws them) and nothing says the device chose.
TEST(SampleTourRun, TheFlamesGoToHalfSizeEffectsUnlessFullIsChosen)
{
    struct Case {
        const char* name;
        const char* options;
        bool composed;
        std::size_t defaults;
    };
    const Case cases[] = {
        {"left to the program", "", true, 1},
        {"full chosen", " --effects-resolution full", false, 0},
    };
    const Tour tour = waves_tour();
    const std::regex composed(R"re("cam[0-9]+_(effects|compose)": )re");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run = run_program(
            temp.path(), tour_options(tour, 160, 90, 300) + c.options + " --log logs/latest.log",
            FIXED_STEP + " BH_SEED=1 BH_FRAME_TIMES=1");
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.fields_of("effects_resolution_default").size(), c.defaults);
        const std::vector<FrameTime> times = frame_times(run.log);
        // The pour starts at frame 250.
        const auto pour = std::ranges::count_if(times, [&](const FrameTime& time) {
            return time.frame > 250 && std::regex_search(time.gpu, composed);
        });
        if (c.composed)
            EXPECT_GT(pour, 10);
        else
            EXPECT_EQ(pour, 0);
    }
}

// The player hurt in the waves tour on the software renderer: left to the
// program, the hit blur is drawn at half size and composed; told
// --blur-resolution full, the whole-size pass runs (as on a graphics card)
// and nothing says the device chose.
TEST(SampleTourRun, TheHitBlurGoesToHalfSizeUnlessFullIsChosen)
{
    struct Case {
        const char* name;
        const char* options;
        const char* pass;
        const char* other;
        std::size_t defaults;
    };
    const Case cases[] = {
        {"left to the program", "", "_hit_blur_half\": ", "_hit_blur\": ", 1},
        {"full chosen", " --blur-resolution full", "_hit_blur\": ", "_hit_blur_half\": ", 0},
    };
    const Tour tour = waves_tour();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run =
            run_program(temp.path(), tour_options(tour, 160, 90, 200) + c.options + " --log logs/latest.log",
                        FIXED_STEP + " BH_SEED=1 BH_FRAME_TIMES=1");
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.fields_of("blur_resolution_default").size(), c.defaults);
        ASSERT_FALSE(run.fields_of("hit_blur_pass").empty()); // the zeds' blows hurt the player
        const std::regex pass(std::string(R"re("cam[0-9]+)re") + c.pass);
        const std::regex other(std::string(R"re("cam[0-9]+)re") + c.other);
        const std::vector<FrameTime> times = frame_times(run.log);
        EXPECT_GT(std::ranges::count_if(times, [&](const FrameTime& t) { return std::regex_search(t.gpu, pass); }),
                  10);
        EXPECT_EQ(std::ranges::count_if(times, [&](const FrameTime& t) { return std::regex_search(t.gpu, other); }),
                  0);
    }
}

} // namespace
} // namespace havenrun::sample
