// The pistol of the sample install's start loadout fires and reloads on
// scripted input: through the real program binary, and through the weapon
// plugin alone, where the shot is seen to leave from the camera.
#include "program_run.hpp"
#include "sample_install.hpp"

#include "core/app.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "player/character.hpp"
#include "render/gpu/components.hpp"
#include "weapons/weapon/mod.hpp"
#include "world/map.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives the pistol in two ways. The first two tests start the program with an input script keyed
// by frame number and judge it by its logged events; the other two build an app in the test,
// advance a manual clock by 0.1 s before each update and count the shots. Timing matters in both,
// since the pistol fires only once it has come up. The in-process tests put the resources and the
// camera in place and begin capturing events before the first update, which is when loading
// starts.
TEST(SampleWeaponFireRun, ScriptedFireAndReload)
{
    const pkg_assets::testing::TempDir temp;
    // At 30 frames a second the shot comes at 2 s and the reload 15 frames, or half a second,
    // later. Only the start of the reload is checked, so the run may end at frame 90.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 30 --frames 90 "
                                                    "--anisotropy 1 --input 60:fire,75:reload");
    EXPECT_EQ(run.status, 0) << run.console;
    // ElementsAre with one matcher also demands exactly one event, so a second shot from the same
    // press would fail. The prefix leaves the later fields open.
    EXPECT_THAT(run.fields_of("gun_shot"),
                ElementsAre(StartsWith("weapon=\"9mm Tactical\" hand=0 anim=fire shot_in_press=1 ")));
    EXPECT_THAT(run.fields_of("reload_start"), ElementsAre(StartsWith("weapon=\"9mm Tactical\" reason=key ")));
    EXPECT_TRUE(run.fields_of("reload_refused").empty());
}

TEST(SampleWeaponFireRun, TheGrenadeKeyTossesAndQuickHealAtFullHealthIsRefused)
{
    const pkg_assets::testing::TempDir temp;
    // Nothing in the script hurts the player, so health is still full when the heal is asked for
    // at frame 60, one second after the grenade key.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --fps 30 --frames 80 "
                                                    "--anisotropy 1 --input 30:nade,60:quickheal");
    EXPECT_EQ(run.status, 0) << run.console;
    // The weapon named is the pistol in hand, not the grenade. The index counts from zero: the
    // frag stands third in the loadout, after the knife and the pistol.
    EXPECT_THAT(run.fields_of("grenade_throw_start"), ElementsAre("weapon=\"9mm Tactical\" frags=2 frag_index=2"));
    EXPECT_THAT(run.fields_of("perk_effect"), ElementsAre(HasSubstr("effect=nade_type wanted=BHMod.Nade ")));
    EXPECT_THAT(run.fields_of("quick_heal_refused"), ElementsAre("reason=full_health"));
}

TEST(SampleWeaponFire, TheShotLeavesFromTheCamera)
{
    // Declared before the app and so destroyed after it: the install stays on disk for as long as
    // the app lives.
    pkg_assets::testing::TempDir dir;
    ASSERT_TRUE(write_sample_install(dir.path()).has_value());
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
    app.insert_resource(world::map::MapRequest{dir.path(), "Sample", {}});
    app.insert_resource(player::CharacterChoice{});
    app.add_plugins(weapons::weapon::WeaponPlugin{});
    const glm::vec3 eye{4.0f, 1.5f, -2.0f};
    // The weapon load waits for a fly camera, and the shot's origin is compared with this position
    // below.
    app.world().spawn(engine::camera::FlyCamera{}, core::Transform{eye});
    const auto events = capture_events();
    // Ten frames of 0.1 s bring the pistol up; the eleventh fires.
    app.world().resource_mut<havenrun::ScriptedInput>().steps.push_back({10, "fire"});
    // Script frames count from zero, so step 10 acts in the eleventh update. The twelfth update
    // shows that the shot message can still be read one frame later.
    for (int i = 0; i < 12; ++i) {
        app.world().resource_mut<core::ManualClock>().advance(core::Duration{100'000'000});
        app.update();
    }
    ASSERT_EQ(events.count("gun_shot"), 1u);
    const auto& shots = app.world().resource<core::Messages<game::combat::ShotFired>>();
    ASSERT_EQ(shots.total(), 1u);
    // The dereference of begin() below needs a message that is still held, so an empty range has
    // to end the test here.
    ASSERT_EQ(shots.all().size(), 1u) << "written in the frame before";
    const game::combat::ShotFired& shot = *shots.all().begin();
    EXPECT_EQ(shot.origin, eye);
    EXPECT_EQ(shot.weapon, "9mm Tactical");
    EXPECT_EQ(shot.damage, 35.0f);
    // The camera has no rotation and so looks along -z. For a direction of unit length, 0.99
    // allows about 8 degrees of deviation, which leaves room for spread.
    EXPECT_GT(-shot.dir.z, 0.99f) << "along the camera's view";
    EXPECT_THAT(events.fields_of("gun_shot")[0], HasSubstr(" mag_left="));
}

// One frame of the mouse: whether the cursor is captured, and the left
// button's presses, releases and hold at the end of the frame.
struct MouseFrame {
    bool captured = false;
    bool pressed = false;
    bool released = false;
    bool held = false;
};

// Each case gets a new app, so no button or capture state carries over from the one before, while
// the install is written once and shared.
TEST(SampleWeaponFire, EveryClickFiresOnceAndTheCapturingClickNone)
{
    pkg_assets::testing::TempDir dir;
    ASSERT_TRUE(write_sample_install(dir.path()).has_value());
    constexpr MouseFrame idle_captured{true};
    constexpr MouseFrame click_within_frame{true, true, true, false};
    struct Case {
        const char* name;
        std::vector<MouseFrame> frames; // after the ten frames that bring the pistol up
        // Counts the shots of the whole case, the ten frames of raising the pistol included.
        std::size_t shots;
    };
    // The braces fill captured, pressed, released and held in that order, and what is left out is
    // false: {false, true, false, true} is a press with the cursor still free and the button kept
    // down.
    const Case cases[] = {
        {"a click within one frame fires", {idle_captured, click_within_frame, idle_captured}, 1},
        {"a click over frames fires once",
         {idle_captured, {true, true, false, true}, {true, false, false, true}, {true, false, true, false}}, 1},
        {"the click that captures the cursor in its own frame fires nothing",
         {{false}, {true, true, false, true}, {true, false, false, true}, {true, false, true, false}, idle_captured}, 0},
        {"the click that captured the cursor the frame before fires nothing",
         {{false, true, false, true}, {true, false, false, true}, {true, false, true, false}, idle_captured}, 0},
        {"a click after the capturing one fires",
         {{false, true, true, false}, idle_captured, idle_captured, click_within_frame, idle_captured}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::App app;
        app.insert_resource(core::ManualClock{});
        app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
        app.insert_resource(world::map::MapRequest{dir.path(), "Sample", {}});
        app.insert_resource(player::CharacterChoice{});
        app.init_resource<render::gpu::MouseButtons>();
        app.add_plugins(weapons::weapon::WeaponPlugin{});
        app.world().spawn(engine::camera::FlyCamera{}, core::Transform{glm::vec3{4.0f, 1.5f, -2.0f}});
        const core::Entity window = app.world().spawn(render::gpu::PrimaryWindow{}, render::gpu::CursorOptions{});
        const auto events = capture_events();
        const auto frame = [&](const MouseFrame& mouse) {
            render::gpu::MouseButtons& buttons = app.world().resource_mut<render::gpu::MouseButtons>();
            // Presses and releases belong to one frame; without this reset an earlier click would
            // be seen again in each later frame.
            buttons = {};
            if (mouse.pressed)
                buttons.pressed.insert(1);
            if (mouse.released)
                buttons.released.insert(1);
            if (mouse.held)
                buttons.held.insert(1);
            *app.world().get_mut<render::gpu::CursorOptions>(window) =
                mouse.captured ? render::gpu::CursorOptions{render::gpu::CursorGrab::Locked, false}
                               : render::gpu::CursorOptions{};
            app.world().resource_mut<core::ManualClock>().advance(core::Duration{100'000'000});
            app.update();
        };
        // These frames leave the cursor free and the buttons up. They take 1 s together, so a
        // case's own frames begin with the pistol ready, and a missing shot is due to the click
        // and not to the raising.
        for (int i = 0; i < 10; ++i)
            frame({});
        for (const MouseFrame& mouse : c.frames)
            frame(mouse);
        EXPECT_EQ(events.count("gun_shot"), c.shots);
    }
}

} // namespace
} // namespace havenrun::sample
