/*
 * Turns a chain of texture stages into what the renderer needs to draw it: a fixed 560-byte
 * uniform block, six bound values, pipeline constants and the GLSL that runs the stages.
 * CombParams is the shared state. It is packed into bytes for the shader, and its stage count and
 * texture slots also go into the pipeline key, so a change to the block's layout must be made in
 * the GLSL struct, the writer and comb_layout together. Once per frame the stage transforms are
 * worked out again from each CombSource, and a material is marked modified when its block differs.
 */
#include "render/combiner.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "render/glow_combiner.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/shader.hpp"
#include "render/particles/materials.hpp"
#include "world/map_change.hpp"

namespace render::combiner {
namespace {

// The stages per fragment (uniform values that branches test go through
// branch_uint, so one compiled shader serves every block). Every texture a stage reads is sampled with
// explicit gradients (the fragment's uv derivatives put through the stage's
// matrix), so animated transforms keep their mip choice and the samples are
// valid wherever they are taken; the branches depend on the block only.
constexpr std::string_view comb_lib = R"(
#ifndef HAVENRUN_COMB_LIB
#define HAVENRUN_COMB_LIB
//VIEW_LIB
//COLOR_LIB
struct CombStage {
    uvec4 ops;       // colour op, colour args 1 and 2, texture slot
    uvec4 alpha_ops; // alpha op, alpha args 1 and 2
    vec4 linear;     // m00, m10, m01, m11
    vec4 offset;     // xy
};
layout(std140, set = 1, binding = 120) uniform CombParams {
    CombStage stages[8];
    vec4 tfactor;
    vec4 cmod;
    uint count;
    uint flags;
} comb;
// A pipeline made for one material fixes its stage count and each stage's
// texture slot, so only those stages and textures are worked out (lavapipe
// runs both sides of every branch on a block value); COMB_STAGES 0 leaves
// both to the block.
layout(constant_id = 0) const uint COMB_STAGES = 0u;
layout(constant_id = 1) const uint COMB_SLOT0 = 0u;
layout(constant_id = 2) const uint COMB_SLOT1 = 0u;
layout(constant_id = 3) const uint COMB_SLOT2 = 0u;
layout(constant_id = 4) const uint COMB_SLOT3 = 0u;
layout(constant_id = 5) const uint COMB_SLOT4 = 0u;
layout(constant_id = 6) const uint COMB_SLOT5 = 0u;
layout(constant_id = 7) const uint COMB_SLOT6 = 0u;
layout(constant_id = 8) const uint COMB_SLOT7 = 0u;
layout(set = 1, binding = 121) uniform sampler2D comb_tex0;
layout(set = 1, binding = 123) uniform sampler2D comb_tex1;
layout(set = 1, binding = 124) uniform sampler2D comb_tex2;
layout(set = 1, binding = 125) uniform sampler2D comb_tex3;
layout(set = 1, binding = 126) uniform samplerCube comb_cube;

vec3 comb_encode(vec3 c) {
    return linear_to_srgb(clamp(c, 0.0, 1.0));
}
vec3 comb_decode(vec3 c) {
    return srgb_to_linear(c);
}
// The reflection lookup direction: world space in the served game's axes, or
// camera space with flag 2.
vec3 comb_env_dir(vec3 world_pos, vec3 world_normal, bool is_front) {
    vec3 n = normalize(world_normal);
    if (!is_front)
        n = -n;
    vec3 d = normalize(world_pos - u_view.camera_position.xyz);
    vec3 r = reflect(d, n);
    // Both directions worked out, then one chosen: lavapipe crashes the draw
    // of the glow material when this branches on the block's flags.
    vec3 v = (u_view.view * vec4(r, 0.0)).xyz;
    bool camera = (branch_uint(comb.flags) & 2u) != 0u;
    return camera ? vec3(v.x, v.y, -v.z) : vec3(-r.z, r.x, r.y);
}
vec4 comb_sample(uint slot, vec2 uv, vec2 ddx, vec2 ddy, vec3 dir, vec3 dirx, vec3 diry) {
    vec4 s;
    if (slot == 0u)
        s = textureGrad(comb_tex0, uv, ddx, ddy);
    else if (slot == 1u)
        s = textureGrad(comb_tex1, uv, ddx, ddy);
    else if (slot == 2u)
        s = textureGrad(comb_tex2, uv, ddx, ddy);
    else if (slot == 3u)
        s = textureGrad(comb_tex3, uv, ddx, ddy);
    else if (slot == 4u)
        s = textureGrad(comb_cube, dir, dirx, diry);
    else
        return vec4(0.0);
    return vec4(comb_encode(s.rgb), s.a);
}
vec4 comb_arg(uint code, vec4 cur, vec4 tex, vec4 tf) {
    uint source = code & 15u;
    vec4 v = source == 0u ? vec4(1.0) : source == 2u ? tex : source == 3u ? tf : cur;
    return (code & 16u) != 0u ? vec4(1.0) - v : v;
}
vec3 comb_colour_op(uint op, vec4 a, vec4 b, float tex_alpha, float cur_alpha, float factor_alpha) {
    switch (op) {
    case 3u: return b.rgb;
    case 4u: return a.rgb * b.rgb;
    case 5u: return 2.0 * a.rgb * b.rgb;
    case 6u: return 4.0 * a.rgb * b.rgb;
    case 7u: return a.rgb + b.rgb;
    case 10u: return a.rgb - b.rgb;
    case 13u: return mix(b.rgb, a.rgb, tex_alpha);
    case 14u: return mix(b.rgb, a.rgb, factor_alpha);
    case 16u: return mix(b.rgb, a.rgb, cur_alpha);
    case 18u: return a.rgb + a.a * b.rgb;
    default: return a.rgb;
    }
}
float comb_alpha_op(uint op, float a, float b, float tex_alpha, float cur_alpha, float factor_alpha) {
    switch (op) {
    case 3u: return b;
    case 4u: return a * b;
    case 5u: return 2.0 * a * b;
    case 6u: return 4.0 * a * b;
    case 7u: return a + b;
    case 10u: return a - b;
    case 13u: return mix(b, a, tex_alpha);
    case 14u: return mix(b, a, factor_alpha);
    case 16u: return mix(b, a, cur_alpha);
    default: return a;
    }
}
uint comb_fixed_slot(uint i) {
    return i == 0u ? COMB_SLOT0 : i == 1u ? COMB_SLOT1 : i == 2u ? COMB_SLOT2 : i == 3u ? COMB_SLOT3 :
           i == 4u ? COMB_SLOT4 : i == 5u ? COMB_SLOT5 : i == 6u ? COMB_SLOT6 : COMB_SLOT7;
}
// The stages' result: a stored colour and its alpha.
vec4 comb_eval(vec2 uv, vec2 ddx, vec2 ddy, vec3 dir, vec3 dirx, vec3 diry) {
    vec4 cur = vec4(1.0);
    vec4 tf = comb.tfactor;
    uint n = min(branch_uint(comb.count), 8u);
    // Every stage slot is worked out and the counted ones kept: a loop that
    // ends at the block's count crashes lavapipe in the glow material.
    for (uint i = 0u; i < 8u; ++i) {
        if (COMB_STAGES != 0u && i >= COMB_STAGES)
            continue;
        vec4 m = comb.stages[i].linear;
        vec4 o = comb.stages[i].offset;
        uvec4 ops = branch_uvec4(comb.stages[i].ops);
        uvec4 alpha_ops = branch_uvec4(comb.stages[i].alpha_ops);
        vec2 tuv = vec2(m.x * uv.x + m.z * uv.y + o.x, m.y * uv.x + m.w * uv.y + o.y);
        vec2 tdx = vec2(m.x * ddx.x + m.z * ddx.y, m.y * ddx.x + m.w * ddx.y);
        vec2 tdy = vec2(m.x * ddy.x + m.z * ddy.y, m.y * ddy.x + m.w * ddy.y);
        uint slot = COMB_STAGES == 0u ? ops.w : comb_fixed_slot(i);
        vec4 tex = comb_sample(slot, tuv, tdx, tdy, dir, dirx, diry);
        vec4 c1 = comb_arg(ops.y, cur, tex, tf);
        vec4 c2 = comb_arg(ops.z, cur, tex, tf);
        float a1 = comb_arg(alpha_ops.y, cur, tex, tf).a;
        float a2 = comb_arg(alpha_ops.z, cur, tex, tf).a;
        vec3 rgb = clamp(comb_colour_op(ops.x, c1, c2, tex.a, cur.a, tf.a), 0.0, 1.0);
        float alpha = clamp(comb_alpha_op(alpha_ops.x, a1, a2, tex.a, cur.a, tf.a), 0.0, 1.0);
        cur = i < n ? vec4(rgb, alpha) : cur;
    }
    return cur;
}
// Takes screen-space derivatives: call it for every fragment, outside any
// branch that depends on per-fragment values.
vec4 comb_fragment(vec2 uv, vec3 world_pos, vec3 world_normal, bool is_front) {
    vec3 dir = comb_env_dir(world_pos, world_normal, is_front);
    return comb_eval(uv, dFdx(uv), dFdy(uv), dir, dFdx(dir), dFdy(dir));
}
#endif
)";

// The stages decide the colour, then the colour modifier and the alpha test;
// fog only fades the surface toward black, which leaves an additive
// destination unchanged.
constexpr std::string_view comb_add_fragment = R"(#version 450
//FRAGMENT_IN
//FOG_LIB
//COMB_LIB
layout(location = 0) out vec4 out_color;
void main() {
    vec4 r = comb_fragment(v_uv0, v_world_position, v_normal, gl_FrontFacing);
    uint flags = branch_uint(comb.flags);
    if ((flags & 8u) != 0u)
        r = clamp(r * comb.cmod, 0.0, 1.0);
    if ((flags & 16u) != 0u && r.a * 255.0 < float((flags >> 8) & 255u) + 0.5)
        discard;
    vec4 c = vec4(comb_decode(r.rgb), r.a);
    out_color = apply_fog_black(c, v_world_position);
}
)";

// `at` is the stage's absolute offset in the block, and the four members follow it at 0, 16, 32
// and 48. Stage 2 starts at 128, so its matrix goes to 160. The order matches the GLSL struct
// CombStage.
void write_stage(gpu::std140::Writer& writer, std::size_t at, const CombStage& stage)
{
    writer.uvec4(at + comb_layout::stage_ops, stage.ops);
    writer.uvec4(at + comb_layout::stage_alpha_ops, stage.alpha_ops);
    writer.vec4(at + comb_layout::stage_linear, stage.linear);
    writer.vec4(at + comb_layout::stage_offset, stage.offset);
}

} // namespace

// All eight stage slots are written whatever the count is: the shader's loop also works out the
// slots past the count when the pipeline constants don't fix the number of stages, so they need
// defined contents.
void write_comb_params(const CombParams& params, std::vector<std::uint8_t>& bytes)
{
    gpu::std140::Writer writer(bytes, comb_layout::size);
    // Stage 3 lands at 3 * 64 = 192, and the last stage ends at 512, which is where tfactor
    // begins.
    for (std::size_t i = 0; i < MAX_STAGES; ++i)
        write_stage(writer, comb_layout::stages + i * comb_layout::stage_size, params.stages[i]);
    writer.vec4(comb_layout::tfactor, params.tfactor);
    writer.vec4(comb_layout::cmod, params.cmod);
    writer.u32(comb_layout::count, params.count);
    writer.u32(comb_layout::flags, params.flags);
}

// Starts from an empty vector, so the result holds the block alone and can be handed over as one
// material value.
std::vector<std::uint8_t> comb_params_bytes(const CombParams& params)
{
    std::vector<std::uint8_t> bytes;
    write_comb_params(params, bytes);
    return bytes;
}

// The view points at a string literal and stays valid for the whole run. The text still carries
// its own //VIEW_LIB and //COLOR_LIB markers, so it must be spliced in before those are filled.
std::string_view comb_library()
{
    return comb_lib;
}

// The numbers must equal the binding numbers in the GLSL, and the order must equal the order in
// which append_comb_values pushes its values. A texture added to one of the three places has to be
// added to the others.
std::vector<gpu::BindingDesc> comb_bindings()
{
    using gpu::BindingKind;
    return {{BindingKind::Uniform, static_cast<std::uint32_t>(comb_layout::size), 120},
            {BindingKind::Texture2D, 0, 121},
            {BindingKind::Texture2D, 0, 123},
            {BindingKind::Texture2D, 0, 124},
            {BindingKind::Texture2D, 0, 125},
            {BindingKind::TextureCube, 0, 126}};
}

// Appends six values after whatever the caller has already put in the list, so a material kind
// with bindings of its own has to list these at the same place in its bindings.
void append_comb_values(const CombParams& params, const std::array<core::Handle<gpu::Image>, 4>& textures,
                        const core::Handle<gpu::Image>& cube, std::vector<gpu::MaterialValue>& values)
{
    values.emplace_back(comb_params_bytes(params));
    values.emplace_back(textures[0]);
    // Slots 1 to 3 are paired with texture 0 because the shader reads them through that texture's
    // sampler. Filtering and wrapping for all four 2D textures therefore come from slot 0.
    for (std::size_t i = 1; i < textures.size(); ++i)
        values.emplace_back(gpu::SharedSamplerImage{textures[i], textures[0]});
    values.emplace_back(cube);
}

// Entry 0 becomes COMB_STAGES and entry 1 + i becomes COMB_SLOT i. Two stages reading slots 1 and
// 4 give 2, 1, 4 and then zeros. A count of 0 gives all zeros, which the shader takes as leaving
// count and slots to the block.
gpu::PipelineConstants comb_constants(const CombParams& params)
{
    gpu::PipelineConstants constants{};
    // The cap keeps the loop below inside `stages`: a count of 9 would otherwise read a ninth
    // stage.
    const std::size_t count = std::min<std::size_t>(params.count, MAX_STAGES);
    constants[0] = static_cast<std::uint32_t>(count);
    // Slots past the count stay 0, so two blocks that differ only in unused stages get the same
    // constants and the same key.
    for (std::size_t i = 0; i < count; ++i)
        constants[1 + i] = params.stages[i].ops[3];
    return constants;
}

// Matrices, colours and flags stay out of the key, so moving a texture or changing a colour does
// not ask for another pipeline. A different stage count or a different slot in a counted stage
// does.
gpu::PipelineKey comb_add_pipeline_key(const CombAddMaterial& material)
{
    gpu::PipelineKey key;
    key.blend = gpu::BlendMode::Custom;
    // Custom blending takes its factors from the key, so the two fields have to be set together.
    key.factors = particles::blend_code_factors(material.blend);
    key.depth_write = material.depth_write;
    key.depth_test = material.depth_test;
    key.cull = material.two_sided ? gpu::CullMode::None : gpu::CullMode::Back;
    key.constants = comb_constants(material.comb);
    return key;
}

// Fills in the stage library only; the //FRAGMENT_IN and //FOG_LIB markers are still in the
// returned text.
std::string comb_add_fragment_source()
{
    return gpu::splice_first(comb_add_fragment, COMB_LIB_MARKER, comb_lib);
}

// Each block is computed from the entry's unchanged source and the clock, not from the block of
// the frame before, so rounding errors don't build up and the clock may jump either way.
void animate_additive_at(float t, MapCombAdditive& additive, core::Assets<CombAddMaterial>& materials)
{
    for (const auto& [handle, source] : additive.entries) {
        const CombParams p = glow::comb_params_at(source, t);
        // An entry whose material no longer exists is passed over. The comparison covers the whole
        // block, so a material standing still keeps its version number.
        if (CombAddMaterial* material = materials.get_mut(handle); material && !(material->comb == p)) {
            material->comb = p;
            material->modified();
        }
        // The limit of six is shared by all entries and counts unchanged blocks too: one entry is
        // logged for six frames, three entries for two frames.
        if (additive.uv_logs < 6) {
            ++additive.uv_logs;
            // Bounds the printed offsets to the stages that exist, while `stages=` prints the
            // count as it stands.
            const std::size_t end = std::min<std::size_t>(p.count, MAX_STAGES);
            havenrun::write_event("combiner_uv",
                                  fmt::format("kind=additive t={:.2f} stages={} offsets=[{}]", t, p.count,
                                              fmt::join(glow::format_stage_offsets(p, 0, end), ",")));
        }
    }
}

void animate_additive(core::Res<core::Time<core::Virtual>> time, core::ResMut<MapCombAdditive> additive,
                      core::ResMut<core::Assets<CombAddMaterial>> materials)
{
    // A map without moving combiners ends here, before the clock is read.
    if (additive->entries.empty())
        return;
    animate_additive_at(time->elapsed_seconds(), *additive, *materials);
}

// The kind is registered first because the conversion below captures its id. The same binding list
// describes the shader and fixes the order of the values.
void CombinerPlugin::build(core::App& app) const
{
    const std::vector<gpu::BindingDesc> bindings = comb_bindings();
    const gpu::MaterialKindId kind =
        gpu::require_material_kind(app.world(), {"comb_additive", comb_add_fragment_source(), bindings});
    // Builds the renderer's material from a CombAddMaterial. The textures are passed in slot
    // order, since their index here is the slot number that the stages name.
    gpu::add_material_type<CombAddMaterial>(app, [kind](const CombAddMaterial& m) {
        gpu::Material out;
        out.kind = kind;
        append_comb_values(m.comb, {m.comb_tex0, m.comb_tex1, m.comb_tex2, m.comb_tex3}, m.comb_cube, out.values);
        out.key = comb_add_pipeline_key(m);
        return out;
    });
    // animate_additive takes this resource without a fallback, so it has to exist before the first
    // update.
    app.init_resource<MapCombAdditive>();
    // Clears the entries and the log count with the map, so handles of the old map are not
    // animated in the next one and the next map gets its own six log lines.
    world::map_change::reset_on_map_unload<MapCombAdditive>(app);
    app.add_systems(core::Update, animate_additive);
}

} // namespace render::combiner
