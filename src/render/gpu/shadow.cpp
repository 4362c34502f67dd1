#include "render/gpu/shadow.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace render::gpu {

namespace {

constexpr float SHADOW_NEAR = 0.1f;

glm::vec3 axis_of(const LightDesc& light)
{
    return glm::length(light.direction) > 0.0f ? glm::normalize(light.direction) : glm::vec3{0.0f, 0.0f, -1.0f};
}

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
    const glm::vec3 up = std::abs(axis.y) > 0.99f ? glm::vec3{1, 0, 0} : glm::vec3{0, 1, 0};
    ShadowView view;
    view.view = glm::lookAtRH(light.position, light.position + axis, up);
    const float fov = std::clamp(2.0f * light.outer_angle, 0.01f, 3.1f);
    view.projection = projection_matrix(Perspective{fov, SHADOW_NEAR, std::max(light.range, SHADOW_NEAR * 2.0f)}, 1.0f);
    return view;
}

glm::vec4 spot_shadow_biases(const LightDesc& light)
{
    const float half = std::clamp(light.outer_angle, 0.005f, 1.55f);
    const float texel_per_unit = 2.0f * std::tan(half) / static_cast<float>(SHADOW_MAP_SIZE);
    return {light.shadow_depth_bias, light.shadow_normal_bias * texel_per_unit, 0.0f, 0.0f};
}

std::vector<ShadowSlot> shadow_slots(const std::vector<LightDesc>& lights)
{
    std::vector<ShadowSlot> slots;
    for (std::size_t i = 0; i < lights.size() && slots.size() < SHADOW_MAP_SLOTS; ++i)
        if (lights[i].kind == LightKind::Spot && lights[i].shadows)
            slots.push_back({i, static_cast<std::uint32_t>(slots.size())});
    return slots;
}

std::expected<ShadowMaps, GpuError> create_shadow_maps(const Device& device)
{
    ShadowMaps maps;
    for (GpuImage& map : maps.maps) {
        ImageSpec spec;
        spec.format = SHADOW_FORMAT;
        spec.width = SHADOW_MAP_SIZE;
        spec.height = SHADOW_MAP_SIZE;
        spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                     VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        spec.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        auto image = create_image(device, spec);
        if (!image) {
            destroy_shadow_maps(device, maps);
            return std::unexpected(image.error());
        }
        map = *image;
    }
    maps.layouts.fill(VK_IMAGE_LAYOUT_UNDEFINED);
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
        destroy_shadow_maps(device, maps);
        return std::unexpected(GpuError{"cannot create the shadow-map sampler"});
    }
    return maps;
}

void destroy_shadow_maps(const Device& device, ShadowMaps& maps)
{
    for (GpuImage& map : maps.maps)
        if (map.image)
            destroy_image(device, map);
    if (maps.sampler)
        vkDestroySampler(device.device, maps.sampler, nullptr);
    maps.sampler = VK_NULL_HANDLE;
}

std::array<VkDescriptorImageInfo, SHADOW_MAP_SLOTS> shadow_map_infos(const ShadowMaps& maps)
{
    std::array<VkDescriptorImageInfo, SHADOW_MAP_SLOTS> infos{};
    for (std::uint32_t i = 0; i < SHADOW_MAP_SLOTS; ++i)
        infos[i] = {maps.sampler, maps.maps[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    return infos;
}

void begin_shadow_map(VkCommandBuffer cmd, ShadowMaps& maps, std::uint32_t slot)
{
    GpuImage& map = maps.maps[slot];
    transition(cmd, map.image, VK_IMAGE_ASPECT_DEPTH_BIT, maps.layouts[slot], VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    maps.layouts[slot] = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = map.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {SHADOW_MAP_SIZE, SHADOW_MAP_SIZE}};
    rendering.layerCount = 1;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{0, 0, float(SHADOW_MAP_SIZE), float(SHADOW_MAP_SIZE), 0, 1};
    const VkRect2D scissor{{0, 0}, {SHADOW_MAP_SIZE, SHADOW_MAP_SIZE}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

void end_shadow_map(VkCommandBuffer cmd, ShadowMaps& maps, std::uint32_t slot)
{
    vkCmdEndRendering(cmd);
    transition(cmd, maps.maps[slot].image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    maps.layouts[slot] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void ready_shadow_maps(VkCommandBuffer cmd, ShadowMaps& maps)
{
    for (std::uint32_t i = 0; i < SHADOW_MAP_SLOTS; ++i)
        if (maps.layouts[i] == VK_IMAGE_LAYOUT_UNDEFINED)
            clear_to_far(cmd, maps.maps[i], maps.layouts[i]);
}

} // namespace render::gpu
