/*
 * Describes to the renderer how a projected texture is laid over the frame: a shader with its
 * bindings, a pipeline key chosen by framebuffer op, and a converter from ProjectorMaterial to the
 * generic gpu material. add_projector_material ties these together, obtaining the kind once and
 * registering the converter that fills each material's values and key. The framebuffer op travels
 * twice, in params.y for the shader's branches and in framebuffer_op for the blend factors, so
 * both must hold the same op.
 */
#include "render/projector_material.hpp"

#include "render/gpu/plugin.hpp"

#include <cstring>

namespace render::projectors {
namespace {

using render::gpu::BlendFactor;

// Copies the four floats as they lie in memory, giving the 16 bytes that projector_kind declares
// for each uniform.
std::vector<std::uint8_t> vec4_bytes(const glm::vec4& value)
{
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

} // namespace

render::gpu::MaterialKindDesc projector_kind()
{
    // Binding numbers match the shader's layout lines (0, 2, 4, 5), and the converter below lists
    // its values in this same order; change all three together.
    return {"projector",
            projector_fragment_source,
            {{render::gpu::BindingKind::Texture2D, 0, 0},
             {render::gpu::BindingKind::Texture2D, 0, 2},
             {render::gpu::BindingKind::Uniform, 16, 4},
             {render::gpu::BindingKind::Uniform, 16, 5}}};
}

// Stored (sRGB-encoded) values are mixed as the served game mixes them; the
// modulate output is halved because the blend doubles it (source × destination
// twice), so 0.5 leaves the frame as it was and the factor stops at 2.
const char* const projector_fragment_source = R"(#version 450
//FRAGMENT_IN
//FOG_LIB
layout(set = 1, binding = 0) uniform sampler2D projected_texture;
layout(set = 1, binding = 2) uniform sampler2D base_texture;
layout(set = 1, binding = 4) uniform ParamsBlock {
    vec4 params; // x material op, y framebuffer op, z alpha-test threshold
} u_params;
layout(set = 1, binding = 5) uniform TintBlock {
    vec4 tint;
} u_tint;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 pt = texture(projected_texture, v_uv0);
    vec4 bt = texture(base_texture, v_uv1);
    if (u_params.params.z > 0.0 && bt.a < u_params.params.z)
        discard;
    vec3 c = linear_to_srgb(pt.rgb);
    float a = pt.a;
    vec3 b = linear_to_srgb(bt.rgb * u_tint.tint.rgb);
    uint m = uint(u_params.params.x + 0.5);
    if (m == 1u)
        c = min(c * b * 2.0, vec3(1.0));
    else if (m == 2u)
        c = b + (c - b) * a;
    float s = v_color.a;
    uint f = uint(u_params.params.y + 0.5);
    if (f == 2u) {
        out_color = apply_fog(vec4(srgb_to_linear(c), a * s), v_world_position);
        return;
    }
    float keep = fog_on() ? fog_keep(v_world_position) : 1.0;
    if (f == 3u) {
        out_color = vec4(srgb_to_linear(c) * s * keep, 1.0);
        return;
    }
    float k = s * linear_to_srgb(vec3(keep)).x;
    vec3 g = 0.5 + (c - 0.5) * k;
    out_color = vec4(min(pow(2.0 * g, vec3(2.2)) * 0.5, vec3(1.0)), 1.0);
}
)";

render::gpu::PipelineKey projector_pipeline_key(std::uint8_t framebuffer_op)
{
    render::gpu::PipelineKey key;
    key.blend = render::gpu::BlendMode::Custom;
    key.depth_write = false;
    key.depth_test = true;
    key.cull = render::gpu::CullMode::None;
    // The default case serves OP_NONE as well as OP_MODULATE, as the shader's last branch does.
    // Its factors give src × dst + dst × src, so a shader output of 0.25 over 0.8 yields 0.4, half
    // the frame's value.
    switch (framebuffer_op) {
    case OP_ALPHA_BLEND:
        key.factors = {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::Zero, BlendFactor::One};
        break;
    case OP_ADD:
        key.factors = {BlendFactor::One, BlendFactor::One, BlendFactor::Zero, BlendFactor::One};
        break;
    default:
        key.factors = {BlendFactor::DstColor, BlendFactor::SrcColor, BlendFactor::Zero, BlendFactor::One};
        break;
    }
    return key;
}

void add_projector_material(core::App& app)
{
    const render::gpu::MaterialKindId kind = render::gpu::require_material_kind(app.world(), projector_kind());
    // The kind is captured by value because the converter is used after this function's locals are
    // gone.
    render::gpu::add_material_type<ProjectorMaterial>(app, [kind](const ProjectorMaterial& m) {
        render::gpu::Material out;
        out.kind = kind;
        out.values = {m.projected_texture, m.base_texture.value_or(core::Handle<render::gpu::Image>{}),
                      vec4_bytes(m.params), vec4_bytes(m.tint)};
        out.key = projector_pipeline_key(m.framebuffer_op);
        return out;
    });
}

} // namespace render::projectors
