// View target and behind view: target events, switches, weapon camera and the
// camera's back-off against level geometry.
#include "engine/view_target.hpp"
#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

namespace engine::view_target {
namespace {

using ::testing::ElementsAre;

TEST(ViewTargetEvents, ChangesOnlyAreLogged)
{
    const havenrun::EventCapture events;
    // Starting with the behind view on already writes the command_line event, and the 90 degrees
    // are stored as radians.
    ViewTarget view = new_view_target(true, 90.0f);
    EXPECT_NEAR(view.yaw, 1.5707963f, 1e-6f);
    // The number in the log packs both values: 1 * 4294967296 + 37 = 4294967333.
    const core::Entity zed{37, 1};
    set_view_target(view, zed, "entrance");
    // The same target with the same reason writes nothing; the next call keeps the target but
    // changes the reason, and that is logged.
    set_view_target(view, zed, "entrance");
    set_view_target(view, zed, "boss_death");
    set_view_target(view, std::nullopt, "entrance_done");
    // This also writes a behind_view line, although that view has been on since the start; the
    // repeated call writes neither line.
    set_behind_self(view, true);
    set_behind_self(view, true);
    // Changing the field directly logs nothing. The call after it still writes on=false, so that
    // line follows the change of behind_self and not the old value of behind_view.
    view.behind_view = false;
    set_behind_self(view, false);
    EXPECT_THAT(events.fields_of("view_target"),
                ElementsAre("target=zed4294967333 reason=entrance", "target=zed4294967333 reason=boss_death",
                            "target=player reason=entrance_done", "behind_self=true", "behind_self=false"));
    EXPECT_THAT(events.fields_of("behind_view"),
                ElementsAre("on=true reason=command_line camera_delta_yaw_deg=90", "on=true reason=end_of_match",
                            "on=false reason=end_of_match"));
}

TEST(FirstPerson, MenusAndSwitches)
{
    using game::menus::MenuPage;
    struct Case {
        const char* name;
        bool player_mode, behind_self, behind_view;
        std::vector<MenuPage> pages;
        bool want;
    };
    // One switch changes per row, starting from plain play. Lobby and ModelSelect end the
    // first-person view, while Pause, Audio and MapVote leave it, even when open together. The zed
    // row works through player_mode alone, since the view holds no target here.
    const Case cases[] = {
        {"plain play", true, false, false, {}, true},
        {"behind view", true, false, true, {}, false},
        {"behind self", true, true, false, {}, false},
        {"zed target", false, false, false, {}, false},
        {"lobby open", true, false, false, {MenuPage::Lobby}, false},
        {"model select open", true, false, false, {MenuPage::ModelSelect}, false},
        {"pause keeps it", true, false, false, {MenuPage::Pause, MenuPage::Audio, MenuPage::MapVote}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewTarget view;
        view.behind_self = c.behind_self;
        view.behind_view = c.behind_view;
        const game::menus::MenuState menus{c.pages};
        EXPECT_EQ(first_person(c.player_mode, view, &menus), c.want);
    }
}

TEST(BehindPose, BacksOffAgainstGeometry)
{
    // The components are w, x, y, z, so this is the identity rotation.
    const glm::quat level{1.0f, 0.0f, 0.0f, 0.0f}; // looking along -Z: behind is +Z
    struct Case {
        const char* name;
        std::vector<std::pair<glm::vec3, glm::vec3>> boxes; // centre, half extents
        float want_gu;
    };
    // Distances are in units of 0.02 m, so the full 180 is 3.6 m. The first wall's near face is at
    // 1.1 - 0.1 = 1.0 m; the cast box reaches 0.2 m ahead of its centre, which leaves 0.8 m, or 40
    // units. In the last case 2.1 - 0.1 - 0.2 = 1.8 m gives 90.
    const Case cases[] = {
        {"clear view", {}, 180.0f},
        {"wall 1 m behind the origin", {{{0, 0.24f, 1.1f}, {5, 5, 0.1f}}}, 40.0f},
        {"focus inside a box ignores it", {{{0, 0, 0}, {1, 1, 1}}}, 180.0f},
        {"inside a box with a wall beyond", {{{0, 0, 0}, {1, 1, 1}}, {{0, 0.24f, 2.1f}, {5, 5, 0.1f}}}, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::physics::PhysicsWorld physics;
        for (const auto& [centre, half] : c.boxes)
            physics.add_static_box(centre, half, level, 1u);
        // Returns how far the box can travel, or nothing when the way is clear, which behind_pose
        // takes as the full distance.
        const BlockCast cast = [&](glm::vec3 origin, glm::vec3 direction, float max) -> std::optional<float> {
            const auto hit = physics.cast_box(origin, glm::vec3(0.2f), direction, max, CAMERA_BLOCKERS);
            return hit ? std::optional<float>(hit->distance) : std::nullopt;
        };
        const BehindPose pose = behind_pose({0, 0, 0}, BEHIND_DISTANCE, 0.0f, level, cast);
        // Compared as rounded text, so small float errors in the division by 0.02 do not matter.
        EXPECT_EQ(camera::fixed(pose.distance / 0.02f, 0), fmt::format("{:.0f}", c.want_gu));
        // The origin is zero and behind is +Z, so z must equal the distance; y is the height by
        // which the focus is raised.
        EXPECT_NEAR(pose.translation.z, pose.distance, 1e-5f);
        EXPECT_NEAR(pose.translation.y, 0.24f, 1e-5f);
    }
    // A quarter turn of yaw orbits the camera to the side, 3.6 m away.
    const BehindPose side = behind_pose({0, 0, 0}, BEHIND_DISTANCE, 1.5707964f, level, {});
    EXPECT_NEAR(side.translation.x, -3.6f, 1e-4f);
    EXPECT_NEAR(side.translation.z, 0.0f, 1e-4f);
}

// The plugin's systems in a headless app.
class ViewTargetAppTest : public ::testing::Test {
protected:
    // Builds the whole scene and must be called once, before frame(), press_f4() or the getters,
    // which rely on its resources and entities.
    void start(ViewTarget view, std::vector<havenrun::InputStep> steps = {})
    {
        app_.insert_resource(view);
        app_.insert_resource(render::gpu::Keyboard{});
        app_.insert_resource(havenrun::ScriptedInput{std::move(steps)});
        app_.insert_resource(core::ManualClock{});
        app_.add_plugins(ViewTargetPlugin{});
        world::physics::PhysicsWorld physics;
        // The near face lies at z = 5 + 1.1 - 0.1 = 6, one metre behind the camera at z = 5.
        physics.add_static_box({0, 1.0f + 0.24f, 1.1f + 5.0f}, {5, 5, 0.1f}, glm::quat(1, 0, 0, 0), 1u << 8);
        app_.insert_resource(std::move(physics));
        camera_ = app_.world().spawn(core::Transform::from_translation({0, 1.0f + 0.88f, 5.0f}),
                                     camera::FlyCamera{}, render::gpu::Camera{});
        weapon_ = app_.world().spawn(render::gpu::Camera{}, weapons::weapon::WeaponCamera{});
    }
    void press_f4() { app_.world().resource_mut<render::gpu::Keyboard>().pressed = {SDL_SCANCODE_F4}; }
    // Advances the manual clock before the update, so the systems see exactly this step. Presses
    // are cleared afterwards, which makes one press_f4() last a single frame.
    void frame(float seconds = 0.1f)
    {
        app_.world().resource_mut<core::ManualClock>().advance(
            std::chrono::duration_cast<core::Duration>(std::chrono::duration<float>(seconds)));
        app_.update();
        app_.world().resource_mut<render::gpu::Keyboard>().pressed.clear();
    }
    bool weapon_active() { return app_.world().get<render::gpu::Camera>(weapon_)->active; }
    // Reads the global pose, because the behind view moves only that and leaves the local
    // transform alone.
    glm::vec3 world_position() { return app_.world().get<core::GlobalTransform>(camera_)->translation(); }

    // Declared before the application, so capturing starts first and ends last.
    havenrun::EventCapture events_;
    core::App app_;
    core::Entity camera_;
    core::Entity weapon_;
};

TEST_F(ViewTargetAppTest, F4TogglesTheBehindViewAndTheWeaponCamera)
{
    start(ViewTarget{});
    frame();
    EXPECT_TRUE(weapon_active());
    EXPECT_NEAR(world_position().z, 5.0f, 1e-5f);
    press_f4();
    // F4 counts as pressed in the first of these twelve frames only, so the view toggles once.
    for (int i = 0; i < 12; ++i)
        frame();
    EXPECT_FALSE(weapon_active());
    // The wall stands 1 m behind the raised focus: the camera stops 0.8 m out.
    EXPECT_NEAR(world_position().z, 5.0f + 0.8f, 1e-3f);
    EXPECT_NEAR(app_.world().get<core::Transform>(camera_)->translation.z, 5.0f, 1e-6f); // local untouched
    // 0.8 m / 0.02 = 40 units, out of the full 180.
    EXPECT_THAT(events_.fields_of("behind_view_camera").front(), "target=player distance_gu=40 full_gu=180");
    press_f4();
    frame();
    EXPECT_TRUE(weapon_active());
    EXPECT_NEAR(world_position().z, 5.0f, 1e-5f);
    EXPECT_THAT(events_.fields_of("behind_view"), ElementsAre("on=true reason=key_f4", "on=false reason=key_f4"));
}

TEST_F(ViewTargetAppTest, ZedTargetAndScriptedToggle)
{
    // The scripted step belongs to frame 2, the third call of frame(), after the zed has come and
    // gone.
    start(ViewTarget{}, {{2, "behind_view"}});
    zeds::zed::Zed record;
    record.id = 7;
    record.position = {0, 0, -10};
    record.collision_radius = 20.0f;
    const core::Entity zed = app_.world().spawn(record);
    set_view_target(app_.world().resource_mut<ViewTarget>(), zed, "entrance");
    frame();
    EXPECT_FALSE(weapon_active());
    // The distance is nine times the collision radius: 20 * 9 * 0.02 = 3.6 m, so the camera stands
    // at z = -6.4.
    EXPECT_NEAR(world_position().z, -10.0f + 20.0f * 9.0f * 0.02f, 1e-4f);
    // Watching a zed is not the player's behind view: its camera line is not written.
    EXPECT_FALSE(events_.has("behind_view_camera"));
    // A despawned zed falls back to the player's first-person view.
    app_.world().despawn(zed);
    // The target was not reset by hand; this update has to notice that the entity is gone.
    frame();
    EXPECT_TRUE(weapon_active());
    frame(); // frame 2: the scripted toggle
    // The scripted toggle is the only behind_view line: neither watching the zed nor losing it
    // writes one.
    EXPECT_THAT(events_.fields_of("behind_view"), ElementsAre("on=true reason=test_action"));
}

} // namespace
} // namespace engine::view_target
