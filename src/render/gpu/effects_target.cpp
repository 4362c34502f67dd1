/*
 * Decides which pipelines may draw into a separate effects target, how large that target is, and
 * which two passes go with it: one fills its depth from the picture, the other samples a picture
 * to compose it. Translucent keys are rewritten so that the target's alpha records how much of the
 * background still shows through.
 */
#include "render/gpu/effects_target.hpp"

#include <algorithm>

namespace render::gpu {

namespace {

// The colour factors of a key's blend.
BlendFactors color_factors(const PipelineKey& key)
{
    // Modes without a case replace what is behind them: source times one, destination times zero.
    switch (key.blend) {
    case BlendMode::Blend: return {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};
    case BlendMode::Additive: return {BlendFactor::SrcAlpha, BlendFactor::One};
    case BlendMode::Custom: return key.factors;
    default: return {BlendFactor::One, BlendFactor::Zero};
    }
}

// Such factors would read the effects target's own contents instead of the picture behind it, so
// the key is refused.
bool reads_picture(BlendFactor factor)
{
    return factor == BlendFactor::DstColor || factor == BlendFactor::OneMinusDstColor ||
           factor == BlendFactor::DstAlpha || factor == BlendFactor::OneMinusDstAlpha;
}

// With a scale of 2, the pixel centre 10.5 reads texel 21. A width of 101 halves to 51, whose last
// centre 50.5 lands on 101, so it is clamped to 100.
constexpr const char* depth_fragment = R"(#version 450
layout(set = 0, binding = 0) uniform texture2D t_picture;
layout(set = 0, binding = 1) uniform sampler s_picture;
layout(set = 0, binding = 2) uniform EffectsDepth { vec4 scale; } u_effects;
void main() {
    ivec2 size = textureSize(sampler2D(t_picture, s_picture), 0);
    ivec2 at = min(ivec2(gl_FragCoord.xy * u_effects.scale.xy), size - 1);
    gl_FragDepth = texelFetch(sampler2D(t_picture, s_picture), at, 0).r;
}
)";

constexpr const char* compose_fragment = R"(#version 450
//POST_LIB
void main() {
    out_color = picture_at(v_uv);
}
)";

} // namespace

// Returns nullopt for draws that cannot be moved: opaque or depth-writing ones, and blends other
// than over or additive.
std::optional<PipelineKey> effects_pipeline_key(const PipelineKey& key)
{
    if (!is_translucent(key.blend) || key.depth_write)
        return std::nullopt;
    const BlendFactors color = color_factors(key);
    if (reads_picture(color.src_color))
        return std::nullopt;
    // From an alpha of 1, two over layers with a = 0.25 leave 0.75, then 0.5625.
    PipelineKey effects = key;
    effects.blend = BlendMode::Custom;
    // Over: the alpha keeps 1 - a of what is behind; additive keeps all of it.
    if (color.dst_color == BlendFactor::OneMinusSrcAlpha)
        effects.factors = {color.src_color, color.dst_color, BlendFactor::Zero, BlendFactor::OneMinusSrcAlpha};
    else if (color.dst_color == BlendFactor::One)
        effects.factors = {color.src_color, color.dst_color, BlendFactor::Zero, BlendFactor::One};
    else
        return std::nullopt;
    return effects;
}

std::pair<std::uint32_t, std::uint32_t> effects_size(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t divisor)
{
    // Rounds up so the edge stays covered: 1281 by 2 gives 641. A divisor of 0 counts as 1, and no
    // side falls below 1.
    const std::uint32_t d = std::max(divisor, 1u);
    return {std::max((width + d - 1) / d, 1u), std::max((height + d - 1) / d, 1u)};
}

PostPassKindDesc effects_depth_kind()
{
    return {"effects_depth", depth_fragment, sizeof(EffectsDepthBlock)};
}

PostPassKindDesc effects_compose_kind()
{
    return {"effects_compose", compose_fragment, 16};
}

} // namespace render::gpu
