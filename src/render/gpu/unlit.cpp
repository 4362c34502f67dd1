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
    vec4 params; // x: 1 for mask, y: cutoff, z: 1 for fog
} u_material;
layout(set = 1, binding = 1) uniform sampler2D t_base;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 color = u_material.base_color * v_color * texture(t_base, v_uv0);
    if (branch_value(u_material.params.x) > 0.5) {
        if (color.a < u_material.params.y)
            discard;
        color.a = 1.0;
    }
    if (branch_value(u_material.params.z) > 0.5)
        color = apply_fog(color, v_world_position);
    out_color = color;
}
)";

struct UnlitBlock {
    glm::vec4 base_color;
    glm::vec4 params;
};

} // namespace

MaterialKindDesc unlit_kind_desc()
{
    return {"unlit", unlit_fragment, {{BindingKind::Uniform, sizeof(UnlitBlock)}, {BindingKind::Texture2D, 0}}, true};
}

MaterialDesc unlit_material(MaterialKindId kind, const UnlitParams& params)
{
    const UnlitBlock block{params.base_color,
                           {params.alpha_mode == BlendMode::Mask ? 1.0f : 0.0f, params.alpha_cutoff,
                            params.fog ? 1.0f : 0.0f, 0.0f}};
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    MaterialDesc desc;
    desc.kind = kind;
    desc.values = {std::move(bytes), params.texture};
    desc.key = pipeline_key_for(params.alpha_mode, params.double_sided);
    desc.sort_bias = params.sort_bias;
    return desc;
}

} // namespace render::gpu
