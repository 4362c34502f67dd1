#include "render/gpu/renderer.hpp"

#include "render/gpu/arena.hpp"
#include "render/gpu/device.hpp"
#include "render/gpu/pipeline.hpp"
#include "render/gpu/swapchain.hpp"
#include "render/gpu/upload.hpp"

#include <SDL2/SDL_vulkan.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>

namespace render::gpu {
namespace {

constexpr VkFormat color_format = VK_FORMAT_R8G8B8A8_SRGB;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;

// std140 layout of the per-camera block ("//VIEW_LIB").
struct ViewBlock {
    glm::mat4 view;
    glm::mat4 projection;
    glm::vec4 camera_position;
    glm::vec4 fog_color;
    glm::vec4 fog_params;
};

struct GpuMesh {
    Slice slice;
    MeshLayout layout;
};

struct GpuMaterial {
    MaterialKindId kind;
    PipelineKey key;
    float sort_bias = 0;
    Slice uniforms;
    std::vector<VkDeviceSize> uniform_offsets;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::vector<BindingValue> values; // kept to rewrite textures that go away
};

// Attachments of one sample count in a target.
struct Attachments {
    GpuImage color; // multisampled colour (empty for one sample)
    GpuImage depth;
    VkImageLayout color_layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct Target {
    bool window = false;
    GpuImage resolve; // the shared sRGB colour target that later passes and readbacks use
    VkImageLayout resolve_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    std::map<VkSampleCountFlagBits, Attachments> by_samples;
    ImageId image; // set once materials may sample the target
};

struct PendingReadback {
    std::uint64_t ticket = 0;
    TargetId target;
    Buffer buffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

VkSampleCountFlagBits sample_bit(std::uint32_t samples)
{
    switch (samples) {
    case 2: return VK_SAMPLE_COUNT_2_BIT;
    case 4: return VK_SAMPLE_COUNT_4_BIT;
    case 8: return VK_SAMPLE_COUNT_8_BIT;
    default: return VK_SAMPLE_COUNT_1_BIT;
    }
}

VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment)
{
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

} // namespace

struct Renderer::Impl {
    Device dev;
    RendererOptions options;
    SDL_Window* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    Swapchain swapchain;
    PresentMode present = PresentMode::AutoVsync;
    bool swapchain_stale = false;
    TargetId window_target;

    std::vector<ShaderLibrary> libraries = standard_shader_libraries();
    VkShaderModule vertex_module = VK_NULL_HANDLE;
    VkDescriptorSetLayout view_layout = VK_NULL_HANDLE;
    VkDescriptorPool view_pool = VK_NULL_HANDLE;
    VkDescriptorSet view_set = VK_NULL_HANDLE;
    Buffer view_buffer;
    VkDeviceSize view_stride = 256;

    BufferArena arena; // meshes and material uniforms
    DescriptorAllocator descriptors;

    std::uint32_t next_id = 1;
    std::unordered_map<std::uint32_t, GpuMesh> meshes;
    std::unordered_map<std::uint32_t, GpuImage> images;
    std::vector<std::pair<SamplerDesc, VkSampler>> samplers;
    std::unordered_map<std::uint32_t, MaterialKind> kinds;
    std::unordered_map<std::uint32_t, GpuMaterial> materials;
    std::unordered_map<std::uint32_t, Target> targets;
    std::unordered_map<std::uint32_t, TargetId> target_images; // image id -> sampled target
    ImageId white;
    ImageId white_cube;

    VkCommandBuffer frame_cmd = VK_NULL_HANDLE;
    VkFence frame_fence = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    bool in_flight = false;

    std::uint64_t next_ticket = 1;
    std::vector<std::pair<std::uint64_t, TargetId>> requested;
    std::vector<PendingReadback> pending;
    std::vector<Readback> completed;
    std::vector<Buffer> spare_readback_buffers;

    // Per-frame scratch kept to avoid allocating every frame.
    std::vector<const CameraDesc*> cameras;
    std::vector<std::pair<float, const DrawItem*>> opaque;
    std::vector<std::pair<float, const DrawItem*>> translucent;

    ~Impl();
    std::uint32_t take_id() { return next_id++; }
    void wait_gpu();
    std::expected<void, GpuError> init();
    std::expected<void, GpuError> rebuild_swapchain();
    std::expected<void, GpuError> size_target(Target& target, std::uint32_t width, std::uint32_t height);
    void release_target(Target& target);
    Attachments* attachments(Target& target, VkSampleCountFlagBits samples);
    VkSampleCountFlagBits usable_samples(std::uint32_t wanted) const;
    VkDescriptorImageInfo texture_info(const TextureBinding& binding, BindingKind kind) const;
    std::expected<void, GpuError> write_material(GpuMaterial& material, const MaterialKind& kind,
                                                 const MaterialDesc& desc);
    void rewrite_materials_using(ImageId image);
    void draw_camera(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index,
                     const FrameDesc& frame);
    void record_readbacks(VkCommandBuffer cmd);
    void finish_readbacks();
};

Renderer::Impl::~Impl()
{
    if (!dev.device)
        return;
    vkDeviceWaitIdle(dev.device);
    for (auto& p : pending)
        destroy_buffer(dev, p.buffer);
    for (auto& b : spare_readback_buffers)
        destroy_buffer(dev, b);
    for (auto& [id, t] : targets)
        release_target(t);
    for (auto& [id, k] : kinds)
        destroy_material_kind(dev, k);
    for (auto& [desc, s] : samplers)
        vkDestroySampler(dev.device, s, nullptr);
    for (auto& [id, i] : images)
        gpu::destroy_image(dev, i);
    arena.destroy();
    descriptors.destroy();
    destroy_buffer(dev, view_buffer);
    vkDestroyDescriptorPool(dev.device, view_pool, nullptr);
    vkDestroyDescriptorSetLayout(dev.device, view_layout, nullptr);
    vkDestroyShaderModule(dev.device, vertex_module, nullptr);
    vkDestroyFence(dev.device, frame_fence, nullptr);
    vkDestroySemaphore(dev.device, acquired, nullptr);
    destroy_swapchain(dev, swapchain);
    if (surface)
        vkDestroySurfaceKHR(dev.instance, surface, nullptr);
    destroy_device(dev);
}

void Renderer::Impl::wait_gpu()
{
    if (!in_flight)
        return;
    vkWaitForFences(dev.device, 1, &frame_fence, VK_TRUE, UINT64_MAX);
    in_flight = false;
    finish_readbacks();
}

std::expected<void, GpuError> Renderer::Impl::init()
{
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(dev.device, &fence, nullptr, &frame_fence);
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vkCreateSemaphore(dev.device, &semaphore, nullptr, &acquired);
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = dev.command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    vkAllocateCommandBuffers(dev.device, &alloc, &frame_cmd);

    arena.init(dev, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                        VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
               dev.properties.limits.minUniformBufferOffsetAlignment);
    descriptors.init(dev);
    view_stride = align_up(sizeof(ViewBlock), dev.properties.limits.minUniformBufferOffsetAlignment);
    auto layout = create_view_layout(dev);
    if (!layout)
        return std::unexpected(layout.error());
    view_layout = *layout;
    auto assembled = assemble_shader(standard_vertex_source(), libraries);
    if (!assembled)
        return std::unexpected(assembled.error());
    auto spirv = compile_glsl(*assembled, ShaderStage::Vertex, "standard.vert");
    if (!spirv)
        return std::unexpected(spirv.error());
    vertex_module = create_shader_module(dev, *spirv);

    white = ImageId{take_id()};
    white_cube = ImageId{take_id()};
    for (auto [id, layers] : {std::pair{white, 1u}, std::pair{white_cube, 6u}}) {
        ImageData data{1, 1, layers, 1, true, std::vector<std::uint8_t>(4 * layers, 255)};
        auto image = upload_image(dev, data);
        if (!image)
            return std::unexpected(image.error());
        images.emplace(id.value, *image);
    }
    return {};
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

std::expected<std::unique_ptr<Renderer>, GpuError> Renderer::create(const RendererOptions& options)
{
    std::vector<const char*> extensions;
    if (options.window) {
        unsigned count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(options.window, &count, nullptr))
            return std::unexpected(GpuError{std::string{"the window offers no Vulkan surface: "} + SDL_GetError()});
        extensions.resize(count);
        SDL_Vulkan_GetInstanceExtensions(options.window, &count, extensions.data());
    }
    auto device = create_device(extensions);
    if (!device)
        return std::unexpected(device.error());
    auto impl = std::make_unique<Impl>();
    impl->dev = *device;
    impl->options = options;
    impl->present = options.present_mode;
    if (auto ok = impl->init(); !ok)
        return std::unexpected(ok.error());
    if (options.window) {
        impl->window = options.window;
        if (!SDL_Vulkan_CreateSurface(options.window, impl->dev.instance, &impl->surface))
            return std::unexpected(GpuError{std::string{"cannot create the window surface: "} + SDL_GetError()});
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(impl->dev.physical, impl->dev.queue_family, impl->surface, &supported);
        if (!supported)
            return std::unexpected(GpuError{"the graphics queue cannot present to the window"});
        impl->window_target = TargetId{impl->take_id()};
        impl->targets[impl->window_target.value].window = true;
        if (auto ok = impl->rebuild_swapchain(); !ok)
            return std::unexpected(ok.error());
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

const AdapterInfo& Renderer::adapter() const
{
    return impl_->dev.adapter;
}

// ---- meshes ------------------------------------------------------------

std::expected<MeshId, GpuError> Renderer::create_mesh(const MeshData& mesh)
{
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

std::expected<void, GpuError> Renderer::update_mesh(MeshId id, const MeshData& mesh)
{
    const auto found = impl_->meshes.find(id.value);
    if (found == impl_->meshes.end())
        return std::unexpected(GpuError{"update of an unknown mesh"});
    auto layout = mesh_layout(mesh);
    if (!layout)
        return std::unexpected(layout.error());
    impl_->wait_gpu();
    GpuMesh& gpu = found->second;
    if (layout->total > gpu.slice.size) {
        // Grow with headroom so a mesh that grows a little each frame settles.
        auto slice = impl_->arena.allocate(layout->total + layout->total / 2);
        if (!slice)
            return std::unexpected(slice.error());
        impl_->arena.release(gpu.slice);
        gpu.slice = *slice;
    }
    write_mesh(mesh, *layout, gpu.slice.mapped);
    gpu.layout = *layout;
    return {};
}

void Renderer::destroy_mesh(MeshId id)
{
    const auto found = impl_->meshes.find(id.value);
    if (found == impl_->meshes.end())
        return;
    impl_->wait_gpu();
    impl_->arena.release(found->second.slice);
    impl_->meshes.erase(found);
}

// ---- images and samplers -------------------------------------------------

std::expected<ImageId, GpuError> Renderer::create_image(const ImageData& data)
{
    auto image = upload_image(impl_->dev, data);
    if (!image)
        return std::unexpected(image.error());
    const ImageId id{impl_->take_id()};
    impl_->images.emplace(id.value, *image);
    return id;
}

void Renderer::destroy_image(ImageId id)
{
    if (id == impl_->white || id == impl_->white_cube)
        return;
    const auto found = impl_->images.find(id.value);
    if (found == impl_->images.end())
        return;
    impl_->wait_gpu();
    gpu::destroy_image(impl_->dev, found->second);
    impl_->images.erase(found);
    impl_->rewrite_materials_using(id);
}

void Renderer::Impl::rewrite_materials_using(ImageId image)
{
    for (auto& [id, material] : materials) {
        const bool uses = std::ranges::any_of(material.values, [&](const BindingValue& value) {
            const auto* texture = std::get_if<TextureBinding>(&value);
            return texture && texture->image == image;
        });
        if (uses) {
            const MaterialDesc desc{material.kind, material.values, material.key, material.sort_bias};
            (void)write_material(material, kinds.at(material.kind.value), desc);
        }
    }
}

SamplerId Renderer::sampler(const SamplerDesc& desc)
{
    for (std::size_t i = 0; i < impl_->samplers.size(); ++i)
        if (impl_->samplers[i].first == desc)
            return SamplerId{static_cast<std::uint32_t>(i + 1)};
    impl_->samplers.emplace_back(desc, create_sampler(impl_->dev, desc));
    return SamplerId{static_cast<std::uint32_t>(impl_->samplers.size())};
}

ImageId Renderer::fallback_image() const
{
    return impl_->white;
}

ImageId Renderer::fallback_cube() const
{
    return impl_->white_cube;
}

// ---- materials -------------------------------------------------------------

void Renderer::set_shader_library(std::string_view marker, std::string text)
{
    for (ShaderLibrary& library : impl_->libraries)
        if (library.marker == marker) {
            library.text = std::move(text);
            return;
        }
    impl_->libraries.push_back({std::string{marker}, std::move(text)});
}

std::expected<MaterialKindId, GpuError> Renderer::register_material_kind(const MaterialKindDesc& desc)
{
    auto kind = create_material_kind(impl_->dev, desc, impl_->libraries, impl_->view_layout, impl_->vertex_module);
    if (!kind)
        return std::unexpected(kind.error());
    const MaterialKindId id{impl_->take_id()};
    impl_->kinds.emplace(id.value, std::move(*kind));
    return id;
}

VkDescriptorImageInfo Renderer::Impl::texture_info(const TextureBinding& binding, BindingKind kind) const
{
    const ImageId fallback = kind == BindingKind::TextureCube ? white_cube : white;
    if (const auto sampled = target_images.find(binding.image.value);
        sampled != target_images.end() && kind == BindingKind::Texture2D) {
        const Target& target = targets.at(sampled->second.value);
        VkSampler sampler = samplers.front().second;
        if (binding.sampler && binding.sampler.value <= samplers.size())
            sampler = samplers[binding.sampler.value - 1].second;
        return {sampler, target.resolve.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    }
    auto image = images.find(binding.image.value);
    const bool matches = image != images.end() && (image->second.layers == 6) == (kind == BindingKind::TextureCube);
    if (!matches)
        image = images.find(fallback.value);
    VkSampler sampler = samplers.empty() ? VK_NULL_HANDLE : samplers.front().second;
    if (binding.sampler && binding.sampler.value <= samplers.size())
        sampler = samplers[binding.sampler.value - 1].second;
    return {sampler, image->second.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

std::expected<void, GpuError> Renderer::Impl::write_material(GpuMaterial& material, const MaterialKind& kind,
                                                             const MaterialDesc& desc)
{
    const auto& bindings = kind.desc.bindings;
    if (desc.values.size() != bindings.size())
        return std::unexpected(GpuError{fmt::format("material of kind {} has {} values for {} bindings",
                                                    kind.desc.name, desc.values.size(), bindings.size())});
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> buffer_infos(bindings.size());
    std::vector<VkDescriptorImageInfo> image_infos(bindings.size());
    for (std::uint32_t i = 0; i < bindings.size(); ++i) {
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = material.set;
        write.dstBinding = i;
        write.descriptorCount = 1;
        if (bindings[i].kind == BindingKind::Uniform) {
            const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&desc.values[i]);
            if (!bytes || bytes->size() > bindings[i].uniform_size)
                return std::unexpected(GpuError{fmt::format("material of kind {}: binding {} needs at most {} "
                                                            "uniform bytes", kind.desc.name, i,
                                                            bindings[i].uniform_size)});
            std::uint8_t* dst = material.uniforms.mapped + material.uniform_offsets[i];
            std::memset(dst, 0, bindings[i].uniform_size);
            std::memcpy(dst, bytes->data(), bytes->size());
            buffer_infos[i] = {material.uniforms.buffer, material.uniforms.offset + material.uniform_offsets[i],
                               bindings[i].uniform_size};
            write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            write.pBufferInfo = &buffer_infos[i];
        } else {
            const auto* texture = std::get_if<TextureBinding>(&desc.values[i]);
            if (!texture)
                return std::unexpected(GpuError{fmt::format("material of kind {}: binding {} needs a texture",
                                                            kind.desc.name, i)});
            image_infos[i] = texture_info(*texture, bindings[i].kind);
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            write.pImageInfo = &image_infos[i];
        }
        writes.push_back(write);
    }
    vkUpdateDescriptorSets(dev.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    material.key = desc.key;
    material.sort_bias = desc.sort_bias;
    if (&material.values != &desc.values)
        material.values = desc.values;
    return {};
}

std::expected<MaterialId, GpuError> Renderer::create_material(const MaterialDesc& desc)
{
    const auto kind = impl_->kinds.find(desc.kind.value);
    if (kind == impl_->kinds.end())
        return std::unexpected(GpuError{"material of an unknown kind"});
    if (impl_->samplers.empty())
        sampler(SamplerDesc{});
    GpuMaterial material;
    material.kind = desc.kind;
    VkDeviceSize size = 0;
    const VkDeviceSize alignment = impl_->dev.properties.limits.minUniformBufferOffsetAlignment;
    for (const BindingDesc& binding : kind->second.desc.bindings) {
        material.uniform_offsets.push_back(size);
        if (binding.kind == BindingKind::Uniform)
            size = align_up(size + binding.uniform_size, alignment);
    }
    auto uniforms = impl_->arena.allocate(size);
    if (!uniforms)
        return std::unexpected(uniforms.error());
    material.uniforms = *uniforms;
    auto set = impl_->descriptors.allocate(kind->second.set_layout);
    if (!set) {
        impl_->arena.release(material.uniforms);
        return std::unexpected(set.error());
    }
    material.pool = set->first;
    material.set = set->second;
    if (auto ok = impl_->write_material(material, kind->second, desc); !ok) {
        impl_->arena.release(material.uniforms);
        impl_->descriptors.release(material.pool, material.set);
        return std::unexpected(ok.error());
    }
    const MaterialId id{impl_->take_id()};
    impl_->materials.emplace(id.value, std::move(material));
    return id;
}

std::expected<void, GpuError> Renderer::update_material(MaterialId id, const MaterialDesc& desc)
{
    const auto found = impl_->materials.find(id.value);
    if (found == impl_->materials.end())
        return std::unexpected(GpuError{"update of an unknown material"});
    if (desc.kind != found->second.kind)
        return std::unexpected(GpuError{"a material cannot change its kind"});
    impl_->wait_gpu();
    return impl_->write_material(found->second, impl_->kinds.at(desc.kind.value), desc);
}

void Renderer::destroy_material(MaterialId id)
{
    const auto found = impl_->materials.find(id.value);
    if (found == impl_->materials.end())
        return;
    impl_->wait_gpu();
    impl_->arena.release(found->second.uniforms);
    impl_->descriptors.release(found->second.pool, found->second.set);
    impl_->materials.erase(found);
}

// ---- targets -----------------------------------------------------------------

void Renderer::Impl::release_target(Target& target)
{
    gpu::destroy_image(dev, target.resolve);
    for (auto& [samples, a] : target.by_samples) {
        gpu::destroy_image(dev, a.color);
        gpu::destroy_image(dev, a.depth);
    }
    target.by_samples.clear();
    target.resolve_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

std::expected<void, GpuError> Renderer::Impl::size_target(Target& target, std::uint32_t width, std::uint32_t height)
{
    release_target(target);
    ImageSpec spec;
    spec.format = color_format;
    spec.width = std::max(width, 1u);
    spec.height = std::max(height, 1u);
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    auto image = gpu::create_image(dev, spec);
    if (!image)
        return std::unexpected(image.error());
    target.resolve = *image;
    return {};
}

Attachments* Renderer::Impl::attachments(Target& target, VkSampleCountFlagBits samples)
{
    auto found = target.by_samples.find(samples);
    if (found != target.by_samples.end())
        return &found->second;
    Attachments a;
    ImageSpec spec;
    spec.width = target.resolve.width;
    spec.height = target.resolve.height;
    spec.samples = samples;
    if (samples != VK_SAMPLE_COUNT_1_BIT) {
        spec.format = color_format;
        spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        auto color = gpu::create_image(dev, spec);
        if (!color)
            return nullptr;
        a.color = *color;
    }
    spec.format = depth_format;
    spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    spec.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    auto depth = gpu::create_image(dev, spec);
    if (!depth) {
        gpu::destroy_image(dev, a.color);
        return nullptr;
    }
    a.depth = *depth;
    return &target.by_samples.emplace(samples, a).first->second;
}

VkSampleCountFlagBits Renderer::Impl::usable_samples(std::uint32_t wanted) const
{
    const MsaaSupport& m = dev.adapter.msaa;
    const std::uint32_t flags = m.rgba8_srgb & m.depth32f;
    for (std::uint32_t samples = std::min(wanted, 8u); samples > 1; samples /= 2)
        if (flags & samples)
            return sample_bit(samples);
    return VK_SAMPLE_COUNT_1_BIT;
}

std::expected<TargetId, GpuError> Renderer::create_offscreen_target(std::uint32_t width, std::uint32_t height)
{
    Target target;
    if (auto ok = impl_->size_target(target, width, height); !ok)
        return std::unexpected(ok.error());
    const TargetId id{impl_->take_id()};
    impl_->targets.emplace(id.value, std::move(target));
    return id;
}

void Renderer::destroy_target(TargetId id)
{
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end() || found->second.window)
        return;
    impl_->wait_gpu();
    const ImageId image = found->second.image;
    impl_->release_target(found->second);
    impl_->targets.erase(found);
    if (image) {
        impl_->target_images.erase(image.value);
        impl_->rewrite_materials_using(image);
    }
}

std::expected<ImageId, GpuError> Renderer::target_image(TargetId id)
{
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end() || found->second.window)
        return std::unexpected(GpuError{"only offscreen targets can be sampled"});
    Target& target = found->second;
    if (!target.image) {
        target.image = ImageId{impl_->take_id()};
        impl_->target_images.emplace(target.image.value, id);
    }
    return target.image;
}

TargetId Renderer::window_target() const
{
    return impl_->window_target;
}

std::pair<std::uint32_t, std::uint32_t> Renderer::target_size(TargetId id) const
{
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end())
        return {0, 0};
    return {found->second.resolve.width, found->second.resolve.height};
}

std::expected<void, GpuError> Renderer::Impl::rebuild_swapchain()
{
    wait_gpu();
    vkDeviceWaitIdle(dev.device);
    auto rebuilt = create_swapchain(dev, surface, window, present, swapchain);
    if (!rebuilt)
        return std::unexpected(rebuilt.error());
    destroy_swapchain(dev, swapchain);
    swapchain = std::move(*rebuilt);
    swapchain_stale = false;
    Target& target = targets.at(window_target.value);
    return size_target(target, swapchain.extent.width, swapchain.extent.height);
}

void Renderer::set_present_mode(PresentMode mode)
{
    if (mode == impl_->present)
        return;
    impl_->present = mode;
    impl_->swapchain_stale = true;
}

PresentMode Renderer::present_mode() const
{
    return impl_->present;
}

void Renderer::window_resized()
{
    impl_->swapchain_stale = true;
}

// ---- frames ------------------------------------------------------------------

void Renderer::Impl::draw_camera(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index,
                                 const FrameDesc& frame)
{
    Target& target = targets.at(camera.target.value);
    const VkSampleCountFlagBits samples = usable_samples(camera.msaa);
    Attachments* a = attachments(target, samples);
    if (!a)
        return;
    const bool clear = camera.clear_color.has_value();
    const bool multisampled = samples != VK_SAMPLE_COUNT_1_BIT;

    // A camera without a clear draws over the multisampled image of its
    // sample count; cameras sharing a target share that count in practice
    // (every camera gets the one count in force).
    if (target.resolve_layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    if (multisampled && a->color_layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        transition(cmd, a->color.image, VK_IMAGE_ASPECT_COLOR_BIT, a->color_layout,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        a->color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    transition(cmd, a->depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    // Targets that materials sample are read by this camera, not written.
    for (auto& [id, other] : targets)
        if (other.image && &other != &target && other.resolve_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            transition(cmd, other.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, other.resolve_layout,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            other.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }

    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = multisampled ? a->color.view : target.resolve.view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (multisampled) {
        color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
        color.resolveImageView = target.resolve.view;
        color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    color.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clear) {
        const glm::vec4 c = *camera.clear_color;
        color.clearValue.color = {{c.r, c.g, c.b, c.a}};
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = a->depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {target.resolve.width, target.resolve.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);

    const VkViewport viewport{0, 0, float(target.resolve.width), float(target.resolve.height), 0, 1};
    const VkRect2D scissor{{0, 0}, {target.resolve.width, target.resolve.height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);

    opaque.clear();
    translucent.clear();
    for (const DrawItem& draw : frame.draws) {
        if (!(draw.layers & camera.layers))
            continue;
        const auto material = materials.find(draw.material.value);
        if (material == materials.end() || !meshes.contains(draw.mesh.value))
            continue;
        const glm::vec4 center = camera.view * draw.model[3];
        if (is_translucent(material->second.key.blend))
            translucent.emplace_back(center.z - material->second.sort_bias, &draw);
        else
            opaque.emplace_back(float(material->second.kind.value), &draw);
    }
    // Opaque grouped by kind to save pipeline switches; translucent far to
    // near (view z is negative in front of the camera, smaller is farther).
    // Ties keep the frame's order (draws are one array, so pointers order them);
    // std::sort with that tie-break is stable without a temporary buffer.
    std::ranges::sort(opaque);
    std::ranges::sort(translucent);

    VkPipeline bound_pipeline = VK_NULL_HANDLE;
    VkDescriptorSet bound_set = VK_NULL_HANDLE;
    const std::uint32_t view_offset = static_cast<std::uint32_t>(view_index * view_stride);
    auto draw_one = [&](const DrawItem& draw) {
        const GpuMaterial& material = materials.at(draw.material.value);
        MaterialKind& kind = kinds.at(material.kind.value);
        const VkPipeline pipeline = pipeline_for(dev, kind, material.key, samples, color_format, depth_format);
        if (!pipeline)
            return;
        if (pipeline != bound_pipeline) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &view_set, 1,
                                    &view_offset);
            bound_pipeline = pipeline;
            bound_set = VK_NULL_HANDLE;
        }
        if (material.set != bound_set) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 1, 1, &material.set, 0,
                                    nullptr);
            bound_set = material.set;
        }
        vkCmdPushConstants(cmd, kind.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(glm::mat4), &draw.model);
        const GpuMesh& mesh = meshes.at(draw.mesh.value);
        if (mesh.layout.index_count == 0)
            return;
        const VkBuffer b = mesh.slice.buffer;
        const std::array<VkBuffer, 5> buffers{b, b, b, b, b};
        std::array<VkDeviceSize, 5> offsets = mesh.layout.attribute_offsets;
        for (VkDeviceSize& offset : offsets)
            offset += mesh.slice.offset;
        vkCmdBindVertexBuffers(cmd, 0, 5, buffers.data(), offsets.data());
        vkCmdBindIndexBuffer(cmd, b, mesh.slice.offset + mesh.layout.index_offset, VK_INDEX_TYPE_UINT32);
        vkCmdDrawIndexed(cmd, mesh.layout.index_count, 1, 0, 0, 0);
    };
    for (const auto& [key, draw] : opaque)
        draw_one(*draw);
    for (const auto& [key, draw] : translucent)
        draw_one(*draw);
    vkCmdEndRendering(cmd);
}

void Renderer::Impl::record_readbacks(VkCommandBuffer cmd)
{
    for (const auto& [ticket, target_id] : requested) {
        const auto found = targets.find(target_id.value);
        if (found == targets.end())
            continue;
        Target& target = found->second;
        const VkDeviceSize size = VkDeviceSize{target.resolve.width} * target.resolve.height * 4;
        Buffer buffer;
        const auto spare = std::ranges::find_if(spare_readback_buffers, [&](const Buffer& b) { return b.size >= size; });
        if (spare != spare_readback_buffers.end()) {
            buffer = *spare;
            spare_readback_buffers.erase(spare);
        } else if (auto created = create_host_buffer(dev, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT)) {
            buffer = *created;
        } else {
            continue;
        }
        transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {target.resolve.width, target.resolve.height, 1};
        vkCmdCopyImageToBuffer(cmd, target.resolve.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1,
                               &region);
        pending.push_back({ticket, target_id, buffer, target.resolve.width, target.resolve.height});
    }
    requested.clear();
}

void Renderer::Impl::finish_readbacks()
{
    for (PendingReadback& p : pending) {
        Readback done{p.ticket, p.target, {p.width, p.height, {}}};
        const auto* bytes = static_cast<const std::uint8_t*>(p.buffer.mapped);
        done.image.rgba.assign(bytes, bytes + std::size_t{p.width} * p.height * 4);
        completed.push_back(std::move(done));
        if (spare_readback_buffers.size() < 4)
            spare_readback_buffers.push_back(p.buffer);
        else
            destroy_buffer(dev, p.buffer);
    }
    pending.clear();
}

std::expected<void, GpuError> Renderer::render(const FrameDesc& frame)
{
    Impl& r = *impl_;
    r.wait_gpu();

    r.cameras.clear();
    bool uses_window = false;
    for (const CameraDesc& camera : frame.cameras) {
        if (!r.targets.contains(camera.target.value))
            continue;
        r.cameras.push_back(&camera);
        uses_window = uses_window || camera.target == r.window_target;
    }
    std::ranges::stable_sort(r.cameras, {}, [](const CameraDesc* c) { return c->order; });

    std::optional<std::uint32_t> image_index;
    int drawable_w = 0;
    int drawable_h = 0;
    if (uses_window)
        SDL_Vulkan_GetDrawableSize(r.window, &drawable_w, &drawable_h);
    if (uses_window && (drawable_w <= 0 || drawable_h <= 0)) {
        // Minimised: nothing to present until the window has an area again.
        r.swapchain_stale = true;
        std::erase_if(r.cameras, [&](const CameraDesc* c) { return c->target == r.window_target; });
    } else if (uses_window) {
        if (r.swapchain_stale)
            if (auto ok = r.rebuild_swapchain(); !ok)
                return std::unexpected(ok.error());
        image_index = acquire_image(r.dev, r.swapchain, r.acquired);
        if (!image_index) {
            // Stale or minimised: rebuild and skip the window this frame.
            r.swapchain_stale = true;
            std::erase_if(r.cameras, [&](const CameraDesc* c) { return c->target == r.window_target; });
        }
    }

    const VkDeviceSize view_bytes = std::max<std::size_t>(r.cameras.size(), 1) * r.view_stride;
    if (view_bytes > r.view_buffer.size) {
        destroy_buffer(r.dev, r.view_buffer);
        auto buffer = create_host_buffer(r.dev, view_bytes * 2, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        if (!buffer)
            return std::unexpected(buffer.error());
        r.view_buffer = *buffer;
        if (!r.view_pool) {
            auto set = allocate_view_set(r.dev, r.view_layout);
            if (!set)
                return std::unexpected(set.error());
            r.view_pool = set->first;
            r.view_set = set->second;
        }
        write_view_set(r.dev, r.view_set, r.view_buffer.buffer, sizeof(ViewBlock));
    }
    for (std::size_t i = 0; i < r.cameras.size(); ++i) {
        const CameraDesc& c = *r.cameras[i];
        ViewBlock block{c.view, c.projection, glm::inverse(c.view)[3], c.fog.color,
                        {c.fog.start, c.fog.end, c.fog.enabled ? 1.0f : 0.0f, 0.0f}};
        std::memcpy(static_cast<std::uint8_t*>(r.view_buffer.mapped) + i * r.view_stride, &block, sizeof block);
    }

    VkCommandBuffer cmd = r.frame_cmd;
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    for (std::size_t i = 0; i < r.cameras.size(); ++i)
        r.draw_camera(cmd, *r.cameras[i], static_cast<std::uint32_t>(i), frame);
    r.record_readbacks(cmd);
    if (image_index) {
        Target& target = r.targets.at(r.window_target.value);
        transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        record_present_copy(cmd, r.swapchain, *image_index, target.resolve);
    }
    vkEndCommandBuffer(cmd);

    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    if (image_index) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &r.acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &r.swapchain.presented[*image_index];
    }
    vkResetFences(r.dev.device, 1, &r.frame_fence);
    if (const VkResult result = vkQueueSubmit(r.dev.queue, 1, &submit, r.frame_fence); result != VK_SUCCESS)
        return std::unexpected(GpuError{"frame submission failed: " + vk_result_text(result)});
    r.in_flight = true;
    if (image_index && !present_image(r.dev, r.swapchain, *image_index))
        r.swapchain_stale = true;
    return {};
}

std::uint64_t Renderer::request_readback(TargetId target)
{
    const std::uint64_t ticket = impl_->next_ticket++;
    impl_->requested.emplace_back(ticket, target);
    return ticket;
}

std::vector<Readback> Renderer::take_readbacks()
{
    if (impl_->in_flight && vkGetFenceStatus(impl_->dev.device, impl_->frame_fence) == VK_SUCCESS)
        impl_->wait_gpu();
    return std::exchange(impl_->completed, {});
}

std::optional<Readback> Renderer::take_readback(std::uint64_t ticket)
{
    if (impl_->in_flight && vkGetFenceStatus(impl_->dev.device, impl_->frame_fence) == VK_SUCCESS)
        impl_->wait_gpu();
    auto& done = impl_->completed;
    const auto found = std::ranges::find(done, ticket, &Readback::ticket);
    if (found == done.end())
        return std::nullopt;
    Readback out = std::move(*found);
    done.erase(found);
    return out;
}

void Renderer::finish()
{
    impl_->wait_gpu();
}

} // namespace render::gpu
