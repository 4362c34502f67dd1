/*
 * Turns the three particle material types into renderer materials, each made of a kind, bound
 * values and pipeline state. add_particle_materials registers the modulate and blend kinds first,
 * because the converters capture their ids and use them for every material they translate. Sprites
 * have no shader here and go through the renderer's unlit kind. Each fragment shader is written
 * for particular blend factors, so a change to a shader's output has to be matched in the pipeline
 * key, and the reverse.
 */
#include "render/particles/materials.hpp"

#include "render/gpu/plugin.hpp"

#include <cstring>

namespace render::particles {

namespace {

using render::gpu::BlendFactor;

// The colour is scaled by the vertex alpha because the pipeline adds screen x source to screen x
// (1 - alpha). With texture x colour at 0.4 and alpha 0.5 the source is 0.2, so the screen keeps
// 0.2 + 0.5 = 0.7 of its value. Alpha 0 leaves the screen unchanged, and the texture's own alpha
// is not used.
constexpr const char* modulate_fragment = R"(#version 450
//FRAGMENT_IN
layout(set = 1, binding = 0) uniform sampler2D particle_texture;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 t = texture(particle_texture, v_uv0);
    vec4 c = v_color;
    float a = c.a;
    out_color = vec4(t.rgb * c.rgb * a, a);
}
)";

// In the screen x source x 2 branch the neutral colour is 0.5, so fog mixes toward it instead of
// black: keep 0 gives g = 0.5 and an output of 0.5. The other branch scales the colour toward
// black and leaves alpha as it is.
constexpr const char* blend_fragment = R"(#version 450
//FRAGMENT_IN
//FOG_LIB
layout(set = 1, binding = 0) uniform sampler2D particle_texture;
layout(set = 1, binding = 2) uniform BlendBlock {
    vec4 uv_linear;
    vec4 uv_offset;
    vec4 params; // x alpha reference, y screen x source x 2
} u_blend;
layout(location = 0) out vec4 out_color;
vec3 to_stored(vec3 c) {
    return mix(1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055, c * 12.92, lessThanEqual(c, vec3(0.0031308)));
}
// One channel of to_stored: a software driver pays every power it is given.
float to_stored(float c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055;
}
void main() {
    vec2 uv = v_uv0.x * u_blend.uv_linear.xy + v_uv0.y * u_blend.uv_linear.zw + u_blend.uv_offset.xy;
    vec4 c = texture(particle_texture, uv) * v_color;
    if (c.a < u_blend.params.x)
        discard;
    float keep = fog_on() ? fog_keep(v_world_position) : 1.0;
    if (branch_value(u_blend.params.y) > 0.5) {
        vec3 g = mix(vec3(0.5), to_stored(c.rgb), to_stored(keep));
        out_color = vec4(min(0.5 * pow(2.0 * g, vec3(2.2)), vec3(1.0)), 1.0);
        return;
    }
    out_color = vec4(c.rgb * keep, c.a);
}
)";

// Copied byte for byte into the shader's uniform block, so the members must keep the same order
// and types there and here.
struct BlendBlock {
    glm::vec4 uv_linear;
    glm::vec4 uv_offset;
    glm::vec4 params;
};

} // namespace

render::gpu::MaterialKindDesc modulate_kind()
{
    return {"particle_modulate", modulate_fragment, {{render::gpu::BindingKind::Texture2D, 0, 0}}};
}

render::gpu::MaterialKindDesc blend_kind()
{
    // Texture first, uniform second: the blend converter fills its values in this same order.
    return {"particle_blend",
            blend_fragment,
            {{render::gpu::BindingKind::Texture2D, 0, 0},
             {render::gpu::BindingKind::Uniform, sizeof(BlendBlock), 2}}};
}

render::gpu::BlendFactors blend_code_factors(std::uint8_t code)
{
    // Alpha accumulates coverage whatever the colour factors are: 0.5 over 0.5 gives 0.5 + 0.5 x
    // 0.5 = 0.75.
    const auto with_alpha = [](BlendFactor src, BlendFactor dst) {
        return render::gpu::BlendFactors{src, dst, BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
    };
    switch (code) {
    case 4:
        return with_alpha(BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    case 5:
        return with_alpha(BlendFactor::Zero, BlendFactor::OneMinusSrcColor);
    case 6:
        return with_alpha(BlendFactor::One, BlendFactor::OneMinusSrcColor);
    case 7:
        return with_alpha(BlendFactor::SrcAlpha, BlendFactor::One);
    case 8:
        // Both products are source x screen, so a source of 0.5 leaves the screen alone, 1 doubles
        // it and 0 turns it black.
        return with_alpha(BlendFactor::DstColor, BlendFactor::SrcColor);
    default:
        return with_alpha(BlendFactor::One, BlendFactor::One);
    }
}

render::gpu::PipelineKey blend_pipeline_key(const BlendMaterial& material)
{
    render::gpu::PipelineKey key;
    key.blend = render::gpu::BlendMode::Custom;
    key.factors = blend_code_factors(material.blend);
    key.depth_test = material.z_test != 0;
    key.depth_write = material.z_write != 0;
    key.cull = material.two_sided ? render::gpu::CullMode::None : render::gpu::CullMode::Back;
    return key;
}

render::gpu::PipelineKey modulate_pipeline_key()
{
    render::gpu::PipelineKey key;
    key.blend = render::gpu::BlendMode::Custom;
    key.factors = {BlendFactor::DstColor, BlendFactor::OneMinusSrcAlpha, BlendFactor::One,
                   BlendFactor::OneMinusSrcAlpha};
    key.depth_write = false;
    key.cull = render::gpu::CullMode::None;
    return key;
}

render::gpu::Material sprite_material(const render::gpu::StandardMaterials& kinds, const SpriteMaterial& material)
{
    render::gpu::UnlitMaterial unlit;
    unlit.texture = material.texture;
    unlit.alpha_mode = material.alpha_blend ? render::gpu::BlendMode::Blend : render::gpu::BlendMode::Mask;
    unlit.alpha_cutoff = 0.5f;
    unlit.double_sided = true;
    return render::gpu::unlit(kinds, unlit);
}

void add_particle_materials(core::App& app)
{
    const render::gpu::MaterialKindId modulate = render::gpu::require_material_kind(app.world(), modulate_kind());
    const render::gpu::MaterialKindId blend = render::gpu::require_material_kind(app.world(), blend_kind());
    render::gpu::add_material_type<ModulateMaterial>(app, [modulate](const ModulateMaterial& m) {
        render::gpu::Material out;
        out.kind = modulate;
        out.values = {m.texture};
        out.key = modulate_pipeline_key();
        return out;
    });
    render::gpu::add_material_type<BlendMaterial>(app, [blend](const BlendMaterial& m) {
        const BlendBlock block{m.uv_linear, m.uv_offset, m.params};
        std::vector<std::uint8_t> bytes(sizeof block);
        std::memcpy(bytes.data(), &block, sizeof block);
        render::gpu::Material out;
        out.kind = blend;
        out.values = {m.texture, std::move(bytes)};
        out.key = blend_pipeline_key(m);
        return out;
    });
    // The unlit kinds are copied into the converter at this moment, so the resource has to exist
    // before this call for sprites to use it; otherwise a default-constructed set is captured.
    const auto* standard = app.world().get_resource<render::gpu::StandardMaterials>();
    render::gpu::add_material_type<SpriteMaterial>(
        app, [kinds = standard ? *standard : render::gpu::StandardMaterials{}](const SpriteMaterial& m) {
            return sprite_material(kinds, m);
        });
}

} // namespace render::particles
