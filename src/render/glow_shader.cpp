// The glow material's shader text: the glow library shared with the
// environment-map material, the detail stage and the glow fragment stage.
#include "render/glow.hpp"

#include "render/baked.hpp"

namespace render::glow {
namespace {

// The literals mirror the header and must change with it: bits 1, 2 and 8 are GLOW_LAYER,
// GLOW_MASKED and GLOW_CMOD, constant 9 is GLOW_PARTS_ID, and the block keeps GlowParams' member
// order. The including shader must define branch_value earlier. In apply_glow_colour, a lit alpha
// of 0.5 and a mask of 0.5 give g = 0.25 and alpha = 1 - 0.5 * 0.75 = 0.625; dividing by that
// alpha makes the colour 0.6 lit plus 0.4 glow. The 1e-6 floor avoids a division by zero at alpha
// 0.
constexpr std::string_view glow_lib = R"(layout(set = 1, binding = 110) uniform GlowBlock {
    vec4 glow_linear;
    vec4 mask_linear;
    vec4 offsets;
    vec4 fade_from_linear;
    vec4 fade_to_linear;
    vec4 fade_offsets;
    vec4 cmod;
    uint flags;
    float fade_alpha;
    float alpha_ref;
    float padding;
    vec4 detail_linear;
    vec4 detail_offset;
} glow_params;
layout(set = 1, binding = 111) uniform sampler2D glow_texture;
layout(set = 1, binding = 113) uniform sampler2D glow_mask_texture;
// A pipeline made for one glow look names the parts it has (bit 31 set), so
// the textures of the others are never read: lavapipe builds a shader
// variant for each set of bound textures, and every read makes it dearer.
// 0 leaves every part to the block's flags.
layout(constant_id = 9) const uint GLOW_PARTS = 0u;
bool glow_part(uint bit) {
    return GLOW_PARTS == 0u || (GLOW_PARTS & bit) != 0u;
}

// Branches on the block's values go through branch_value (//VIEW_LIB), so
// the driver does not compile the shader again for each material.
bool glow_flag(uint bit) {
    return ((glow_params.flags + uint(branch_value(0.0))) & bit) != 0u;
}
vec2 glow_uv(vec4 m, vec2 offset, vec2 uv) {
    return vec2(m.x * uv.x + m.z * uv.y + offset.x, m.y * uv.x + m.w * uv.y + offset.y);
}
// Linear light to a stored (sRGB-encoded) value, clamped to 0..1 first.
vec3 glow_encode(vec3 c) {
    vec3 x = clamp(c, 0.0, 1.0);
    vec3 lo = x * 12.92;
    vec3 hi = 1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, lessThanEqual(x, vec3(0.0031308)));
}
vec3 glow_decode(vec3 c) {
    vec3 lo = c / 12.92;
    vec3 hi = pow((max(c, vec3(0.0)) + 0.055) / 1.055, vec3(2.4));
    return mix(hi, lo, lessThanEqual(c, vec3(0.04045)));
}
// Worked out whether or not its flag is set, then chosen: lavapipe's
// compiler crashes the draw on some shaders that read this block inside a
// branch on its own flags.
vec4 apply_color_mod(vec4 c) {
    if (!glow_part(8u))
        return c;
    vec4 m = glow_params.cmod;
    vec4 modded = vec4(glow_decode(clamp(glow_encode(c.rgb) * m.rgb, 0.0, 1.0)), clamp(c.a * m.a, 0.0, 1.0));
    return glow_flag(8u) ? modded : c;
}
// The served game's two layers in one: the lit layer with alpha o, then the
// glow layer with alpha a * o over it, on stored values; worked out first and
// chosen after, as apply_color_mod is.
vec4 apply_glow_colour(vec4 lit, vec2 uv, vec3 glow) {
    float mask = 1.0;
    if (glow_part(2u))
        mask = texture(glow_mask_texture, glow_uv(glow_params.mask_linear, glow_params.offsets.zw, uv)).a;
    float a = glow_flag(2u) ? mask : 1.0;
    float o = clamp(lit.a, 0.0, 1.0);
    float g = a * o;
    float alpha = 1.0 - (1.0 - o) * (1.0 - g);
    vec3 colour = (glow_encode(lit.rgb) * o * (1.0 - g) + glow_encode(glow) * g) / max(alpha, 1e-6);
    vec4 glowed = vec4(glow_decode(colour), alpha);
    bool drawn = glow_flag(1u) && alpha > 0.0;
    return drawn ? glowed : lit;
}
vec4 apply_glow(vec4 lit, vec2 uv) {
    if (!glow_part(1u))
        return lit;
    vec3 glow = texture(glow_texture, glow_uv(glow_params.glow_linear, glow_params.offsets.xy, uv)).rgb;
    return apply_glow_colour(lit, uv, glow);
}
)";

// Every texture is sampled before its flag is tested, so no sample with
// implicit derivatives sits in non-uniform control flow.
constexpr std::string_view glow_fragment = R"(#version 450
//STANDARD_LIB
//GLOW_LIB
//COMB_LIB
//DETAIL_FN
layout(set = 1, binding = 115) uniform sampler2D fade_from_texture;
layout(set = 1, binding = 117) uniform sampler2D fade_to_texture;
layout(set = 1, binding = 128) uniform sampler2D detail_texture;

vec4 apply_fade(vec4 base, vec2 uv) {
    if (!glow_part(4u))
        return base;
    vec4 from = texture(fade_from_texture, glow_uv(glow_params.fade_from_linear, glow_params.fade_offsets.xy, uv));
    vec4 to = texture(fade_to_texture, glow_uv(glow_params.fade_to_linear, glow_params.fade_offsets.zw, uv));
    if (!glow_flag(4u))
        return base;
    float a = glow_params.fade_alpha;
    vec3 rgb = glow_decode(glow_encode(from.rgb) * (1.0 - a) + glow_encode(to.rgb) * a);
    return vec4(base.rgb * rgb, base.a * a);
}
vec4 apply_detail(vec4 c, vec2 buv) {
    if (!glow_part(32u))
        return c;
    vec3 detail = texture(detail_texture, glow_uv(glow_params.detail_linear, glow_params.detail_offset.xy, buv)).rgb;
    if (!glow_flag(32u))
        return c;
    return vec4(glow_decode(detail_stage(glow_encode(c.rgb), glow_encode(detail))), c.a);
}
void main() {
    vec2 uv = v_uv0;
    StandardInput s = standard_input();
    vec4 base = apply_fade(s.color, uv);
    // The stages take screen-space derivatives: evaluated for every fragment.
    vec4 stages = vec4(1.0); // what no stages give
    if (glow_part(64u))
        stages = comb_fragment(uv, v_world_position, v_normal, gl_FrontFacing);
    uint comb_flags = branch_uint(comb.flags);
    if (glow_part(64u)) {
        vec4 combined = vec4(base.rgb * comb_decode(stages.rgb), base.a * stages.a);
        base = (comb_flags & 1u) != 0u ? combined : base;
    }
    base = standard_alpha_discard(base);
    if (glow_flag(16u)) {
        float a = base.a;
        if (glow_flag(8u))
            a = clamp(a * glow_params.cmod.a, 0.0, 1.0);
        if (a < branch_value(glow_params.alpha_ref))
            discard;
    }
    vec4 lit = base;
    if (!standard_unlit())
        lit.rgb = standard_lighting(s, base.rgb);
    // The glow colour chosen first: a software driver runs both sides of a
    // choice, and the layering costs a texture read and six powers.
    const bool stage_glows = glow_part(64u) && (comb_flags & 4u) != 0u;
    vec4 glowed = lit;
    if (glow_part(1u) || glow_part(64u)) {
        vec3 glow = glow_part(1u)
            ? texture(glow_texture, glow_uv(glow_params.glow_linear, glow_params.offsets.xy, uv)).rgb
            : vec3(0.0);
        glow = stage_glows ? comb_decode(stages.rgb) : glow;
        vec4 layered = apply_glow_colour(lit, uv, glow);
        glowed = (stage_glows || glow_part(1u)) ? layered : lit;
    }
    vec2 buv = branch_value(glow_params.detail_offset.z) > 0.5 ? uv : s.uv;
    glowed = apply_detail(glowed, buv);
    out_color = standard_output(standard_fog(apply_color_mod(glowed), s.world_position));
}
)";

void replace_first(std::string& text, std::string_view marker, std::string_view with)
{
    // A missing marker is no error: the text stays as it is, so a source may name only the
    // libraries it uses.
    if (const std::size_t at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), with);
}

} // namespace

std::string_view glow_library()
{
    return glow_lib;
}

std::vector<gpu::BindingDesc> glow_library_bindings()
{
    // The binding numbers repeat those written in glow_lib and must change together with them. The
    // middle value is the block's size for the uniform and 0 for the textures.
    return {{gpu::BindingKind::Uniform, static_cast<std::uint32_t>(glow_layout::size), 110},
            {gpu::BindingKind::Texture2D, 0, 111},
            {gpu::BindingKind::Texture2D, 0, 113}};
}

// A new member has to be added in four places that must agree: GlowParams, glow_layout, the block
// in glow_lib and the writes here.
std::vector<std::uint8_t> glow_block_bytes(const GlowParams& params)
{
    const auto v4 = [](const glm::vec4& v) { return std::array<float, 4>{v.x, v.y, v.z, v.w}; };
    std::vector<std::uint8_t> bytes;
    // The last write, detail_offset, starts at byte 144 and ends at 160, exactly the size given
    // here.
    gpu::std140::Writer w(bytes, glow_layout::size);
    w.vec4(glow_layout::glow_linear, v4(params.glow_linear));
    w.vec4(glow_layout::mask_linear, v4(params.mask_linear));
    w.vec4(glow_layout::offsets, v4(params.offsets));
    w.vec4(glow_layout::fade_from_linear, v4(params.fade_from_linear));
    w.vec4(glow_layout::fade_to_linear, v4(params.fade_to_linear));
    w.vec4(glow_layout::fade_offsets, v4(params.fade_offsets));
    w.vec4(glow_layout::cmod, v4(params.cmod));
    w.u32(glow_layout::flags, params.flags);
    w.f32(glow_layout::fade_alpha, params.fade_alpha);
    w.f32(glow_layout::alpha_ref, params.alpha_ref);
    // The padding float at byte 124 gets no write of its own because the shader text never reads
    // it; it only brings this vector to byte 128, a multiple of 16.
    w.vec4(glow_layout::detail_linear, v4(params.detail_linear));
    w.vec4(glow_layout::detail_offset, v4(params.detail_offset));
    return bytes;
}

// The spliced text has to define detail_stage, which apply_detail calls with sRGB-encoded values.
// On those, a detail of 0.5 is neutral: 0.6 * 0.5 * 2 stays 0.6, while a detail of 0.9 gives 1.08,
// clamped to 1.
std::string_view detail_library()
{
    return baked::detail_function();
}

std::string_view glow_fragment_source()
{
    return glow_fragment;
}

// A //STANDARD_LIB marker stays in the result, so the glow fragment stage still needs that library
// spliced in before it can compile.
std::string assemble_glow_shader(std::string_view source)
{
    std::string text{source};
    // Each search starts again at the top, over text already spliced in, so a library must not
    // contain the marker of a later step, or that step would land inside it. In the glow fragment
    // the markers stand above the functions that call the libraries, since GLSL needs a
    // declaration before its use.
    replace_first(text, "//GLOW_LIB", glow_lib);
    replace_first(text, combiner::COMB_LIB_MARKER, combiner::comb_library());
    replace_first(text, "//DETAIL_FN", detail_library());
    return text;
}

} // namespace render::glow
