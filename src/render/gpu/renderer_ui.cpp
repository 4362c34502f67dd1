// The 2D layer: the frame's quads drawn over the window's picture.
#include "render/gpu/renderer_impl.hpp"

#include <algorithm>

namespace render::gpu {

namespace {

// std430 layout of one quad of the 2D layer.
struct UiQuadBlock {
    // Two opposite corners in pixels: `xy` the first, `zw` the second. The four vectors take 64
    // bytes without padding and must keep the order of `Quad` in the vertex shader.
    glm::vec4 rect;
    // Texture coordinates at the same two corners, interpolated between them.
    glm::vec4 uv;
    // Multiplies the picture's texel; unused when `added.w` selects the overlay form.
    glm::vec4 color;
    // `xy` shifts the overlay's coordinates, `z` scales the resulting alpha, and `w` above 0.5
    // turns the overlay on.
    glm::vec4 added;
};

} // namespace

std::expected<void, GpuError> Renderer::Impl::init_ui()
{
    auto vertex = shader_module(ui_vertex_source(), ShaderStage::Vertex, "ui.vert");
    if (!vertex)
        return std::unexpected(vertex.error());
    auto fragment = shader_module(ui_fragment_source(), ShaderStage::Fragment, "ui.frag");
    if (!fragment) {
        vkDestroyShaderModule(dev.device, *vertex, nullptr);
        return std::unexpected(fragment.error());
    }
    // Pictures and overlays use the lightmap set layout, which is what lets `draw_ui` bind the
    // sets from `lightmap_set` at set 1 and set 2.
    auto pipeline = create_ui_pipeline(dev, *vertex, *fragment, lightmap_layout, color_format);
    if (!pipeline)
        return std::unexpected(pipeline.error());
    ui = *pipeline;
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool.maxSets = 1;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (vkCreateDescriptorPool(dev.device, &pool, nullptr, &ui_pool) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create the 2D layer's descriptor pool"});
    // The set is allocated without a buffer behind it. `reserve_ui_quads` writes it, so that must
    // succeed before the set is bound for a draw.
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = ui_pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &ui.quads_layout;
    if (vkAllocateDescriptorSets(dev.device, &alloc, &ui_set) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot allocate the 2D layer's descriptor set"});
    return {};
}

// Room for `count` quads in the quad buffer; the frame before has finished.
bool Renderer::Impl::reserve_ui_quads(std::size_t count)
{
    const VkDeviceSize wanted = VkDeviceSize{sizeof(UiQuadBlock)} * count;
    if (ui_buffer.buffer && ui_buffer.size >= wanted)
        return true;
    // The buffer is cleared after its destruction, so if the creation below fails, the next call
    // sees no buffer and tries again.
    destroy_buffer(dev, ui_buffer);
    ui_buffer = {};
    // At least 4096 quads, or 262144 bytes, are reserved so that small lists do not cause repeated
    // growth. A list of 5000 quads gets exactly 320000 bytes.
    auto buffer = create_host_buffer(dev, std::max<VkDeviceSize>(wanted, VkDeviceSize{sizeof(UiQuadBlock)} * 4096),
                                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    if (!buffer)
        return false;
    ui_buffer = *buffer;
    // The set still names the destroyed buffer and must point at the new one. Rewriting it is
    // allowed only while no pending command buffer uses it.
    const VkDescriptorBufferInfo info{ui_buffer.buffer, 0, ui_buffer.size};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = ui_set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(dev.device, 1, &write, 0, nullptr);
    return true;
}

// Every quad over the window's picture in list order, one draw per run of
// quads that share an image. Without a camera in the window this frame the
// picture starts black.
void Renderer::Impl::draw_ui(VkCommandBuffer cmd, const std::vector<UiQuad>& quads, bool cameras_drew)
{
    // The reservation is tested last, so an empty list or a missing window allocates nothing.
    if (quads.empty() || !window_target || !reserve_ui_quads(quads.size()))
        return;
    auto* blocks = static_cast<UiQuadBlock*>(ui_buffer.mapped);
    for (std::size_t i = 0; i < quads.size(); ++i)
        blocks[i] = {quads[i].rect, quads[i].uv, quads[i].color, quads[i].added};
    // Offscreen pictures the quads show are read here, whichever pass wrote them last.
    for (auto& [id, other] : targets)
        if (other.image && !other.window && other.resolve_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            // Layout changes must be recorded before rendering begins, as they are not allowed
            // inside it. The stored layout is updated alongside, so that the next pass starts from
            // the right one.
            transition(cmd, other.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, other.resolve_layout,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            other.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
    Target& target = targets.at(window_target.value);
    // Starting from the undefined layout lets the driver drop the old contents, which is fine only
    // because the picture is then cleared. After the cameras, the real layout is needed to keep
    // what they drew.
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT,
               cameras_drew ? target.resolve_layout : VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    begin_whole_target(cmd, extent_of(target.resolve), target.resolve.view,
                       cameras_drew ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 0, 1, &ui_set, 0, nullptr);
    const std::array<float, 2> size{float(target.resolve.width), float(target.resolve.height)};
    vkCmdPushConstants(cmd, ui.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof size, size.data());
    for (std::size_t first = 0; first < quads.size();) {
        // Only neighbours are merged, since quads may overlap and order decides what shows. Images
        // A, A, B, A give three draws, not two.
        std::size_t end = first + 1;
        while (end < quads.size() && quads[end].image == quads[first].image &&
               quads[end].overlay == quads[first].overlay)
            ++end;
        // The `white` image replaces a missing picture or overlay, so both sets can be bound for
        // any quad.
        const ImageId image = quads[first].image ? quads[first].image : white;
        const ImageId overlay = quads[first].overlay ? quads[first].overlay : white;
        const VkDescriptorSet set = lightmap_set(image);
        const VkDescriptorSet overlay_set = lightmap_set(overlay);
        // A run whose picture or overlay has no descriptor set is skipped; the following runs
        // still draw.
        if (set && overlay_set) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 1, 1, &set, 0, nullptr);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 2, 1, &overlay_set, 0, nullptr);
            // The first vertex carries the quad's index to the shader. Two quads starting at quad
            // 3 draw 12 vertices from vertex 18, and 18 / 6 gives quad 3 again.
            vkCmdDraw(cmd, static_cast<std::uint32_t>(6 * (end - first)), 1, static_cast<std::uint32_t>(6 * first),
                      0);
        }
        first = end;
    }
    vkCmdEndRendering(cmd);
    // The quads went into `resolve` alone, so each set of attachments kept for the window no
    // longer matches it and is marked stale.
    for (const auto& [count, other] : target.by_samples)
        target.multisample_stale[count] = true;
    pass_timer.lap(cmd, "ui");
}

} // namespace render::gpu
