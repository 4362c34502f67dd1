// A camera's dense effects, drawn into a smaller effects target and composed over the picture.
#include "render/gpu/renderer_impl.hpp"

namespace render::gpu {

// The target's effects images at 1 / divisor of its size, made when it has
// none of that size (no frame is in flight while one is recorded).
bool Renderer::Impl::effects_of(Target& target, std::uint32_t divisor)
{
    if (target.effects_divisor == divisor && target.effects_color.image)
        return true;
    gpu::destroy_image(dev, target.effects_color);
    gpu::destroy_image(dev, target.effects_depth);
    target.effects_divisor = 0;
    const auto [width, height] = effects_size(target.resolve.width, target.resolve.height, divisor);
    ImageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.format = color_format;
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    auto color = gpu::create_image(dev, spec);
    if (!color)
        return false;
    spec.format = depth_format;
    spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    spec.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    auto depth = gpu::create_image(dev, spec);
    if (!depth) {
        gpu::destroy_image(dev, *color);
        return false;
    }
    target.effects_color = *color;
    target.effects_depth = *depth;
    target.effects_divisor = divisor;
    return true;
}

// Starts drawing into the target's effects images: colour 0 with alpha 1
// (all of the picture shows), the depth of the picture's pixel under each.
// The picture's depth is read from here on.
bool Renderer::Impl::begin_effects(VkCommandBuffer cmd, Target& target, Attachments& a)
{
    PostKind& kind = post_kinds.at(effects_depth_pass.value);
    const VkPipeline pipeline =
        post_pipeline_for(dev, kind, post_vertex, VK_SAMPLE_COUNT_1_BIT, color_format, depth_format);
    const GpuImage& color = target.effects_color;
    const EffectsDepthBlock block{float(target.resolve.width) / float(color.width),
                                  float(target.resolve.height) / float(color.height)};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    const VkDescriptorSet set = pipeline ? post_set(kind, {bytes, sizeof block}, a.depth.view) : VK_NULL_HANDLE;
    if (!set)
        return false;
    transition(cmd, a.depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    transition(cmd, color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    transition(cmd, target.effects_depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = target.effects_depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    begin_whole_target(cmd, extent_of(color), color.view, VK_ATTACHMENT_LOAD_OP_CLEAR, &depth);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    return true;
}

// The picture becomes picture * alpha + colour of the effects target, read
// bilinearly; an unseen compose writes no pixel.
void Renderer::Impl::compose_effects(VkCommandBuffer cmd, Target& target, bool unseen)
{
    transition(cmd, target.effects_color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    compose_over(cmd, target, target.effects_color.view, unseen);
}

// Composes `image` (premultiplied colour, alpha the share of the picture
// that stays; read in the shader's layout) over the target's picture.
void Renderer::Impl::compose_over(VkCommandBuffer cmd, Target& target, VkImageView image, bool unseen)
{
    PostKind& kind = post_kinds.at(effects_compose_pass.value);
    const VkPipeline pipeline = post_pipeline_for(dev, kind, post_vertex, VK_SAMPLE_COUNT_1_BIT, color_format);
    const VkDescriptorSet set = pipeline ? post_set(kind, {}, image) : VK_NULL_HANDLE;
    if (!set)
        return;
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    begin_whole_target(cmd, extent_of(target.resolve), target.resolve.view, VK_ATTACHMENT_LOAD_OP_LOAD);
    if (unseen) {
        const VkRect2D nothing{{0, 0}, {0, 0}};
        vkCmdSetScissor(cmd, 0, 1, &nothing);
    }
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
}

} // namespace render::gpu
