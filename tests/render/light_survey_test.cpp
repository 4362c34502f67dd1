// Diagnostics of actor lighting: the survey at path nodes, the calibration
// against baked samples, their number forms, and the small shared operations
// and log texts of neighbouring systems.
#include "base/event_log.hpp"
#include "pkg_assets_testing/bytes.hpp"
#include "render/actor_light.hpp"
#include "render/weather.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace render::actor_light {
namespace {

TEST(PercentileSummary, FivePointsOfTheSortedList)
{
    EXPECT_EQ(percentile_summary({0.5f}), "0.500/0.500/0.500/0.500/0.500");
    std::vector<float> values;
    for (int i = 10; i >= 0; --i)
        values.push_back(static_cast<float>(i) / 10.0f);
    EXPECT_EQ(percentile_summary(values), "0.000/0.100/0.500/0.900/1.000");
}

TEST(LightSurvey, PointsOfAMapWithOneLight)
{
    havenrun::EventCapture log;
    ActorLights lights;
    LightRecord light;
    light.name = "Lamp";
    light.position = {0, 2, 0};
    light.radius = 10.0f;
    light.brightness = 100.0f;
    light.colour = {1, 1, 1};
    lights.lights.push_back(light);
    file_lights(lights);
    survey_lights(lights, nullptr, {});
    EXPECT_EQ(log.fields_of("light_survey"), std::vector<std::string>{"points=0"});

    survey_lights(lights, nullptr, {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
    const std::string fields = log.fields_of("light_survey").back();
    EXPECT_TRUE(fields.starts_with("points=3 ")) << fields;
    // Two dark points share the least average: the first is named; the lit one is the brightest.
    EXPECT_NE(fields.find("near_black=2 darkest=(-0,5000,0) avg=0.000 zone=0 lights=0 brightest=(-0,0,0)"),
              std::string::npos)
        << fields;
    EXPECT_NE(fields.find("line_checks=0 "), std::string::npos); // the light is not static: never traced
}

TEST(LightCalibration, SamplesFitsAndSubsets)
{
    havenrun::EventCapture log;
    ActorLights lights;
    LightRecord light;
    light.position = {0, 1, 0};
    light.radius = 4.0f;
    light.colour = {0.5f, 0.5f, 0.5f};
    lights.lights.push_back(light);
    file_lights(lights);
    const std::vector<std::array<float, 9>> samples = {
        {0, 0, 0, 0, 1, 0, 0.98f, 0.1f, 0.1f}, // saturated: left out
        {0, 0, 0, 0, 1, 0, 0.2f, 0.2f, 0.2f},
    };
    calibrate_lights(lights, nullptr, samples);
    EXPECT_EQ(log.count("light_calibrate"), 25u);
    EXPECT_EQ(log.fields_of("light_calibrate_summary"),
              std::vector<std::string>{"samples_total=2 unsaturated=1 sunlit=0 mean_zone_ambient=0.0000 "
                                       "mesh_walls=false current_falloff=Smooth current_scale=1.2"});
    // Linear falloff 4 cm above the floor: 0.5 x (1 - 0.96 / 4) = 0.38 per channel.
    const std::string linear = log.fields_of("light_calibrate")[0];
    const double p = 0.5 * (1.0 - 0.96 / 4.0);
    EXPECT_TRUE(linear.starts_with(fmt::format("falloff=Linear walls=no_checks all:n=1,scale={:.3f},rms=0.0000,",
                                               0.2 / p)))
        << linear;
    EXPECT_NE(linear.find("sun:n=0,scale=0.000,rms=0.0000,corr=0.000,mean_baked=0.0000,median_ratio=nan"),
              std::string::npos)
        << linear;
}

TEST(SharedOperations, Rectangles)
{
    const AxesFrame frame{{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const auto corners = rectangle_corners({{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}, frame, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(corners[0], glm::vec3(3, -2, -3));
    EXPECT_EQ(corners[2], glm::vec3(3, 4, 5));
}

TEST(SharedOperations, NextListedNamePassesOverIndicesThatNameNothing)
{
    // A name table of "Fire", "Cut" and "Bite", read in place from the file's bytes.
    pkg_assets::package::Package names;
    const std::string_view texts = "FireCutBite";
    names.data = pkg_assets::reader::share_bytes(pkg_assets::reader::FileBytes(texts.begin(), texts.end()));
    names.names = {{.offset = 0, .size = 4}, {.offset = 4, .size = 3}, {.offset = 7, .size = 4}};
    pkg_assets::testing::ByteWriter w;
    w.compact(5).compact(-1);                   // past the names, negative
    w.raw({0x40, 0x80, 0x80, 0x80, 0x80});      // an index longer than five bytes
    w.compact(2).compact(0);
    const pkg_assets::testing::ByteVec bytes = w.take();
    pkg_assets::reader::ByteReader reader{bytes};
    std::uint32_t remaining = 5;
    EXPECT_EQ(next_listed_name(reader, remaining, names), "Bite");
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(next_listed_name(reader, remaining, names), "Fire");
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(next_listed_name(reader, remaining, names), std::nullopt); // the count is spent

    // A count far beyond the data: the reads run out and nothing is named.
    const pkg_assets::testing::ByteVec cut{0x40};
    pkg_assets::reader::ByteReader short_reader{cut};
    std::uint32_t huge = 4'000'000'000u;
    EXPECT_EQ(next_listed_name(short_reader, huge, names), std::nullopt);
    EXPECT_EQ(huge, 0u);
}

TEST(WeatherTexts, BlockerBoxesInWholeNumbers)
{
    using render::weather::WeatherBlocker;
    EXPECT_EQ(render::weather::blocker_texts({WeatherBlocker{"Vol", {-0.4f, 2.5f, 3.5f}, {10.49f, -0.0f, 1000.0f}}}),
              std::vector<std::string>{"Vol:(-0,2,4)-(10,-0,1000)"});
    const std::string full = "340282346638528859811704183484516925440";
    EXPECT_EQ(render::weather::blocker_texts({WeatherBlocker{"", glm::vec3{FLT_MAX}, glm::vec3{-FLT_MAX}}}),
              std::vector<std::string>{"\"\":(" + full + "," + full + "," + full + ")-(-" + full + ",-" + full + ",-" +
                                       full + ")"});
    EXPECT_TRUE(render::weather::blocker_texts({}).empty());
}

} // namespace
} // namespace render::actor_light
