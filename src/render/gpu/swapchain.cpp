/*
 * Creates the window's swapchain, acquires and presents its images, and copies the finished
 * picture into them. A frame runs acquire_image, record_present_copy, a submit by the caller, then
 * present_image with the same index. The picture arrives by blit, so swapchain images need
 * transfer-destination usage. start_present_warm_up performs the same blit once into a scratch
 * image of the swapchain's format and size, and finish_present_warm_up waits for it and releases
 * its objects. Queue access in these functions goes through device.queue_lock.
 */
#include "render/gpu/swapchain.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

namespace render::gpu {
namespace {

bool offers(std::span<const VkPresentModeKHR> offered, VkPresentModeKHR mode)
{
    return std::ranges::find(offered, mode) != offered.end();
}

// The wanted formats form the outer loop, so their order beats the surface's: a surface listing
// RGBA before BGRA still gets BGRA. If neither sRGB format is offered with the sRGB colour space,
// the surface's first format is used, whatever it is.
VkSurfaceFormatKHR choose_format(VkPhysicalDevice physical, VkSurfaceKHR surface)
{
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB})
        for (const VkSurfaceFormatKHR& f : formats)
            if (f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
                return f;
    return formats.empty() ? VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
                           : formats.front();
}

} // namespace

// Falls back to FIFO, the one mode Vulkan requires each presentable surface to support, so the
// result is usable even if `offered` is empty. With only FIFO and MAILBOX offered, AutoNoVsync
// misses IMMEDIATE and takes MAILBOX, while Immediate ends at FIFO.
VkPresentModeKHR choose_present_mode(PresentMode wanted, std::span<const VkPresentModeKHR> offered)
{
    auto first_offered = [&](std::initializer_list<VkPresentModeKHR> order) {
        for (VkPresentModeKHR mode : order)
            if (offers(offered, mode))
                return mode;
        return VK_PRESENT_MODE_FIFO_KHR;
    };
    switch (wanted) {
    case PresentMode::AutoVsync: return first_offered({VK_PRESENT_MODE_FIFO_RELAXED_KHR});
    case PresentMode::AutoNoVsync: return first_offered({VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR});
    case PresentMode::Fifo: return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed: return first_offered({VK_PRESENT_MODE_FIFO_RELAXED_KHR});
    case PresentMode::Immediate: return first_offered({VK_PRESENT_MODE_IMMEDIATE_KHR});
    case PresentMode::Mailbox: return first_offered({VK_PRESENT_MODE_MAILBOX_KHR});
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

// `old` stays the caller's to destroy, once the GPU is done with it. Reaching vkCreateSwapchainKHR
// retires it even if that call fails, so no more images can be acquired from it; the earlier error
// return leaves it untouched.
std::expected<Swapchain, GpuError> create_swapchain(const Device& device, VkSurfaceKHR surface, VkExtent2D drawable,
                                                    PresentMode mode, const Swapchain& old)
{
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device.physical, surface, &caps);
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device.physical, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device.physical, surface, &count, modes.data());

    VkExtent2D extent = caps.currentExtent;
    // A width of UINT32_MAX is how a surface says that the swapchain decides the size. Then the
    // drawable size is used, raised to at least 1 and held within the surface's limits; otherwise
    // `drawable` is ignored.
    if (extent.width == UINT32_MAX)
        extent = {std::clamp(std::max(drawable.width, 1u), caps.minImageExtent.width, caps.maxImageExtent.width),
                  std::clamp(std::max(drawable.height, 1u), caps.minImageExtent.height, caps.maxImageExtent.height)};
    // Vulkan does not accept a zero extent. If either side is zero both become 1, so 800 x 0 turns
    // into 1 x 1.
    if (extent.width == 0 || extent.height == 0)
        extent = {1, 1};
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
        return std::unexpected(GpuError{"the window's swapchain images cannot be copied into"});
    const VkSurfaceFormatKHR format = choose_format(device.physical, surface);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    // One image above the minimum, so that acquiring is less likely to wait for the presentation
    // engine. A maxImageCount of 0 means no limit: minimum 2 gives 3 with maximum 0, but 2 with
    // maximum 2.
    info.minImageCount = caps.maxImageCount ? std::min(caps.minImageCount + 1, caps.maxImageCount)
                                            : caps.minImageCount + 1;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR))
        info.compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = choose_present_mode(mode, modes);
    info.clipped = VK_TRUE;
    info.oldSwapchain = old.swapchain;
    Swapchain out;
    if (const VkResult r = vkCreateSwapchainKHR(device.device, &info, nullptr, &out.swapchain); r != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create the window swapchain: " + vk_result_text(r)});
    out.format = format.format;
    out.extent = extent;
    // The driver may create more images than minImageCount asked for, so the count is read back
    // rather than assumed.
    vkGetSwapchainImagesKHR(device.device, out.swapchain, &count, nullptr);
    out.images.resize(count);
    vkGetSwapchainImagesKHR(device.device, out.swapchain, &count, out.images.data());
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // One semaphore per image, not per frame: presentation may still be waiting on a semaphore
    // until its image is acquired again, so `presented` is to be indexed by the acquired image.
    out.presented.resize(count);
    for (VkSemaphore& s : out.presented)
        vkCreateSemaphore(device.device, &semaphore, nullptr, &s);
    return out;
}

// Does not wait for the GPU: the caller must make sure that no submitted work or pending present
// still uses the images or semaphores. The reset at the end turns a second call into a no-op.
void destroy_swapchain(const Device& device, Swapchain& swapchain)
{
    for (VkSemaphore s : swapchain.presented)
        vkDestroySemaphore(device.device, s, nullptr);
    if (swapchain.swapchain)
        vkDestroySwapchainKHR(device.device, swapchain.swapchain, nullptr);
    swapchain = Swapchain{};
}

std::optional<std::uint32_t> acquire_image(const Device& device, VkSwapchainKHR swapchain, VkSemaphore signal)
{
    if (!swapchain)
        return std::nullopt;
    std::uint32_t index = 0;
    const std::lock_guard lock(*device.queue_lock);
    const VkResult r = vkAcquireNextImageKHR(device.device, swapchain, UINT64_MAX, signal, VK_NULL_HANDLE, &index);
    // A suboptimal swapchain still hands out an image and will signal the semaphore, so the index
    // must be used. On the other results no image was acquired and `signal` stays unsignalled;
    // nothing may be submitted that waits on it.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR)
        return std::nullopt;
    return index;
}

bool present_image(const Device& device, VkSwapchainKHR swapchain, VkSemaphore wait, std::uint32_t index)
{
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &wait;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &index;
    // Vulkan requires calls on one queue to be serialized by the application; the submit in
    // start_present_warm_up takes the same lock.
    const std::lock_guard lock(*device.queue_lock);
    const VkResult r = vkQueuePresentKHR(device.queue, &info);
    // Stricter than acquire_image: a suboptimal present returns false although the image was
    // queued, so false does not mean that the picture was dropped.
    return r == VK_SUCCESS;
}

namespace {

// A blit converts between the target's RGBA and the swapchain's BGRA.
void blit_picture(VkCommandBuffer cmd, const GpuImage& source, VkImage into, VkExtent2D extent)
{
    // Copies the area both images share at 1:1, from the top left corner, without scaling. A 1920
    // x 1080 source and a 1280 x 720 window give a 1280 x 720 cut-out. As the sizes match, nearest
    // filtering picks exact texels.
    const std::int32_t w = static_cast<std::int32_t>(std::min(source.width, extent.width));
    const std::int32_t h = static_cast<std::int32_t>(std::min(source.height, extent.height));
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {w, h, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {w, h, 1};
    vkCmdBlitImage(cmd, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, into, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &blit, VK_FILTER_NEAREST);
}

} // namespace

// `source` must already be in the transfer-source layout, and `index` must come from
// acquire_image. The image ends up in the layout that presenting requires.
void record_present_copy(VkCommandBuffer cmd, const Swapchain& swapchain, std::uint32_t index, const GpuImage& source)
{
    const VkImage image = swapchain.images[index];
    // Starting from UNDEFINED drops the image's earlier contents, which also fits an image that
    // has never been used.
    transition(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    blit_picture(cmd, source, image, swapchain.extent);
    transition(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
}

// Returns without waiting for the GPU. `source` must stay alive until finish_present_warm_up has
// run on the result, and it is left in the transfer-source layout, which the caller has to track.
// When nothing is returned, no commands ran and `source` keeps `source_layout`.
std::optional<PresentWarmUp> start_present_warm_up(const Device& device, const Swapchain& swapchain,
                                                   const GpuImage& source, VkImageLayout source_layout)
{
    PresentWarmUp out;
    ImageSpec spec;
    spec.format = swapchain.format;
    spec.width = swapchain.extent.width;
    spec.height = swapchain.extent.height;
    spec.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT; // sampled: it has a view
    auto scratch = create_image(device, spec);
    if (!scratch)
        return std::nullopt;
    out.scratch = *scratch;
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.queueFamilyIndex = device.queue_family;
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    // The chain stops at the first failure, and the comma expression sets the pool only once it
    // exists, just before the allocation that needs it.
    const bool made = vkCreateCommandPool(device.device, &pool, nullptr, &out.pool) == VK_SUCCESS &&
                      vkCreateFence(device.device, &fence, nullptr, &out.fence) == VK_SUCCESS &&
                      (alloc.commandPool = out.pool, vkAllocateCommandBuffers(device.device, &alloc, &cmd)) == VK_SUCCESS;
    if (!made) {
        // The fence must go before the shared clean-up: finish_present_warm_up waits without a
        // time limit on any fence it finds, and an unsubmitted one would never be signalled.
        vkDestroyFence(device.device, out.fence, nullptr);
        out.fence = VK_NULL_HANDLE; // never submitted
        finish_present_warm_up(device, out);
        return std::nullopt;
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    transition(cmd, source.image, VK_IMAGE_ASPECT_COLOR_BIT, source_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    transition(cmd, out.scratch.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    blit_picture(cmd, source, out.scratch.image, swapchain.extent);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    VkResult submitted = VK_SUCCESS;
    {
        // The block ends the lock right after the submit, so other users of the queue are not held
        // up while the blit runs.
        const std::lock_guard lock(*device.queue_lock);
        submitted = vkQueueSubmit(device.queue, 1, &submit, out.fence);
    }
    if (submitted != VK_SUCCESS) {
        vkDestroyFence(device.device, out.fence, nullptr);
        out.fence = VK_NULL_HANDLE; // nothing to wait for
        finish_present_warm_up(device, out);
        return std::nullopt;
    }
    return out;
}

// Waits first because the command buffer and the scratch image may not be destroyed while the GPU
// uses them. A null fence skips the wait, which is how the failure paths of start_present_warm_up
// release a half-built value.
void finish_present_warm_up(const Device& device, PresentWarmUp& warm_up)
{
    if (warm_up.fence) {
        vkWaitForFences(device.device, 1, &warm_up.fence, VK_TRUE, UINT64_MAX);
        vkDestroyFence(device.device, warm_up.fence, nullptr);
    }
    vkDestroyCommandPool(device.device, warm_up.pool, nullptr); // frees its command buffer
    destroy_image(device, warm_up.scratch);
    warm_up = {};
}

} // namespace render::gpu
