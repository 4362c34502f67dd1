#pragma once
// Shader text assembly and GLSL compilation. Shader text lives in the
// program; shared pieces are pulled in by replacing marker lines (a line whose
// only text is the marker, such as "//FOG_LIB") with a library's text.
#include "render/gpu/types.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace render::gpu {

struct ShaderLibrary {
    std::string marker; // e.g. "//FOG_LIB"
    std::string text;
};

// Replaces marker lines by their library's text. Libraries may use markers
// themselves; a chain deeper than eight is reported as a cycle.
std::expected<std::string, GpuError> assemble_shader(std::string_view source,
                                                     std::span<const ShaderLibrary> libraries);

enum class ShaderStage : std::uint8_t { Vertex, Fragment };

// Compiles GLSL 4.50 to SPIR-V; the error names the shader and carries the
// compiler's messages.
std::expected<std::vector<std::uint32_t>, GpuError> compile_glsl(std::string_view source, ShaderStage stage,
                                                                 std::string_view name);

// The libraries every material can use: "//VIEW_LIB" (the per-camera block at
// set 0 and the per-draw push constants), "//FRAGMENT_IN" (the varyings of
// the shared vertex shader), "//FOG_LIB" (`vec4 apply_fog(vec4 colour, vec3
// world_position)`) and "//COLOR_LIB" (sRGB encode and decode).
std::vector<ShaderLibrary> standard_shader_libraries();

// The vertex shader all materials share (position, normal, uv0, uv1, colour).
std::string_view standard_vertex_source();

} // namespace render::gpu
