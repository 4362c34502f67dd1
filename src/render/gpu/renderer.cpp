// The renderer's start and end: the device, its shared pieces and the calls that wait for the GPU.
#include "render/gpu/renderer_impl.hpp"

#include "pkg_assets/text_format.hpp"

#include <SDL2/SDL_vulkan.h>
#include <fmt/format.h>

#include <thread>
#include <tuple>

namespace render::gpu {

// Also runs when create() gives up halfway. The threads end first, then the GPU goes idle, and
// only then are the objects they used destroyed; the vkDestroy calls ignore handles that are still
// null.
Renderer::Impl::~Impl()
{
    // A frame may still be recording on this thread, and it uses nearly everything destroyed
    // below, so it goes first.
    recorder.reset();
    if (prebuilders) {
        // Stopped before the report is read, and reported before the object is gone.
        prebuilders->stop();
        note_prebuilt(*prebuilders);
    }
    prebuilders.reset();
    ahead.reset();
    if (!dev.device)
        return;
    // Both threads end before the idle wait: Vulkan lets no other thread use a queue during
    // vkDeviceWaitIdle, and a present uses the queue and the swapchain.
    presenter.reset();
    fence_thread.reset();
    vkDeviceWaitIdle(dev.device);
    finish_present_warm_up();
    frame_commands.reset();
    // Must come before the next call, as the data can be read only from a living cache.
    save_pipeline_cache();
    vkDestroyPipelineCache(dev.device, pipeline_cache, nullptr);
    pass_timer.destroy(dev);
    for (auto& p : pending)
        destroy_buffer(dev, p.buffer);
    for (auto& b : spare_readback_buffers)
        destroy_buffer(dev, b);
    for (auto& [id, t] : targets)
        release_target(t);
    for (auto& [id, k] : kinds)
        destroy_material_kind(dev, k);
    for (auto& [id, k] : post_kinds)
        destroy_post_kind(dev, k);
    destroy_cover_pipelines(dev, cover);
    destroy_ui_pipeline(dev, ui);
    destroy_buffer(dev, ui_buffer);
    vkDestroyDescriptorPool(dev.device, ui_pool, nullptr);
    vkDestroyShaderModule(dev.device, post_vertex, nullptr);
    vkDestroyDescriptorPool(dev.device, post_pool, nullptr);
    vkDestroyDescriptorSetLayout(dev.device, post_layout, nullptr);
    vkDestroyDescriptorSetLayout(dev.device, lightmap_layout, nullptr);
    vkDestroySampler(dev.device, post_sampler, nullptr);
    vkDestroySampler(dev.device, lightmap_sampler, nullptr);
    destroy_buffer(dev, post_buffer);
    destroy_buffer(dev, light_buffer);
    destroy_shadow_maps(dev, shadows);
    for (auto& [desc, s] : samplers)
        vkDestroySampler(dev.device, s, nullptr);
    // The gpu:: is needed: inside the class the plain name finds Renderer::destroy_image, which
    // takes an ImageId.
    for (auto& [id, i] : images)
        gpu::destroy_image(dev, i);
    arena.destroy();
    uniform_arena.destroy();
    descriptors.destroy();
    destroy_buffer(dev, view_buffer);
    vkDestroyDescriptorPool(dev.device, view_pool, nullptr);
    vkDestroyDescriptorSetLayout(dev.device, view_layout, nullptr);
    vkDestroyShaderModule(dev.device, vertex_module, nullptr);
    vkDestroyFence(dev.device, frame_fence, nullptr);
    for (VkSemaphore s : acquire_semaphores)
        vkDestroySemaphore(dev.device, s, nullptr);
    // Vulkan wants the swapchain gone before its surface, and the surface before the instance it
    // was made from. Without a window the surface is null.
    destroy_swapchain(dev, swapchain);
    if (surface)
        vkDestroySurfaceKHR(dev.instance, surface, nullptr);
    destroy_device(dev);
}

// Ends the frame in flight, if there is one; a second call in a row returns at once. The command
// buffers are released, and the stamps and readbacks taken, only after the wait, because until
// then the GPU may still be using or writing them.
void Renderer::Impl::wait_gpu()
{
    if (!in_flight)
        return;
    fence_thread->wait(); // the frame's stamps are read there too
    in_flight = false;
    frame_commands->release();
    pass_timer.collect();
    finish_readbacks();
}

void Renderer::Impl::log(std::string_view name, std::string_view fields) const
{
    if (options.log)
        options.log(name, fields);
}

// Read once for the device, at its start; said once, by the window's device
// (the helpers' follow it), when the limit makes it fewer.
void Renderer::Impl::choose_pipeline_threads()
{
    // May be 0 when the system cannot tell the number of cores.
    const unsigned cores = std::thread::hardware_concurrency();
    const std::optional<std::uint64_t> limit = address_space_limit();
    // The counts without the limit, kept only to see and log whether the limit changed them.
    const PipelineThreads plain = pipeline_threads_for_cores(cores);
    pipeline_threads = pipeline_threads_for(cores, limit);
    if (software && options.prebuild_in_parallel && pipeline_threads != plain)
        log("pipeline_threads_default",
            fmt::format("helpers={} build_threads={} default_helpers={} default_build_threads={} "
                        "reason=address_limit limit_bytes={} adapter={}",
                        pipeline_threads.helpers, pipeline_threads.build_threads, plain.helpers, plain.build_threads,
                        limit.value_or(0), pkg_assets::text::quoted(dev.adapter.name)));
}

std::expected<VkShaderModule, GpuError> Renderer::Impl::shader_module(std::string_view source, ShaderStage stage,
                                                                      std::string_view name)
{
    auto code = shader_code(options.prebuilt_shaders, source, stage, name);
    if (!code)
        return std::unexpected(code.error());
    // Noted before the module is made, so a run-time compile is logged even when the next step
    // fails.
    note_compiled(code->compiled_now, name);
    return create_shader_module(dev, code->spirv);
}

// A shader compiled at run time is one the build did not know: worth a line,
// as it costs start-up time.
void Renderer::Impl::note_compiled(bool compiled_now, std::string_view name) const
{
    if (compiled_now)
        log("shader_compiled", fmt::format("name={} reason=not_prebuilt", pkg_assets::text::quoted(name)));
}

// Makes the pieces that need no window. Each result goes into its member as soon as it exists, so
// on an early error return the destructor still finds and frees it.
std::expected<void, GpuError> Renderer::Impl::init()
{
    // Created unsignalled, so a wait on it can end only after a submit has been given it.
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(dev.device, &fence, nullptr, &frame_fence);
    replace_acquire_semaphores(); // none yet: made
    frame_commands = std::make_unique<FrameCommands>(dev);
    if (!frame_commands->valid())
        return std::unexpected(GpuError{"cannot create the frame's command buffers"});

    arena.init(dev, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
               dev.properties.limits.minUniformBufferOffsetAlignment);
    uniform_arena.init(dev, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, dev.properties.limits.minUniformBufferOffsetAlignment,
                       VkDeviceSize{4} << 10);
    descriptors.init(dev);
    // Dynamic offsets must be multiples of the device's minimum alignment, so each camera's block
    // is padded up to it. A 300-byte block with an alignment of 256 takes 512 bytes, which puts
    // view index 2 at offset 1024.
    view_stride = align_up(sizeof(ViewBlock), dev.properties.limits.minUniformBufferOffsetAlignment);
    light_stride = align_up(LIGHT_RANGE, dev.properties.limits.minStorageBufferOffsetAlignment);
    auto layout = create_view_layout(dev);
    if (!layout)
        return std::unexpected(layout.error());
    view_layout = *layout;
    auto shadow_maps = create_shadow_maps(dev);
    if (!shadow_maps)
        return std::unexpected(shadow_maps.error());
    shadows = *shadow_maps;
    auto single = create_single_texture_layout(dev);
    if (!single)
        return std::unexpected(single.error());
    lightmap_layout = *single;
    lightmap_sampler = create_sampler(dev, {AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                            AddressMode::ClampToEdge, Filter::Linear, Filter::Linear,
                                            Filter::Linear, 1});
    // This runs inside create(), before a caller has a renderer to set shader libraries on.
    auto assembled = assemble_shader(standard_vertex_source(), libraries);
    if (!assembled)
        return std::unexpected(assembled.error());
    auto vertex = shader_module(*assembled, ShaderStage::Vertex, "standard.vert");
    if (!vertex)
        return std::unexpected(vertex.error());
    vertex_module = *vertex;
    // Needs the vertex module and the view layout made above, so it cannot move before them.
    auto cover_pipelines = create_cover_pipelines(dev, vertex_module, view_layout);
    if (!cover_pipelines)
        return std::unexpected(cover_pipelines.error());
    cover = *cover_pipelines;

    white = ImageId{take_id()};
    white_cube = ImageId{take_id()};
    black = ImageId{take_id()};
    // Each entry is an id, a layer count (6 for the faces of the cube) and the value its bytes
    // start with.
    for (auto [id, layers, value] : {std::tuple{white, 1u, 255}, std::tuple{white_cube, 6u, 255},
                                     std::tuple{black, 1u, 0}}) {
        // One pixel of four bytes for each layer: 4 bytes for the flat images, 24 for the cube.
        ImageData data{1, 1, layers, 1, true, std::vector<std::uint8_t>(4 * layers, static_cast<std::uint8_t>(value))};
        // Steps over the alpha bytes at 3, 7, 11 and so on. Black thus becomes 0, 0, 0, 255 and
        // stays opaque; the white ones do not change.
        for (std::size_t i = 3; i < data.bytes.size(); i += 4)
            data.bytes[i] = 255;
        auto image = upload_image(dev, data);
        if (!image)
            return std::unexpected(image.error());
        // Kept in the same table as other images, so the destructor's loop frees them too. Draws
        // without a lightmap bind the black one.
        images.emplace(id.value, *image);
    }
    if (auto ok = init_posts(); !ok)
        return ok;
    return init_ui();
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because the unique_ptr can delete an Impl only where its
// type is complete.
Renderer::~Renderer() = default;

// The device comes first, then the shared pieces, then the window's surface and swapchain. From
// the moment the Impl holds the device, each error return destroys what was made so far through
// ~Impl.
std::expected<std::unique_ptr<Renderer>, GpuError> Renderer::create(const RendererOptions& options)
{
    std::vector<const char*> extensions;
    if (options.window) {
        unsigned count = 0;
        // Asked twice: the first call gives only the count, the second fills the array. Without a
        // window the list stays empty.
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
    impl->software = impl->dev.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // Set before any target is made, since the pages are made together with the target.
    impl->dev.fault_in_attachments = impl->software && options.fault_in_targets;
    impl->choose_pipeline_threads();
    impl->open_pipeline_cache();
    impl->pass_timer.init(impl->dev);
    impl->fence_thread = std::make_unique<JobThread>();
    impl->recorder = std::make_unique<JobThread>();
    impl->ahead = std::make_unique<PipelineAhead>(impl->dev, color_format, depth_format);
    if (auto ok = impl->init(); !ok)
        return std::unexpected(ok.error());
    if (options.window) {
        impl->window = options.window;
        if (!SDL_Vulkan_CreateSurface(options.window, impl->dev.instance, &impl->surface))
            return std::unexpected(GpuError{std::string{"cannot create the window surface: "} + SDL_GetError()});
        // The device was created before the surface existed, so only now can its queue family be
        // checked against it.
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(impl->dev.physical, impl->dev.queue_family, impl->surface, &supported);
        if (!supported)
            return std::unexpected(GpuError{"the graphics queue cannot present to the window"});
        // The callback runs on the presenting thread. It holds its own copy of the log function,
        // so it does not reach into the Impl from there.
        impl->presenter = std::make_unique<PresentThread>(impl->dev, [log = options.log] {
            if (log)
                log("first_frame_shown", "");
        });
        impl->window_target = TargetId{impl->take_id()};
        // The [] creates the target's entry, which the warm-up below looks up with at().
        impl->targets[impl->window_target.value].window = true;
        impl->drawable = drawable_size(options.window);
        if (auto ok = impl->rebuild_swapchain(); !ok)
            return std::unexpected(ok.error());
        if (impl->software) {
            Target& target = impl->targets.at(impl->window_target.value);
            impl->present_warm_up =
                start_present_warm_up(impl->dev, impl->swapchain, target.resolve, target.resolve_layout);
            // The warm-up leaves the picture in this layout. The first camera's transition starts
            // from the recorded layout, so the record must match.
            if (impl->present_warm_up)
                target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        }
    }
    // A plain new, because make_unique cannot call the private constructor.
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

bool Renderer::cpu_device() const
{
    return impl_->dev.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

const AdapterInfo& Renderer::adapter() const
{
    return impl_->dev.adapter;
}

AllocatorReport Renderer::allocator_report() const
{
    return gpu::allocator_report(impl_->dev);
}

// The span views the renderer's own flags, which drawing a later frame writes again, so use or
// copy it before then.
std::span<const std::uint8_t> Renderer::drawn_last_frame() const
{
    impl_->settle();
    return impl_->drawn;
}

void Renderer::finish()
{
    // The recording must be over first: a frame not yet submitted is not one that wait_gpu() could
    // wait for.
    impl_->settle();
    impl_->wait_gpu();
}

void Renderer::wait_pipelines_ahead()
{
    impl_->settle();
    impl_->ahead->wait();
}

// Does not call wait_gpu() itself. Stamps are collected there, so the times of a frame still in
// flight come with a later call.
std::vector<PassTime> Renderer::take_pass_times()
{
    impl_->settle();
    return impl_->pass_timer.take();
}

} // namespace render::gpu
