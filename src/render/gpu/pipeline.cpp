/*
 * Builds the Vulkan objects that drawing binds: descriptor layouts and sets, shader modules,
 * samplers and graphics pipelines. The pipelines of materials, depth-only draws, full-screen
 * passes and the 2D layer all go through create_pipeline, and their builders fill a PipelineParts
 * with what differs. Material, cover, shadow and post pipelines are made when first asked for and
 * cached in the object they belong to, under the state that tells them apart. The destroy
 * functions free those caches together with the layouts, so the GPU must be done with them first.
 */
#include "render/gpu/pipeline.hpp"

#include <algorithm>
#include <array>

namespace render::gpu {
namespace {

// A push must name the stages of the range it writes, so pushes to a layout built with this mask
// name both.
constexpr VkShaderStageFlags all_stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

VkBlendFactor vk_factor(BlendFactor factor)
{
    switch (factor) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::SrcColor: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrcColor: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::DstColor: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDstColor: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

// The target becomes source * source factor + target * target factor, with separate factors for
// colour and alpha. `factors` is read for Custom only. Opaque and Mask leave blending off, so the
// fragment replaces what is there.
VkPipelineColorBlendAttachmentState blend_state(BlendMode mode, const BlendFactors& factors)
{
    VkPipelineColorBlendAttachmentState s{};
    s.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                       VK_COLOR_COMPONENT_A_BIT;
    auto set = [&](VkBlendFactor src, VkBlendFactor dst, VkBlendFactor src_a, VkBlendFactor dst_a) {
        s.blendEnable = VK_TRUE;
        s.srcColorBlendFactor = src;
        s.dstColorBlendFactor = dst;
        s.colorBlendOp = VK_BLEND_OP_ADD;
        s.srcAlphaBlendFactor = src_a;
        s.dstAlphaBlendFactor = dst_a;
        s.alphaBlendOp = VK_BLEND_OP_ADD;
    };
    switch (mode) {
    case BlendMode::Opaque:
    case BlendMode::Mask: break;
    // Alpha gathers coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    case BlendMode::Blend:
        set(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
            VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
        break;
    // Adds light and leaves the target's alpha as it was: colour 0.4 at alpha 0.5 over 0.3 gives
    // 0.2 + 0.3 = 0.5.
    case BlendMode::Additive:
        set(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE);
        break;
    // Source * target is added twice, giving 2 * source * target: a source of 0.5 changes nothing,
    // and 0.75 over 0.4 gives 0.6.
    case BlendMode::Modulate2x:
        set(VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE);
        break;
    // Source * target + 0: white leaves the picture alone, and 0.5 halves it. The target's alpha
    // is kept.
    case BlendMode::Multiply:
        set(VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE);
        break;
    case BlendMode::Custom:
        set(vk_factor(factors.src_color), vk_factor(factors.dst_color), vk_factor(factors.src_alpha),
            vk_factor(factors.dst_alpha));
        break;
    }
    return s;
}

// Which side counts as the front is decided in create_pipeline, by counter-clockwise winding.
VkCullModeFlags cull_flags(CullMode cull)
{
    switch (cull) {
    case CullMode::None: return VK_CULL_MODE_NONE;
    case CullMode::Back: return VK_CULL_MODE_BACK_BIT;
    case CullMode::Front: return VK_CULL_MODE_FRONT_BIT;
    }
    return VK_CULL_MODE_NONE;
}

// What differs between the pipelines of materials and of full-screen passes.
struct PipelineParts {
    VkShaderModule vertex = VK_NULL_HANDLE;
    // Null leaves the fragment stage out, as the depth-only pipelines do.
    VkShaderModule fragment = VK_NULL_HANDLE;
    // Borrowed: the info, its map entries and its data must live until create_pipeline returns.
    const VkSpecializationInfo* fragment_constants = nullptr;
    bool mesh_input = true; // the five vertex attributes, or none
    bool color = true;      // one colour attachment, or none (depth only)
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    bool depth_test = false;
    // Has an effect only with depth_test on, as Vulkan writes no depth while the test is disabled.
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    // Must match the depth attachment drawn into; UNDEFINED means there is none.
    VkFormat depth = VK_FORMAT_UNDEFINED;
    VkPipelineColorBlendAttachmentState blend{};
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

// Expands the parts into full Vulkan state. The create infos point at locals and at `parts`, which
// need to live only until the call returns. `samples` and `color` must match the target the
// pipeline will draw into. Gives null on failure, so callers check before caching.
VkPipeline create_pipeline(const Device& device, const PipelineParts& parts, VkSampleCountFlagBits samples,
                           VkFormat color)
{
    const std::array<VkPipelineShaderStageCreateInfo, 2> stages{{
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, parts.vertex,
         "main", nullptr},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT,
         parts.fragment, "main", parts.fragment_constants},
    }};
    // Each attribute has a tightly packed buffer of its own, and binding i feeds location i, with
    // strides of 12, 12, 8, 8 and 16 bytes. The vertex shaders' inputs and the order in which a
    // draw binds its buffers must agree with this table.
    const std::array<VkVertexInputBindingDescription, 5> bindings{{
        {0, sizeof(float) * 3, VK_VERTEX_INPUT_RATE_VERTEX},
        {1, sizeof(float) * 3, VK_VERTEX_INPUT_RATE_VERTEX},
        {2, sizeof(float) * 2, VK_VERTEX_INPUT_RATE_VERTEX},
        {3, sizeof(float) * 2, VK_VERTEX_INPUT_RATE_VERTEX},
        {4, sizeof(float) * 4, VK_VERTEX_INPUT_RATE_VERTEX},
    }};
    const std::array<VkVertexInputAttributeDescription, 5> attributes{{
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {1, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {2, 2, VK_FORMAT_R32G32_SFLOAT, 0},
        {3, 3, VK_FORMAT_R32G32_SFLOAT, 0},
        {4, 4, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
    }};
    VkPipelineVertexInputStateCreateInfo vertex{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // The cover and shadow pipelines keep the five inputs too, so a mesh's buffers are bound for
    // them just as for its material.
    if (parts.mesh_input) {
        vertex.vertexBindingDescriptionCount = 5;
        vertex.pVertexBindingDescriptions = bindings.data();
        vertex.vertexAttributeDescriptionCount = 5;
        vertex.pVertexAttributeDescriptions = attributes.data();
    }
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Only the counts are given; the rectangles themselves are dynamic state.
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = parts.cull;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = samples;
    VkPipelineDepthStencilStateCreateInfo depth_state{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth_state.depthTestEnable = parts.depth_test;
    depth_state.depthWriteEnable = parts.depth_write;
    depth_state.depthCompareOp = parts.depth_compare;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = parts.color ? 1 : 0;
    blend.pAttachments = &parts.blend;
    // Keeping these out of the pipeline lets it outlive a change of target size. In return a
    // command buffer must set both before it draws.
    const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states.data();
    // Dynamic rendering: the attachment formats stand in for a render pass object, so the pipeline
    // is used between vkCmdBeginRendering and vkCmdEndRendering with attachments of these formats.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = parts.color ? 1 : 0;
    rendering.pColorAttachmentFormats = &color;
    rendering.depthAttachmentFormat = parts.depth;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering};
    // The vertex stage comes first in the array, so a count of 1 drops just the fragment stage.
    info.stageCount = parts.fragment ? 2 : 1;
    info.pStages = stages.data();
    info.pVertexInputState = &vertex;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth_state;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = parts.layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult made = vkCreateGraphicsPipelines(device.device, device.pipeline_cache, 1, &info, nullptr, &pipeline);
    if (made != VK_SUCCESS) {
        // The exchange succeeds only while the stored result is still VK_SUCCESS, so the first
        // failure is kept and later ones do not overwrite it, even with several threads building
        // at once.
        VkResult none = VK_SUCCESS;
        device.pipeline_failure->compare_exchange_strong(none, made);
        return VK_NULL_HANDLE;
    }
    return pipeline;
}

VkSamplerAddressMode address(AddressMode mode)
{
    switch (mode) {
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirroredRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Reads outside the picture then give the border colour set in create_sampler, transparent
    // black.
    case AddressMode::ClampToBorder: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    }
    return VK_SAMPLER_ADDRESS_MODE_REPEAT;
}

} // namespace

VkShaderModule create_shader_module(const Device& device, const std::vector<std::uint32_t>& spirv)
{
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // The size is in bytes, not words: 100 words make 400.
    info.codeSize = spirv.size() * sizeof(std::uint32_t);
    info.pCode = spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    vkCreateShaderModule(device.device, &info, nullptr, &module);
    return module;
}

namespace {

// Shared by the layouts below. The bindings are read during the call only, so callers may pass
// locals; the layout returned is the caller's to destroy.
std::expected<VkDescriptorSetLayout, GpuError> create_set_layout(const Device& device,
                                                                std::span<const VkDescriptorSetLayoutBinding> bindings)
{
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(device.device, &info, nullptr, &layout) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create a descriptor layout"});
    return layout;
}

} // namespace

// Bindings 0 and 1 take dynamic offsets, so one set serves several views: each bind gives two
// offsets, first for the view's block, then for its lights. The numbers and types here must agree
// with allocate_view_set, write_view_set and write_view_shadow_maps.
std::expected<VkDescriptorSetLayout, GpuError> create_view_layout(const Device& device)
{
    const std::array<VkDescriptorSetLayoutBinding, 3> bindings{{
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, all_stages, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    }};
    return create_set_layout(device, bindings);
}

std::expected<VkDescriptorSetLayout, GpuError> create_single_texture_layout(const Device& device)
{
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    return create_set_layout(device, {&binding, 1});
}

// The image and the sampler are separate bindings, so a pass's shader declares them as two objects
// and joins them where it samples. A pass's parameters come through the uniform buffer at binding
// 2.
std::expected<VkDescriptorSetLayout, GpuError> create_post_layout(const Device& device)
{
    const std::array<VkDescriptorSetLayoutBinding, 3> bindings{{
        {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    }};
    return create_set_layout(device, bindings);
}

namespace {

// Makes a pool that holds exactly this one set. The set cannot be freed alone; it goes when the
// caller destroys the pool, which is why both are returned.
std::expected<std::pair<VkDescriptorPool, VkDescriptorSet>, GpuError> allocate_set(
    const Device& device, VkDescriptorSetLayout layout, const std::vector<VkDescriptorPoolSize>& sizes)
{
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(device.device, &pool_info, nullptr, &pool) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create a descriptor pool"});
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(device.device, &alloc, &set) != VK_SUCCESS) {
        // The pool has no owner yet, so it is destroyed here before the error goes out.
        vkDestroyDescriptorPool(device.device, pool, nullptr);
        return std::unexpected(GpuError{"cannot allocate a descriptor set"});
    }
    return std::pair{pool, set};
}

} // namespace

std::expected<std::pair<VkDescriptorPool, VkDescriptorSet>, GpuError> allocate_view_set(const Device& device,
                                                                                      VkDescriptorSetLayout layout)
{
    // One descriptor for each binding of create_view_layout; a binding added there needs its share
    // here too, or the allocation may fail.
    return allocate_set(device, layout,
                        {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1},
                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1},
                         {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}});
}

// Apart from write_view_set so that the maps can be replaced without touching the buffers. The set
// must not be in use by submitted commands while it is written.
void write_view_shadow_maps(const Device& device, VkDescriptorSet set, const VkDescriptorImageInfo& maps)
{
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = 2;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &maps;
    vkUpdateDescriptorSets(device.device, 1, &write, 0, nullptr);
}

// The sizes are what a shader sees from a dynamic offset on, not the sizes of the buffers: with a
// view_size of 256 and an offset of 512, the shader reads bytes 512 to 767. An offset plus its
// size must stay inside the buffer.
void write_view_set(const Device& device, VkDescriptorSet set, VkBuffer views, VkDeviceSize view_size,
                    VkBuffer lights, VkDeviceSize lights_size)
{
    const VkDescriptorBufferInfo view_info{views, 0, view_size};
    const VkDescriptorBufferInfo light_info{lights, 0, lights_size};
    std::array<VkWriteDescriptorSet, 2> writes{};
    for (std::uint32_t i = 0; i < 2; ++i) {
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        // The index is also the binding number: 0 for the views, 1 for the lights.
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    writes[0].pBufferInfo = &view_info;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
    writes[1].pBufferInfo = &light_info;
    vkUpdateDescriptorSets(device.device, 2, writes.data(), 0, nullptr);
}

// A negative number means the binding's position in the list: numbers -1, 5, -1 give 0, 5, 2.
// `index` must lie within the list.
std::uint32_t binding_number(const MaterialKindDesc& desc, std::size_t index)
{
    const std::int32_t number = desc.bindings[index].number;
    return number >= 0 ? static_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(index);
}

// Steps that can return an error come before the first Vulkan object is made, so those returns
// have nothing to free. Pipelines are not built here but by pipeline_for or build_pipeline, once
// the state is known.
std::expected<MaterialKind, GpuError> create_material_kind(const Device& device, const MaterialKindDesc& desc,
                                                           std::span<const ShaderLibrary> libraries,
                                                           std::span<const PrebuiltShader> prebuilt,
                                                           VkDescriptorSetLayout view_layout,
                                                           VkDescriptorSetLayout lightmap_layout, VkShaderModule vertex)
{
    // A given number can meet a position: numbers 1, -1 would both give 1. Vulkan requires the
    // binding numbers of a layout to differ, so each pair is compared.
    for (std::size_t i = 0; i < desc.bindings.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (binding_number(desc, i) == binding_number(desc, j))
                return std::unexpected(GpuError{"material " + desc.name + ": two bindings share the number " +
                                                std::to_string(binding_number(desc, i))});
    auto assembled = assemble_shader(desc.fragment_source, libraries);
    if (!assembled)
        return std::unexpected(GpuError{"material " + desc.name + ": " + assembled.error().message});
    auto code = shader_code(prebuilt, *assembled, ShaderStage::Fragment, desc.name + ".frag");
    if (!code)
        return std::unexpected(code.error());
    MaterialKind kind;
    kind.desc = desc;
    // Borrowed from the caller; destroy_material_kind leaves it alone.
    kind.vertex = vertex;
    kind.fragment = create_shader_module(device, code->spirv);
    kind.compiled_now = code->compiled_now;
    const FragmentEffects effects = fragment_effects(code->spirv);
    // True when an opaque draw fills exactly the pixels and depths of its triangles, as a
    // depth-only draw without this shader would. A shader that discards still qualifies if its
    // description says it does so for masked materials only; one that writes depth or the sample
    // mask does not.
    kind.opaque_covers = !effects.writes_depth_or_mask && (desc.discards_only_masked || !effects.discards);
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (std::uint32_t i = 0; i < desc.bindings.size(); ++i) {
        // Any kind other than Uniform becomes a picture with its sampler.
        const bool uniform = desc.bindings[i].kind == BindingKind::Uniform;
        bindings.push_back({binding_number(desc, i),
                            uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                            all_stages, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    set_info.pBindings = bindings.data();
    vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &kind.set_layout);
    // The position is the set number shaders use: 0 for the view, 1 for the material's own
    // bindings, 2 for the lightmap.
    const std::array<VkDescriptorSetLayout, 3> sets{view_layout, kind.set_layout, lightmap_layout};
    const VkPushConstantRange push{all_stages, 0, DRAW_PUSH_SIZE};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 3;
    layout_info.pSetLayouts = sets.data();
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    vkCreatePipelineLayout(device.device, &layout_info, nullptr, &kind.layout);
    return kind;
}

// Frees what the kind owns: its cached pipelines, layouts and fragment module. The layout handles
// keep their old values, so the kind must not be used or destroyed again.
void destroy_material_kind(const Device& device, MaterialKind& kind)
{
    for (auto& [key, pipeline] : kind.pipelines)
        vkDestroyPipeline(device.device, pipeline, nullptr);
    kind.pipelines.clear();
    vkDestroyPipelineLayout(device.device, kind.layout, nullptr);
    vkDestroyDescriptorSetLayout(device.device, kind.set_layout, nullptr);
    vkDestroyShaderModule(device.device, kind.fragment, nullptr);
}

// Builds without looking at the kind's cache or changing it. The result belongs to the caller
// until adopt_pipeline stores it; pipeline_for does both steps in one call.
VkPipeline build_pipeline(const Device& device, const MaterialKind& kind, const PipelineKey& key,
                          VkSampleCountFlagBits samples, VkFormat color, VkFormat depth)
{
    PipelineParts parts;
    parts.vertex = kind.vertex;
    parts.fragment = kind.fragment;
    parts.cull = cull_flags(key.cull);
    parts.depth_test = key.depth_test;
    parts.depth_write = key.depth_write;
    parts.depth = depth;
    parts.blend = blend_state(key.blend, key.factors);
    parts.layout = kind.layout;
    std::array<VkSpecializationMapEntry, PIPELINE_CONSTANTS> entries{};
    // Entry i feeds the shader constant with id i from 4 bytes at i * 4, so constant 3 is read at
    // byte 12. Ids the shader does not declare are ignored.
    for (std::uint32_t i = 0; i < PIPELINE_CONSTANTS; ++i)
        entries[i] = {i, i * std::uint32_t{sizeof(std::uint32_t)}, sizeof(std::uint32_t)};
    const VkSpecializationInfo constants{PIPELINE_CONSTANTS, entries.data(), sizeof key.constants,
                                         key.constants.data()};
    // With constants equal to the default set nothing is passed, and the defaults declared in the
    // shader hold.
    if (key.constants != PipelineConstants{})
        parts.fragment_constants = &constants;
    return create_pipeline(device, parts, samples, color);
}

namespace {

// The cache index of a pipeline: the parts of the key and the sample count that change the Vulkan
// state. A new field of the key that affects build_pipeline must be added here, or two different
// states would share one pipeline.
MaterialKind::Variant variant_of(const PipelineKey& key, VkSampleCountFlagBits samples)
{
    const auto& f = key.factors;
    // Four bits per factor: values 6, 7, 1, 0 pack to 6 + 112 + 256 + 0 = 374. This holds while
    // factor values stay below 16.
    const int factors = int(f.src_color) | int(f.dst_color) << 4 | int(f.src_alpha) << 8 | int(f.dst_alpha) << 12;
    return {int(key.blend), factors, key.depth_test, key.depth_write, int(key.cull), int(samples), key.constants};
}

} // namespace

bool has_pipeline(const MaterialKind& kind, const PipelineKey& key, VkSampleCountFlagBits samples)
{
    return kind.pipelines.contains(variant_of(key, samples));
}

// Takes ownership of a pipeline made by build_pipeline. A null one is ignored, which leaves the
// state to be built by pipeline_for.
void adopt_pipeline(const Device& device, MaterialKind& kind, const PipelineKey& key, VkSampleCountFlagBits samples,
                    VkPipeline pipeline)
{
    if (!pipeline)
        return;
    // The same state may have been cached in the meantime. The cached pipeline stays, since
    // commands may already use it, and the newcomer is destroyed.
    if (!kind.pipelines.emplace(variant_of(key, samples), pipeline).second)
        vkDestroyPipeline(device.device, pipeline, nullptr);
}

// The formats are not part of the cache index: a kind must be used with one pair of colour and
// depth formats, as a later call with others would get the pipeline built for the first.
VkPipeline pipeline_for(const Device& device, MaterialKind& kind, const PipelineKey& key,
                        VkSampleCountFlagBits samples, VkFormat color, VkFormat depth)
{
    const MaterialKind::Variant index = variant_of(key, samples);
    if (const auto found = kind.pipelines.find(index); found != kind.pipelines.end())
        return found->second;
    const VkPipeline pipeline = build_pipeline(device, kind, key, samples, color, depth);
    // A failure is not cached, so the next call for this state tries again.
    if (pipeline)
        kind.pipelines.emplace(index, pipeline);
    return pipeline;
}

// Walks the SPIR-V instruction by instruction without running it. The first word of an instruction
// holds its length in words in the upper half and its opcode in the lower: 0x00040047 is four
// words of opcode 71, a decoration. Code that cannot be walked counts as having both effects,
// which keeps opaque_covers false unless it is certain.
FragmentEffects fragment_effects(std::span<const std::uint32_t> spirv)
{
    constexpr std::uint32_t op_execution_mode = 16, op_decorate = 71, op_kill = 252, op_terminate_invocation = 4416,
                            op_demote_to_helper = 5380;
    constexpr std::uint32_t mode_depth_replacing = 12, decoration_builtin = 11, builtin_sample_mask = 20,
                            builtin_frag_depth = 22;
    constexpr std::size_t header_words = 5;
    FragmentEffects effects;
    for (std::size_t at = header_words; at < spirv.size();) {
        const std::uint32_t opcode = spirv[at] & 0xFFFFu;
        const std::size_t words = spirv[at] >> 16;
        // A length of 0 would keep the loop on the same word forever, and one past the end would
        // read outside the code.
        if (words == 0 || words > spirv.size() - at)
            return {true, true};
        // Counts from the instruction's first word, so operand(1) is the id it applies to and
        // operand(2) the mode or decoration. Beyond the instruction's end it gives 0, which
        // matches none of the values looked for.
        const auto operand = [&](std::size_t i) { return i < words ? spirv[at + i] : 0u; };
        if (opcode == op_kill || opcode == op_terminate_invocation || opcode == op_demote_to_helper)
            effects.discards = true;
        if (opcode == op_execution_mode && operand(2) == mode_depth_replacing)
            effects.writes_depth_or_mask = true;
        // The declaration is enough, whether or not the shader writes the variable; a sample mask
        // that is only read counts as well. The answer may err towards true but not towards false.
        if (opcode == op_decorate && operand(2) == decoration_builtin &&
            (operand(3) == builtin_sample_mask || operand(3) == builtin_frag_depth))
            effects.writes_depth_or_mask = true;
        at += words;
    }
    // The loop did not run for code shorter than the header, so nothing was learnt about it.
    if (spirv.size() < header_words)
        return {true, true};
    return effects;
}

// Makes only the layout; the pipelines follow in cover_pipeline_for and shadow_pipeline_for. The
// vertex module stays the caller's.
std::expected<CoverPipelines, GpuError> create_cover_pipelines(const Device& device, VkShaderModule vertex,
                                                               VkDescriptorSetLayout view_layout)
{
    CoverPipelines cover;
    cover.vertex = vertex;
    // The same push range as a material's layout, and the view at set 0 as there. Vulkan keeps a
    // bound set across a change of layout only when the push ranges are identical too.
    const VkPushConstantRange push{all_stages, 0, DRAW_PUSH_SIZE};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &view_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(device.device, &layout_info, nullptr, &cover.layout) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create the cover pipeline layout"});
    return cover;
}

// Also frees the shadow pipeline, which lives in the same map. The layout is nulled and the map
// emptied, so a second call does nothing.
void destroy_cover_pipelines(const Device& device, CoverPipelines& cover)
{
    for (auto& [state, pipeline] : cover.by_state)
        vkDestroyPipeline(device.device, pipeline, nullptr);
    cover.by_state.clear();
    vkDestroyPipelineLayout(device.device, cover.layout, nullptr);
    cover.layout = VK_NULL_HANDLE;
}

// A depth-only pipeline for one cull mode and sample count. The depth format is not part of the
// index, so it must stay the same for one CoverPipelines.
VkPipeline cover_pipeline_for(const Device& device, CoverPipelines& cover, CullMode cull,
                              VkSampleCountFlagBits samples, VkFormat depth)
{
    const auto index = std::pair{int(cull), int(samples)};
    if (const auto found = cover.by_state.find(index); found != cover.by_state.end())
        return found->second;
    PipelineParts parts;
    parts.vertex = cover.vertex;
    parts.color = false;
    parts.cull = cull_flags(cull);
    parts.depth_test = true; // depth is written only where it is tested
    parts.depth_write = true;
    // Replaces the depth whatever was there: 0.3 followed by 0.7 leaves 0.7. Among overlapping
    // triangles the last drawn wins, not the nearest, so the order of draws matters.
    parts.depth_compare = VK_COMPARE_OP_ALWAYS;
    parts.depth = depth;
    parts.layout = cover.layout;
    const VkPipeline pipeline = create_pipeline(device, parts, samples, VK_FORMAT_UNDEFINED);
    if (pipeline)
        cover.by_state.emplace(index, pipeline);
    return pipeline;
}

VkPipeline shadow_pipeline_for(const Device& device, CoverPipelines& cover, VkFormat depth)
{
    // The -1 takes the place of a cull mode and keeps this entry apart from those of
    // cover_pipeline_for, so no CullMode may have that value.
    const auto index = std::pair{-1, int(VK_SAMPLE_COUNT_1_BIT)};
    if (const auto found = cover.by_state.find(index); found != cover.by_state.end())
        return found->second;
    PipelineParts parts;
    parts.vertex = cover.vertex;
    parts.color = false;
    parts.cull = VK_CULL_MODE_NONE; // walls seen from their back still cast
    parts.depth_test = true;
    parts.depth_write = true;
    // Unlike the cover pipelines this keeps the nearest surface: 0.7 followed by 0.3 leaves 0.3,
    // and so does the other order.
    parts.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    parts.depth = depth;
    parts.layout = cover.layout;
    const VkPipeline pipeline = create_pipeline(device, parts, VK_SAMPLE_COUNT_1_BIT, VK_FORMAT_UNDEFINED);
    if (pipeline)
        cover.by_state.emplace(index, pipeline);
    return pipeline;
}

// Follows the steps of create_material_kind, but with one set and no push constants. The kind's
// output must be set before its first pipeline is built, because post_pipeline_for does not keep
// outputs apart in its cache.
std::expected<PostKind, GpuError> create_post_kind(const Device& device, const PostPassKindDesc& desc,
                                                   std::span<const ShaderLibrary> libraries,
                                                   std::span<const PrebuiltShader> prebuilt,
                                                   VkDescriptorSetLayout post_layout)
{
    auto assembled = assemble_shader(desc.fragment_source, libraries);
    if (!assembled)
        return std::unexpected(GpuError{"pass " + desc.name + ": " + assembled.error().message});
    auto code = shader_code(prebuilt, *assembled, ShaderStage::Fragment, desc.name + ".frag");
    if (!code)
        return std::unexpected(code.error());
    PostKind kind;
    kind.desc = desc;
    kind.fragment = create_shader_module(device, code->spirv);
    kind.compiled_now = code->compiled_now;
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &post_layout;
    vkCreatePipelineLayout(device.device, &layout_info, nullptr, &kind.layout);
    return kind;
}

void destroy_post_kind(const Device& device, PostKind& kind)
{
    for (auto& [samples, pipeline] : kind.pipelines)
        vkDestroyPipeline(device.device, pipeline, nullptr);
    kind.pipelines.clear();
    vkDestroyPipelineLayout(device.device, kind.layout, nullptr);
    vkDestroyShaderModule(device.device, kind.fragment, nullptr);
}

// Cached by sample count alone: the vertex module, the formats and the kind's output must stay the
// same from call to call.
VkPipeline post_pipeline_for(const Device& device, PostKind& kind, VkShaderModule vertex,
                             VkSampleCountFlagBits samples, VkFormat color, VkFormat depth)
{
    if (const auto found = kind.pipelines.find(int(samples)); found != kind.pipelines.end())
        return found->second;
    PipelineParts parts;
    parts.vertex = vertex;
    parts.fragment = kind.fragment;
    // No vertex buffers are bound, so the vertex shader has to make its positions from the vertex
    // index.
    parts.mesh_input = false;
    parts.blend = blend_state(BlendMode::Opaque, {});
    // Gives the pass's colour + picture * the pass's alpha, and keeps the picture's own alpha.
    // Colour 0.2 with alpha 0.5 over a picture of 0.6 gives 0.2 + 0.3 = 0.5.
    if (kind.output == PostKind::Output::Compose)
        parts.blend = blend_state(BlendMode::Custom, {BlendFactor::One, BlendFactor::SrcAlpha, BlendFactor::Zero,
                                                      BlendFactor::One});
    // The colour attachment stays declared but its writes are masked off, so the pass can run
    // inside rendering that has one. The compare lets each fragment's depth through, replacing
    // what was there. Only this output names a depth format; the others need rendering without a
    // depth attachment.
    if (kind.output == PostKind::Output::Depth) {
        parts.blend.colorWriteMask = 0;
        parts.depth_test = true;
        parts.depth_write = true;
        parts.depth_compare = VK_COMPARE_OP_ALWAYS;
        parts.depth = depth;
    }
    parts.layout = kind.layout;
    const VkPipeline pipeline = create_pipeline(device, parts, samples, color);
    if (!pipeline)
        return VK_NULL_HANDLE;
    kind.pipelines.emplace(int(samples), pipeline);
    return pipeline;
}

VkSampler create_sampler(const Device& device, const SamplerDesc& desc)
{
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = desc.mag == Filter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = desc.min == Filter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = desc.mip == Filter::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = address(desc.address_u);
    info.addressModeV = address(desc.address_v);
    info.addressModeW = address(desc.address_w);
    // Held to what the adapter offers: 16 asked for with a limit of 8 gives 8. At 1 or below the
    // feature is switched off, and the value passed on is still at least 1.
    const float anisotropy = std::min<float>(desc.anisotropy, device.adapter.max_anisotropy);
    info.anisotropyEnable = device.anisotropy && anisotropy > 1.0f;
    info.maxAnisotropy = std::max(anisotropy, 1.0f);
    // No upper limit, so the sampler can reach the smallest mip level a picture has.
    info.maxLod = VK_LOD_CLAMP_NONE;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    VkSampler sampler = VK_NULL_HANDLE;
    vkCreateSampler(device.device, &info, nullptr, &sampler);
    return sampler;
}

// Takes ownership of both shader modules from the first line on: an error return destroys them as
// well, so the caller must neither destroy them nor use them elsewhere.
std::expected<UiPipeline, GpuError> create_ui_pipeline(const Device& device, VkShaderModule vertex,
                                                       VkShaderModule fragment, VkDescriptorSetLayout texture_layout,
                                                       VkFormat color)
{
    UiPipeline ui;
    ui.vertex = vertex;
    ui.fragment = fragment;
    const VkDescriptorSetLayoutBinding quads{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT,
                                             nullptr};
    auto layout = create_set_layout(device, {&quads, 1});
    if (!layout) {
        // Works on a half-built pipeline, because Vulkan ignores the destruction of null handles.
        destroy_ui_pipeline(device, ui);
        return std::unexpected(layout.error());
    }
    ui.quads_layout = *layout;
    // Set 1 holds the node's picture, set 2 the picture a two-texture node adds over it.
    const std::array<VkDescriptorSetLayout, 3> sets{ui.quads_layout, texture_layout, texture_layout};
    // Two floats, 8 bytes, for the vertex stage alone; a push to this layout names that stage
    // only.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 2};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 3;
    layout_info.pSetLayouts = sets.data();
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(device.device, &layout_info, nullptr, &ui.layout) != VK_SUCCESS) {
        destroy_ui_pipeline(device, ui);
        return std::unexpected(GpuError{"cannot create the 2D layer's pipeline layout"});
    }
    PipelineParts parts;
    parts.vertex = vertex;
    parts.fragment = fragment;
    // The quads are read from the storage buffer at set 0, not from vertex buffers.
    parts.mesh_input = false;
    parts.blend = blend_state(BlendMode::Blend, {});
    parts.layout = ui.layout;
    ui.pipeline = create_pipeline(device, parts, VK_SAMPLE_COUNT_1_BIT, color);
    if (!ui.pipeline) {
        destroy_ui_pipeline(device, ui);
        return std::unexpected(GpuError{"cannot create the 2D layer's pipeline"});
    }
    return ui;
}

// Unlike the material and post kinds this also frees the vertex module. Resetting `ui` to its
// empty state makes a second call do nothing.
void destroy_ui_pipeline(const Device& device, UiPipeline& ui)
{
    vkDestroyPipeline(device.device, ui.pipeline, nullptr);
    vkDestroyPipelineLayout(device.device, ui.layout, nullptr);
    vkDestroyDescriptorSetLayout(device.device, ui.quads_layout, nullptr);
    vkDestroyShaderModule(device.device, ui.vertex, nullptr);
    vkDestroyShaderModule(device.device, ui.fragment, nullptr);
    ui = UiPipeline{};
}

} // namespace render::gpu
