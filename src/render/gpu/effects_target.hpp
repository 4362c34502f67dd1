#pragma once
// Dense blended effects (flames, smoke, blood) drawn into a target of a
// fraction of the camera's size and composed over the picture: a software
// device pays for every blended fragment, and layered sprites close to the
// camera cost more than the scene behind them.
//
// The effects target starts at colour 0 and alpha 1. Each effect adds its
// premultiplied colour and multiplies the alpha by the share of what lies
// behind it that stays visible; composing is then picture * alpha + colour,
// the picture the same effects would have given drawn over it one by one.
// Only blends of that form (over and additive) can be drawn there.
#include "render/gpu/types.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace render::gpu {

// The key of the same material drawn into an effects target; none when its
// blend cannot be composed (it reads or scales the picture per channel) or
// it writes depth.
std::optional<PipelineKey> effects_pipeline_key(const PipelineKey& key);

// The effects target's size for a picture of width x height at 1 / divisor
// (rounded up, at least one pixel).
std::pair<std::uint32_t, std::uint32_t> effects_size(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t divisor);

// The uniform of the depth pass: the picture's size over the effects
// target's, per axis.
struct EffectsDepthBlock {
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float unused[2] = {0.0f, 0.0f};
};

// Writes the effects target's depth from the picture's (the depth of the
// picture's pixel at each effects pixel's centre).
PostPassKindDesc effects_depth_kind();
// Composes the effects target over the picture.
PostPassKindDesc effects_compose_kind();

} // namespace render::gpu
