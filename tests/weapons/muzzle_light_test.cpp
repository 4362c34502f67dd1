// The short light of a shot: its colour and dynamic-light entry, the local
// player's arming from the frame's shots, the burst statistics over the real
// clock, and the switch that turns all muzzle lights off.
#include "controller_fixture.hpp"

#include "weapons/muzzle_light.hpp"
#include "weapons/weapon/muzzle_light.hpp"

#include "pkg_assets/platform.hpp"

#include <gmock/gmock.h>

namespace weapons::muzzle_light {
namespace {

using ::testing::ElementsAre;
namespace al = render::actor_light;

// Type, brightness 200 and radius 4 are fixed, so the expected numbers in the tests below follow
// from these values.
al::LightProps props(std::uint8_t hue, std::uint8_t saturation, std::uint8_t effect = 0)
{
    al::LightProps p;
    p.light_type = 1;
    p.light_effect = effect;
    p.hue = hue;
    p.saturation = saturation;
    p.brightness = 200.0f;
    p.radius = 4.0f;
    return p;
}

TEST(MuzzleLightColour, HueCircleAndSaturation)
{
    struct Case {
        const char* name;
        std::uint8_t hue, saturation;
        glm::vec3 want;
    };
    // From 170 to 255 the colour runs from blue to red in 85 steps. One step past blue, at 171,
    // red has risen by 1/85 while blue is still full. Saturation works in reverse: 0 gives the
    // full colour and 255 gives white, whatever the hue.
    const Case cases[] = {
        {"hue 255 is pure red", 255, 0, {1, 0, 0}},
        {"hue 170 is pure blue", 170, 0, {0, 0, 1}},
        {"hue 171 is blue with a 1/85 of red", 171, 0, {1.0f / 85.0f, 0, 1}},
        {"saturation 255 is white", 40, 255, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 got = muzzle_colour(props(c.hue, c.saturation));
        // One distance covers all three channels, with room for rounding in the division by 85.
        EXPECT_NEAR(glm::distance(got, c.want), 0.0f, 1e-6f);
    }
}

TEST(MuzzleLightRecord, EffectsChooseIncidenceAndFalloff)
{
    struct Case {
        std::uint8_t effect;
        bool incidence;
        al::Falloff falloff;
    };
    // Effect 0 takes the angle of the surface into account; 13 and 21 do not, and 21 also changes
    // the falloff.
    for (const Case c : {Case{0, true, al::Falloff::Smooth}, Case{13, false, al::Falloff::Smooth},
                         Case{21, false, al::Falloff::Quadratic}}) {
        SCOPED_TRACE(static_cast<int>(c.effect));
        const al::LightRecord r = muzzle_light_record("BHMod.Single", props(255, 0, c.effect), {1, 2, 3});
        EXPECT_EQ(r.incidence, c.incidence);
        EXPECT_EQ(r.falloff, c.falloff);
        EXPECT_EQ(r.name, "muzzle_light");
        EXPECT_EQ(r.class_name, "BHMod.Single");
        EXPECT_EQ(r.kind, al::LightKind::Point);
        EXPECT_EQ(r.position, glm::vec3(1, 2, 3));
        // Hue 255 is pure red, so the red channel carries the whole strength, 200 / 255 * 1.2 or
        // about 0.94, and green stays exactly 0.
        EXPECT_NEAR(r.colour.r, 200.0f / 255.0f * 1.2f, 1e-6f);
        EXPECT_EQ(r.colour.g, 0.0f);
        // The radius of 4 is raised by one before scaling: 5 * 25 * 0.02 = 2.5.
        EXPECT_FLOAT_EQ(r.radius, 5.0f * 25.0f * 0.02f);
        EXPECT_EQ(r.brightness, 200.0f);
        EXPECT_TRUE(r.dynamic && !r.is_static);
    }
}

TEST(MuzzleLightSetting, OnlyExactlyZeroTurnsThemOff)
{
    EXPECT_TRUE(muzzle_lights_enabled_from(std::nullopt));
    EXPECT_FALSE(muzzle_lights_enabled_from("0"));
    // The text is compared as it stands and not read as a number or a truth value, so "00" and
    // "false" both leave the lights on.
    EXPECT_TRUE(muzzle_lights_enabled_from("00"));
    EXPECT_TRUE(muzzle_lights_enabled_from("false"));
}

TEST(LocalMuzzleLight, ABurstLightsOnceAndPistolAlternateFireMakesNone)
{
    using weapon::testing::GunBuilder;
    struct Case {
        const char* name;
        bool pistol;
        std::vector<bool> shots;
        bool want_lit;
    };
    // Each entry is one shot of the frame, true for alternate fire. With the pistol attachment an
    // alternate shot is passed over, but a primary shot beside it still lights; for other weapons
    // either mode does.
    const Case cases[] = {
        {"three primary shots", false, {false, false, false}, true},
        {"a pistol's alternate fire alone", true, {true}, false},
        {"a pistol's two modes in one frame", true, {true, false}, true},
        {"another weapon's alternate fire", false, {true}, true},
        {"no shot", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        weapon::Weapons weapons;
        weapons.weapons = {GunBuilder("BHMod.Single", "9mm").with([&](weapon::WeaponDef& w) {
            w.light = props(30, 100);
            w.attachment_fires_effects = true;
            w.pistol_shotgun_attachment = c.pistol;
        })};
        weapons.fired_modes = c.shots;
        weapons.view_origin = glm::vec3{1, 2, 3};
        MuzzleLight light;
        const auto events = havenrun::capture_events();
        weapon::muzzle_light::arm_local_light(weapons, light);
        // The time is set and not added up, so three shots in one frame give the same duration as
        // one.
        EXPECT_EQ(light.time_left, c.want_lit ? FLASH_SECONDS : 0.0f);
        // The shots are used up even when none of them lights, otherwise they would arm the light
        // again on the next frame.
        EXPECT_TRUE(weapons.fired_modes.empty());
        // Position and set-up do not depend on a shot: the case without one expects them too.
        EXPECT_EQ(light.position, std::optional(glm::vec3{1, 2, 3}));
        EXPECT_EQ(events.count("muzzle_light_setup"), 1u);
    }
}

// The placing system with an injected real clock at 50 frames a second.
class MuzzleWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock goes in before the plugin is built, so the burst times are exact
        // multiples of the 20 ms step.
        app.insert_resource(core::ManualClock{});
        app.init_resource<al::DynamicLights>();
        MuzzleLightPlugin{}.build(app);
        MuzzleLight light;
        light.weapon = "BHMod.Single";
        light.light = props(255, 0);
        light.position = glm::vec3{0, 1, 0};
        shooter = app.world().spawn(std::move(light));
    }
    // The flashlight owns the list's frame reset; here the test does it.
    void frame()
    {
        // Without this the entries of earlier frames would pile up and the test for exactly one
        // light would fail from the second lit frame on.
        app.world().resource_mut<al::DynamicLights>().lights.clear();
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        app.update();
    }
    MuzzleLight& light() { return *app.world().get_mut<MuzzleLight>(shooter); }

    core::App app;
    core::Entity shooter = core::Entity::placeholder();
};

TEST_F(MuzzleWorld, AShotShinesForSevenFramesAndTheEighthLogsTheBurst)
{
    const auto events = havenrun::capture_events();
    frame(); // the clocks start; the point light is made
    frame();
    ASSERT_TRUE(light().light_entity);
    // Arms the light by hand, as a shot would. Each frame takes 0.02 s off the 0.15 s: after seven
    // frames 0.01 s is left and the light still shines, and the eighth takes it below zero.
    light().time_left = FLASH_SECONDS;
    int lit = 0;
    for (int i = 0; i < 7; ++i) {
        frame();
        lit += app.world().resource<al::DynamicLights>().lights.size() == 1 ? 1 : 0;
        EXPECT_TRUE(events.fields_of("muzzle_light_burst").empty());
    }
    EXPECT_EQ(lit, 7);
    EXPECT_EQ(*app.world().get<render::gpu::Visibility>(*light().light_entity), render::gpu::Visibility::Visible);
    frame();
    // The burst is logged only once it is over and counts lit frames alone: 7 * 0.02 = 0.14 s, not
    // the full 0.15 s, with a mean of 0.14 / 7 = 20 ms.
    EXPECT_THAT(events.fields_of("muzzle_light_burst"),
                ElementsAre("weapon=BHMod.Single lit=true frames=7 seconds=0.14 mean_frame_ms=20.00"));
    EXPECT_EQ(*app.world().get<render::gpu::Visibility>(*light().light_entity), render::gpu::Visibility::Hidden);
    const auto switches = events.fields_of("muzzle_light");
    // One line for switching on and one for switching off, although the light was lit for seven
    // frames. The ons and offs are running counts.
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_THAT(switches[0], ::testing::StartsWith("weapon=BHMod.Single on=true type=1 "));
    EXPECT_THAT(switches[0], ::testing::EndsWith(" pos=(0.00,1.00,0.00) ons=1 offs=0"));
    EXPECT_THAT(switches[1], ::testing::EndsWith(" ons=1 offs=1"));
    EXPECT_THAT(events.fields_of("muzzle_light_enabled"), ElementsAre("on=true"));
    EXPECT_EQ(app.world().get<core::Name>(*light().light_entity)->value, "muzzle_light");
}

TEST_F(MuzzleWorld, ThePointLightGoesWithItsOwner)
{
    frame();
    frame();
    ASSERT_TRUE(light().light_entity);
    // The handle is copied out first, because the component holding it disappears with the
    // shooter.
    const core::Entity point = *light().light_entity;
    light().time_left = FLASH_SECONDS;
    frame();
    app.world().despawn(shooter);
    frame();
    frame();
    EXPECT_FALSE(app.world().is_alive(point)) << "a pawn that leaves, still lit, takes its light along";
}

TEST_F(MuzzleWorld, SwitchedOffByTheSettingTheBurstRunsButNothingShines)
{
    // The environment belongs to the whole process, so the earlier value is kept and put back for
    // the tests that follow. The variable is set before the first frame, ahead of the plugin's
    // first look at it.
    const std::optional<std::string> before = pkg_assets::platform::env_var("BH_MUZZLE_LIGHT");
    pkg_assets::platform::set_env_var("BH_MUZZLE_LIGHT", "0");
    const auto events = havenrun::capture_events();
    frame();
    frame();
    light().time_left = FLASH_SECONDS;
    for (int i = 0; i < 8; ++i) {
        frame();
        EXPECT_TRUE(app.world().resource<al::DynamicLights>().lights.empty());
    }
    pkg_assets::platform::set_env_var("BH_MUZZLE_LIGHT", before);
    EXPECT_THAT(events.fields_of("muzzle_light_enabled"), ElementsAre("on=false"));
    // The timing is the same as with the lights on, seven frames and 0.14 s; only lit=false tells
    // the two apart.
    EXPECT_THAT(events.fields_of("muzzle_light_burst"),
                ElementsAre("weapon=BHMod.Single lit=false frames=7 seconds=0.14 mean_frame_ms=20.00"));
    EXPECT_FALSE(events.has("muzzle_light")) << "never on";
}

} // namespace
} // namespace weapons::muzzle_light
