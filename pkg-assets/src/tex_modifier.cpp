/*
 * Turns texture coordinate modifiers into 2D affine transforms for a given time, and into short
 * descriptions. Each kind of modifier has its own transform_of and describe overload, which
 * std::visit picks from the variant. eval_modifiers merges a list into one transform by repeated
 * compose. A transform maps u to a*u + c*v + e and v to b*u + d*v + f. Nothing is kept between
 * calls, so the same time gives the same transform. The colour helpers at the end stand apart and
 * scale bytes to floats.
 */
#include "pkg_assets/tex_modifier.hpp"

#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pkg_assets::material {
namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// Rounds down rather than towards zero, so negative input wraps as well: -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

// The defaults leave the axis unchanged.
struct AxisWave {
    float scale = 1;
    float shift = 0;
};

// Noise without stored state: the whole part of s - phase is hashed, so the value holds until s
// has moved on by one. With phase 0.5, s = 2.7 is step 2 and stays so until 3.5. The extra xor
// gives V a different value from U in the same step.
float jitter_unit(float s, float phase, bool v_axis)
{
    const std::int64_t n = saturating_cast<std::int64_t>(std::floor(s - phase));
    std::uint64_t z = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
    if (v_axis)
        z ^= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 31;
    z *= 0x94D049BB133111EBull;
    // The top 24 bits fit a float exactly, and the result lies in [0, 1).
    return static_cast<float>(z >> 40) * 0x1p-24f;
}

// rate * time counts cycles and phase is a part of a turn. Taking frac first keeps the sine's
// argument small when time is large.
AxisWave oscillate_axis(OscillationType type, float rate, float phase, float amplitude, float time, bool v_axis)
{
    const float s = rate * time;
    switch (type) {
    case OscillationType::Pan: return {1, amplitude * std::sin(two_pi * (phase + frac(s)))};
    case OscillationType::Stretch: return {1 + amplitude * std::sin(two_pi * (phase + frac(s))), 0};
    case OscillationType::StretchRepeat:
        // Sweeps a quarter wave and then jumps back. With phase 0 and amplitude 0.5 the scale
        // climbs from 1, is about 1.354 at s = 3.5, and drops to 1 again at s = 4.
        return {1 + amplitude * std::sin(frac(s) * std::numbers::pi_v<float> / 2 + two_pi * phase), 0};
    case OscillationType::Jitter: return {1, amplitude * jitter_unit(s, phase, v_axis)};
    }
    return {};
}

// Makes the linear part act about (uoff, voff) instead of the origin.
UvTransform about_centre(UvTransform t, float uoff, float voff)
{
    if (uoff == 0 && voff == 0)
        return t;
    // Adds the shift that brings the centre back to where it was, on top of a shift already
    // present. Scaling by 2 about 0.5 adds -0.5, so 0.5 maps to 1 - 0.5 = 0.5.
    t.e += uoff - (t.a * uoff + t.c * voff);
    t.f += voff - (t.b * uoff + t.d * voff);
    return t;
}

// The served game's 16384-step sine table, indexed by a rotator angle.
float table_sine(std::int64_t angle)
{
    // The mask wraps the angle to one turn, negative angles included, and the shift gives four
    // neighbouring units the same entry. 16384 is entry 4096, sine 1; -16384 is entry 12288, sine
    // -1.
    const auto index = static_cast<std::uint32_t>((static_cast<std::uint64_t>(angle) & 0xFFFF) >> 2);
    return static_cast<float>(std::sin(index * (2.0 * std::numbers::pi) / 16384.0));
}

float table_cosine(std::int64_t angle)
{
    // Wrapping add: the angle only matters modulo 65536.
    return table_sine(static_cast<std::int64_t>(static_cast<std::uint64_t>(angle) + 16384));
}

// The angles come out as pitch, yaw, roll. For Constant the stored rotation is a speed, multiplied
// by time; for Oscillating it is the middle of the swing.
std::array<std::int64_t, 3> rotator_angles(const Rotator& r, float time)
{
    std::array<std::int64_t, 3> angles{};
    for (std::size_t i = 0; i < 3; ++i) {
        switch (r.type) {
        case RotationType::Fixed: angles[i] = r.rotation[i]; break;
        case RotationType::Constant:
            angles[i] = saturating_cast<std::int64_t>(static_cast<float>(r.rotation[i]) * time);
            break;
        case RotationType::Oscillating: {
            // The phase is stored in rotator units; it shifts the wave by that part of a turn.
            const float phase_turns = static_cast<float>(r.oscillation_phase[i]) / 65536.0f;
            // The rate is divided by 65535 but the phase by 65536. A phase of 16384 is a quarter
            // turn, so at time 0 the angle is rotation plus the full amplitude.
            const float wave = std::sin(
                two_pi * (phase_turns + frac(static_cast<float>(r.oscillation_rate[i]) * time / 65535.0f)));
            angles[i] = saturating_cast<std::int64_t>(
                static_cast<float>(r.rotation[i]) + static_cast<float>(r.oscillation_amplitude[i]) * wave);
            break;
        }
        }
    }
    return angles;
}

// Takes the texture part of a 3D rotation. With pitch and roll 0 it is a plain turn by yaw and the
// shift is zero; otherwise e and f carry a shift from the third axis, kept when the centre is
// applied.
UvTransform rotator_transform(const Rotator& r, float time)
{
    const auto [pitch, yaw, roll] = rotator_angles(r, time);
    const float sp = table_sine(pitch), cp = table_cosine(pitch);
    const float sy = table_sine(yaw), cy = table_cosine(yaw);
    const float sr = table_sine(roll), cr = table_cosine(roll);
    UvTransform t;
    t.a = cp * cy;
    t.b = cp * sy;
    t.c = sr * sp * cy - cr * sy;
    t.d = sr * sp * sy + cr * cy;
    t.e = -(cr * sp * cy + sr * sy);
    t.f = sr * cy - cr * sp * sy;
    return about_centre(t, r.uoff, r.voff);
}

UvTransform transform_of(const Panner& p, float time)
{
    UvTransform t;
    // Dropping multiples of 8 removes whole tiles, which a repeating texture does not show, and
    // keeps the shift small. A shift of 10 becomes 2.
    t.e = std::fmod(p.dir_u * p.rate * time, 8.0f);
    t.f = std::fmod(p.dir_v * p.rate * time, 8.0f);
    return t;
}

UvTransform transform_of(const Scaler& s, float)
{
    UvTransform t;
    // The scale enters as its reciprocal: u_scale 2 halves the coordinate, so the texture looks
    // twice as large. The offset is added afterwards and is not a centre, unlike in Oscillator and
    // Rotator.
    t.a = 1.0f / s.u_scale;
    t.d = 1.0f / s.v_scale;
    t.e = s.uoff;
    t.f = s.voff;
    return t;
}

UvTransform transform_of(const Oscillator& o, float time)
{
    const AxisWave u = oscillate_axis(o.u_type, o.u_rate, o.u_phase, o.u_amplitude, time, false);
    const AxisWave v = oscillate_axis(o.v_type, o.v_rate, o.v_phase, o.v_amplitude, time, true);
    UvTransform t;
    t.a = u.scale;
    t.d = v.scale;
    t.e = u.shift;
    t.f = v.shift;
    return about_centre(t, o.uoff, o.voff);
}

UvTransform transform_of(const Rotator& r, float time) { return rotator_transform(r, time); }

const char* oscillation_name(OscillationType type)
{
    switch (type) {
    case OscillationType::Pan: return "Pan";
    case OscillationType::Stretch: return "Stretch";
    case OscillationType::StretchRepeat: return "StretchRepeat";
    case OscillationType::Jitter: return "Jitter";
    }
    return "Pan";
}

const char* rotation_name(RotationType type)
{
    switch (type) {
    case RotationType::Fixed: return "Fixed";
    case RotationType::Constant: return "Constant";
    case RotationType::Oscillating: return "Oscillating";
    }
    return "Fixed";
}

std::string triple(const RotatorValue& v) { return fmt::format("{},{},{}", v[0], v[1], v[2]); }

std::string describe(const Panner& p)
{
    return fmt::format("pan(dir=({:.3f},{:.3f}) rate={})", p.dir_u, p.dir_v, text::plain(p.rate));
}

std::string describe(const Oscillator& o)
{
    return fmt::format("oscillate(rate=({},{}) phase=({},{}) amplitude=({},{}) type=({},{}) center=({:.4f},{:.4f}))",
                       text::plain(o.u_rate), text::plain(o.v_rate), text::plain(o.u_phase), text::plain(o.v_phase),
                       text::plain(o.u_amplitude), text::plain(o.v_amplitude), oscillation_name(o.u_type),
                       oscillation_name(o.v_type), o.uoff, o.voff);
}

std::string describe(const Scaler& s)
{
    return fmt::format("scale(scale=({},{}) offset=({:.4f},{:.4f}))", text::plain(s.u_scale), text::plain(s.v_scale),
                       s.uoff, s.voff);
}

std::string describe(const Rotator& r)
{
    return fmt::format("rotate({} rotation=({}) rate=({}) amplitude=({}) center=({:.4f},{:.4f}))", rotation_name(r.type),
                       triple(r.rotation), triple(r.oscillation_rate), triple(r.oscillation_amplitude), r.uoff, r.voff);
}

} // namespace

// The result applies inner first and outer second, so the arguments cannot be swapped. An outer
// scale of 2 over an inner shift of 1 gives a shift of 2.
UvTransform compose(const UvTransform& outer, const UvTransform& inner)
{
    UvTransform t;
    t.a = outer.a * inner.a + outer.c * inner.b;
    t.b = outer.b * inner.a + outer.d * inner.b;
    t.c = outer.a * inner.c + outer.c * inner.d;
    t.d = outer.b * inner.c + outer.d * inner.d;
    t.e = outer.a * inner.e + outer.c * inner.f + outer.e;
    t.f = outer.b * inner.e + outer.d * inner.f + outer.f;
    return t;
}

UvTransform modifier_transform(const TexModifier& modifier, float time)
{
    // A new alternative in the variant needs a transform_of overload, and a describe overload for
    // describe_modifiers, before this compiles.
    return std::visit([time](const auto& m) { return transform_of(m, time); }, modifier);
}

// Walks from the back, so the last modifier acts on the coordinates first and the first one acts
// last. An empty list gives the default transform.
UvTransform eval_modifiers(const std::vector<TexModifier>& modifiers, float time)
{
    UvTransform result;
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        result = compose(modifier_transform(*it, time), result);
    return result;
}

std::string describe_modifiers(const TexModifier& modifier)
{
    return std::visit([](const auto& m) { return describe(m); }, modifier);
}

// Doubling leaves alpha alone, and nothing is clamped: a doubled 200 is about 1.57.
std::array<float, 4> color_to_floats(const ColorBytes& color, bool doubling)
{
    const float k = doubling ? 2.0f : 1.0f;
    return {color[0] * k / 255.0f, color[1] * k / 255.0f, color[2] * k / 255.0f, color[3] / 255.0f};
}

std::array<float, 4> clamped_color_product(const ColorBytes& color, bool doubling, const std::array<float, 4>& other)
{
    std::array<float, 4> out = color_to_floats(color, doubling);
    // The clamp comes after the product, so brightness above 1 can still offset a dark factor:
    // 1.57 times 0.5 stays about 0.78, where clamping first would give 0.5.
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = std::clamp(out[i] * other[i], 0.0f, 1.0f);
    return out;
}

// modulate4x wins when both flags are set. The result may exceed 1.
std::array<float, 3> tint_color(const ColorBytes& color, bool modulate2x, bool modulate4x)
{
    const float factor = modulate4x ? 4.0f : modulate2x ? 2.0f : 1.0f;
    return {color[0] / 255.0f * factor, color[1] / 255.0f * factor, color[2] / 255.0f * factor};
}

} // namespace pkg_assets::material
