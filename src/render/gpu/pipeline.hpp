#pragma once
// Material kinds, their descriptor layouts and pipeline variants, samplers.
// Internal to the GPU layer.
#include "render/gpu/device.hpp"
#include "render/gpu/shader.hpp"

#include <map>
#include <span>
#include <tuple>
#include <utility>

namespace render::gpu {

struct MaterialKind {
    MaterialKindDesc desc;
    VkShaderModule vertex = VK_NULL_HANDLE; // shared, not owned
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    bool compiled_now = false; // its fragment shader was not prebuilt
    // An opaque material of this kind writes every sample its draw covers
    // (its shader never discards for it, nor writes depth or the sample mask).
    bool opaque_covers = false;
    // Variants by (blend, custom factors, depth test, depth write, cull, samples, constants).
    using Variant = std::tuple<int, int, bool, bool, int, int, PipelineConstants>;
    std::map<Variant, VkPipeline> pipelines;
};

// Per-draw push constants: model matrix, lightmap rectangle, flags.
inline constexpr std::uint32_t DRAW_PUSH_SIZE = sizeof(float) * 24;

// A full-screen pass kind: its layout (picture, sampler, uniform) and its
// pipelines by sample count.
struct PostKind {
    PostPassKindDesc desc;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE; // set 0 = the shared post layout
    bool compiled_now = false;                 // its fragment shader was not prebuilt
    std::map<int, VkPipeline> pipelines;
    // Replace: writes its colour in place of the picture's. Compose: adds its
    // colour to the picture times its alpha. Depth: writes only depth (its
    // fragment depth, always), the colour attachment untouched.
    enum class Output : std::uint8_t { Replace, Compose, Depth };
    Output output = Output::Replace;
};

// The descriptor binding number of a kind's binding at `index`.
std::uint32_t binding_number(const MaterialKindDesc& desc, std::size_t index);

VkShaderModule create_shader_module(const Device& device, const std::vector<std::uint32_t>& spirv);

// Binding 2 of set 0: the spot lights' shadow maps, one per slot.
inline constexpr std::uint32_t SHADOW_MAP_SLOTS = 4;

// Set 0 of materials: the camera block, the lights and their shadow maps.
std::expected<VkDescriptorSetLayout, GpuError> create_view_layout(const Device& device);
// Set 2 of materials: one texture (the draw's lightmap).
std::expected<VkDescriptorSetLayout, GpuError> create_single_texture_layout(const Device& device);
// Set 0 of full-screen passes.
std::expected<VkDescriptorSetLayout, GpuError> create_post_layout(const Device& device);
std::expected<std::pair<VkDescriptorPool, VkDescriptorSet>, GpuError> allocate_view_set(const Device& device,
                                                                                      VkDescriptorSetLayout layout);
void write_view_set(const Device& device, VkDescriptorSet set, VkBuffer views, VkDeviceSize view_size,
                    VkBuffer lights, VkDeviceSize lights_size);
// The shadow-map binding of the view set: the image of every slot's map with its compare sampler.
void write_view_shadow_maps(const Device& device, VkDescriptorSet set, const VkDescriptorImageInfo& maps);

std::expected<MaterialKind, GpuError> create_material_kind(const Device& device, const MaterialKindDesc& desc,
                                                           std::span<const ShaderLibrary> libraries,
                                                           std::span<const PrebuiltShader> prebuilt,
                                                           VkDescriptorSetLayout view_layout,
                                                           VkDescriptorSetLayout lightmap_layout,
                                                           VkShaderModule vertex);

std::expected<PostKind, GpuError> create_post_kind(const Device& device, const PostPassKindDesc& desc,
                                                   std::span<const ShaderLibrary> libraries,
                                                   std::span<const PrebuiltShader> prebuilt,
                                                   VkDescriptorSetLayout post_layout);
void destroy_post_kind(const Device& device, PostKind& kind);
// The pass's pipeline for this sample count, built on first use (null on
// failure); `depth` is the depth attachment's format of a Depth pass.
VkPipeline post_pipeline_for(const Device& device, PostKind& kind, VkShaderModule vertex,
                             VkSampleCountFlagBits samples, VkFormat color, VkFormat depth = VK_FORMAT_UNDEFINED);
void destroy_material_kind(const Device& device, MaterialKind& kind);

// A new pipeline of the kind for this state (null on failure); reads only
// the kind's shaders and layout.
VkPipeline build_pipeline(const Device& device, const MaterialKind& kind, const PipelineKey& key,
                          VkSampleCountFlagBits samples, VkFormat color, VkFormat depth);
bool has_pipeline(const MaterialKind& kind, const PipelineKey& key, VkSampleCountFlagBits samples);
// Keeps `pipeline` as the kind's for this state, or destroys it when the kind
// has one already.
void adopt_pipeline(const Device& device, MaterialKind& kind, const PipelineKey& key, VkSampleCountFlagBits samples,
                    VkPipeline pipeline);

// The kind's pipeline for this state, built on first use (null on failure).
VkPipeline pipeline_for(const Device& device, MaterialKind& kind, const PipelineKey& key,
                        VkSampleCountFlagBits samples, VkFormat color, VkFormat depth);

VkSampler create_sampler(const Device& device, const SamplerDesc& desc);

// What a fragment shader's code may do besides writing its colour: leave
// samples it covers unwritten (a discard, demotion or termination), or choose
// its own depth or sample mask. Code it cannot read may do both.
struct FragmentEffects {
    bool discards = false;
    bool writes_depth_or_mask = false;
};
FragmentEffects fragment_effects(std::span<const std::uint32_t> spirv);

// Depth-only pipelines drawing meshes with the material vertex shader, every
// sample they cover passing the depth test and taking the depth of the
// viewport (no fragment shader, no colour).
struct CoverPipelines {
    VkShaderModule vertex = VK_NULL_HANDLE; // shared, not owned
    VkPipelineLayout layout = VK_NULL_HANDLE; // set 0 = the view set; the draw push constants
    std::map<std::pair<int, int>, VkPipeline> by_state; // by (cull, samples)
};
std::expected<CoverPipelines, GpuError> create_cover_pipelines(const Device& device, VkShaderModule vertex,
                                                               VkDescriptorSetLayout view_layout);
void destroy_cover_pipelines(const Device& device, CoverPipelines& cover);
// The pipeline for this cull mode and sample count, built on first use (null on failure).
VkPipeline cover_pipeline_for(const Device& device, CoverPipelines& cover, CullMode cull,
                              VkSampleCountFlagBits samples, VkFormat depth);

// The depth-only pipeline of shadow maps: depth tested and written as usual,
// both sides drawn (null on failure).
VkPipeline shadow_pipeline_for(const Device& device, CoverPipelines& cover, VkFormat depth);

// The 2D layer's one pipeline: quads pulled from a storage buffer (set 0) by
// the vertex index, one texture per batch (set 1, the single-texture layout),
// the target's size in pixels as push constants; straight alpha blending.
struct UiPipeline {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkDescriptorSetLayout quads_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};
// Takes ownership of the two shader modules.
std::expected<UiPipeline, GpuError> create_ui_pipeline(const Device& device, VkShaderModule vertex,
                                                       VkShaderModule fragment, VkDescriptorSetLayout texture_layout,
                                                       VkFormat color);
void destroy_ui_pipeline(const Device& device, UiPipeline& ui);

} // namespace render::gpu
