/*
 * Checks what texture modifiers compute: the affine UV transform of one modifier at a given time,
 * the combined transform of a list, the one-line text and the colour scaling. Most tests walk a
 * table of inputs and wanted results, and SCOPED_TRACE puts the row's name into a failure.
 */
#include "pkg_assets/tex_modifier.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pkg_assets::material {
namespace {

struct Point {
    float u, v;
};

// The pair (a, b) is where the u axis goes, (c, d) where the v axis goes, and (e, f) is the shift.
Point apply(const UvTransform& t, Point p) { return {t.a * p.u + t.c * p.v + t.e, t.b * p.u + t.d * p.v + t.f}; }

TEST(ModifierTransform, EachKindAtAGivenTime)
{
    struct Case {
        const char* name;
        TexModifier modifier;
        float time;
        UvTransform want;
    };
    // Rate 0 takes time out of the wave, so the phase alone sets it. Doubling u about 0.5 maps u
    // to 2 * u - 0.5, hence a = 2 and e = -0.5.
    Oscillator stretch_about_centre;
    stretch_about_centre.u_type = OscillationType::Stretch;
    stretch_about_centre.u_rate = 0;
    stretch_about_centre.u_phase = 0.25f; // sin(2*pi*0.25) = 1: scale 1 + amplitude
    stretch_about_centre.u_amplitude = 1;
    stretch_about_centre.v_amplitude = 0;
    stretch_about_centre.uoff = 0.5f;
    Oscillator jitter;
    jitter.u_type = OscillationType::Jitter;
    jitter.v_type = OscillationType::Jitter;
    jitter.u_amplitude = 0.5f;
    jitter.v_amplitude = 1;
    // Rate 0.1 at time 100 is an offset of 10, which wraps to 2; time -100 gives -2, not 6. Scales
    // 2 and 4 become factors 0.5 and 0.25.
    const Case cases[] = {
        {"panner wraps its offset at 8", Panner{0.1f, 1, 0}, 100, {1, 0, 0, 1, 2, 0}},
        {"panner keeps the sign of negative time", Panner{0.1f, 1, 0}, -100, {1, 0, 0, 1, -2, 0}},
        {"scaler inverts its scale and keeps its offset", Scaler{2, 4, 0.25f, 0.5f}, 0, {0.5f, 0, 0, 0.25f, 0.25f, 0.5f}},
        {"scaler of 0 gives infinity", Scaler{0, 1, 0, 0}, 0, {INFINITY, 0, 0, 1, 0, 0}},
        {"stretch acts about the centre", stretch_about_centre, 0, {2, 0, 0, 1, -0.5f, 0}},
        // floor(1 * 3.5 - 0) = 3 hashed: u 0.93738371 * 0.5, v 0.56922483 * 1.
        {"jitter hashes the whole step", jitter, 3.5f, {1, 0, 0, 1, 0.46869186f, 0.56922483f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UvTransform got = modifier_transform(c.modifier, c.time);
        // Equal infinities pass this check but NaN fails it, so a scaler of 0 must not let 0 *
        // infinity into any field.
        EXPECT_FLOAT_EQ(got.a, c.want.a);
        EXPECT_FLOAT_EQ(got.b, c.want.b);
        EXPECT_FLOAT_EQ(got.c, c.want.c);
        EXPECT_FLOAT_EQ(got.d, c.want.d);
        EXPECT_FLOAT_EQ(got.e, c.want.e);
        EXPECT_FLOAT_EQ(got.f, c.want.f);
    }
}

TEST(ModifierTransform, RotatorTurnsByTableAngles)
{
    struct Case {
        const char* name;
        Rotator rotator;
        float time;
        Point want_x_axis;
    };
    // A full turn is 65536 units, so 16384 is a quarter; at a constant rate, half a unit of time
    // makes it an eighth, which sends (1, 0) to (0.7071, 0.7071).
    Rotator fixed_quarter;
    fixed_quarter.rotation = {0, 16384, 0};
    Rotator constant_eighth;
    constant_eighth.type = RotationType::Constant;
    constant_eighth.rotation = {0, 16384, 0};
    Rotator oscillating;
    oscillating.type = RotationType::Oscillating;
    oscillating.oscillation_amplitude = {0, 16384, 0};
    oscillating.oscillation_phase = {0, 16384, 0}; // a quarter turn of phase: the wave starts at its top
    const float half_root = std::sqrt(0.5f);
    const Case cases[] = {
        {"fixed quarter turn of yaw", fixed_quarter, 0, {0, 1}},
        {"constant rate times time", constant_eighth, 0.5f, {half_root, half_root}},
        {"oscillating amplitude at phase peak", oscillating, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UvTransform got = modifier_transform(c.rotator, c.time);
        // The tolerance is absolute because some wanted values are 0, where a comparison in float
        // steps would refuse tiny rounding errors.
        EXPECT_NEAR(got.a, c.want_x_axis.u, 1e-4);
        EXPECT_NEAR(got.b, c.want_x_axis.v, 1e-4);
    }
}

TEST(EvalModifiers, LastEntryActsFirst)
{
    // The order shows in the result: scaling first would leave (0, 0) in place and the panner
    // would then give 3, not 6.
    const std::vector<TexModifier> list = {Scaler{0.5f, 0.5f, 0, 0}, Panner{1, 1, 0}};
    // The panner moves (0, 0) to (3, 0) at t = 3, then the scaler doubles it.
    const Point p = apply(eval_modifiers(list, 3), {0, 0});
    EXPECT_FLOAT_EQ(p.u, 6);
    EXPECT_FLOAT_EQ(p.v, 0);
    EXPECT_EQ(eval_modifiers({}, 5), UvTransform{});
}

TEST(DescribeModifiers, OneLineTexts)
{
    Oscillator oscillator;
    oscillator.v_type = OscillationType::Jitter;
    oscillator.uoff = 0.5f;
    Rotator rotator;
    rotator.type = RotationType::Oscillating;
    rotator.rotation = {1, -2, 3};
    rotator.oscillation_rate = {4, 5, 6};
    rotator.oscillation_amplitude = {7, 8, 9};
    struct Case {
        const char* name;
        TexModifier modifier;
        std::string want;
    };
    const Case cases[] = {
        {"panner", Panner{0.1f, 1, 0}, "pan(dir=(1.000,0.000) rate=0.1)"},
        {"oscillator", oscillator,
         "oscillate(rate=(1,1) phase=(0,0) amplitude=(0.1,0.1) type=(Pan,Jitter) center=(0.5000,0.0000))"},
        {"scaler", Scaler{2, 0.5f, 0.25f, 0}, "scale(scale=(2,0.5) offset=(0.2500,0.0000))"},
        {"rotator", rotator, "rotate(Oscillating rotation=(1,-2,3) rate=(4,5,6) amplitude=(7,8,9) center=(0.0000,0.0000))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe_modifiers(c.modifier), c.want);
    }
}

TEST(ColorOperations, ScalesAndClamps)
{
    // Doubling applies to the colour channels and not to alpha: 51 / 255 * 2 and 102 / 255 are
    // both 0.4.
    const auto doubled = color_to_floats({255, 51, 0, 102}, true);
    EXPECT_FLOAT_EQ(doubled[0], 2);
    EXPECT_FLOAT_EQ(doubled[1], 0.4f);
    EXPECT_FLOAT_EQ(doubled[3], 0.4f);
    const auto product = clamped_color_product({255, 51, 0, 255}, true, {1, 1, 1, 0.5f});
    EXPECT_FLOAT_EQ(product[0], 1);
    EXPECT_FLOAT_EQ(product[1], 0.4f);
    EXPECT_FLOAT_EQ(product[3], 0.5f);
    // The two flags double independently and nothing clamps here, so 255 becomes 1 * 2 * 2 = 4.
    const auto tint = tint_color({255, 0, 51, 0}, true, true);
    EXPECT_FLOAT_EQ(tint[0], 4);
    EXPECT_FLOAT_EQ(tint[2], 0.8f);
}

} // namespace
} // namespace pkg_assets::material
