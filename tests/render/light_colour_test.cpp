// The served game's light colour rule, its engine point light in physical
// units (checked against the renderer's CPU reference and drawn once), the
// description line and the two settings.
#include "gpu_support.hpp"
#include "reference.hpp"
#include "render/light_colour.hpp"

#include <fmt/format.h>

namespace render::actor_light {
namespace {

namespace ref = render::testing_reference;

// Hue steps of 85 run from red through green to blue. One past blue, hue 171 already has 1/85 of
// red, and hue 42 has 42/43 of green. Saturation 255 gives white at either hue, so it washes
// colour out.
TEST(LightColour, TheHueCircleAndSaturation)
{
    struct Case {
        std::uint8_t hue, saturation;
        glm::vec3 want;
    };
    const Case cases[] = {
        {0, 0, {1, 0, 0}},        {85, 0, {0, 1, 0}},      {170, 0, {0, 0, 1}},
        {171, 0, {1.0f / 85.0f, 0, 1}}, {40, 255, {1, 1, 1}}, {200, 255, {1, 1, 1}},
        {42, 0, {1, 42.0f / 43.0f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hue " << int(c.hue) << " saturation " << int(c.saturation));
        const glm::vec3 got = normalised_light_colour(c.hue, c.saturation);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-6);
    }
}

TEST(LightColour, Settings)
{
    // Missing and unreadable text both fall back to 0.8213, and the result is divided by 1.2 in
    // each case.
    EXPECT_EQ(light_scale_from(std::nullopt), 0.8213f / 1.2f);
    EXPECT_EQ(light_scale_from("1"), 1.0f / 1.2f);
    EXPECT_EQ(light_scale_from("abc"), 0.8213f / 1.2f);
    // The default is one float step below 0.1f, so an exact comparison with 0.1f would fail.
    EXPECT_EQ(light_stop_from("abc"), 0.099999994f);
    EXPECT_EQ(light_stop_from(std::nullopt), 0.099999994f);
    EXPECT_EQ(light_stop_from("10"), 10.0f * 0.02f);
}

// The point light as an independent double computation of the rule.
double lumens_for(double peak, double radius)
{
    const double world_radius = (radius + 1.0) * 25.0;
    const double range = world_radius * 1.12 * 0.02;
    const double w = 0.3 * world_radius * 0.02;
    const double a = std::pow(peak * 0.784 * 2.0, 2.2);
    // The ratio w / range is 0.3 / 1.12 for any radius, so the window is about 0.995 and the 0.05
    // floor below is not reached.
    const double window = std::clamp(1.0 - std::pow(w / range, 4.0), 0.0, 1.0);
    // Solves the lighting equation backwards: 4 pi w squared undoes the spread over a sphere, the
    // other pi the diffuse surface, and the window the fade towards the range.
    return a * 4.0 * ref::pi * ref::pi * w * w / ref::exposure / std::max(window * window, 0.05);
}

TEST(LightColour, PointLightRangeAndIntensity)
{
    const double scale = init_light_scale() * 1.2;
    struct Case {
        LightProps props;
        double range;
    };
    // Radius 0 still reaches (0 + 1) * 25 * 1.12 * 0.02 = 0.56, and radius 64 reaches 65 * 0.56 =
    // 36.4.
    const Case cases[] = {
        {{128.0f, 0.0f, 1, 0, 0, 0}, 0.56},
        {{128.0f, 64.0f, 1, 0, 85, 100}, 36.4},
        {{255.0f, 10.0f, 1, 0, 170, 255}, 6.16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const PointLightValues values = point_light_from_ue(c.props);
        EXPECT_NEAR(values.range, c.range, 1e-5);
        const double peak = c.props.brightness / 255.0 * scale;
        // Compared as a ratio because intensity grows with the square of the radius, so one
        // absolute tolerance would not suit all three cases.
        EXPECT_NEAR(values.intensity / lumens_for(peak, c.props.radius), 1.0, 1e-4);
    }
    // Kept out of the table, where the expected value would be zero and the ratio meaningless.
    EXPECT_EQ(point_light_from_ue({0.0f, 64.0f, 1, 0, 0, 0}).intensity, 0.0f) << "no brightness, no light";
}

TEST(LightColour, DescriptionLine)
{
    const double r = 128.0 / 255.0 * init_light_scale() * 1.2;
    EXPECT_EQ(light_description({128.0f, 64.0f, 1, 3, 0, 0}),
              fmt::format("type=1 effect=3 hue=0 saturation=0 radius=64 world_radius=1625 brightness=128 "
                          "color=({:.2f},0.00,0.00)",
                          r));
    // World radius is 1.5 * 25 = 37.5, printed as the whole number 38, while radius and brightness
    // keep their fractions.
    EXPECT_TRUE(light_description({12.5f, 0.5f, 1, 0, 0, 255})
                    .starts_with("type=1 effect=0 hue=0 saturation=255 radius=0.5 world_radius=38 brightness=12.5 "
                                 "color=("));
}

// The contract with the renderer: the engine light made from a served-game
// light lights a white surface at 0.3 of the served world radius to
// (peak * 0.784 * 2)^2.2 under the renderer's exposure.
class LightColourDraw : public gpu::testing::GpuTest {};

TEST_F(LightColourDraw, AServedLightAtItsReferenceDistanceDrawsTheDerivedValue)
{
    const LightProps props{96.0f, 20.0f, 1, 0, 30, 40};
    const PointLightValues values = point_light_from_ue(props);
    const double world_radius = (20.0 + 1.0) * 25.0;
    const double w = 0.3 * world_radius * 0.02;
    const double peak = 96.0 / 255.0 * init_light_scale() * 1.2;
    const double a = std::pow(peak * 0.784 * 2.0, 2.2);
    // Checks the CPU reference first, so a wrong intensity stops the test before anything is
    // drawn.
    ASSERT_NEAR(ref::lit_point(1.0, values.intensity, w, values.range), a, 1e-4);

    gpu::StandardMaterial matte;
    matte.reflectance = 0.0f;
    matte.perceptual_roughness = 1.0f;
    gpu::LightDesc light;
    // The quad lies at z = -5, so this puts the light w = 0.3 * 525 * 0.02 = 3.15 in front of it.
    light.position = {0.0f, 0.0f, static_cast<float>(-5.0 + w)};
    light.intensity = values.intensity;
    light.range = values.range;
    gpu::FrameDesc frame;
    frame.cameras = {gpu::testing::ortho_camera(target)};
    frame.lights = {light};
    frame.draws = {{mesh(gpu::testing::quad(-1, -1, 1, 1, -5)), standard_material(matte)}};
    const gpu::testing::Pixel p = gpu::testing::pixel_at(draw(frame), 32, 32);
    // The light's hue and saturation are not passed on to the engine light, so the three channels
    // are expected to be equal.
    gpu::testing::expect_near(p, {ref::stored8(a), ref::stored8(a), ref::stored8(a)}, 1);
}

} // namespace
} // namespace render::actor_light
