#pragma once
// Mesh buffer layout and image uploads. Internal to the GPU layer.
#include "render/gpu/device.hpp"

#include <array>

namespace render::gpu {

// One host-visible buffer per mesh: positions, normals, uv0, uv1, colours,
// then the indices, each array packed, so an update is five copies.
struct MeshLayout {
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    std::array<VkDeviceSize, 5> attribute_offsets{};
    VkDeviceSize index_offset = 0;
    VkDeviceSize total = 0;
    bool has_uv0 = false; // the first texture-coordinate set was given
};

// Checks the mesh (attribute lengths, indices in range, whole triangles);
// `check_indices` false skips the range check of indices known to be sound.
std::expected<MeshLayout, GpuError> mesh_layout(const MeshData& mesh, bool check_indices = true);
// Writes the given parts of the mesh into a buffer laid out by `layout`.
void write_mesh(const MeshData& mesh, const MeshLayout& layout, void* mapped, MeshParts parts = mesh_part::all);

// Checks sizes and uploads every layer and mip level; the image ends ready
// for sampling.
std::expected<GpuImage, GpuError> upload_image(const Device& device, const ImageData& data);
std::expected<std::size_t, GpuError> image_byte_size(const ImageData& data);
// The image format pixel data of this format is uploaded as.
VkFormat vk_format(PixelFormat format, bool srgb);

} // namespace render::gpu
