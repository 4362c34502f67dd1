/*
 * Builds and registers a material that blends a reflected cube map with the base colour. The GLSL
 * text, the binding table and append_values each describe the same slots, so a slot added or moved
 * in one has to change in the others too. When the plugin is built, the assembled shader and the
 * bindings are handed over together; append_values supplies the values of one material.
 */
#include "render/env_map.hpp"

#include "render/gpu/shader.hpp"
#include "render/gpu/std140.hpp"

namespace render::env_map {
namespace {

// Every texture is sampled before the alpha discard and before any flag
// test, so no sample with implicit derivatives sits in non-uniform control
// flow; the flags only choose between values already read.
constexpr std::string_view env_fragment = R"(#version 450
//STANDARD_LIB
//GLOW_LIB
layout(set = 1, binding = 100) uniform EnvFlags {
    uint env_flags;
};
layout(set = 1, binding = 101) uniform samplerCube env_cube;
layout(set = 1, binding = 103) uniform sampler2D mask_texture;

bool env_flag(uint bit) {
    return (branch_uint(env_flags) & bit) != 0u;
}
// The reflected view ray in the served game's axes (X = -engine z,
// Y = engine x, Z = engine y), or in camera space (x right, y up, z forward).
vec3 env_lookup(vec3 world_position) {
    vec3 n = length(v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing)
        n = -n;
    vec3 r = reflect(normalize(world_position - u_view.camera_position.xyz), n);
    vec3 v = mat3(u_view.view) * r;
    return env_flag(4u) ? vec3(v.x, v.y, -v.z) : vec3(-r.z, r.x, r.y);
}
void main() {
    StandardInput s = standard_input_with(vec4(1.0));
    vec3 env = texture(env_cube, env_lookup(s.world_position)).rgb;
    float mask = texture(mask_texture, v_uv0).a;
    vec3 glow = texture(glow_texture, glow_uv(glow_params.glow_linear, glow_params.offsets.xy, v_uv0)).rgb;
    bool has_uv = standard_has_uv0();
    vec4 base = standard_alpha_discard(s.color);
    float a = has_uv ? mask : 1.0;
    if (env_flag(2u))
        a = 1.0 - a;
    vec3 colour = env_flag(1u) ? env * a + base.rgb * (1.0 - a) : base.rgb * a + env * (1.0 - a);
    // The baked light; meshes without vertex colours read white here.
    vec4 c = vec4(colour * v_color.rgb, base.a);
    vec4 glowed = apply_glow_colour(c, v_uv0, glow);
    if (has_uv)
        c = glowed;
    out_color = standard_output(standard_fog(apply_color_mod(c), s.world_position));
}
)";

// std140 rounds a uniform block up to a multiple of 16 bytes, so the single uint takes 16. The
// writer and the binding share this constant, which keeps the buffer and the declared size equal.
constexpr std::uint32_t flags_block = 16;

} // namespace

// The values carry no binding numbers, so they are pushed in the order env_bindings lists the
// slots: flags, cube, mask, then the glow library's.
void EnvExt::append_values(std::vector<gpu::MaterialValue>& values) const
{
    std::vector<std::uint8_t> flag_bytes;
    // The shader tests these bits as the literals 1u, 2u and 4u, which must stay equal to the
    // env_flag constants.
    gpu::std140::Writer(flag_bytes, flags_block).u32(0, flags);
    values.emplace_back(std::move(flag_bytes));
    values.emplace_back(cubemap);
    values.emplace_back(mask);
    values.emplace_back(glow::glow_block_bytes(glow_params));
    values.emplace_back(glow);
    values.emplace_back(glow_mask);
}

std::string assemble_env_shader()
{
    // Only the glow marker is replaced here; the "//STANDARD_LIB" line is still in the returned
    // text.
    return gpu::splice_first(env_fragment, "//GLOW_LIB", glow::glow_library());
}

std::vector<gpu::BindingDesc> env_bindings()
{
    using gpu::BindingKind;
    std::vector<gpu::BindingDesc> bindings{{BindingKind::Uniform, flags_block, 100},
                                           {BindingKind::TextureCube, 0, 101},
                                           {BindingKind::Texture2D, 0, 103}};
    // The glow slots come from the library itself, so they follow the code spliced into the
    // shader.
    const std::vector<gpu::BindingDesc> glow = glow::glow_library_bindings();
    bindings.insert(bindings.end(), glow.begin(), glow.end());
    return bindings;
}

void EnvMapPlugin::build(core::App& app) const
{
    gpu::add_standard_extension<EnvExt>(app, "env_map", assemble_env_shader(), env_bindings());
}

} // namespace render::env_map
