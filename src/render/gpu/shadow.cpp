/*
 * Packs the depth maps of shadowed spot lights into one atlas image and records the commands that
 * fill it. shadow_slots picks the lights, spot_shadow_view and spot_shadow_biases give the
 * matrices and offsets for one light, and begin_shadow_map and end_shadow_map bracket the draws of
 * one slot. ShadowMaps::layout is the shared state: it changes when commands are recorded, not
 * when they run, so command buffers that touch the atlas must be submitted in recording order.
 * Sampling needs the read-only layout, which end_shadow_map and ready_shadow_maps establish.
 */
#include "render/gpu/shadow.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace render::gpu {

namespace {

constexpr float SHADOW_NEAR = 0.1f;

glm::vec3 axis_of(const LightDesc& light)
{
    // Normalizing a zero vector would give NaN and spoil the view matrix, so a light without a
    // direction looks along -Z.
    return glm::length(light.direction) > 0.0f ? glm::normalize(light.direction) : glm::vec3{0.0f, 0.0f, -1.0f};
}

// Depth 1 is the far plane, and the less-or-equal compare passes against it, so a cleared map
// casts no shadow. The clear is a transfer command and must be recorded outside a begin_shadow_map
// / end_shadow_map pair. `layout` is the caller's tracked state and is updated in place.
void clear_to_far(VkCommandBuffer cmd, GpuImage& map, VkImageLayout& layout)
{
    transition(cmd, map.image, VK_IMAGE_ASPECT_DEPTH_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearDepthStencilValue far{1.0f, 0};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cmd, map.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &far, 1, &range);
    transition(cmd, map.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

} // namespace

ShadowView spot_shadow_view(const LightDesc& light)
{
    const glm::vec3 axis = axis_of(light);
    // lookAtRH needs an up vector that is not parallel to the axis; a light pointing almost
    // straight up or down takes X instead of Y.
    const glm::vec3 up = std::abs(axis.y) > 0.99f ? glm::vec3{1, 0, 0} : glm::vec3{0, 1, 0};
    ShadowView view;
    view.view = glm::lookAtRH(light.position, light.position + axis, up);
    // The outer angle is measured from the axis, so the cone spans twice that: 0.5 gives 1.0 rad.
    // The upper limit stays below pi, where the tangent in a perspective projection has no finite
    // value. The far plane is kept at 0.2 or more, so a range of 0 still leaves near and far
    // apart.
    const float fov = std::clamp(2.0f * light.outer_angle, 0.01f, 3.1f);
    view.projection = projection_matrix(Perspective{fov, SHADOW_NEAR, std::max(light.range, SHADOW_NEAR * 2.0f)}, 1.0f);
    return view;
}

glm::vec4 spot_shadow_biases(const LightDesc& light)
{
    // These limits are half of those on the field of view in spot_shadow_view and must change with
    // them, or the texel width would no longer match the map. At an outer angle of pi/4 the map is
    // 2 units wide per unit of distance, so a texel is 2 / 1024, about 0.002, and the shader
    // scales it by the distance along the axis.
    const float half = std::clamp(light.outer_angle, 0.005f, 1.55f);
    const float texel_per_unit = 2.0f * std::tan(half) / static_cast<float>(SHADOW_MAP_SIZE);
    return {light.shadow_depth_bias, light.shadow_normal_bias * texel_per_unit, 0.0f, 0.0f};
}

std::vector<ShadowSlot> shadow_slots(const std::vector<LightDesc>& lights)
{
    std::vector<ShadowSlot> slots;
    // Slots are handed out densely in list order: for point, shadowed spot, plain spot, shadowed
    // spot the result is {1, 0} and {3, 1}. Once four slots are taken, later spots that ask for
    // shadows get none.
    for (std::size_t i = 0; i < lights.size() && slots.size() < SHADOW_MAP_SLOTS; ++i)
        if (lights[i].kind == LightKind::Spot && lights[i].shadows)
            slots.push_back({i, static_cast<std::uint32_t>(slots.size())});
    return slots;
}

VkRect2D shadow_slot_rect(std::uint32_t slot)
{
    // Slot 2 gives column 0, row 1, hence offset (0, 1024). The shader finds its quarter with the
    // same % 2 and / 2, so both sides must agree.
    return {{static_cast<std::int32_t>(slot % 2 * SHADOW_MAP_SIZE), static_cast<std::int32_t>(slot / 2 * SHADOW_MAP_SIZE)},
            {SHADOW_MAP_SIZE, SHADOW_MAP_SIZE}};
}

std::expected<ShadowMaps, GpuError> create_shadow_maps(const Device& device)
{
    ShadowMaps maps;
    ImageSpec spec;
    spec.format = SHADOW_FORMAT;
    spec.width = SHADOW_ATLAS_SIZE;
    spec.height = SHADOW_ATLAS_SIZE;
    spec.usage =
        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    spec.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    auto image = create_image(device, spec);
    if (!image)
        return std::unexpected(image.error());
    maps.atlas = *image;
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.compareEnable = VK_TRUE;
    info.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    info.maxLod = 0.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    if (vkCreateSampler(device.device, &info, nullptr, &maps.sampler) != VK_SUCCESS) {
        // The atlas already exists at this point and would leak if only the error were returned.
        destroy_shadow_maps(device, maps);
        return std::unexpected(GpuError{"cannot create the shadow-map sampler"});
    }
    return maps;
}

void destroy_shadow_maps(const Device& device, ShadowMaps& maps)
{
    if (maps.atlas.image)
        destroy_image(device, maps.atlas);
    if (maps.sampler)
        vkDestroySampler(device.device, maps.sampler, nullptr);
    maps.sampler = VK_NULL_HANDLE;
}

VkDescriptorImageInfo shadow_map_info(const ShadowMaps& maps)
{
    // The layout named here is a promise, not a lookup of maps.layout: the atlas must really be in
    // it when a draw samples it.
    return {maps.sampler, maps.atlas.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

void begin_shadow_map(VkCommandBuffer cmd, ShadowMaps& maps, std::uint32_t slot)
{
    // The barrier covers the whole atlas, not one slot, since all slots share one image and one
    // layout.
    transition(cmd, maps.atlas.image, VK_IMAGE_ASPECT_DEPTH_BIT, maps.layout, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    maps.layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = maps.atlas.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR; // within the render area: this slot only
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    const VkRect2D rect = shadow_slot_rect(slot);
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = rect;
    rendering.layerCount = 1;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{float(rect.offset.x), float(rect.offset.y), float(SHADOW_MAP_SIZE), float(SHADOW_MAP_SIZE),
                              0, 1};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &rect);
}

void end_shadow_map(VkCommandBuffer cmd, ShadowMaps& maps, std::uint32_t)
{
    vkCmdEndRendering(cmd);
    transition(cmd, maps.atlas.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    maps.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void ready_shadow_maps(VkCommandBuffer cmd, ShadowMaps& maps)
{
    // Does something only while no layout has been recorded for the atlas; after that it records
    // nothing, so calling it each frame is cheap.
    if (maps.layout == VK_IMAGE_LAYOUT_UNDEFINED)
        clear_to_far(cmd, maps.atlas, maps.layout);
}

} // namespace render::gpu
