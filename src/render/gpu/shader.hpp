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

// Replaces the first occurrence of `marker` in `source` by `library`; later
// occurrences stay as they are. For libraries a module splices into its own
// shader text before registering it (the combiner, glow and detail libraries).
std::string splice_first(std::string_view source, std::string_view marker, std::string_view library);

enum class ShaderStage : std::uint8_t { Vertex, Fragment };

// Compiles GLSL 4.50 to SPIR-V; the error names the shader and carries the
// compiler's messages.
std::expected<std::vector<std::uint32_t>, GpuError> compile_glsl(std::string_view source, ShaderStage stage,
                                                                 std::string_view name);

// A shader compiled when the program was built: the assembled text it was
// compiled from is identified by its stage, length and hash.
struct PrebuiltShader {
    std::string_view name;
    ShaderStage stage = ShaderStage::Fragment;
    std::uint64_t source_size = 0;
    std::uint64_t source_hash = 0;
    std::span<const std::uint32_t> spirv;
};

// The shaders the build compiled (the generated table of the program's
// "havenrun_prebuilt_shaders" library; only what links that library has it).
std::span<const PrebuiltShader> prebuilt_shaders();

// FNV-1a over the text: the key of prebuilt shaders.
std::uint64_t shader_source_hash(std::string_view source);

// The prebuilt shader of exactly this text and stage, if any.
const PrebuiltShader* find_prebuilt(std::span<const PrebuiltShader> prebuilt, std::string_view source,
                                    ShaderStage stage);

// The SPIR-V of an assembled shader: the prebuilt copy when the build made
// one of this very text, else compiled now. `compiled_now` tells which.
struct ShaderCode {
    std::vector<std::uint32_t> spirv;
    bool compiled_now = false;
};
std::expected<ShaderCode, GpuError> shader_code(std::span<const PrebuiltShader> prebuilt, std::string_view source,
                                                ShaderStage stage, std::string_view name);

// Every shader text the program compiles whatever the data: the shared
// vertex shaders and the picture copy of the renderer. The build compiles
// these (and the kinds the program's modules register) ahead of time.
struct ShaderText {
    std::string name; // file name, "standard.vert"
    ShaderStage stage = ShaderStage::Fragment;
    std::string source; // as given to the compiler: libraries already in
};
std::vector<ShaderText> renderer_shader_texts();
// The pass that copies the picture unchanged.
PostPassKindDesc picture_copy_kind();

// The libraries every material can use (each may be pulled in more than once):
//   "//VIEW_LIB"     the per-camera block and lights at set 0, the per-draw
//                    push constants (model matrix, lightmap rectangle, flags)
//   "//FRAGMENT_IN"  the varyings of the shared vertex shader
//   "//COLOR_LIB"    sRGB encode and decode
//   "//FOG_LIB"      the camera's fog: apply_fog, apply_fog_black (toward
//                    black), fog_keep (the share that survives) and
//                    fog_grey_stored (toward the neutral grey of modulate-2x)
//   "//POST_LIB"     the inputs of a full-screen pass (picture_at, picture_texel)
// The standard material adds "//STANDARD_LIB" (standard.hpp).
std::vector<ShaderLibrary> standard_shader_libraries();

// The vertex shader all materials share (position, normal, uv0, uv1, colour).
std::string_view standard_vertex_source();
// The 2D layer's shaders (quads from a storage buffer, one texture).
std::string_view ui_vertex_source();
std::string_view ui_fragment_source();

// The vertex shader of full-screen passes (one triangle, uv 0..1 from the top left).
std::string_view post_vertex_source();

} // namespace render::gpu
