#include "render/gpu/shader.hpp"

#include <shaderc/shaderc.h>

#include <memory>

namespace render::gpu {
namespace {

std::string_view trimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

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
    out.clear();
    out.reserve(source.size());
    while (!source.empty()) {
        const auto end = source.find('\n');
        const std::string_view line = source.substr(0, end);
        if (const ShaderLibrary* library = library_for(line, libraries)) {
            out += library->text;
            if (!library->text.ends_with('\n'))
                out += '\n';
            replaced = true;
        } else {
            out += line;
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

std::expected<std::string, GpuError> assemble_shader(std::string_view source,
                                                     std::span<const ShaderLibrary> libraries)
{
    std::string current{source};
    std::string next;
    for (int depth = 0; depth < 8; ++depth) {
        if (!replace_markers_once(current, libraries, next))
            return current;
        current.swap(next);
    }
    return std::unexpected(GpuError{"shader libraries include each other too deeply (cycle?)"});
}

std::expected<std::vector<std::uint32_t>, GpuError> compile_glsl(std::string_view source, ShaderStage stage,
                                                                 std::string_view name)
{
    using Compiler = std::unique_ptr<shaderc_compiler, decltype(&shaderc_compiler_release)>;
    using Options = std::unique_ptr<shaderc_compile_options, decltype(&shaderc_compile_options_release)>;
    using Result = std::unique_ptr<shaderc_compilation_result, decltype(&shaderc_result_release)>;
    const Compiler compiler{shaderc_compiler_initialize(), &shaderc_compiler_release};
    const Options options{shaderc_compile_options_initialize(), &shaderc_compile_options_release};
    if (!compiler || !options)
        return std::unexpected(GpuError{"cannot start the shader compiler"});
    shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
    shaderc_compile_options_set_optimization_level(options.get(), shaderc_optimization_level_performance);
    const std::string file{name};
    const Result result{shaderc_compile_into_spv(compiler.get(), source.data(), source.size(),
                                                 stage == ShaderStage::Vertex ? shaderc_vertex_shader
                                                                              : shaderc_fragment_shader,
                                                 file.c_str(), "main", options.get()),
                        &shaderc_result_release};
    if (!result)
        return std::unexpected(GpuError{"shader " + file + ": compiler failed to run"});
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success)
        return std::unexpected(GpuError{"shader " + file + " does not compile:\n" +
                                        shaderc_result_get_error_message(result.get())});
    const auto* words = reinterpret_cast<const std::uint32_t*>(shaderc_result_get_bytes(result.get()));
    return std::vector<std::uint32_t>(words, words + shaderc_result_get_length(result.get()) / 4);
}

namespace {

constexpr std::string_view view_lib = R"(layout(set = 0, binding = 0) uniform ViewBlock {
    mat4 view;
    mat4 projection;
    vec4 camera_position; // xyz: world position of the camera
    vec4 fog_color;       // linear light, alpha = strength
    vec4 fog_params;      // x: start, y: end, z: 1 when fog is on
} u_view;
layout(push_constant) uniform DrawBlock {
    mat4 model;
} u_draw;
)";

constexpr std::string_view fragment_in_lib = R"(layout(location = 0) in vec3 v_world_position;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_uv0;
layout(location = 3) in vec2 v_uv1;
layout(location = 4) in vec4 v_color;
)";

constexpr std::string_view color_lib = R"(vec3 srgb_to_linear(vec3 c) {
    vec3 lo = c / 12.92;
    vec3 hi = pow((max(c, vec3(0.0)) + 0.055) / 1.055, vec3(2.4));
    return mix(hi, lo, lessThanEqual(c, vec3(0.04045)));
}
vec3 linear_to_srgb(vec3 c) {
    vec3 lo = c * 12.92;
    vec3 hi = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, lessThanEqual(c, vec3(0.0031308)));
}
)";

// Fog by the fragment's distance from the camera, mixed in linear light.
constexpr std::string_view fog_lib = R"(float fog_factor(vec3 world_position) {
    float d = distance(world_position, u_view.camera_position.xyz);
    float span = u_view.fog_params.y - u_view.fog_params.x;
    return span > 0.0 ? clamp((u_view.fog_params.y - d) / span, 0.0, 1.0) : (d < u_view.fog_params.x ? 1.0 : 0.0);
}
vec4 apply_fog(vec4 color, vec3 world_position) {
    if (u_view.fog_params.z < 0.5)
        return color;
    float a = u_view.fog_color.a * (1.0 - fog_factor(world_position));
    return vec4(mix(color.rgb, u_view.fog_color.rgb, a), color.a);
}
)";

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
void main() {
    vec4 world = u_draw.model * vec4(a_position, 1.0);
    v_world_position = world.xyz;
    v_normal = mat3(u_draw.model) * a_normal;
    v_uv0 = a_uv0;
    v_uv1 = a_uv1;
    v_color = a_color;
    gl_Position = u_view.projection * u_view.view * world;
}
)";

} // namespace

std::vector<ShaderLibrary> standard_shader_libraries()
{
    return {
        {"//VIEW_LIB", std::string{view_lib}},
        {"//FRAGMENT_IN", std::string{fragment_in_lib}},
        {"//COLOR_LIB", std::string{color_lib}},
        {"//FOG_LIB", std::string{fog_lib}},
    };
}

std::string_view standard_vertex_source()
{
    return vertex_source;
}

} // namespace render::gpu
