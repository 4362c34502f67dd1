#include "render/gpu/swapchain.hpp"

#include <algorithm>

namespace render::gpu {
namespace {

bool offers(std::span<const VkPresentModeKHR> offered, VkPresentModeKHR mode)
{
    return std::ranges::find(offered, mode) != offered.end();
}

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
    if (extent.width == UINT32_MAX)
        extent = {std::clamp(std::max(drawable.width, 1u), caps.minImageExtent.width, caps.maxImageExtent.width),
                  std::clamp(std::max(drawable.height, 1u), caps.minImageExtent.height, caps.maxImageExtent.height)};
    if (extent.width == 0 || extent.height == 0)
        extent = {1, 1};
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
        return std::unexpected(GpuError{"the window's swapchain images cannot be copied into"});
    const VkSurfaceFormatKHR format = choose_format(device.physical, surface);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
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
    vkGetSwapchainImagesKHR(device.device, out.swapchain, &count, nullptr);
    out.images.resize(count);
    vkGetSwapchainImagesKHR(device.device, out.swapchain, &count, out.images.data());
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    out.presented.resize(count);
    for (VkSemaphore& s : out.presented)
        vkCreateSemaphore(device.device, &semaphore, nullptr, &s);
    return out;
}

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
    const std::lock_guard lock(*device.queue_lock);
    const VkResult r = vkQueuePresentKHR(device.queue, &info);
    return r == VK_SUCCESS;
}

void record_present_copy(VkCommandBuffer cmd, const Swapchain& swapchain, std::uint32_t index, const GpuImage& source)
{
    const VkImage image = swapchain.images[index];
    transition(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const std::int32_t w = static_cast<std::int32_t>(std::min(source.width, swapchain.extent.width));
    const std::int32_t h = static_cast<std::int32_t>(std::min(source.height, swapchain.extent.height));
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {w, h, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {w, h, 1};
    // A blit converts between the target's RGBA and the swapchain's BGRA.
    vkCmdBlitImage(cmd, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   1, &blit, VK_FILTER_NEAREST);
    transition(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
}

} // namespace render::gpu
