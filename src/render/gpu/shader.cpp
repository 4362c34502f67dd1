/*
 * Turns GLSL text into SPIR-V and holds the shared shader texts. Sources name libraries by marker
 * lines such as `//VIEW_LIB`; `assemble_shader` replaces these until none remain. The finished
 * text then goes to `shader_code`, which looks for a prebuilt binary of exactly that text and
 * stage and compiles with shaderc only when none fits. The texts depend on each other and on the
 * C++ side through binding numbers, locations and block layouts, so a change to one usually needs
 * a matching change elsewhere.
 */
#include "render/gpu/shader.hpp"

#include "render/gpu/effects_target.hpp"
#include "render/gpu/standard.hpp"

#include <shaderc/shaderc.h>

#include <memory>

namespace render::gpu {
namespace {

// Strips a carriage return as well, so sources with Windows line ends still match their markers. A
// blank line gives an empty view.
std::string_view trimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// The marker must be the whole line apart from surrounding blanks: an indented `//FOG_LIB`
// matches, but `//FOG_LIB and more` stays an ordinary comment. If two libraries share a marker,
// the first wins.
const ShaderLibrary* library_for(std::string_view line, std::span<const ShaderLibrary> libraries)
{
    const std::string_view text = trimmed(line);
    if (!text.starts_with("//"))
        return nullptr;
    for (const ShaderLibrary& library : libraries)
        if (library.marker == text)
            return &library;
    return nullptr;
}

// One pass over the text; reports whether any marker was replaced.
bool replace_markers_once(std::string_view source, std::span<const ShaderLibrary> libraries, std::string& out)
{
    bool replaced = false;
    // `out` is cleared but keeps its storage, which `assemble_shader` reuses by swapping its two
    // strings between passes.
    out.clear();
    out.reserve(source.size());
    while (!source.empty()) {
        const auto end = source.find('\n');
        const std::string_view line = source.substr(0, end);
        if (const ShaderLibrary* library = library_for(line, libraries)) {
            out += library->text;
            // Without this newline, the source line after the marker would be joined to the
            // library's last line.
            if (!library->text.ends_with('\n'))
                out += '\n';
            replaced = true;
        } else {
            out += line;
            // A last line without a newline is copied without one, so text that holds no marker
            // comes out byte for byte the same.
            if (end != std::string_view::npos)
                out += '\n';
        }
        if (end == std::string_view::npos)
            break;
        source.remove_prefix(end + 1);
    }
    return replaced;
}

} // namespace

// Libraries may name other libraries, so passes repeat until one replaces nothing. For
// `//FOG_LIB`, the first pass brings in its text, the second fills in the `//VIEW_LIB` and
// `//COLOR_LIB` lines inside it, and the third finds nothing and returns.
std::expected<std::string, GpuError> assemble_shader(std::string_view source,
                                                     std::span<const ShaderLibrary> libraries)
{
    std::string current{source};
    std::string next;
    // The limit stops libraries that name each other in a circle. The pass that finds no marker
    // counts too, so at most seven replacing passes can succeed.
    for (int depth = 0; depth < 8; ++depth) {
        if (!replace_markers_once(current, libraries, next))
            return current;
        current.swap(next);
    }
    return std::unexpected(GpuError{"shader libraries include each other too deeply (cycle?)"});
}

// Unlike `assemble_shader`, this replaces one occurrence, found anywhere in the text and not only
// on a line of its own. Marker `//X` in `a//Xb` with library `L` gives `aLb`.
std::string splice_first(std::string_view source, std::string_view marker, std::string_view library)
{
    // `find` with an empty marker would match at position 0 and put the library before everything,
    // so an empty marker leaves the source as it is.
    const auto at = marker.empty() ? std::string_view::npos : source.find(marker);
    if (at == std::string_view::npos)
        return std::string{source};
    std::string out{source.substr(0, at)};
    out += library;
    out += source.substr(at + marker.size());
    return out;
}

std::expected<std::vector<std::uint32_t>, GpuError> compile_glsl(std::string_view source, ShaderStage stage,
                                                                 std::string_view name)
{
    using Compiler = std::unique_ptr<shaderc_compiler, decltype(&shaderc_compiler_release)>;
    using Options = std::unique_ptr<shaderc_compile_options, decltype(&shaderc_compile_options_release)>;
    using Result = std::unique_ptr<shaderc_compilation_result, decltype(&shaderc_result_release)>;
    // The owning pointers release compiler, options and result on every return path.
    const Compiler compiler{shaderc_compiler_initialize(), &shaderc_compiler_release};
    const Options options{shaderc_compile_options_initialize(), &shaderc_compile_options_release};
    if (!compiler || !options)
        return std::unexpected(GpuError{"cannot start the shader compiler"});
    shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
    shaderc_compile_options_set_optimization_level(options.get(), shaderc_optimization_level_performance);
    // shaderc wants a null-terminated file name, which a `string_view` does not promise.
    const std::string file{name};
    const Result result{shaderc_compile_into_spv(compiler.get(), source.data(), source.size(),
                                                 stage == ShaderStage::Vertex ? shaderc_vertex_shader
                                                                              : shaderc_fragment_shader,
                                                 file.c_str(), "main", options.get()),
                        &shaderc_result_release};
    // A null result means that the compiler itself failed; errors in the GLSL arrive as a status
    // with a message, tested next.
    if (!result)
        return std::unexpected(GpuError{"shader " + file + ": compiler failed to run"});
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success)
        return std::unexpected(GpuError{"shader " + file + " does not compile:\n" +
                                        shaderc_result_get_error_message(result.get())});
    const auto* words = reinterpret_cast<const std::uint32_t*>(shaderc_result_get_bytes(result.get()));
    // The length is in bytes, so 1024 bytes give 256 words. The words are copied because `result`
    // frees its memory on return.
    return std::vector<std::uint32_t>(words, words + shaderc_result_get_length(result.get()) / 4);
}

// The 64-bit FNV-1a hash: each byte is mixed in by xor and then spread by the multiplication, with
// overflow wrapping. Prebuilt entries store its values, so any change here would make them stop
// matching.
std::uint64_t shader_source_hash(std::string_view source)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : source) {
        // The cast matters where `char` is signed: a byte above 127 would otherwise extend its
        // sign and flip the upper bits of the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Stage, length and hash must all agree, so changing even a comment in the source leads to a fresh
// compile. An entry without SPIR-V is passed over as if it were absent.
const PrebuiltShader* find_prebuilt(std::span<const PrebuiltShader> prebuilt, std::string_view source,
                                    ShaderStage stage)
{
    const std::uint64_t hash = shader_source_hash(source);
    for (const PrebuiltShader& shader : prebuilt)
        if (shader.stage == stage && shader.source_size == source.size() && shader.source_hash == hash &&
            !shader.spirv.empty())
            return &shader;
    return nullptr;
}

// The flag in the result is false for a prebuilt binary and true when the text was compiled here.
// `source` must be fully assembled, as no markers are replaced on this path.
std::expected<ShaderCode, GpuError> shader_code(std::span<const PrebuiltShader> prebuilt, std::string_view source,
                                                ShaderStage stage, std::string_view name)
{
    if (const PrebuiltShader* shader = find_prebuilt(prebuilt, source, stage))
        return ShaderCode{{shader->spirv.begin(), shader->spirv.end()}, false};
    auto spirv = compile_glsl(source, stage, name);
    if (!spirv)
        return std::unexpected(spirv.error());
    return ShaderCode{std::move(*spirv), true};
}

namespace {

// The guard lets a shader name this library directly and again through `//FOG_LIB` without
// declaring the blocks twice. Field order and sizes form the contract with the buffers filled in
// C++: the view block takes 544 bytes, the lights start 16 bytes into their buffer at 64 bytes
// each, and the push constants take 96 bytes.
constexpr std::string_view view_lib = R"(#ifndef HAVENRUN_VIEW_LIB
#define HAVENRUN_VIEW_LIB
layout(set = 0, binding = 0) uniform ViewBlock {
    mat4 view;
    mat4 projection;
    vec4 camera_position; // xyz: world position of the camera
    vec4 fog_color;       // linear light, alpha = strength
    vec4 fog_params;      // x: start, y: end, z: 0 off, 1 engine fog, 2 the served game's fog
    vec4 ambient;         // rgb: colour times brightness, a: 1 when lightmapped meshes take it too
    vec4 light_params;    // x: exposure, y: number of lights
    mat4 shadow_matrices[4]; // world to the clip space of each shadow map
    vec4 shadow_biases[4];   // x: depth bias, y: normal bias per unit along the light's axis
    vec4 fog_color_stored;   // the served game's fog colour as stored (sRGB-encoded, clamped to 0..1)
} u_view;
// Lights in physical units (types.hpp). color.rgb is colour times luminous
// intensity (candela) or illuminance (lux), color.w the kind (0 point, 1 spot,
// 2 directional); direction.w and params.x scale and offset the spot cone's
// cosine; params.y is 1 when the light reaches lightmapped meshes; params.z
// is a spot light's shadow-map slot plus one (0: it casts no shadow).
struct Light {
    vec4 position_range;
    vec4 color;
    vec4 direction;
    vec4 params;
};
layout(std430, set = 0, binding = 1) readonly buffer LightBlock {
    vec4 zero; // always 0: see branch_value
    Light lights[];
} u_lights;
layout(push_constant) uniform DrawBlock {
    mat4 model;
    vec4 lightmap_rect; // min x, min y, max x, max y of the lightmap in uv1
    vec4 flags;         // x: 1 when the draw has a lightmap; y: 1 when its mesh has uv0
} u_draw;
// Every branch on a uniform or push-constant value tests it through here.
// Lavapipe compiles a shader again for each new value of a uniform that a
// branch tests, and keeps every copy, so materials and draws taking turns
// cost a compile and memory at each switch; a term read from the light
// buffer hides the value from it. The sum is the value itself.
float branch_value(float v) {
    return v + u_lights.zero.x;
}
uint branch_uint(uint v) {
    return v + uint(u_lights.zero.x);
}
uvec4 branch_uvec4(uvec4 v) {
    return v + uvec4(uint(u_lights.zero.x));
}
#endif
)";

// Locations and types must match the outputs of `vertex_source` one for one.
constexpr std::string_view fragment_in_lib = R"(#ifndef HAVENRUN_FRAGMENT_IN
#define HAVENRUN_FRAGMENT_IN
layout(location = 0) in vec3 v_world_position;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_uv0;
layout(location = 3) in vec2 v_uv1;
layout(location = 4) in vec4 v_color;
#endif
)";

// The sRGB curves, chosen per component: the straight part near zero, the power part above it. A
// stored 0.5 becomes about 0.214 in linear light. The `max` keeps the base of `pow` from going
// negative, where its result is undefined.
constexpr std::string_view color_lib = R"(#ifndef HAVENRUN_COLOR_LIB
#define HAVENRUN_COLOR_LIB
vec3 srgb_to_linear(vec3 c) {
    vec3 lo = c / 12.92;
    vec3 hi = pow((max(c, vec3(0.0)) + 0.055) / 1.055, vec3(2.4));
    return mix(hi, lo, lessThanEqual(c, vec3(0.04045)));
}
vec3 linear_to_srgb(vec3 c) {
    vec3 lo = c * 12.92;
    vec3 hi = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, lessThanEqual(c, vec3(0.0031308)));
}
#endif
)";

// Linear distance fog. The served game's form measures the planar depth along
// the view axis and mixes stored (sRGB-encoded) values; the engine's form
// measures the distance from the camera and mixes in linear light.
constexpr std::string_view fog_lib = R"(#ifndef HAVENRUN_FOG_LIB
#define HAVENRUN_FOG_LIB
//VIEW_LIB
//COLOR_LIB
bool fog_on() {
    return branch_value(u_view.fog_params.z) > 0.5;
}
bool fog_served() {
    return branch_value(u_view.fog_params.z) > 1.5;
}
// How much of a surface's colour survives the fog: 1 means no fog.
float fog_factor(vec3 world_position) {
    float d = fog_served() ? -(u_view.view * vec4(world_position, 1.0)).z
                           : distance(world_position, u_view.camera_position.xyz);
    float start = branch_value(u_view.fog_params.x);
    float end = branch_value(u_view.fog_params.y);
    return end > start ? clamp((end - d) / (end - start), 0.0, 1.0) : (d < start ? 1.0 : 0.0);
}
// The colour fogged toward fog_rgb (linear light; fog_stored is the same
// colour as stored values, for the served game's form) with the fog's
// strength. The stored fog colour comes with the view (black's is black):
// software rasterizers compile every power in here into each shader variant.
vec4 fog_toward(vec4 color, vec3 fog_rgb, vec3 fog_stored, vec3 world_position) {
    if (!fog_on())
        return color;
    float a = u_view.fog_color.a * (1.0 - fog_factor(world_position));
    if (!fog_served())
        return vec4(mix(color.rgb, fog_rgb, a), color.a);
    vec3 c = linear_to_srgb(clamp(color.rgb, 0.0, 1.0));
    return vec4(srgb_to_linear(c + (fog_stored - c) * a), color.a);
}
vec4 apply_fog(vec4 color, vec3 world_position) {
    return fog_toward(color, u_view.fog_color.rgb, u_view.fog_color_stored.rgb, world_position);
}
// Fog toward black: what added light does, which leaves an additive blend's
// destination as it was.
vec4 apply_fog_black(vec4 color, vec3 world_position) {
    return fog_toward(color, vec3(0.0), vec3(0.0), world_position);
}
// Fog toward the view's colour, or toward black when `black` (one call site
// for shaders that take either).
vec4 apply_fog_or_black(vec4 color, bool black, vec3 world_position) {
    return fog_toward(color, black ? vec3(0.0) : u_view.fog_color.rgb,
                      black ? vec3(0.0) : u_view.fog_color_stored.rgb, world_position);
}
// The share of a surface that survives the fog, in linear light (1 without fog).
float fog_keep(vec3 world_position) {
    return apply_fog_black(vec4(1.0), world_position).r;
}
// A stored value faded by the fog toward grey 0.5, the neutral value of the
// modulate-2x blend.
vec3 fog_grey_stored(vec3 stored, vec3 world_position) {
    return mix(vec3(0.5), stored, linear_to_srgb(vec3(fog_keep(world_position))).x);
}
#endif
)";

// The product with the cofactors equals the inverse transpose up to a scale, needs no division,
// and so also works for a flattened model. Multiplying by the determinant's sign keeps the normals
// of mirrored models on the right side.
constexpr std::string_view vertex_source = R"(#version 450
//VIEW_LIB
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv0;
layout(location = 3) in vec2 a_uv1;
layout(location = 4) in vec4 a_color;
layout(location = 0) out vec3 v_world_position;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec2 v_uv0;
layout(location = 3) out vec2 v_uv1;
layout(location = 4) out vec4 v_color;
// Lavapipe shades every vertex on the one thread that runs its command
// buffers, so this does the least: the normal goes through the cofactors of
// the model's 3x3 part (its inverse transpose times the determinant, turned
// to the inverse's side by the determinant's sign; every shader normalises
// it), and the position through the view, then the projection, not through
// their product.
void main() {
    vec4 world = u_draw.model * vec4(a_position, 1.0);
    v_world_position = world.xyz;
    mat3 m = mat3(u_draw.model);
    mat3 cofactors = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    v_normal = cofactors * a_normal * sign(dot(m[0], cofactors[0]));
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
    v_color = a_color;
    gl_Position = u_view.projection * (u_view.view * world);
}
)";

// Full-screen passes: the camera's picture at binding 0 with its sampler at
// binding 1 (clamped to the edge, linear); the pass's uniform goes at binding 2.
constexpr std::string_view post_lib = R"(layout(set = 0, binding = 0) uniform texture2D t_picture;
layout(set = 0, binding = 1) uniform sampler s_picture;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
vec4 picture_at(vec2 uv) {
    return texture(sampler2D(t_picture, s_picture), uv);
}
vec4 picture_texel() {
    return texelFetch(sampler2D(t_picture, s_picture), ivec2(gl_FragCoord.xy), 0);
}
)";

// One oversized triangle made from the vertex index, with no vertex buffer: indices 0, 1 and 2
// give clip positions (-1, -1), (3, -1) and (-1, 3). The part on screen has `v_uv` running from 0
// to 1, without the diagonal seam of two triangles.
constexpr std::string_view post_vertex_text = R"(#version 450
layout(location = 0) out vec2 v_uv;
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Six vertices per quad, two triangles: corners (0,0) (1,0) (0,1), (0,1) (1,0) (1,1).
constexpr std::string_view ui_vertex_text = R"(#version 450
struct Quad {
    vec4 rect;
    vec4 uv;
    vec4 color;
    vec4 added;
};
layout(std430, set = 0, binding = 0) readonly buffer Quads { Quad quads[]; };
layout(push_constant) uniform Screen { vec2 size; } screen;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
layout(location = 2) flat out vec4 v_added;
void main() {
    Quad q = quads[gl_VertexIndex / 6];
    int corner = gl_VertexIndex % 6;
    vec2 t = vec2((corner == 1 || corner == 4 || corner == 5) ? 1.0 : 0.0,
                  (corner == 2 || corner == 3 || corner == 5) ? 1.0 : 0.0);
    v_uv = mix(q.uv.xy, q.uv.zw, t);
    v_color = q.color;
    v_added = q.added;
    gl_Position = vec4(mix(q.rect.xy, q.rect.zw, t) / screen.size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// In the overlay form the two texels are added and capped at 1, so 0.7 and 0.5 give 1.0, and
// `v_color` is ignored. Otherwise the picture is simply multiplied by the colour.
constexpr std::string_view ui_fragment_text = R"(#version 450
layout(set = 1, binding = 0) uniform sampler2D picture;
layout(set = 2, binding = 0) uniform sampler2D overlay;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 2) flat in vec4 v_added;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 a = texture(picture, v_uv);
    if (v_added.w > 0.5) {
        // The two-texture material: the overlay, moved, added to the picture.
        vec4 b = texture(overlay, v_uv + v_added.xy);
        out_color = vec4(min(a.rgb + b.rgb, vec3(1.0)), min(a.a + b.a, 1.0) * v_added.z);
    } else {
        out_color = a * v_color;
    }
}
)";

} // namespace

std::string_view ui_vertex_source()
{
    return ui_vertex_text;
}

std::string_view ui_fragment_source()
{
    return ui_fragment_text;
}

// The pairs of marker and text for `assemble_shader`. Their order does not matter for nesting,
// since each pass looks up every line in the whole list.
std::vector<ShaderLibrary> standard_shader_libraries()
{
    return {
        {"//VIEW_LIB", std::string{view_lib}},
        {"//FRAGMENT_IN", std::string{fragment_in_lib}},
        {"//COLOR_LIB", std::string{color_lib}},
        {"//FOG_LIB", std::string{fog_lib}},
        {"//POST_LIB", std::string{post_lib}},
        {"//STANDARD_LIB", std::string{standard_library()}},
    };
}

std::string_view post_vertex_source()
{
    return post_vertex_text;
}

std::string_view standard_vertex_source()
{
    return vertex_source;
}

// Copies texel by texel through `texelFetch`, with no scaling or filtering, so each output pixel
// reads the picture at its own coordinates. The marker needs its own line to be recognised.
PostPassKindDesc picture_copy_kind()
{
    return {"picture_copy", "#version 450\n//POST_LIB\nvoid main() {\n    out_color = picture_texel();\n}\n", 16};
}

// Lists the renderer's own shaders with their stages, markers already replaced. A text that cannot
// be assembled is left out without an error, so the list may be shorter than expected.
std::vector<ShaderText> renderer_shader_texts()
{
    const std::vector<ShaderLibrary> libraries = standard_shader_libraries();
    std::vector<ShaderText> texts;
    if (auto vertex = assemble_shader(standard_vertex_source(), libraries))
        texts.push_back({"standard.vert", ShaderStage::Vertex, std::move(*vertex)});
    // These three texts contain no markers and are listed as they stand.
    texts.push_back({"post.vert", ShaderStage::Vertex, std::string{post_vertex_source()}});
    texts.push_back({"ui.vert", ShaderStage::Vertex, std::string{ui_vertex_source()}});
    texts.push_back({"ui.frag", ShaderStage::Fragment, std::string{ui_fragment_source()}});
    for (const PostPassKindDesc& own : {picture_copy_kind(), effects_depth_kind(), effects_compose_kind()})
        if (auto fragment = assemble_shader(own.fragment_source, libraries))
            texts.push_back({own.name + ".frag", ShaderStage::Fragment, std::move(*fragment)});
    return texts;
}

} // namespace render::gpu
