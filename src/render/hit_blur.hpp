#pragma once
// The hit blur: a full-screen radial blur of the picture drawn up to the
// first-person weapon camera, as strong as the hit camera's blur amount.
#include "core/app.hpp"
#include "player/hit_cam.hpp"
#include "render/gpu/components.hpp"
#include "weapons/weapon.hpp"

#include <glm/glm.hpp>

#include <array>

namespace render::hit_blur {

// The pass on a camera; also its uniform block (step at byte 0, amount at 8).
struct HitBlurPass {
    glm::vec2 step{0.0f}; // blur radius in texture coordinates
    float amount = 0.0f;  // weight of the blurred picture, 0..1
    float padding = 0.0f;
};

// The same blur drawn at half the picture's width and height, from the
// whole picture, and composed over it: a quarter of the samples, for a
// processor device that pays for each (its picture differs from the full
// pass's by the blurred part's interpolation between its pixels).
struct HitBlurHalfPass {
    HitBlurPass pass;
};

// The pass's shader and uniform size.
gpu::PostPassKindDesc blur_pass_kind();
gpu::PostPassKindDesc half_blur_pass_kind();

// The pass for a blur amount and a window of w x h physical pixels at scale
// factor `scale`: the ring's radius is 1.1 % of the picture height, the same
// number of pixels across.
HitBlurPass blur_pass(float amount, float width, float height, float scale);

// The blur's sample offsets, in units of `step`, and the weight of each of
// the 13 samples in the average (the centre first).
struct BlurTap {
    glm::vec2 offset;
    float weight;
};
std::array<BlurTap, 13> blur_taps();

void sync_hit_blur(std::optional<core::Res<player::hit_cam::HitCam>> hit_cam,
                   std::optional<core::Res<gpu::BlurResolution>> resolution,
                   core::Query<const gpu::WindowState&, core::With<gpu::PrimaryWindow>> windows,
                   core::Query<core::Entity, core::Maybe<const HitBlurPass&>, core::Maybe<const HitBlurHalfPass&>,
                               core::With<weapons::weapon::WeaponCamera>>
                       cameras,
                   core::Commands commands);

struct HitBlurPlugin {
    void build(core::App& app) const;
};

} // namespace render::hit_blur
