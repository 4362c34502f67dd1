// Meshes in the mesh arena, and how a draw binds and pushes one.
#include "render/gpu/renderer_impl.hpp"

namespace render::gpu {

DrawPush draw_push(const DrawItem& draw, const GpuMesh& mesh)
{
    return {draw.model, draw.lightmap ? draw.lightmap->uv_rect : glm::vec4{0, 0, 1, 1},
            {draw.lightmap ? 1.0f : 0.0f, mesh.layout.has_uv0 ? 1.0f : 0.0f, 0.0f, 0.0f}};
}

// Puts every vertex at the world's origin: the triangles have no area and
// cover no sample wherever the camera looks.
glm::mat4 collapsed_model()
{
    glm::mat4 model(0.0f);
    model[3][3] = 1.0f;
    return model;
}

// Binds the mesh's attributes alone: a camera binds each arena buffer's
// indices once and draws from the mesh's first index in it.
void bind_attributes(VkCommandBuffer cmd, const GpuMesh& mesh)
{
    const VkBuffer b = mesh.slice.buffer;
    const std::array<VkBuffer, 5> buffers{b, b, b, b, b};
    std::array<VkDeviceSize, 5> offsets = mesh.layout.attribute_offsets;
    for (VkDeviceSize& offset : offsets)
        offset += mesh.slice.offset;
    vkCmdBindVertexBuffers(cmd, 0, 5, buffers.data(), offsets.data());
}

// The mesh's first index counted from the start of its buffer (slices and
// index blocks start on four bytes).
std::uint32_t first_index(const GpuMesh& mesh)
{
    return static_cast<std::uint32_t>((mesh.slice.offset + mesh.layout.index_offset) / sizeof(std::uint32_t));
}

namespace {

// Binds the mesh's attributes and indices.
void bind_mesh(VkCommandBuffer cmd, const GpuMesh& mesh)
{
    bind_attributes(cmd, mesh);
    vkCmdBindIndexBuffer(cmd, mesh.slice.buffer, mesh.slice.offset + mesh.layout.index_offset, VK_INDEX_TYPE_UINT32);
}

} // namespace

// Binds the mesh's attributes and indices and draws all its triangles.
void draw_mesh(VkCommandBuffer cmd, const GpuMesh& mesh)
{
    bind_mesh(cmd, mesh);
    vkCmdDrawIndexed(cmd, mesh.layout.index_count, 1, 0, 0, 0);
}

std::expected<MeshId, GpuError> Renderer::create_mesh(const MeshData& mesh)
{
    impl_->settle();
    auto layout = mesh_layout(mesh);
    if (!layout)
        return std::unexpected(layout.error());
    auto slice = impl_->arena.allocate(layout->total);
    if (!slice)
        return std::unexpected(slice.error());
    write_mesh(mesh, *layout, slice->mapped);
    const MeshId id{impl_->take_id()};
    impl_->meshes.emplace(id.value, GpuMesh{*slice, *layout});
    return id;
}

std::expected<void, GpuError> Renderer::update_mesh(MeshId id, const MeshData& mesh, MeshParts changed)
{
    impl_->settle();
    const auto found = impl_->meshes.find(id.value);
    if (found == impl_->meshes.end())
        return std::unexpected(GpuError{"update of an unknown mesh"});
    // Indices that did not change were checked against this vertex count when they came.
    const MeshLayout& old = found->second.layout;
    const bool indices_checked = !(changed & mesh_part::indices) && mesh.positions.size() == old.vertex_count &&
                                 mesh.indices.size() == old.index_count;
    auto layout = mesh_layout(mesh, !indices_checked);
    if (!layout)
        return std::unexpected(layout.error());
    impl_->wait_gpu();
    GpuMesh& gpu = found->second;
    const bool same_shape =
        layout->vertex_count == gpu.layout.vertex_count && layout->index_count == gpu.layout.index_count;
    if (layout->total > gpu.slice.size) {
        // Grow with headroom so a mesh that grows a little each frame settles.
        auto slice = impl_->arena.allocate(layout->total + layout->total / 2);
        if (!slice)
            return std::unexpected(slice.error());
        impl_->arena.release(gpu.slice);
        gpu.slice = *slice;
        changed = mesh_part::all;
    }
    write_mesh(mesh, *layout, gpu.slice.mapped, same_shape ? changed : mesh_part::all);
    gpu.layout = *layout;
    return {};
}

void Renderer::destroy_mesh(MeshId id)
{
    impl_->settle();
    const auto found = impl_->meshes.find(id.value);
    if (found == impl_->meshes.end())
        return;
    impl_->wait_gpu();
    impl_->arena.release(found->second.slice);
    impl_->meshes.erase(found);
}

} // namespace render::gpu
