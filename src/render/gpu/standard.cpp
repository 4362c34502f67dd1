/*
 * Supplies the standard material: its GLSL library, its binding list and the conversion of a
 * StandardMaterial into uniform bytes, pipeline key and MaterialDesc. The C++ StandardBlock and
 * the GLSL block of that name describe the same bytes, and standard_bindings repeats the binding
 * numbers written in the shader, so a change on one side needs the same change on the other.
 * standard_material_desc joins the pieces for one material, while standard_kind_desc and
 * extended_kind_desc describe the shader kinds such materials belong to.
 */
#include "render/gpu/standard.hpp"

#include <cstring>

namespace render::gpu {
namespace {

// The guard lets the library be pulled in twice, and the markers at its top are replaced in turn
// by assemble_shader. standard_fragment() takes the input, applies the alpha discard, lights
// unless unlit, fogs, then adapts to the blend mode. With a lightmap, lights whose params.y is
// below 0.5 are skipped and ambient counts only if ambient.a exceeds 0.5. A light's params.z holds
// slot + 1, so 0 means no shadow map. Reflectance 0.5 gives a non-metal f0 of 0.16 * 0.25 = 0.04.
// Multiply output fades toward white: 0.4 at alpha 0.25 becomes 0.85.
constexpr std::string_view standard_lib = R"(#ifndef HAVENRUN_STANDARD_LIB
#define HAVENRUN_STANDARD_LIB
//VIEW_LIB
//FRAGMENT_IN
//FOG_LIB
layout(set = 1, binding = 0) uniform StandardBlock {
    vec4 base_color;
    vec4 uv_matrix; // M00, M10, M01, M11
    vec4 uv_offset; // xy
    vec4 mode;      // x: alpha mode, y: cut-off, z: flags (1 unlit, 2 fog, 4 double-sided), w: lightmap exposure
    vec4 surface;   // x: perceptual roughness, y: reflectance, z: metallic
} u_standard;
layout(set = 1, binding = 1) uniform sampler2D t_base_color;
layout(set = 2, binding = 0) uniform sampler2D t_lightmap;
layout(location = 0) out vec4 out_color;

const float PI = 3.14159265359;
const int ALPHA_OPAQUE = 0;
const int ALPHA_MASK = 1;
const int ALPHA_MULTIPLY = 5;

struct StandardInput {
    vec4 color;          // base colour x vertex colour x texture (linear light)
    vec3 world_position;
    vec3 normal;         // unit; toward the viewer's side on double-sided back faces
    vec3 view_dir;       // unit, from the surface to the camera
    vec2 uv;             // uv0 through the material's transform
    vec2 uv1;
};

int standard_alpha_mode() {
    return int(branch_value(u_standard.mode.x) + 0.5);
}
bool standard_flag(int bit) {
    return (int(branch_value(u_standard.mode.z) + 0.5) & bit) != 0;
}
bool standard_unlit() {
    return standard_flag(1);
}
bool standard_has_lightmap() {
    return branch_value(u_draw.flags.x) > 0.5;
}
bool standard_has_uv0() {
    return branch_value(u_draw.flags.y) > 0.5;
}
vec2 standard_uv(vec2 uv) {
    vec4 m = u_standard.uv_matrix;
    return vec2(m.x * uv.x + m.z * uv.y + u_standard.uv_offset.x, m.y * uv.x + m.w * uv.y + u_standard.uv_offset.y);
}
// The input with this vertex colour in place of the mesh's (white leaves the
// vertex colour out, for shaders that apply it themselves).
StandardInput standard_input_with(vec4 vertex_color) {
    StandardInput s;
    s.uv = standard_uv(v_uv0);
    s.uv1 = v_uv1;
    s.color = u_standard.base_color * vertex_color * texture(t_base_color, s.uv);
    s.world_position = v_world_position;
    vec3 n = length(v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, 1.0);
    s.normal = (standard_flag(4) && !gl_FrontFacing) ? -n : n;
    s.view_dir = normalize(u_view.camera_position.xyz - v_world_position);
    return s;
}
StandardInput standard_input() {
    return standard_input_with(v_color);
}
vec4 standard_alpha_discard(vec4 color) {
    int mode = standard_alpha_mode();
    if (mode == ALPHA_MASK) {
        if (color.a < u_standard.mode.y)
            discard;
        color.a = 1.0;
    } else if (mode == ALPHA_OPAQUE) {
        color.a = 1.0;
    }
    return color;
}
// The baked light at this fragment: the lightmap texel times the exposure.
vec3 standard_lightmap(vec2 uv1) {
    vec4 r = u_draw.lightmap_rect;
    return texture(t_lightmap, mix(r.xy, r.zw, uv1)).rgb * u_standard.mode.w;
}

float d_ggx(float roughness, float n_dot_h) {
    float a = n_dot_h * roughness;
    float k = roughness / (1.0 - n_dot_h * n_dot_h + a * a);
    return k * k * (1.0 / PI);
}
float v_smith_ggx(float roughness, float n_dot_v, float n_dot_l) {
    float a2 = roughness * roughness;
    float lv = n_dot_l * sqrt(n_dot_v * n_dot_v * (1.0 - a2) + a2);
    float ll = n_dot_v * sqrt(n_dot_l * n_dot_l * (1.0 - a2) + a2);
    return 0.5 / (lv + ll);
}
vec3 f_schlick(vec3 f0, float v_dot_h) {
    return f0 + (1.0 - f0) * pow(1.0 - v_dot_h, 5.0);
}
// The spot lights' shadow maps (binding 2 of the view set): slot s in the
// quarter at column s % 2, row s / 2.
layout(set = 0, binding = 2) uniform sampler2DShadow u_shadow_maps;
// How much of a shadowed spot light reaches the point (1 outside its map).
float light_shadow(Light light, vec3 position, vec3 normal) {
    int slot = int(light.params.z + 0.5) - 1;
    if (slot < 0 || slot > 3)
        return 1.0;
    vec4 bias = u_view.shadow_biases[slot];
    vec3 to_light = light.position_range.xyz - position;
    float along = max(-dot(to_light, light.direction.xyz), 0.0);
    vec3 p = position + normalize(to_light) * bias.x + normal * (bias.y * along);
    vec4 clip = u_view.shadow_matrices[slot] * vec4(p, 1.0);
    if (clip.w <= 0.0)
        return 1.0;
    vec3 ndc = clip.xyz / clip.w;
    if (any(greaterThan(abs(ndc.xy), vec2(1.0))) || ndc.z > 1.0)
        return 1.0;
    // Half a texel of the slot's map inside its quarter: filtering stops at
    // its edge as at an image's, never reaching a neighbour's map.
    float inset = 1.0 / float(textureSize(u_shadow_maps, 0).x);
    vec2 at = clamp(ndc.xy * 0.5 + 0.5, inset, 1.0 - inset);
    vec2 quarter = vec2(float(slot % 2), float(slot / 2));
    return texture(u_shadow_maps, vec3((quarter + at) * 0.5, ndc.z));
}
// Direction toward the light and its attenuation at this point; false when it
// does not reach.
bool light_toward(Light light, vec3 position, out vec3 l, out float attenuation) {
    int kind = int(light.color.w + 0.5);
    if (kind == 2) {
        l = -light.direction.xyz;
        attenuation = 1.0;
        return true;
    }
    vec3 d = light.position_range.xyz - position;
    float d2 = dot(d, d);
    float range = light.position_range.w;
    float f = d2 / max(range * range, 1e-8);
    if (f >= 1.0)
        return false;
    float window = clamp(1.0 - f * f, 0.0, 1.0);
    attenuation = window * window / max(d2, 1e-4);
    l = d * inversesqrt(max(d2, 1e-12));
    if (kind == 1) {
        float cone = clamp(dot(light.direction.xyz, -l) * light.direction.w + light.params.x, 0.0, 1.0);
        attenuation *= cone * cone;
    }
    return true;
}
// Light leaving the surface toward the camera, times the camera's exposure:
// Lambert diffuse (albedo / pi) and a GGX highlight from every light, plus
// the ambient light or the lightmap.
vec3 standard_lighting(StandardInput s, vec3 albedo) {
    float metallic = u_standard.surface.z;
    float perceptual = clamp(u_standard.surface.x, 0.089, 1.0);
    float roughness = perceptual * perceptual;
    float reflectance = u_standard.surface.y;
    vec3 diffuse = albedo * (1.0 - metallic);
    vec3 f0 = vec3(0.16 * reflectance * reflectance * (1.0 - metallic)) + albedo * metallic;
    vec3 n = s.normal;
    vec3 v = s.view_dir;
    float n_dot_v = max(dot(n, v), 1e-4);
    bool lightmapped = standard_has_lightmap();
    vec3 direct = vec3(0.0);
    int count = int(branch_value(u_view.light_params.y) + 0.5);
    for (int i = 0; i < count; ++i) {
        Light light = u_lights.lights[i];
        if (lightmapped && light.params.y < 0.5)
            continue;
        vec3 l;
        float attenuation;
        if (!light_toward(light, s.world_position, l, attenuation))
            continue;
        float n_dot_l = clamp(dot(n, l), 0.0, 1.0);
        if (n_dot_l <= 0.0)
            continue;
        attenuation *= light_shadow(light, s.world_position, n);
        vec3 h = normalize(l + v);
        float n_dot_h = clamp(dot(n, h), 0.0, 1.0);
        float v_dot_h = clamp(dot(v, h), 0.0, 1.0);
        vec3 specular = d_ggx(roughness, n_dot_h) * v_smith_ggx(roughness, n_dot_v, n_dot_l) * f_schlick(f0, v_dot_h);
        direct += (diffuse * (1.0 / PI) + specular) * light.color.rgb * (attenuation * n_dot_l);
    }
    vec3 indirect = vec3(0.0);
    if (!lightmapped || branch_value(u_view.ambient.a) > 0.5)
        indirect = diffuse * u_view.ambient.rgb;
    if (lightmapped)
        indirect += diffuse * standard_lightmap(s.uv1);
    return (direct + indirect) * u_view.light_params.x;
}
vec4 standard_fog(vec4 color, vec3 world_position) {
    return standard_flag(2) ? apply_fog(color, world_position) : color;
}
// The multiply mode darkens by the colour as far as its alpha reaches.
vec4 standard_output(vec4 color) {
    if (standard_alpha_mode() == ALPHA_MULTIPLY)
        color.rgb = mix(vec3(1.0), color.rgb, color.a);
    return color;
}
vec4 standard_fragment() {
    StandardInput s = standard_input();
    vec4 color = standard_alpha_discard(s.color);
    if (!standard_unlit())
        color.rgb = standard_lighting(s, color.rgb);
    return standard_output(standard_fog(color, s.world_position));
}
#endif
)";

// The marker has to stand alone on its line to be replaced, and #version must stay ahead of it
// because GLSL wants that directive before any other code.
constexpr const char* standard_fragment = R"(#version 450
//STANDARD_LIB
void main() {
    out_color = standard_fragment();
}
)";

// std140 layout of StandardBlock.
struct StandardBlock {
    // Multiplied by the vertex colour and the texture before the mask test, so its alpha shifts
    // which fragments pass the cut-off.
    glm::vec4 base_color;
    // Stored column by column. The shader computes u' = x * u + z * v + offset.x and v' = y * u +
    // w * v + offset.y, so a quarter turn with columns (0, 1) and (-1, 0) is stored as 0, 1, -1, 0
    // and sends (1, 0) to (0, 1).
    glm::vec4 uv_matrix;
    // The shader reads only xy; zw fill the member up to a whole vec4, so the members after it
    // keep their 16-byte std140 offsets.
    glm::vec4 uv_offset;
    // x and z carry integers as floats; the shader adds 0.5 before truncating, so a value that
    // arrives slightly low still reads back right. It compares x with 0 (opaque), 1 (mask) and 5
    // (multiply), so the numeric values of BlendMode must agree with those constants.
    glm::vec4 mode;
    // The shader clamps x to 0.089..1 and squares it: 0.5 becomes a roughness of 0.25, and 0 acts
    // like 0.089, which keeps the highlight from shrinking to nothing.
    glm::vec4 surface;
};

// The order here is also the order of MaterialDesc::values in standard_material_desc: uniform
// block first, texture second. The last number of each entry is its binding in set 1 of the
// library.
std::vector<BindingDesc> standard_bindings()
{
    return {{BindingKind::Uniform, sizeof(StandardBlock), 0}, {BindingKind::Texture2D, 0, 1}};
}

} // namespace

std::string_view standard_library()
{
    return standard_lib;
}

MaterialKindDesc standard_kind_desc()
{
    return {"standard", standard_fragment, standard_bindings(), true};
}

// The standard bindings go first, so an extension's values follow the two standard ones and the
// library still finds its block at binding 0 and its texture at binding 1. An empty `extra` gives
// just the standard list. The fragment text is taken as it is: it needs the "//STANDARD_LIB" line
// itself to call the library's steps.
MaterialKindDesc extended_kind_desc(std::string name, std::string fragment_source, std::span<const BindingDesc> extra)
{
    std::vector<BindingDesc> bindings = standard_bindings();
    bindings.insert(bindings.end(), extra.begin(), extra.end());
    return {std::move(name), std::move(fragment_source), std::move(bindings)};
}

// Takes a snapshot: later edits to the material do not reach these bytes, so they must be built
// again after a change.
std::vector<std::uint8_t> standard_uniform(const StandardMaterial& m)
{
    // These bits are the ones standard_flag tests in the shader. An unlit, double-sided material
    // without fog gives 1 | 4 = 5.
    const int flags = (m.unlit ? 1 : 0) | (m.fog ? 2 : 0) | (m.double_sided ? 4 : 0);
    const glm::mat2& uv = m.uv_transform.matrix;
    // glm indexes a matrix as [column][row], so uv[0][1] is M10, the second number of the first
    // column.
    const StandardBlock block{
        m.base_color,
        {uv[0][0], uv[0][1], uv[1][0], uv[1][1]},
        {m.uv_transform.offset, 0.0f, 0.0f},
        {static_cast<float>(m.alpha_mode), m.alpha_cutoff, static_cast<float>(flags), m.lightmap_exposure},
        {m.perceptual_roughness, m.reflectance, m.metallic, 0.0f},
    };
    // Copying the struct whole works because it consists of vec4 members only, which std140 packs
    // without gaps, as C++ does here.
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

PipelineKey standard_pipeline_key(const StandardMaterial& m)
{
    PipelineKey key = pipeline_key_for(m.alpha_mode, false);
    // Culling comes from `cull` alone. double_sided only turns the normal on back faces, so a
    // two-sided surface must also have a cull mode that lets its back faces through.
    key.cull = m.cull;
    return key;
}

// The texture comes in as an argument; the handle in m.base_color_texture is not read here, so the
// caller has to resolve it first.
MaterialDesc standard_material_desc(MaterialKindId kind, const StandardMaterial& m, TextureBinding base_color_texture)
{
    MaterialDesc desc;
    desc.kind = kind;
    desc.values = {standard_uniform(m), base_color_texture};
    desc.key = standard_pipeline_key(m);
    // depth_bias affects only the sort order of draws. It is not part of the pipeline key, so
    // materials that differ in nothing else share one key.
    desc.sort_bias = m.depth_bias;
    return desc;
}

} // namespace render::gpu
