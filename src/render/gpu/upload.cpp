/*
 * Checks mesh and image data held in ordinary memory and moves it to where the GPU reads it. A
 * mesh goes through mesh_layout, which validates it and fixes the byte offsets, then write_mesh,
 * which copies into mapped memory at those offsets. An image goes through image_byte_size, then a
 * staging buffer and one copy region per layer and level. The copying steps trust these results
 * and check no lengths themselves, so the checks have to come first.
 */
#include "render/gpu/upload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace render::gpu {
namespace {

// Copies values.size() elements, not count, so a non-empty array must already have the length the
// layout was made for. An empty one is replaced by count copies of the fallback.
template <class T>
void write_or_fill(const std::vector<T>& values, std::uint32_t count, const T& fallback, void* dst)
{
    if (values.empty())
        std::fill_n(static_cast<T*>(dst), count, fallback);
    else
        std::memcpy(dst, values.data(), values.size() * sizeof(T));
}

} // namespace

std::expected<MeshLayout, GpuError> mesh_layout(const MeshData& mesh, bool check_indices)
{
    const std::size_t n = mesh.positions.size();
    // An optional attribute is either absent or given for each vertex; with no positions, only
    // empty arrays pass.
    auto fits = [n](std::size_t size) { return size == 0 || size == n; };
    if (!fits(mesh.normals.size()) || !fits(mesh.uv0.size()) || !fits(mesh.uv1.size()) || !fits(mesh.colors.size()))
        return std::unexpected(GpuError{"mesh attribute lengths differ from the position count"});
    if (mesh.indices.size() % 3 != 0)
        return std::unexpected(GpuError{"mesh index count is not a multiple of three"});
    if (n > UINT32_MAX || mesh.indices.size() > UINT32_MAX)
        return std::unexpected(GpuError{"mesh is too large"});
    // The largest valid index is n - 1; an index equal to n would already read past the vertices.
    if (check_indices && std::ranges::any_of(mesh.indices, [n](std::uint32_t i) { return i >= n; }))
        return std::unexpected(GpuError{"mesh index out of range"});
    MeshLayout layout;
    layout.vertex_count = static_cast<std::uint32_t>(n);
    layout.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    const std::array<VkDeviceSize, 5> sizes{sizeof(glm::vec3), sizeof(glm::vec3), sizeof(glm::vec2),
                                            sizeof(glm::vec2), sizeof(glm::vec4)};
    VkDeviceSize offset = 0;
    // Space is set aside for absent attributes too, 56 bytes a vertex in all. For 3 vertices the
    // offsets are 0, 36, 72, 96 and 120, the indices start at 168, and 3 of them bring the total
    // to 180.
    for (std::size_t a = 0; a < sizes.size(); ++a) {
        layout.attribute_offsets[a] = offset;
        offset += sizes[a] * n;
    }
    layout.index_offset = offset;
    layout.total = offset + sizeof(std::uint32_t) * mesh.indices.size();
    // Absent coordinates are written as zeros, so the buffer alone cannot tell them from given
    // ones; this flag can.
    layout.has_uv0 = n > 0 && !mesh.uv0.empty();
    return layout;
}

// The mapped memory must hold layout.total bytes, and the layout must fit this mesh's array
// lengths. Parts left out of the mask keep the bytes they had.
void write_mesh(const MeshData& mesh, const MeshLayout& layout, void* mapped, MeshParts parts)
{
    auto* base = static_cast<std::uint8_t*>(mapped);
    const std::uint32_t n = layout.vertex_count;
    if (parts & mesh_part::positions)
        write_or_fill(mesh.positions, n, glm::vec3{0}, base + layout.attribute_offsets[0]);
    if (parts & mesh_part::normals)
        write_or_fill(mesh.normals, n, glm::vec3{0, 0, 1}, base + layout.attribute_offsets[1]);
    if (parts & mesh_part::uv0)
        write_or_fill(mesh.uv0, n, glm::vec2{0}, base + layout.attribute_offsets[2]);
    if (parts & mesh_part::uv1)
        write_or_fill(mesh.uv1, n, glm::vec2{0}, base + layout.attribute_offsets[3]);
    if (parts & mesh_part::colors)
        write_or_fill(mesh.colors, n, glm::vec4{1}, base + layout.attribute_offsets[4]);
    if ((parts & mesh_part::indices) && !mesh.indices.empty())
        std::memcpy(base + layout.index_offset, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
}

// There is no default case: a new PixelFormat without a case of its own would come out as RGBA8.
VkFormat vk_format(PixelFormat format, bool srgb)
{
    switch (format) {
    case PixelFormat::Bc1:
        return srgb ? VK_FORMAT_BC1_RGBA_SRGB_BLOCK : VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case PixelFormat::Bc2:
        return srgb ? VK_FORMAT_BC2_SRGB_BLOCK : VK_FORMAT_BC2_UNORM_BLOCK;
    case PixelFormat::Bc3:
        return srgb ? VK_FORMAT_BC3_SRGB_BLOCK : VK_FORMAT_BC3_UNORM_BLOCK;
    case PixelFormat::Rgba8:
        break;
    }
    return srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
}

std::expected<std::size_t, GpuError> image_byte_size(const ImageData& data)
{
    if (data.width == 0 || data.height == 0 || data.width > 16384 || data.height > 16384)
        return std::unexpected(GpuError{fmt::format("bad image size {}x{}", data.width, data.height)});
    if (data.layers != 1 && data.layers != 6)
        return std::unexpected(GpuError{fmt::format("an image has 1 or 6 layers, not {}", data.layers)});
    if (data.layers == 6 && data.width != data.height)
        return std::unexpected(GpuError{"cube faces must be square"});
    // Halving down to 1 gives one level per bit of the longer side: 300 x 200 has a bit width of
    // 9, so at most 9 levels.
    const std::uint32_t max_levels = 1 + static_cast<std::uint32_t>(std::bit_width(std::max(data.width,
                                                                                           data.height)) - 1);
    if (data.mip_levels == 0 || data.mip_levels > max_levels)
        return std::unexpected(GpuError{fmt::format("bad mip level count {}", data.mip_levels)});
    const std::size_t total = image_data_size(data);
    // The length must match exactly, because upload_image copies this many bytes and its regions
    // address all of them.
    if (data.bytes.size() != total)
        return std::unexpected(GpuError{fmt::format("image bytes {} but {} needed", data.bytes.size(), total)});
    return total;
}

std::expected<GpuImage, GpuError> upload_image(const Device& device, const ImageData& data)
{
    auto size = image_byte_size(data);
    if (!size)
        return std::unexpected(size.error());
    // This function owns the staging buffer, so each way out from here on has to destroy it.
    auto staging = create_host_buffer(device, *size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (!staging)
        return std::unexpected(staging.error());
    std::memcpy(staging->mapped, data.bytes.data(), *size);
    ImageSpec spec;
    spec.format = vk_format(data.format, data.srgb);
    spec.width = data.width;
    spec.height = data.height;
    spec.layers = data.layers;
    spec.mip_levels = data.mip_levels;
    spec.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    auto image = create_image(device, spec);
    if (!image) {
        destroy_buffer(device, *staging);
        return std::unexpected(image.error());
    }
    std::vector<VkBufferImageCopy> regions;
    VkDeviceSize offset = 0;
    // The source bytes hold all levels of one layer, largest first, then the next layer. offset
    // walks them in that order, so swapping the loops would mix up faces and levels.
    for (std::uint32_t layer = 0; layer < data.layers; ++layer)
        for (std::uint32_t level = 0; level < data.mip_levels; ++level) {
            // A side stops at 1 instead of reaching 0: 8 x 2 goes on to 4 x 1, 2 x 1 and 1 x 1,
            // although 2 >> 2 is 0.
            const std::uint32_t w = std::max(data.width >> level, 1u);
            const std::uint32_t h = std::max(data.height >> level, 1u);
            VkBufferImageCopy region{};
            region.bufferOffset = offset;
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
            region.imageExtent = {w, h, 1};
            regions.push_back(region);
            offset += level_byte_size(data.format, w, h);
        }
    // The image has to be in the transfer layout for the copy and in the shader-read layout for
    // sampling. Starting from UNDEFINED lets the old contents go, which is fine for a new image.
    submit_now(device, [&](VkCommandBuffer cmd) {
        transition(cmd, image->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdCopyBufferToImage(cmd, staging->buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               static_cast<std::uint32_t>(regions.size()), regions.data());
        transition(cmd, image->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    // Destroying the buffer here relies on submit_now returning only after the copy has run.
    destroy_buffer(device, *staging);
    return image;
}

} // namespace render::gpu
