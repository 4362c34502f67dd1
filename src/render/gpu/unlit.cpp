/*
 * Supplies the shader and bindings of the unlit material and packs one material's settings into
 * the bytes that shader reads. unlit_kind_desc describes the kind; unlit_material then fills a
 * MaterialDesc for the kind id it is given. The C++ UnlitBlock, the GLSL block and the binding
 * order depend on each other and have to change together.
 */
#include "render/gpu/unlit.hpp"

#include <cstring>

namespace render::gpu {
namespace {

constexpr const char* unlit_fragment = R"(#version 450
//VIEW_LIB
//FRAGMENT_IN
//FOG_LIB
layout(set = 1, binding = 0) uniform UnlitBlock {
    vec4 base_color;
    vec4 params;    // x: 1 for mask, 2 for opaque; y: cutoff, z: 1 for fog
    vec4 uv_matrix; // M00, M10, M01, M11
    vec4 uv_offset; // xy
} u_material;
layout(set = 1, binding = 1) uniform sampler2D t_base;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 m = u_material.uv_matrix;
    vec2 uv = vec2(m.x * v_uv0.x + m.z * v_uv0.y + u_material.uv_offset.x,
                   m.y * v_uv0.x + m.w * v_uv0.y + u_material.uv_offset.y);
    vec4 color = u_material.base_color * v_color * texture(t_base, uv);
    // Mask and opaque write alpha one; mask first drops what is under the cut-off.
    float mode = branch_value(u_material.params.x);
    if (mode > 0.5) {
        if (mode < 1.5 && color.a < u_material.params.y)
            discard;
        color.a = 1.0;
    }
    if (branch_value(u_material.params.z) > 0.5)
        color = apply_fog(color, v_world_position);
    out_color = color;
}
)";

// Four vec4 members match the std140 layout of the GLSL block without padding, 64 bytes, so the
// struct can be copied whole.
struct UnlitBlock {
    glm::vec4 base_color;
    glm::vec4 params;
    glm::vec4 uv_matrix;
    glm::vec4 uv_offset;
};

// Modes other than mask and opaque give 0, which makes the shader keep the computed alpha. With
// mask and a cut-off of 0.5, alpha 0.4 is discarded and 0.6 is written as 1.
float alpha_code(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Mask: return 1.0f;
    case BlendMode::Opaque: return 2.0f;
    default: return 0.0f;
    }
}

} // namespace

MaterialKindDesc unlit_kind_desc()
{
    return {"unlit", unlit_fragment, {{BindingKind::Uniform, sizeof(UnlitBlock)}, {BindingKind::Texture2D, 0}}, true};
}

MaterialDesc unlit_material(MaterialKindId kind, const UnlitParams& params)
{
    const glm::mat2& uv = params.uv_transform.matrix;
    const UnlitBlock block{params.base_color,
                           {alpha_code(params.alpha_mode), params.alpha_cutoff, params.fog ? 1.0f : 0.0f, 0.0f},
                           {uv[0][0], uv[0][1], uv[1][0], uv[1][1]},
                           {params.uv_transform.offset, 0.0f, 0.0f}};
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    MaterialDesc desc;
    desc.kind = kind;
    // The order follows the kind's bindings: uniform bytes at 0, texture at 1.
    desc.values = {std::move(bytes), params.texture};
    desc.key = pipeline_key_for(params.alpha_mode, params.double_sided);
    desc.sort_bias = params.sort_bias;
    return desc;
}

} // namespace render::gpu
