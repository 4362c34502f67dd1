// Render targets: offscreen pictures, the window's through its swapchain, and their attachments.
#include "render/gpu/renderer_impl.hpp"

#include <SDL2/SDL_vulkan.h>

#include <algorithm>

namespace render::gpu {

namespace {

// Counts other than 2, 4 and 8 fall back to a single sample.
VkSampleCountFlagBits sample_bit(std::uint32_t samples)
{
    switch (samples) {
    case 2: return VK_SAMPLE_COUNT_2_BIT;
    case 4: return VK_SAMPLE_COUNT_4_BIT;
    case 8: return VK_SAMPLE_COUNT_8_BIT;
    default: return VK_SAMPLE_COUNT_1_BIT;
    }
}

} // namespace

// The size is in pixels, which on a high-density display differs from the window's size in screen
// units. Negative values become 0 before the cast, which would otherwise turn them into huge
// unsigned numbers.
VkExtent2D drawable_size(SDL_Window* window)
{
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(window, &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

// Frees the pictures but keeps the target's `image` id and `window` mark, so a resized target
// keeps its identity. Nothing here waits for the GPU: the caller must make sure that no submitted
// work still uses these images.
void Renderer::Impl::release_target(Target& target)
{
    gpu::destroy_image(dev, target.resolve);
    gpu::destroy_image(dev, target.scratch);
    target.scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    target.multisample_stale.clear();
    for (auto& [samples, a] : target.by_samples) {
        gpu::destroy_image(dev, a.color);
        gpu::destroy_image(dev, a.depth);
    }
    target.by_samples.clear();
    // A newly made image starts in the undefined layout, so the remembered layouts go back to it
    // together with the images.
    target.resolve_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    gpu::destroy_image(dev, target.effects_color);
    gpu::destroy_image(dev, target.effects_depth);
    target.effects_divisor = 0;
    gpu::destroy_image(dev, target.reduced);
    target.reduced_divisor = 0;
}

// Makes only the `resolve` picture; sample-count attachments follow on demand in `attachments`.
// The old images go first, so on failure the target is left empty rather than at its former size.
std::expected<void, GpuError> Renderer::Impl::size_target(Target& target, std::uint32_t width, std::uint32_t height)
{
    release_target(target);
    ImageSpec spec;
    spec.format = color_format;
    // Never beyond what the device can make: a larger image fails or crashes the driver.
    const std::uint32_t largest = std::max(dev.properties.limits.maxImageDimension2D, 1u);
    // A width of 0 becomes 1, since Vulkan allows no empty image. With a limit of 16384, a request
    // for 20000 gives 16384, and `target_size` then reports that smaller value.
    spec.width = std::clamp(width, 1u, largest);
    spec.height = std::clamp(height, 1u, largest);
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    auto image = gpu::create_image(dev, spec);
    if (!image)
        return std::unexpected(image.error());
    target.resolve = *image;
    return {};
}

// Attachments are made once per sample count and kept until `release_target` clears them, so the
// returned pointer must not outlive a resize. A failure returns null and stores nothing, so the
// next call tries again.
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
    // With one sample there is no separate colour image, and `a.color` stays empty. Only the depth
    // image is needed beside `resolve`.
    if (samples != VK_SAMPLE_COUNT_1_BIT) {
        spec.format = color_format;
        spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        auto color = gpu::create_image(dev, spec);
        if (!color)
            return nullptr;
        a.color = *color;
    }
    spec.format = depth_format;
    // One sample's depth is read when the camera's effects are drawn apart.
    spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                 (samples == VK_SAMPLE_COUNT_1_BIT ? VK_IMAGE_USAGE_SAMPLED_BIT : 0);
    spec.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    auto depth = gpu::create_image(dev, spec);
    if (!depth) {
        // The colour image is not yet in `by_samples`, so `release_target` would never find it; it
        // has to be freed here.
        gpu::destroy_image(dev, a.color);
        return nullptr;
    }
    a.depth = *depth;
    return &target.by_samples.emplace(samples, a).first->second;
}

VkSampleCountFlagBits Renderer::Impl::usable_samples(std::uint32_t wanted) const
{
    const MsaaSupport& m = dev.adapter.msaa;
    // A count is usable only if both the colour and the depth format support it. Vulkan's sample
    // bits equal the counts themselves, so the loop can test the number directly.
    const std::uint32_t flags = m.rgba8_srgb & m.depth32f;
    // Tries the wanted count, then halves it. If the shared flags hold 1 and 4, a wish for 8 fails
    // at 8 and returns 4; a wish for 0 or 1 skips the loop.
    for (std::uint32_t samples = std::min(wanted, 8u); samples > 1; samples /= 2)
        if (flags & samples)
            return sample_bit(samples);
    return VK_SAMPLE_COUNT_1_BIT;
}

std::expected<TargetId, GpuError> Renderer::create_offscreen_target(std::uint32_t width, std::uint32_t height)
{
    impl_->settle();
    Target target;
    if (auto ok = impl_->size_target(target, width, height); !ok)
        return std::unexpected(ok.error());
    // The id is taken only after the images exist, so a failed creation leaves no entry behind.
    const TargetId id{impl_->take_id()};
    impl_->targets.emplace(id.value, std::move(target));
    return id;
}

// Unknown ids and the window's own target are ignored.
void Renderer::destroy_target(TargetId id)
{
    impl_->settle();
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end() || found->second.window)
        return;
    impl_->wait_gpu();
    // The id is copied out because erasing the entry invalidates `found`.
    const ImageId image = found->second.image;
    impl_->release_target(found->second);
    impl_->targets.erase(found);
    // Only a target that `target_image` has given an id can be sampled elsewhere. Its mapping goes
    // first, then the descriptor set and the materials that referred to the destroyed picture.
    if (image) {
        impl_->target_images.erase(image.value);
        impl_->forget_lightmap_set(image);
        impl_->rewrite_materials_using(image);
    }
}

std::expected<ImageId, GpuError> Renderer::target_image(TargetId id)
{
    impl_->settle();
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end() || found->second.window)
        return std::unexpected(GpuError{"only offscreen targets can be sampled"});
    Target& target = found->second;
    // The id is handed out on the first request and kept, so later calls return the same one, even
    // after the target's images are remade.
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

// Gives the size of the picture actually made, after clamping, or 0 by 0 for an unknown id.
std::pair<std::uint32_t, std::uint32_t> Renderer::target_size(TargetId id) const
{
    impl_->settle();
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end())
        return {0, 0};
    return {found->second.resolve.width, found->second.resolve.height};
}

// A semaphore an unused acquisition signalled is never waited on: both are
// made anew (the device is idle). Also makes the first two.
void Renderer::Impl::replace_acquire_semaphores()
{
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (VkSemaphore& s : acquire_semaphores) {
        // Vulkan ignores the destruction of a null handle, which lets one loop serve both the
        // first creation and later replacements.
        vkDestroySemaphore(dev.device, s, nullptr);
        vkCreateSemaphore(dev.device, &info, nullptr, &s);
    }
}

std::expected<void, GpuError> Renderer::Impl::rebuild_swapchain()
{
    wait_gpu();
    // The old swapchain is replaced whatever its last present found, and an
    // image acquired after it goes unused.
    bool unused_image = false;
    if (presenter) {
        (void)presenter->finish();
        unused_image = presenter->take_acquired().has_value();
    }
    // The presenter is finished before this, and the whole device must be idle before semaphores
    // or the old swapchain may be destroyed.
    vkDeviceWaitIdle(dev.device);
    if (unused_image)
        replace_acquire_semaphores();
    // The old swapchain is handed to the creation and destroyed only once the new one exists. On
    // failure it stays in place and `swapchain_stale` is not cleared.
    auto rebuilt = create_swapchain(dev, surface, drawable, present, swapchain);
    if (!rebuilt)
        return std::unexpected(rebuilt.error());
    destroy_swapchain(dev, swapchain);
    swapchain = std::move(*rebuilt);
    swapchain_stale = false;
    Target& target = targets.at(window_target.value);
    // The picture takes the extent the swapchain really got, which may differ from the size asked
    // for.
    return size_target(target, swapchain.extent.width, swapchain.extent.height);
}

void Renderer::set_present_mode(PresentMode mode)
{
    impl_->settle();
    if (mode == impl_->present)
        return;
    impl_->present = mode;
    // The swapchain is only marked here; the costly work is left to `rebuild_swapchain`. Setting
    // the mode already in use marks nothing.
    impl_->swapchain_stale = true;
}

PresentMode Renderer::present_mode() const
{
    impl_->settle();
    return impl_->present;
}

void Renderer::window_resized()
{
    impl_->settle();
    impl_->swapchain_stale = true;
}

} // namespace render::gpu
