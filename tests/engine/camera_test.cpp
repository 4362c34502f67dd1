// Main camera and free-fly camera: placement, look, flight, sky fog, and the
// camera through map changes in a headless app.
#include "engine/camera.hpp"
#include "engine/scripted_camera.hpp"
#include "base/event_log.hpp"
#include "support/temp_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace engine::camera {
namespace {

// A sky zone's settings with distance fog from start to end in one colour.
world::map::ZoneSettings sky_settings(float start, float end, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    world::map::ZoneSettings settings;
    settings.distance_fog = true;
    settings.fog_start = start;
    settings.fog_end = end;
    settings.fog_colour = {red, green, blue, 0};
    return settings;
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using world::map::SkyInfo;
using world::map::SpawnPoint;

constexpr float PI = std::numbers::pi_v<float>;

glm::vec3 forward_of(glm::quat q)
{
    // With no rotation the view looks along -Z, so rotating that axis gives the view direction.
    return q * glm::vec3(0.0f, 0.0f, -1.0f);
}

TEST(VerticalFov, FourByThreeFromHorizontal)
{
    // The height is three quarters of the width, so 90 degrees across gives 2 * atan(0.75 * tan(45
    // deg)) = 73.74 degrees, or 1.287 rad.
    EXPECT_NEAR(vertical_fov(90.0f), 1.287f, 5e-4f);
    EXPECT_EQ(fmt::format("{:.2f}", vertical_fov(90.0f) * RAD_TO_DEG), "73.74");
    EXPECT_EQ(fmt::format("{:.2f}", vertical_fov(120.0f) * RAD_TO_DEG), "104.82");
}

TEST(CameraRotation, YawTurnsLeftPitchLooksUp)
{
    struct Case {
        const char* name;
        float yaw, pitch;
        glm::vec3 forward;
    };
    const Case cases[] = {
        {"zero looks along -Z", 0.0f, 0.0f, {0, 0, -1}},
        {"positive yaw turns left (towards -X)", PI / 2, 0.0f, {-1, 0, 0}},
        {"negative yaw turns right", -PI / 2, 0.0f, {1, 0, 0}},
        {"positive pitch looks up", 0.0f, PI / 2, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 f = forward_of(camera_rotation(c.yaw, c.pitch));
        EXPECT_NEAR(f.x, c.forward.x, 1e-5f);
        EXPECT_NEAR(f.y, c.forward.y, 1e-5f);
        EXPECT_NEAR(f.z, c.forward.z, 1e-5f);
    }
}

TEST(PlaceCamera, StartPointOrFirstMapOverride)
{
    // The pose is in map units with other axes. Engine x is the pose's second value over 50, y its
    // third over 50, and z its first over 50, negated: (100, 200, 50) becomes (4, 1, -2).
    const havenrun::CameraPose pose{100, 200, 50, 1.57f, 0.0f};
    struct Case {
        const char* name;
        SpawnPoint spawn;
        std::optional<havenrun::CameraPose> override;
        std::uint32_t load;
        glm::vec3 position;
        float yaw, pitch;
    };
    // A direction need not have unit length, and one that is zero or infinite falls back to -Z
    // instead of yielding NaN angles. The override counts for load 1 alone; with load 2 the same
    // pose is passed in and the spawn point wins.
    const Case cases[] = {
        {"direction -Z", {{3, 1.5f, 7}, {0, 0, -2}}, std::nullopt, 1, {3, 1.5f, 7}, 0.0f, 0.0f},
        {"direction +X gives -pi/2", {{0, 0, 0}, {1, 0, 0}}, std::nullopt, 1, {0, 0, 0}, -PI / 2, 0.0f},
        {"straight up is not clamped", {{0, 0, 0}, {0, 5, 0}}, std::nullopt, 1, {0, 0, 0}, PI, PI / 2},
        {"zero direction looks along -Z", {{1, 2, 3}, {0, 0, 0}}, std::nullopt, 1, {1, 2, 3}, 0.0f, 0.0f},
        {"infinite direction looks along -Z", {{1, 2, 3}, {INFINITY, 0, 0}}, std::nullopt, 1, {1, 2, 3}, 0.0f, 0.0f},
        {"override on the first map", {{9, 9, 9}, {1, 0, 0}}, pose, 1, {4, 1, -2}, 1.57f, 0.0f},
        {"override ignored on later maps", {{9, 9, 9}, {0, 0, -1}}, pose, 2, {9, 9, 9}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placement p = place_camera(c.spawn, c.override, c.load);
        EXPECT_NEAR(p.position.x, c.position.x, 1e-5f);
        EXPECT_NEAR(p.position.y, c.position.y, 1e-5f);
        EXPECT_NEAR(p.position.z, c.position.z, 1e-5f);
        // A yaw of PI and one of -PI are the same direction, so the size is compared first. The
        // sign is checked below where it makes a difference.
        EXPECT_NEAR(std::abs(p.angles.yaw), std::abs(c.yaw), 1e-5f);
        if (c.yaw != 0.0f && std::abs(c.yaw) != PI) {
            EXPECT_NEAR(p.angles.yaw, c.yaw, 1e-5f);
        }
        EXPECT_NEAR(p.angles.pitch, c.pitch, 1e-5f);
    }
}

TEST(MouseLook, ScalingInversionAndLimits)
{
    struct Case {
        const char* name;
        Angles start;
        glm::vec2 counts;
        float sensitivity;
        bool scope;
        float fov;
        bool invert;
        float yaw_deg, pitch_deg; // change, right-turn positive for yaw
    };
    // At sensitivity 1 and a 90 degree view one count turns about 0.0703 degrees. Halving the view
    // to 45 halves the turn. With the scope the factor is 24/90, so 7.03 becomes 1.875, and the 45
    // in that row has no effect.
    const Case cases[] = {
        {"100 counts right at sensitivity 1", {}, {100, 0}, 1.0f, false, 90.0f, false, 7.03f, 0.0f},
        {"narrower view turns slower", {}, {100, 0}, 1.0f, false, 45.0f, false, 3.516f, 0.0f},
        {"scope scales by 24/90", {}, {100, 0}, 1.0f, true, 45.0f, false, 1.875f, 0.0f},
        {"mouse down looks down", {}, {0, 100}, 1.0f, false, 90.0f, false, 0.0f, -7.03f},
        {"inverted mouse down looks up", {}, {0, 100}, 1.0f, false, 90.0f, true, 0.0f, 7.03f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float k = radians_per_count(c.sensitivity, look_fov_scale(c.scope, c.fov));
        const Angles after = apply_look(c.start, c.counts, k, c.invert);
        // Yaw grows to the left while the table counts right turns as positive, hence the negated
        // factor. Pitch needs no such flip.
        EXPECT_NEAR((after.yaw - c.start.yaw) * -RAD_TO_DEG, c.yaw_deg, 2e-3f);
        EXPECT_NEAR((after.pitch - c.start.pitch) * RAD_TO_DEG, c.pitch_deg, 2e-3f);
    }
    // Pitch stops at the limit; yaw grows without wrapping.
    const float k = radians_per_count(25.0f, 1.0f);
    // Each move turns about 1758 degrees (30.7 rad) to the right, so the sum ends far below -100,
    // where a yaw wrapped to one turn could not be. Upward motion has negative counts and runs the
    // pitch into its limit, which must then be hit exactly.
    Angles a;
    for (int i = 0; i < 100; ++i)
        a = apply_look(a, {1000, -1000}, k, false);
    EXPECT_EQ(a.pitch, PITCH_LIMIT);
    EXPECT_LT(a.yaw, -100.0f);
}

TEST(ParseMouseMove, PairsOfReals)
{
    struct Case {
        const char* text;
        std::optional<glm::vec2> want;
    };
    // Spaces around either number are accepted. A missing second value, a third value, text and
    // nan all refuse the whole string.
    const Case cases[] = {
        {"100;0", glm::vec2(100, 0)}, {" -2.5 ; 3 ", glm::vec2(-2.5f, 3)}, {"100", std::nullopt},
        {"a;1", std::nullopt},        {"1;", std::nullopt},                {"1;2;3", std::nullopt},
        {"nan;1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_mouse_move(c.text), c.want);
    }
}

TEST(FlyStep, DirectionSum)
{
    const glm::quat facing = camera_rotation(0.0f, 0.0f);
    struct Case {
        const char* name;
        FlyKeys keys;
        glm::vec3 want; // one second at speed 8
    };
    // The held directions are summed and brought to unit length before the speed applies, so W and
    // D give 8/sqrt(2), about 5.66, on each axis and still 8 in total. Opposite keys sum to zero,
    // which has no direction and must give a zero step, not NaN. Shift multiplies the speed by
    // four, from 8 to 32.
    const Case cases[] = {
        {"W forward", {.forward = true}, {0, 0, -8}},
        {"W and S cancel", {.forward = true, .back = true}, {0, 0, 0}},
        {"W and D diagonal at plain speed", {.forward = true, .right = true}, {8 / std::sqrt(2.0f), 0, -8 / std::sqrt(2.0f)}},
        {"A left", {.left = true}, {-8, 0, 0}},
        {"up is world up", {.up = true}, {0, 8, 0}},
        {"down with shift", {.down = true, .fast = true}, {0, -32, 0}},
        {"nothing held", {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 step = fly_step(facing, c.keys, 8.0f, 1.0f);
        EXPECT_NEAR(step.x, c.want.x, 1e-4f);
        EXPECT_NEAR(step.y, c.want.y, 1e-4f);
        EXPECT_NEAR(step.z, c.want.z, 1e-4f);
    }
    // Looking up, forward climbs: the direction follows the view.
    const glm::vec3 climb = fly_step(camera_rotation(0.0f, PI / 2), {.forward = true}, 8.0f, 0.5f);
    // Half a second at speed 8 is 4 units, here straight up.
    EXPECT_NEAR(climb.y, 4.0f, 1e-4f);
}

TEST(SkyFog, StartAndEndInEngineUnits)
{
    struct Case {
        const char* name;
        world::map::ZoneSettings fog;
        float start, end;
    };
    // Distances are divided by 50, so 500 and 1000 become 10 and 20. When start and end nearly
    // meet, the start is pulled back to 0.02 before the end: 1000.5 gives an end of 20.01 and a
    // start of 19.99, not 20. In the last row the same gap would put the start at -0.01, and it
    // stays at 0.
    const Case cases[] = {
        {"plain", sky_settings(500, 1000, 0, 0, 0), 10.0f, 20.0f},
        {"start almost at end", sky_settings(1000, 1000.5f, 0, 0, 0), 19.99f, 20.01f},
        {"tiny fog", sky_settings(0, 0.5f, 0, 0, 0), 0.0f, 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fog = sky_fog(c.fog);
        EXPECT_NEAR(fog.start, c.start, 1e-4f);
        EXPECT_NEAR(fog.end, c.end, 1e-4f);
    }
    // The settings carry 0 as the fourth colour byte, yet the fog colour comes out with alpha 1,
    // so alpha does not follow that byte.
    const auto white = sky_fog(sky_settings(0, 1, 255, 255, 255));
    EXPECT_EQ(white.color, glm::vec4(1.0f));
}

TEST(ScriptedActions, TurnAndWarpParsing)
{
    EXPECT_EQ(parse_turn("90"), 90.0f);
    EXPECT_EQ(parse_turn("-45"), -45.0f);
    // Unlike parse_mouse_move, this parser does not accept a leading space.
    EXPECT_EQ(parse_turn(" 90"), std::nullopt);
    EXPECT_EQ(parse_turn("x"), std::nullopt);
    struct Case {
        const char* text;
        std::optional<std::array<float, 4>> want;
    };
    // Fields that do not read as numbers are skipped, and exactly four numbers must remain. So
    // "1;2;x;3;4" passes without its x, while "1; 2;3;4" loses the field with the space and is
    // left with three.
    const Case cases[] = {
        {"100;200;0;90", std::array<float, 4>{100, 200, 0, 90}},
        {"1;2;3", std::nullopt},
        {"1;2;3;4;5", std::nullopt},
        {"1;2;x;3;4", std::array<float, 4>{1, 2, 3, 4}},
        {"1; 2;3;4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_warp(c.text), c.want);
    }
    const WarpPose pose = warp_pose({100, 200, 0, 90});
    EXPECT_NEAR(pose.eye.x, 4.0f, 1e-5f);
    // The warp's third value gives the height of the feet, and the eye sits 0.88 above them, which
    // is 44 map units over 50.
    EXPECT_NEAR(pose.eye.y, 0.88f, 1e-5f);
    EXPECT_NEAR(pose.eye.z, -2.0f, 1e-5f);
    EXPECT_NEAR(pose.feet.y, 0.0f, 1e-5f);
    const glm::vec3 f = forward_of(camera_rotation(pose.yaw, 0.0f));
    EXPECT_NEAR(f.x, 1.0f, 1e-5f); // served-game yaw 90 looks along engine +X
}

TEST(ScriptedActions, TurnSlicesOverOneSecond)
{
    struct Case {
        const char* name;
        float degrees;
        std::vector<float> frames;
        float want_degrees;
        bool still_active;
    };
    // The first row has 61 frames, one more than a second needs, so that rounding in the sum of
    // 1/60 cannot leave the turn unfinished. In the second row the slices are 36, 36, 18 and 0
    // degrees, because the third frame has just 0.2 s of the turn left.
    const Case cases[] = {
        {"frames of 1/60 turn the whole angle", 90.0f, std::vector<float>(61, 1.0f / 60.0f), 90.0f, false},
        {"long frames: the last slice is cut", 90.0f, {0.4f, 0.4f, 0.4f, 0.4f}, 90.0f, false},
        {"half a second turns half", -45.0f, {0.25f, 0.25f}, -22.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTurn turn = start_turn(c.degrees);
        float total = 0.0f;
        for (float dt : c.frames)
            total += advance_turn(turn, dt);
        // advance_turn returns the slice for one frame in radians, with the sign of the requested
        // degrees. Turning that into a change of yaw is up to the caller.
        EXPECT_NEAR(total * RAD_TO_DEG, c.want_degrees, 1e-3f);
        EXPECT_EQ(turn.active, c.still_active);
    }
}

TEST(ScriptedActions, AimAt)
{
    // Two equal points give no direction. The yaw then comes out as half a turn of either sign,
    // which abs allows for, and the pitch as exactly 0.
    const Aim at_self = aim_at({1, 2, 3}, {1, 2, 3});
    EXPECT_NEAR(std::abs(at_self.yaw), PI, 1e-6f);
    EXPECT_EQ(at_self.pitch, 0.0f);
    const Aim right = aim_at({0, 0, 0}, {2, 0, 0});
    // The target lies to the right, and right is negative yaw, as in camera_rotation.
    EXPECT_NEAR(right.yaw, -PI / 2, 1e-6f);
    EXPECT_NEAR(right.distance, 2.0f, 1e-6f);
}

// ---- the plugin in a headless app, through map changes

// Stand-in level loader: each map's start point and sky.
struct StandInLevels {
    std::map<std::string, std::pair<SpawnPoint, SkyInfo>> maps;
};

void load_stand_in(core::World& world)
{
    const auto& levels = world.resource<StandInLevels>();
    // at() throws for a map name that is not in the table, so a test may request only the maps
    // that start() fills in.
    const auto& [spawn, sky] = levels.maps.at(world.resource<world::map::MapRequest>().map);
    // Both resources are inserted on each load, so map B's default SkyInfo replaces the one from A
    // instead of leaving the old sky in place.
    world.insert_resource(spawn);
    world.insert_resource(sky);
}

// Map A's sky zone is tilted about the world's x axis, so that it does not
// commute with the view's yaw and only one order of the two is right.
const glm::quat SKY_A_TURN = glm::angleAxis(0.4f, glm::vec3(1.0f, 0.0f, 0.0f));

class CameraAppTest : public ::testing::Test {
protected:
    // Sets up the app and runs its first update, which loads map A. The resources that the load
    // reads must be in place before that update. It also counts as frame 0 for the scripted steps,
    // so a step numbered 3 runs in the third frame() call after start().
    void start(std::optional<havenrun::CameraPose> pose, std::vector<havenrun::InputStep> steps = {})
    {
        SkyInfo sky_a;
        sky_a.location = glm::vec3(10, 20, 30);
        sky_a.rotation = SKY_A_TURN;
        sky_a.fog = sky_settings(1000, 1000.5f, 255, 0, 0);
        StandInLevels levels;
        levels.maps["A"] = {SpawnPoint{{3, 1.5f, 7}, {0, 0, -1}}, sky_a};
        // B has no sky location, which is how the tests get a map without a sky camera.
        levels.maps["B"] = {SpawnPoint{{1, 2, 3}, {1, 0, 0}}, SkyInfo{}};
        app_.insert_resource(std::move(levels));
        app_.insert_resource(world::map::MapRequest{install_.root(), "A"});
        if (pose)
            app_.insert_resource(CameraOverride{*pose});
        app_.insert_resource(core::ManualClock{});
        app_.add_plugins(world::map_change::MapChangePlugin{}, FlyCameraPlugin{});
        app_.add_systems(world::map_change::MapLoad, load_stand_in);
        app_.insert_resource(havenrun::ScriptedInput{std::move(steps)});
        app_.update();
    }
    void frame(float seconds = 1.0f / 60.0f)
    {
        // The clock takes its own duration type, so the float seconds are converted here. The
        // advance comes before the update so that this frame's delta is the given time.
        app_.world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<float>(seconds)));
        app_.update();
    }
    std::vector<core::Entity> with_sky()
    {
        std::vector<core::Entity> out;
        for (auto [e, s] : core::Query<core::Entity, const SkyCamera&>(app_.world()))
            out.push_back(e);
        return out;
    }
    // Expects exactly one fly camera and returns copies, so a caller can hold a pose from before
    // some frames and compare it with a later one.
    std::pair<core::Transform, FlyCamera> main_camera()
    {
        auto found = core::Query<const core::Transform&, const FlyCamera&>(app_.world()).single();
        EXPECT_TRUE(found);
        return {std::get<0>(*found), std::get<1>(*found)};
    }

    // Members are destroyed in reverse order, so the app goes first, while the event capture and
    // the temporary install still exist.
    test_install::TempMaps install_{"camera"};
    havenrun::EventCapture events_;
    core::App app_;
};

TEST_F(CameraAppTest, SpawnsOnceAndReplacesOnEveryMap)
{
    start(havenrun::CameraPose{100, 200, 50, 1.57f, 0});
    ASSERT_EQ(events_.count("camera_spawned"), 1u);
    // The override wins over A's own start point (3, 1.5, 7) on this first load.
    EXPECT_EQ(events_.fields_of("camera_spawned")[0],
              "position=[4, 1, -2] yaw=1.570 pitch=0.000 fov_deg=90 vertical_fov_deg=73.74 "
              "sky_camera=Some(Vec3(10.0, 20.0, 30.0))");
    EXPECT_EQ(with_sky().size(), 1u);
    const core::Entity sky = with_sky()[0];
    const auto* fog = app_.world().get<render::gpu::DistanceFog>(sky);
    ASSERT_TRUE(fog);
    EXPECT_NEAR(fog->start, 19.99f, 1e-4f);
    const auto* main_cam = core::Query<const render::gpu::Camera&, core::With<FlyCamera>>(app_.world()).single();
    ASSERT_TRUE(main_cam);
    // While a sky camera exists the main camera does not clear, since that would wipe the sky
    // behind it. On map B, without a sky, it goes back to the default clear.
    EXPECT_EQ(main_cam->clear.kind, render::gpu::ClearColorConfig::Kind::None);

    // A walker on the camera is replaced at the next map.
    const core::Entity camera = *core::Query<core::Entity, core::With<FlyCamera>>(app_.world()).single();
    // Each field set here differs from what a fresh walker should hold, so a value that survives
    // the map change shows up in the checks below.
    player::walk::Walker stale;
    stale.center = {5, 5, 5};
    stale.velocity = {1, 1, 1};
    stale.eye_height = 10.0f;
    stale.time = 3.0f;
    app_.world().insert(camera, stale);
    // The speed is changed from its default to show that it outlives the map, unlike the walker's
    // state.
    app_.world().get_mut<FlyCamera>(camera)->speed = 3.0f;
    app_.world().write_message(world::map_change::ChangeMap{"B"});
    frame();
    // The camera entity is kept and moved, so the second load logs camera_placed and the count of
    // camera_spawned stays at 1. B's direction +X gives the yaw of -PI/2.
    EXPECT_THAT(events_.fields_of("camera_placed"),
                ElementsAre("position=[1, 2, 3] yaw=-1.571 pitch=0.000 sky_camera=None load=2"));
    EXPECT_EQ(events_.count("camera_spawned"), 1u);
    EXPECT_TRUE(with_sky().empty()); // the old map's sky camera went with the map
    const auto [transform, fly_camera] = main_camera();
    EXPECT_EQ(transform.translation, glm::vec3(1, 2, 3));
    EXPECT_EQ(fly_camera.speed, 3.0f);
    const auto* walker = app_.world().get<player::walk::Walker>(camera);
    ASSERT_TRUE(walker);
    // The start point is the eye, so the walker's centre lies 0.88 below it, at 1.12. The same
    // offset appears as an eye height of 44 in map units.
    EXPECT_NEAR(walker->center.y, 2.0f - 0.88f, 1e-6f);
    EXPECT_EQ(walker->velocity, glm::vec3(0.0f));
    EXPECT_EQ(walker->eye_height, 44.0f);
    EXPECT_EQ(walker->time, 0.0f);
    EXPECT_EQ(main_cam->clear.kind, render::gpu::ClearColorConfig::Kind::Default);

    // Back on A the override is not used again.
    app_.world().write_message(world::map_change::ChangeMap{"A"});
    frame();
    // The map has the same name as at the start, but this is the third load, so A's own start
    // point is used.
    EXPECT_THAT(events_.fields_of("camera_placed").back(), HasSubstr("position=[3, 1.5, 7] yaw=0.000"));
    EXPECT_EQ(with_sky().size(), 1u);
}

TEST_F(CameraAppTest, ScriptedLookTurnWarpAndFlight)
{
    // The steps cover a valid mouse move, a malformed one, a warp and a turn, each on its own
    // frame so that their events and poses can be checked one at a time.
    start(std::nullopt, {{3, "mouse_move:100;0"}, {4, "mouse_move:oops"}, {5, "warp:100;200;0;90"}, {6, "turn:90"}});
    app_.insert_resource(player::walk::MoveMode::Fly);
    app_.insert_resource(render::gpu::Keyboard{});
    // Sensitivity 1 makes the 100 counts turn 7.0312 degrees, as in the MouseLook table.
    app_.world().resource_mut<mouse::MouseSettings>().sensitivity = 1.0f;
    for (int i = 0; i < 2; ++i)
        frame();
    // Frame 3: the scripted mouse move.
    frame();
    ASSERT_EQ(events_.count("mouse_look"), 1u);
    EXPECT_THAT(events_.fields_of("mouse_look")[0],
                HasSubstr("counts=(100,0) sensitivity=1.00 invert=false fov=90.00 scope=false fov_scale=1.0000"));
    EXPECT_THAT(events_.fields_of("mouse_look")[0], HasSubstr("yaw_change_deg=7.0312"));
    frame();
    // A malformed move is refused with a logged reason and does not stop the steps that follow.
    EXPECT_EQ(events_.fields_of("mouse_look").back(), "action=mouse_move:oops refused=not_dx_dy");
    frame();
    EXPECT_THAT(events_.fields_of("scripted_warp"), ElementsAre("at_gu=(100, 200, 0) yaw_deg=90"));
    EXPECT_NEAR(main_camera().first.translation.x, 4.0f, 1e-5f);
    // Frame 6 starts the turn; one second of 1/60 frames turns 90 degrees right.
    const float yaw_before = main_camera().second.yaw;
    // Seventy frames are more than the sixty that one second takes, so the turn is sure to have
    // ended. A turn that went on past its angle would fail the check below.
    for (int i = 0; i < 70; ++i)
        frame();
    EXPECT_THAT(events_.fields_of("scripted_turn"), ElementsAre("degrees=90 seconds=1"));
    EXPECT_NEAR((main_camera().second.yaw - yaw_before) * -RAD_TO_DEG, 90.0f, 0.01f);

    // Holding W flies along the view at 8 units a second of game time.
    const glm::vec3 before = main_camera().first.translation;
    app_.world().resource_mut<render::gpu::Keyboard>().held.insert(SDL_SCANCODE_W);
    frame(0.25f);
    // The key is held for one frame of 0.25 s, and 8 * 0.25 = 2 units.
    EXPECT_NEAR(glm::length(main_camera().first.translation - before), 2.0f, 1e-3f);
    EXPECT_GE(events_.count("camera"), 1u);
}

TEST_F(CameraAppTest, MouseOnlyWhileGrabbedAndTheSkyFollows)
{
    start(std::nullopt);
    app_.insert_resource(render::gpu::MouseMotion{{50.0f, 0.0f}});
    const core::Entity window = app_.world().spawn(render::gpu::PrimaryWindow{});
    frame();
    EXPECT_EQ(main_camera().second.yaw, 0.0f); // cursor free: no turn

    // A left click grabs the cursor; the motion then turns right, silently.
    app_.insert_resource(render::gpu::MouseButtons{{}, {1}});
    frame();
    ASSERT_TRUE(app_.world().get<render::gpu::CursorOptions>(window));
    EXPECT_EQ(app_.world().get<render::gpu::CursorOptions>(window)->grab, render::gpu::CursorGrab::Locked);
    // The click is taken away and the motion set anew, so this frame shows that the grab lasts
    // without the button and that motion alone turns the view.
    app_.insert_resource(render::gpu::MouseButtons{});
    app_.world().resource_mut<render::gpu::MouseMotion>().delta = {50.0f, 0.0f};
    frame();
    EXPECT_LT(main_camera().second.yaw, 0.0f);
    // Motion from the real mouse turns the view without an event; the scripted moves are the ones
    // that log mouse_look.
    EXPECT_FALSE(events_.has("mouse_look"));

    // Escape frees it again; click and Escape together leave it free.
    app_.insert_resource(render::gpu::MouseButtons{{}, {1}});
    // Both inputs arrive in the same frame while the cursor is locked, so the result shows which
    // of the two wins.
    app_.insert_resource(render::gpu::Keyboard{{}, {SDL_SCANCODE_ESCAPE}, {}});
    frame();
    EXPECT_EQ(app_.world().get<render::gpu::CursorOptions>(window)->grab, render::gpu::CursorGrab::None);
    EXPECT_TRUE(app_.world().get<render::gpu::CursorOptions>(window)->visible);

    // The sky camera turns with the view, stays put, and both take a new field of view.
    app_.world().resource_mut<ViewFov>().degrees = 60.0f;
    frame();
    const auto main_rotation = main_camera().first.rotation;
    for (auto [transform, camera] : core::Query<const core::Transform&, const render::gpu::Camera&, core::With<SkyCamera>>(app_.world())) {
        EXPECT_EQ(transform.translation, glm::vec3(10, 20, 30));
        // The sky zone's turn comes in front of the view's rotation.
        const glm::quat want = SKY_A_TURN * main_rotation;
        // A quaternion and its negative are the same rotation, so the size of the dot product is
        // compared with 1.
        EXPECT_NEAR(std::abs(glm::dot(transform.rotation, want)), 1.0f, 1e-5f);
        // The mouse turn above left the view with a yaw. With an unturned view both orders would
        // agree, and the check before this one could not tell them apart.
        EXPECT_LT(std::abs(glm::dot(want, main_rotation * SKY_A_TURN)), 0.9999f) << "the order must matter here";
        EXPECT_EQ(std::get<render::gpu::Perspective>(camera.projection).fov_y, vertical_fov(60.0f));
    }
    const auto* main_cam = core::Query<const render::gpu::Camera&, core::With<FlyCamera>>(app_.world()).single();
    EXPECT_EQ(std::get<render::gpu::Perspective>(main_cam->projection).fov_y, vertical_fov(60.0f));
}

} // namespace
} // namespace engine::camera
