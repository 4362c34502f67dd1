// The screen effects' systems and arithmetic: which camera carries the gamma
// ramp and the hit blur, what they log, and the overlay's colours.
#include "base/event_log.hpp"
#include "render/fog.hpp"
#include "render/gamma_ramp.hpp"
#include "render/hit_blur.hpp"
#include "render/overlay.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdlib>

namespace render {
namespace {

using gpu::Camera;

// With window set to false the camera draws into an image target. The id 7 stands for no real
// target: these tests draw nothing and only need the field to be filled.
core::Entity spawn_camera(core::App& app, int order, bool window = true)
{
    Camera camera;
    camera.order = order;
    if (!window)
        camera.target.image = gpu::TargetId{7};
    return app.world().spawn(camera);
}

class GammaRampTest : public ::testing::Test {
protected:
    void start(gamma_ramp::GammaRampSetting setting)
    {
        // The setting goes in before the plugin, so that it is there when the plugin is added.
        app.insert_resource(setting);
        app.add_plugins(gamma_ramp::GammaRampPlugin{});
    }
    bool has_pass(core::Entity e) { return app.world().has<gamma_ramp::GammaRampPass>(e); }

    // Declared before the app, so capturing begins before the app exists and ends after it is
    // gone.
    havenrun::EventCapture events;
    core::App app;
};

TEST_F(GammaRampTest, TheDefaultRampGoesOnTheHighestOrderWindowCamera)
{
    start({});
    const core::Entity low = spawn_camera(app, 1);
    const core::Entity high = spawn_camera(app, 2);
    // Has the highest order of the three, but draws into an image, so the ramp must pass it over.
    const core::Entity image = spawn_camera(app, 5, false);
    app.update();
    EXPECT_FALSE(has_pass(low));
    EXPECT_TRUE(has_pass(high));
    EXPECT_FALSE(has_pass(image));
    EXPECT_EQ(app.world().get<gamma_ramp::GammaRampPass>(high)->params, glm::vec4(0.8f, 0.7f, 0.8f, 0.0f));
    ASSERT_EQ(events.count("gamma_ramp"), 1u);
    // The ramp fields are 8-bit: entry 0 of this ramp is 3277 out of 65535, and 3277 / 256 = 12.8
    // is logged as 12.
    EXPECT_EQ(events.fields_of("gamma_ramp")[0],
              fmt::format("brightness=0.8 contrast=0.7 gamma=0.8 camera=Some({}) order=Some(2) ramp_0=12 ramp_64=67 "
                          "ramp_128=142 ramp_192=228 ramp_255=255",
                          high));

    app.update();
    EXPECT_EQ(events.count("gamma_ramp"), 1u); // same target: no new event

    // Switching off the chosen camera makes the next one in order the target. The pass must leave
    // the old camera as well as reach the new one, or two cameras would carry the ramp, and the
    // change of target is logged.
    app.world().get_mut<Camera>(high)->active = false;
    app.update();
    EXPECT_TRUE(has_pass(low));
    EXPECT_FALSE(has_pass(high));
    ASSERT_EQ(events.count("gamma_ramp"), 2u);
    EXPECT_NE(events.fields_of("gamma_ramp")[1].find(fmt::format("camera=Some({}) order=Some(1)", low)),
              std::string::npos);
}

TEST_F(GammaRampTest, OffPutsThePassNowhereAndLogsOnce)
{
    start({false, 0.8f, 0.7f, 0.8f});
    const core::Entity camera = spawn_camera(app, 0);
    // A pass already in place shows that the system takes it away and does not merely refrain from
    // adding one.
    app.world().insert(camera, gamma_ramp::GammaRampPass{});
    app.update();
    app.update();
    EXPECT_FALSE(has_pass(camera));
    ASSERT_EQ(events.count("gamma_ramp"), 1u);
    EXPECT_EQ(events.fields_of("gamma_ramp")[0], "off camera=None order=None");
}

// The first case worked out: (0.8 - 0.5) * 32768 = 9830.4, less 0.7 * 32768 = 22937.6, plus
// 16384.5 makes 3277.3, rounded down to 3277. That is 0.05 of 65535. The results are whole
// numbers, so they are compared exactly.
TEST(GammaRampValues, TheServedGamesRamp)
{
    struct Case {
        const char* name;
        double brightness, contrast, gamma;
        int index;
        double want;
    };
    const Case cases[] = {
        {"stored black is lifted to 0.05", 0.8, 0.7, 0.8, 0, 3277},
        {"neutral ramp: black stays black", 0.5, 0.5, 1.0, 0, 0},
        {"neutral ramp: white stays white", 0.5, 0.5, 1.0, 255, 65535},
        {"clamped at the top", 2.0, 1.0, 1.0, 255, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gamma_ramp::ramp_value(c.index, c.brightness, c.contrast, c.gamma), c.want);
    }
}

// Gives the blur a 1920 by 1080 primary window, from which its step is computed, and a weapon
// camera, which is the entity that carries the pass.
class HitBlurTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.add_plugins(hit_blur::HitBlurPlugin{});
        app.insert_resource(player::hit_cam::HitCam{});
        gpu::WindowState window;
        window.physical_width = 1920;
        window.physical_height = 1080;
        app.world().spawn(window, gpu::PrimaryWindow{});
        weapon = app.world().spawn(Camera{}, weapons::weapon::WeaponCamera{});
    }
    void blur(float amount) { app.world().resource_mut<player::hit_cam::HitCam>().blur = amount; }
    // Null while the camera has no pass. Fetched afresh on each call, since an update may add or
    // remove the component.
    const hit_blur::HitBlurPass* pass() { return app.world().get<hit_blur::HitBlurPass>(weapon); }

    havenrun::EventCapture events;
    core::App app;
    core::Entity weapon;
};

TEST_F(HitBlurTest, ThePassLastsWhileTheBlurDoes)
{
    app.update();
    EXPECT_EQ(pass(), nullptr);
    EXPECT_EQ(events.count("hit_blur_pass"), 0u);

    blur(1.5f); // used as 1
    app.update();
    ASSERT_NE(pass(), nullptr);
    // The sideways step is corrected for the window's shape so that the blur is equally wide both
    // ways on screen: 0.011 * 1080 / 1920 = 0.0061875.
    EXPECT_FLOAT_EQ(pass()->step.x, 0.0061875f);
    EXPECT_FLOAT_EQ(pass()->step.y, 0.011f);
    EXPECT_EQ(pass()->amount, 1.0f);
    blur(0.25f);
    app.update();
    EXPECT_FLOAT_EQ(pass()->amount, 0.25f);
    // The fade from 1 to 0.25 adds no event; only switching on and switching off are logged.
    EXPECT_EQ(events.fields_of("hit_blur_pass"), std::vector<std::string>{"on=true amount=1.000"});

    blur(0.0f);
    app.update();
    EXPECT_EQ(pass(), nullptr);
    EXPECT_EQ(events.fields_of("hit_blur_pass"), (std::vector<std::string>{"on=true amount=1.000", "on=false"}));
}

// A camera carries either the full-size or the half-size pass, never both here. The events are the
// same in both modes, so the log does not tell which one ran.
TEST_F(HitBlurTest, AtHalfResolutionTheCameraGetsTheHalfSizePassInstead)
{
    app.insert_resource(gpu::BlurResolution{2});
    blur(0.5f);
    app.update();
    EXPECT_EQ(pass(), nullptr);
    const auto* half = app.world().get<hit_blur::HitBlurHalfPass>(weapon);
    ASSERT_NE(half, nullptr);
    EXPECT_FLOAT_EQ(half->pass.amount, 0.5f);
    // 0.011 times the amount of 0.5. The lower resolution does not change the step.
    EXPECT_FLOAT_EQ(half->pass.step.y, 0.0055f);
    EXPECT_EQ(events.fields_of("hit_blur_pass"), std::vector<std::string>{"on=true amount=0.500"});
    blur(0.0f);
    app.update();
    // The half-size pass has to be removed as well when the blur ends, or it would go on drawing.
    EXPECT_EQ(app.world().get<hit_blur::HitBlurHalfPass>(weapon), nullptr);
    EXPECT_EQ(events.fields_of("hit_blur_pass"), (std::vector<std::string>{"on=true amount=0.500", "on=false"}));
}

TEST(HitBlurValues, StepFollowsTheWindowShape)
{
    EXPECT_FLOAT_EQ(hit_blur::blur_pass(1.0f, 1920, 1080, 1.0f).step.x, 0.0061875f);
    // A logical width below 1 divides by 1.
    EXPECT_FLOAT_EQ(hit_blur::blur_pass(1.0f, 0.5f, 100, 1.0f).step.x, 0.011f * 100.0f);
    // Width and height are equal, so the last argument cancels out of their ratio and only the
    // amount scales the step.
    EXPECT_FLOAT_EQ(hit_blur::blur_pass(0.5f, 800, 800, 2.0f).step.x, 0.0055f);
    // Weights that add up to 1 keep the blurred picture as bright as the sharp one.
    float weights = 0;
    for (const hit_blur::BlurTap& tap : hit_blur::blur_taps())
        weights += tap.weight;
    EXPECT_NEAR(weights, 1.0f, 1e-6f);
}

TEST(OverlayValues, ColoursStepsAndPulse)
{
    EXPECT_EQ(overlay::overlay_colour({128, 0, 255}), glm::vec3(190.0f / 255.0f, 0.0f, 253.0f / 255.0f));
    // A step is a tenth of the remaining distance, rounded to a whole number, plus 1/16: for 100
    // that is 10 + 0.0625.
    EXPECT_EQ(overlay::step_toward({0, 0, 0}, {100, 0, 0}).x, 10.0625f);
    glm::vec3 current{0.0f};
    std::vector<float> seen;
    int frames = 0;
    // The limit turns a colour that never arrives into a failure instead of an endless loop.
    // Comparing floats with != works because the steps are multiples of 1/16, which a float holds
    // exactly.
    while (current.x != 128.0f && frames < 1000) {
        current = overlay::step_toward(current, {128, 128, 128});
        seen.push_back(current.x);
        ++frames;
    }
    // Thirty steps leave 4.125. From there a tenth rounds to 0, so only the 1/16 is added, and 66
    // more steps arrive exactly at 128.
    EXPECT_EQ(frames, 96);
    EXPECT_EQ((std::vector<float>{seen[0], seen[1], seen[2]}), (std::vector<float>{13.0625f, 24.125f, 34.1875f}));
    // The colour 128 counts as full tint, so the quad is white there.
    EXPECT_EQ(overlay::tint_quad_colour(overlay::overlay_colour({128, 128, 128})).x, 1.0f);

    const glm::vec3 start{174 / 255.0f, 172 / 255.0f, 174 / 255.0f};
    const glm::vec3 red{1.0f, 13 / 255.0f, 13 / 255.0f};
    // The pulse starts at the pale colour, is red at 0.5 and is back at the start colour by 1.5,
    // so it falls back more slowly than it rises.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(overlay::near_death_pulse(0.0)[i], start[i], 1e-6f);
        EXPECT_NEAR(overlay::near_death_pulse(0.5)[i], red[i], 1e-6f);
        EXPECT_NEAR(overlay::near_death_pulse(1.5)[i], start[i], 1e-6f);
    }
}

TEST(OverlaySpawn, TheBrightnessQuadFollowsTheSetting)
{
    struct Case {
        // Empty means that no GraphicsSettings resource is inserted, which must act like 100
        // percent.
        std::optional<std::uint32_t> percent;
        std::string fields;
        std::size_t quads;
    };
    // The quad colour is percent / 200 and the picture is multiplied by twice that, so 150 gives
    // 0.75 and a factor of 1.5. A colour cannot exceed 1, so 300 ends at a factor of 2 like 200.
    // At 100 the factor is 1 and the quad is left out.
    const Case cases[] = {
        {std::nullopt, "layer=4 percent=100 drawn=false quad_colour=0.500 light_factor=1.00", 1},
        {100, "layer=4 percent=100 drawn=false quad_colour=0.500 light_factor=1.00", 1},
        {150, "layer=4 percent=150 drawn=true quad_colour=0.750 light_factor=1.50", 2},
        {200, "layer=4 percent=200 drawn=true quad_colour=1.000 light_factor=2.00", 2},
        {300, "layer=4 percent=300 drawn=true quad_colour=1.000 light_factor=2.00", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        havenrun::EventCapture events;
        core::App app;
        app.init_asset<gpu::Mesh>();
        if (c.percent) {
            engine::graphics::GraphicsSettings settings;
            settings.brightness = *c.percent;
            app.insert_resource(settings);
        }
        app.add_plugins(overlay::OverlayPlugin{});
        app.update();
        EXPECT_EQ(events.fields_of("brightness_overlay"), std::vector<std::string>{c.fields});
        // One quad is there in each case, the vision tint; the brightness quad is the second.
        EXPECT_EQ(core::Query<const gpu::MeshMaterial3d<overlay::OverlayMaterial>&>(app.world()).count(), c.quads);
        const auto camera = core::Query<const Camera&, const gpu::RenderLayers&>(app.world()).single();
        ASSERT_TRUE(camera);
        EXPECT_EQ(std::get<0>(*camera).order, 2);
        // The camera sees only layer 4, and as it clears nothing, the picture drawn before it
        // stays underneath the quads.
        EXPECT_EQ(std::get<1>(*camera).mask, 1u << 4);
        EXPECT_EQ(std::get<0>(*camera).clear.kind, gpu::ClearColorConfig::Kind::None);
    }
}

// Places the player in the second of two zones, which has fog and an overlay colour. The tests
// change resources between updates and read the result from the overlay's material.
class OverlayUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.init_asset<gpu::Mesh>();
        app.add_plugins(overlay::OverlayPlugin{});
        world::zones::Zones zones;
        zones.zones.resize(2);
        // The quotes in the name check that the event log escapes them.
        zones.zones[1].name = "Lab \"B\"";
        zones.zones[1].distance_fog = true;
        zones.zones[1].overlay_colour = std::array<std::uint8_t, 3>{128, 128, 128};
        app.insert_resource(zones);
        app.insert_resource(world::zones::PlayerZone{std::nullopt, 1});
        app.insert_resource(game::combat::PlayerHealth{});
    }
    const overlay::OverlayMaterial& material()
    {
        // The filter on Overlay picks the tint quad, so a brightness quad with the same material
        // type could not be mistaken for it.
        const auto quad = core::Query<const gpu::MeshMaterial3d<overlay::OverlayMaterial>&, core::With<overlay::Overlay>>(
                              app.world())
                              .single();
        return *app.world().resource<core::Assets<overlay::OverlayMaterial>>().get(quad->material);
    }

    havenrun::EventCapture events;
    core::App app;
};

TEST_F(OverlayUpdate, TheTintFollowsTheZoneAndReportsChangesOnly)
{
    app.update();
    EXPECT_EQ(events.fields_of("vision_overlay"),
              std::vector<std::string>{"zone=1 name=\"Lab \\\"B\\\"\" colour=[128, 128, 128]"});
    const float first = material().overlay_color.x;
    // After one update the colour has taken a single step from 0 towards 128, which is 13.0625.
    EXPECT_NEAR(first, overlay::tint_quad_colour(overlay::overlay_colour(glm::vec3(13.0625f))).x, 1e-6f);
    // Reaching 128 takes 96 steps, so 100 updates are enough.
    for (int i = 0; i < 100; ++i)
        app.update();
    EXPECT_EQ(material().overlay_color, glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
    const std::uint32_t version = material().version;
    app.update();
    // Once the colour has arrived the material is left untouched, so its version does not rise and
    // nothing has to be uploaded again.
    EXPECT_EQ(material().version, version);
    EXPECT_EQ(events.count("vision_overlay"), 1u);

    // Near death it pulses; exactly 25 is not near death.
    app.world().resource_mut<game::combat::PlayerHealth>().health = 24.9f;
    app.update();
    app.world().resource_mut<game::combat::PlayerHealth>().health = 25.0f;
    app.update();
    // Both events show 25 because 24.9 is logged rounded; the test itself uses the unrounded
    // health.
    EXPECT_EQ(events.fields_of("near_death_overlay"), (std::vector<std::string>{"on=true health=25", "on=false health=25"}));

    // A level with the overlay switched off shows the neutral colour.
    app.world().resource_mut<world::zones::Zones>().vision_overlay = false;
    app.update();
    // With modulate-2x a colour of 0.5 multiplies the picture by 1. It is set at once, without the
    // gradual steps of a zone change.
    EXPECT_EQ(material().overlay_color, glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
}

TEST(FogPlugin, TheServedFogIsInPlaceFromTheFirstFrameUnlessSwitchedOff)
{
    {
        havenrun::EventCapture events;
        core::App app;
        app.add_plugins(fog::FogPlugin{});
        app.update();
        app.update();
        // Two updates ran, yet there is a single event, and it names frame 1.
        EXPECT_EQ(events.fields_of("fog_shader"), std::vector<std::string>{"patched=true frame=1 depth=planar mix=stored"});
        ASSERT_NE(app.world().get_resource<gpu::FogDrawing>(), nullptr);
        EXPECT_EQ(app.world().resource<gpu::FogDrawing>().style, gpu::FogStyle::Served);
    }
    {
        ::setenv("BH_ENGINE_FOG", "", 1);
        havenrun::EventCapture events;
        core::App app;
        app.add_plugins(fog::FogPlugin{});
        // The variable stays set from before the plugin is added until this update is done, and is
        // then removed so that later tests in the same process get the served fog.
        app.update();
        ::unsetenv("BH_ENGINE_FOG");
        EXPECT_EQ(events.fields_of("fog_shader"), std::vector<std::string>{"patched=false reason=BH_ENGINE_FOG"});
        // When switched off, the plugin leaves the resource out altogether instead of inserting
        // another style.
        EXPECT_EQ(app.world().get_resource<gpu::FogDrawing>(), nullptr);
    }
}

} // namespace
} // namespace render
