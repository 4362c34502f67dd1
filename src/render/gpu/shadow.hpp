#pragma once
// Shadow maps of the spot lights that ask for them: one quarter of one depth
// image per slot, drawn from the light each frame before the cameras, sampled
// with a depth compare by the lit materials. One image, not one per slot: a
// software driver runs every branch of a shader, so each image a lit
// material could read is a compare lookup paid at every fragment and light. Internal to the GPU layer; a frame without
// shadowed lights draws nothing here and the materials light as before.
#include "render/gpu/device.hpp"
#include "render/gpu/pipeline.hpp"
#include "render/gpu/types.hpp"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace render::gpu {

inline constexpr std::uint32_t SHADOW_MAP_SIZE = 1024;
// The maps lie in a 2 x 2 grid of slots: slot s at column s % 2, row s / 2.
inline constexpr std::uint32_t SHADOW_ATLAS_SIZE = 2 * SHADOW_MAP_SIZE;
static_assert(SHADOW_MAP_SLOTS == 4);
inline constexpr VkFormat SHADOW_FORMAT = VK_FORMAT_D32_SFLOAT;
static_assert(MAX_SHADOWED_SPOTS == SHADOW_MAP_SLOTS);

// The view and projection (Vulkan clip space) a spot light's map is drawn with.
struct ShadowView {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
};
ShadowView spot_shadow_view(const LightDesc& light);

// The biases as the shader takes them: x the depth bias (engine units toward
// the light), y the normal bias per engine unit of distance along the
// light's axis (one texel's width there, times the light's normal bias).
glm::vec4 spot_shadow_biases(const LightDesc& light);

// The shadowed spot lights of a frame, in list order, each with its slot.
struct ShadowSlot {
    std::size_t light = 0;
    std::uint32_t slot = 0;
};
std::vector<ShadowSlot> shadow_slots(const std::vector<LightDesc>& lights);

// The pixel rectangle of a slot's map in the image.
VkRect2D shadow_slot_rect(std::uint32_t slot);

struct ShadowMaps {
    GpuImage atlas; // every slot's map
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkSampler sampler = VK_NULL_HANDLE; // linear, compare less-or-equal
};
std::expected<ShadowMaps, GpuError> create_shadow_maps(const Device& device);
void destroy_shadow_maps(const Device& device, ShadowMaps& maps);
VkDescriptorImageInfo shadow_map_info(const ShadowMaps& maps);

// Begins drawing slot `slot`: its map cleared to the far plane, ready for
// depth; the other slots' maps keep what they hold.
void begin_shadow_map(VkCommandBuffer cmd, ShadowMaps& maps, std::uint32_t slot);
// Ends it and makes it readable by the materials.
void end_shadow_map(VkCommandBuffer cmd, ShadowMaps& maps, std::uint32_t slot);
// Makes every map readable (maps never drawn hold the cleared far plane).
void ready_shadow_maps(VkCommandBuffer cmd, ShadowMaps& maps);

} // namespace render::gpu
