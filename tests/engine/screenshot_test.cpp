// Screenshot decisions, names and the reproduce line.
#include "engine/screenshot.hpp"

#include <gtest/gtest.h>

namespace engine::screenshot {
namespace {

TEST(DecideShot, ListedFramesAndF12)
{
    struct Case {
        const char* name;
        std::uint32_t frame;
        std::vector<std::uint32_t> listed;
        bool f12;
        bool take, automatic, last;
    };
    // The last three values are take, automatic and last. Last means that the frame equals the
    // largest listed one: with {30, 10}, frame 10 is taken but 30 is still to come. F12 alone
    // takes a picture that is neither automatic nor last.
    const Case cases[] = {
        {"listed frame", 60, {60}, false, true, true, true},
        {"largest, not last typed, ends the run", 10, {30, 10}, false, true, true, false},
        {"largest typed first", 30, {30, 10}, false, true, true, true},
        {"duplicates take one picture", 10, {10, 10}, false, true, true, true},
        {"F12 alone", 7, {30}, true, true, false, false},
        {"F12 in a listed frame is automatic", 30, {30}, true, true, true, true},
        {"nothing", 5, {}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShotDecision d = decide_shot(c.frame, c.listed, c.f12);
        EXPECT_EQ(d.take, c.take);
        EXPECT_EQ(d.automatic, c.automatic);
        EXPECT_EQ(d.last, c.last);
    }
}

TEST(CameraText, ServedGameAxesAndUnits)
{
    struct Case {
        const char* name;
        glm::vec3 translation;
        float yaw, pitch;
        const char* text;
    };
    // The order is -z, x, y, each divided by 0.02. In the third case 0.009 / 0.02 = 0.45 gives 0
    // and 0.011 / 0.02 = 0.55 gives 1. At the origin the negated zero keeps its sign, hence -0.
    // Yaw and pitch stay in radians with four decimals.
    const Case cases[] = {
        {"axes swap and scale", {44.2f, 1.28f, 30.6f}, 1.5707964f, -0.12f, "-1530,2210,64,1.5708,-0.1200"},
        {"origin", {0, 0, 0}, 0, 0, "-0,0,0,0.0000,0.0000"},
        {"rounds to whole units", {0.011f, 0, -0.009f}, -3.14159f, 1.54f, "0,1,0,-3.1416,1.5400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(camera_text(c.translation, c.yaw, c.pitch), c.text);
    }
}

TEST(BaseName, MapStemSecondsAndNumber)
{
    // Without a label the seconds follow the map directly; with one, the label goes between them
    // and may itself contain hyphens.
    EXPECT_EQ(base_name("BH-Farm", std::nullopt, 1700000000, 1), "BH-Farm-1700000000-1");
    EXPECT_EQ(base_name("BH-Farm", "run1", 1700000000, 1), "BH-Farm-run1-1700000000-1");
    EXPECT_EQ(base_name("BH-Farm", "latest-host", 1700000000, 3), "BH-Farm-latest-host-1700000000-3");
}

TEST(ReproduceLine, QuotesTheMapForAShell)
{
    struct Case {
        const char* name;
        const char* map;
        const char* line;
    };
    // A plain name stays bare; others go into single quotes, where a shell expands nothing. A
    // single quote inside closes the quoting, adds an escaped quote and opens it again. An empty
    // name needs '' or the shell would drop it and --map would take --camera as its value.
    const Case cases[] = {
        {"plain map name", "BH-Farm",
         "cmake --build build && build/src/havenrun --map BH-Farm --camera 1,2,3,0.0000,0.0000 --screenshot 60\n"},
        {"blank and semicolon quoted", "My Map;rm -rf x",
         "cmake --build build && build/src/havenrun --map 'My Map;rm -rf x' --camera 1,2,3,0.0000,0.0000 "
         "--screenshot 60\n"},
        {"single quote escaped", "it's",
         "cmake --build build && build/src/havenrun --map 'it'\\''s' --camera 1,2,3,0.0000,0.0000 --screenshot 60\n"},
        {"command substitution quoted", "$(x)",
         "cmake --build build && build/src/havenrun --map '$(x)' --camera 1,2,3,0.0000,0.0000 --screenshot 60\n"},
        {"empty name quoted", "",
         "cmake --build build && build/src/havenrun --map '' --camera 1,2,3,0.0000,0.0000 --screenshot 60\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reproduce_line(c.map, "1,2,3,0.0000,0.0000"), c.line);
    }
}

TEST(UnixSeconds, ClockBefore1970GivesZero)
{
    using namespace std::chrono;
    // The 999 milliseconds are cut off, not rounded up to the next second.
    EXPECT_EQ(unix_seconds(system_clock::time_point{seconds{1700000000} + milliseconds{999}}), 1700000000u);
    // Five seconds before 1970 is a negative count, which is held at 0.
    EXPECT_EQ(unix_seconds(system_clock::time_point{seconds{-5}}), 0u);
}

} // namespace
} // namespace engine::screenshot
