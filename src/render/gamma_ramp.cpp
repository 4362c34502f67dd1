/*
 * Keeps one full-screen ramp pass on the camera drawn last into the window. The plugin registers
 * the pass kind and a PostUpdate system, which picks the target afresh at each run, moves the pass
 * component when the target has changed, and logs the result. The same formula exists twice, in
 * the shader for pixels and in ramp_value for the logged samples, so a change to one needs the
 * same change in the other.
 */
#include "render/gamma_ramp.hpp"

#include "base/event_log.hpp"
#include "render/gpu/plugin.hpp"

#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace render::gamma_ramp {
namespace {

// Per pixel: the stored value of each channel through the ramp, computed in
// 32-bit floats with ties to even, back to linear light; alpha unchanged.
constexpr const char* gamma_fragment = R"(#version 450
//POST_LIB
//COLOR_LIB
layout(set = 0, binding = 2) uniform GammaRampPass {
    vec4 params; // brightness, contrast, gamma, 0
} u_pass;
float ramp(float x) {
    float b = u_pass.params.x;
    float c = u_pass.params.y;
    float g = u_pass.params.z;
    float i = roundEven(clamp(x, 0.0, 1.0) * 255.0);
    float p = i == 0.0 ? 0.0 : pow(i / 255.0, 1.0 / g);
    float v = floor((b - 0.5) * 32768.0 + (c + 0.5) * p * 65535.0 - c * 32768.0 + 16384.5);
    return clamp(v, 0.0, 65535.0) / 65535.0;
}
void main() {
    vec4 col = picture_texel();
    vec3 s = linear_to_srgb(col.rgb);
    vec3 r = vec3(ramp(s.r), ramp(s.g), ramp(s.b));
    out_color = vec4(srgb_to_linear(r), col.a);
}
)";

// After every other pass of the camera.
constexpr int gamma_stage = 1000;

std::optional<GammaTarget> choose_target(
    const GammaRampSetting& setting,
    const core::Query<core::Entity, const gpu::Camera&, core::Maybe<const GammaRampPass&>>& cameras)
{
    std::optional<GammaTarget> best;
    if (!setting.on)
        return best;
    for (auto [entity, camera, pass] : cameras) {
        // Cameras that draw into an image are passed over, since their output is not the final
        // window picture.
        if (!camera.active || camera.target.image)
            continue;
        const GammaTarget candidate{entity, camera.order};
        // The entity comparison breaks ties, so the choice does not depend on the order in which
        // the query yields cameras.
        if (!best || camera.order > best->order || (camera.order == best->order && entity > best->camera))
            best = candidate;
    }
    return best;
}

} // namespace

gpu::PostPassKindDesc gamma_pass_kind()
{
    return {"gamma_ramp", gamma_fragment, sizeof(GammaRampPass)};
}

double ramp_value(int index, double brightness, double contrast, double gamma)
{
    // The ends are set exactly instead of through pow, and an index outside 0..255 takes the
    // nearer end.
    const double p = index <= 0 ? 0.0 : index >= 255 ? 1.0 : std::pow(index / 255.0, 1.0 / gamma);
    // Brightness 0.5, contrast 0.5 and gamma 1 reduce this to floor(p * 65535 + 0.5), the
    // identity. With the defaults 0.8, 0.7 and 0.8, index 0 gives floor(9830.4 - 22937.6 +
    // 16384.5) = 3277, so black is lifted, and index 255 gives 81919, which the clamp cuts to
    // 65535.
    const double v = std::floor((brightness - 0.5) * 32768.0 + (contrast + 0.5) * p * 65535.0 - contrast * 32768.0 +
                                16384.5);
    return std::clamp(v, 0.0, 65535.0);
}

std::string gamma_ramp_fields(const GammaRampSetting& setting, const std::optional<GammaTarget>& target)
{
    using pkg_assets::text::plain;
    std::string text = setting.on ? fmt::format("brightness={} contrast={} gamma={}", plain(setting.brightness),
                                                plain(setting.contrast), plain(setting.gamma))
                                  : std::string{"off"};
    text += " camera=" + pkg_assets::text::optional(target ? std::optional{fmt::format("{}", target->camera)}
                                                           : std::nullopt);
    text += " order=" + pkg_assets::text::optional(target ? std::optional{std::to_string(target->order)}
                                                          : std::nullopt);
    // The shift keeps the high byte of the 16-bit value: with the defaults, ramp_0 is 3277 >> 8 =
    // 12.
    if (setting.on)
        for (int i : {0, 64, 128, 192, 255})
            text += fmt::format(" ramp_{}={}", i,
                                static_cast<int>(ramp_value(i, setting.brightness, setting.contrast, setting.gamma)) >> 8);
    return text;
}

void place_gamma_pass(core::Res<GammaRampSetting> setting,
                      core::Query<core::Entity, const gpu::Camera&, core::Maybe<const GammaRampPass&>> cameras,
                      core::Commands commands, core::Local<GammaLog> log)
{
    const std::optional<GammaTarget> target = choose_target(*setting, cameras);
    for (auto [entity, camera, pass] : cameras) {
        // With the ramp off there is no target, so the pass is removed from whichever camera holds
        // it.
        const bool is_target = target && target->camera == entity;
        if (pass && !is_target)
            commands.entity(entity).remove<GammaRampPass>();
        if (!pass && is_target)
            commands.entity(entity).insert(
                GammaRampPass{{setting->brightness, setting->contrast, setting->gamma, 0.0f}});
    }
    // The logged flag lets the first run write its event even when there is no target, which would
    // otherwise equal the empty last. A change of the target's order alone also counts as a
    // change.
    if (log->logged && log->last == target)
        return;
    log->logged = true;
    log->last = target;
    havenrun::write_event("gamma_ramp", gamma_ramp_fields(*setting, target));
}

void GammaRampPlugin::build(core::App& app) const
{
    gpu::add_post_pass<GammaRampPass>(app, gamma_pass_kind(), gamma_stage);
    app.add_systems(core::PostUpdate, place_gamma_pass);
}

} // namespace render::gamma_ramp
