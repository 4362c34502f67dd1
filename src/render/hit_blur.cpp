/*
 * Keeps a blur pass component on the weapon cameras while the hit camera's blur amount is above
 * zero, and takes it off once the amount is back at zero. The component holds the shader's uniform
 * values, worked out again on each run from the amount and the primary window's size. The
 * resolution setting picks the full-size or the half-size pass; the two shaders share one sampling
 * loop and differ only in their endings. The plugin registers both passes and the system that
 * drives them.
 */
#include "render/hit_blur.hpp"

#include "base/event_log.hpp"
#include "render/gpu/plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace render::hit_blur {
namespace {

// The picture and twelve samples on two rings (radius 1 at even, 0.5 at odd
// steps of 30 degrees), summed; each pass's ending gives what it writes.
constexpr const char* blur_sum = R"(#version 450
//POST_LIB
layout(set = 0, binding = 2) uniform HitBlurPass {
    vec2 step;
    float amount;
} u_pass;
void main() {
    vec4 base = picture_at(v_uv);
    vec4 sum = base;
    for (int i = 0; i < 12; ++i) {
        float angle = float(i) * 0.5235988;
        float radius = (i % 2 == 0) ? 1.0 : 0.5;
        sum += picture_at(v_uv + vec2(cos(angle), sin(angle)) * u_pass.step * radius);
    }
)";

// The average mixed in by the amount.
constexpr const char* blur_end = R"(    out_color = mix(base, sum / 13.0, clamp(u_pass.amount, 0.0, 1.0));
}
)";

// At a pixel of the half-size image: the compose keeps 1 - amount of the
// picture and adds amount of the average.
constexpr const char* half_blur_end = R"(    float amount = clamp(u_pass.amount, 0.0, 1.0);
    out_color = vec4(sum.rgb / 13.0 * amount, 1.0 - amount);
}
)";

// In the camera's post-processing, before anything drawn after the camera.
constexpr int blur_stage = 100;

} // namespace

gpu::PostPassKindDesc blur_pass_kind()
{
    // The shared text leaves main() open after the loop and the ending closes it, so neither
    // string compiles alone.
    return {"hit_blur", std::string(blur_sum) + blur_end, sizeof(HitBlurPass)};
}

gpu::PostPassKindDesc half_blur_pass_kind()
{
    // HitBlurHalfPass holds nothing but a HitBlurPass, so the uniform size is the same.
    return {"hit_blur_half", std::string(blur_sum) + half_blur_end, sizeof(HitBlurPass), 2};
}

HitBlurPass blur_pass(float amount, float width, float height, float scale)
{
    // The scale cancels out unless the logical width is below 1, where the floor prevents a
    // division by zero. At 1920x1080, scale 1 and amount 1, aspect is 0.5625 and the step
    // (0.0061875, 0.011), which is 11.88 pixels both ways.
    const float aspect = (height / scale) / std::max(width / scale, 1.0f);
    return {{amount * 0.011f * aspect, amount * 0.011f}, amount, 0.0f};
}

std::array<BlurTap, 13> blur_taps()
{
    // Must stay in step with the shader's loop: same angles, radii and divisor. Tap 2 (i = 1) lies
    // at 30 degrees and radius 0.5, so at about (0.433, 0.25).
    std::array<BlurTap, 13> taps{};
    taps[0] = {{0.0f, 0.0f}, 1.0f / 13.0f};
    for (int i = 0; i < 12; ++i) {
        const float angle = static_cast<float>(i) * 0.5235988f;
        const float radius = i % 2 == 0 ? 1.0f : 0.5f;
        taps[static_cast<std::size_t>(i) + 1] = {{std::cos(angle) * radius, std::sin(angle) * radius}, 1.0f / 13.0f};
    }
    return taps;
}

void sync_hit_blur(std::optional<core::Res<player::hit_cam::HitCam>> hit_cam,
                   std::optional<core::Res<gpu::BlurResolution>> resolution,
                   core::Query<const gpu::WindowState&, core::With<gpu::PrimaryWindow>> windows,
                   core::Query<core::Entity, core::Maybe<const HitBlurPass&>, core::Maybe<const HitBlurHalfPass&>,
                               core::With<weapons::weapon::WeaponCamera>>
                       cameras,
                   core::Commands commands)
{
    // A missing hit camera counts as no blur, so a pass left on a camera is still removed below.
    const float a = std::clamp(hit_cam ? (*hit_cam)->blur : 0.0f, 0.0f, 1.0f);
    const gpu::WindowState* window = windows.single();
    if (!window)
        return;
    const HitBlurPass pass = blur_pass(a, static_cast<float>(window->physical_width),
                                       static_cast<float>(window->physical_height), window->scale_factor());
    const bool half = resolution && (*resolution)->divisor == 2;
    for (auto [entity, full_on, half_on] : cameras) {
        const bool was_on = full_on || half_on;
        if (a > 0.0f) {
            if (half)
                commands.entity(entity).insert(HitBlurHalfPass{pass});
            else
                commands.entity(entity).insert(pass);
            // Written only when the blur starts; later changes of the amount update the component
            // without an event.
            if (!was_on)
                havenrun::write_event("hit_blur_pass", fmt::format("on=true amount={:.3f}", a));
        } else if (was_on) {
            // Either component may be the one that was on, so both are removed.
            commands.entity(entity).remove<HitBlurPass>();
            commands.entity(entity).remove<HitBlurHalfPass>();
            havenrun::write_event("hit_blur_pass", "on=false");
        }
    }
}

void HitBlurPlugin::build(core::App& app) const
{
    gpu::add_post_pass<HitBlurPass>(app, blur_pass_kind(), blur_stage);
    gpu::add_post_pass<HitBlurHalfPass>(app, half_blur_pass_kind(), blur_stage);
    app.add_systems(core::PostUpdate, sync_hit_blur);
}

} // namespace render::hit_blur
