#pragma once
// Material kinds, their descriptor layouts and pipeline variants, samplers.
// Internal to the GPU layer.
#include "render/gpu/device.hpp"
#include "render/gpu/shader.hpp"

#include <map>
#include <tuple>
#include <utility>

namespace render::gpu {

struct MaterialKind {
    MaterialKindDesc desc;
    VkShaderModule vertex = VK_NULL_HANDLE; // shared, not owned
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    // Variants by (blend, depth test, depth write, cull, samples).
    std::map<std::tuple<int, bool, bool, int, int>, VkPipeline> pipelines;
};

VkShaderModule create_shader_module(const Device& device, const std::vector<std::uint32_t>& spirv);

std::expected<VkDescriptorSetLayout, GpuError> create_view_layout(const Device& device);
std::expected<std::pair<VkDescriptorPool, VkDescriptorSet>, GpuError> allocate_view_set(const Device& device,
                                                                                      VkDescriptorSetLayout layout);
void write_view_set(const Device& device, VkDescriptorSet set, VkBuffer buffer, VkDeviceSize block_size);

std::expected<MaterialKind, GpuError> create_material_kind(const Device& device, const MaterialKindDesc& desc,
                                                           std::span<const ShaderLibrary> libraries,
                                                           VkDescriptorSetLayout view_layout,
                                                           VkShaderModule vertex);
void destroy_material_kind(const Device& device, MaterialKind& kind);

// The kind's pipeline for this state, built on first use (null on failure).
VkPipeline pipeline_for(const Device& device, MaterialKind& kind, const PipelineKey& key,
                        VkSampleCountFlagBits samples, VkFormat color, VkFormat depth);

VkSampler create_sampler(const Device& device, const SamplerDesc& desc);

} // namespace render::gpu
