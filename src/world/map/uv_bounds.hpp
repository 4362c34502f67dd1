#pragma once
// What damaged texture coordinates may ask of the sampler. A triangle whose
// coordinates are not finite, lie past float precision, or stretch the texture
// far more along one direction than across it makes anisotropic filtering
// take a sample run per pixel that grows with the stretch (the software
// driver pays it in full), so one flipped byte could cost seconds a frame.
// Such a triangle is drawn with one texel instead; real surfaces stay far
// below these limits.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include <glm/glm.hpp>

#include "render/gpu/types.hpp"

namespace world::map {

// The longer axis of the mapping from the triangle to the texture over the shorter.
inline constexpr float max_uv_stretch = 16.0f;
// Texture repeats a triangle may span before its stretch is judged.
inline constexpr float max_uv_span = 16.0f;
// Beyond this a coordinate has no fraction left to tell texels apart.
inline constexpr float max_uv_value = 1048576.0f;

// Whether a triangle's coordinates (in texture repeats) ask for more than a drawn surface needs.
bool unbounded_uvs(const std::array<glm::vec3, 3>& corners, const std::array<glm::vec2, 3>& uvs);

// The coordinate a clamped triangle is drawn with: the first corner's, inside the first repeat.
glm::vec2 clamped_uv(glm::vec2 uv);

// Gives every triangle of `data` whose coordinates are unbounded three
// vertices of its own at one texel; returns how many triangles it changed.
// `copied(source)` hears of each vertex appended as a copy of vertex `source`.
std::uint64_t clamp_mesh_uvs(render::gpu::MeshData& data, const std::function<void(std::uint32_t)>& copied = {});

// "texture_coords_clamped" for a stage that clamped `count` triangles or polygons (none when 0).
void log_clamped_uvs(std::string_view stage, std::string_view unit, std::uint64_t count);

// "mesh_triangles_stray" for a stage that skipped `count` triangles with a
// vertex outside their mesh's bounds (none when 0).
void log_stray_triangles(std::string_view stage, std::uint64_t count);

} // namespace world::map
