#pragma once
// The window's swapchain: built for the drawable size and present mode,
// rebuilt when stale. Frames are drawn into the window target's own image and
// copied into the acquired swapchain image. Internal to the GPU layer.
#include "render/gpu/device.hpp"

#include <optional>

namespace render::gpu {

struct Swapchain {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{};
    std::vector<VkImage> images;
    std::vector<VkSemaphore> presented; // one per image: rendering done, may present
};

// The Vulkan present mode used for a requested mode, given what the surface
// offers (Fifo is always offered).
VkPresentModeKHR choose_present_mode(PresentMode wanted, std::span<const VkPresentModeKHR> offered);

// Builds a swapchain; `old` (may be empty) is handed over as the old one.
// `drawable` is the window's drawable size, for a surface that leaves the
// size to the swapchain.
std::expected<Swapchain, GpuError> create_swapchain(const Device& device, VkSurfaceKHR surface, VkExtent2D drawable,
                                                    PresentMode mode, const Swapchain& old);
void destroy_swapchain(const Device& device, Swapchain& swapchain);

// Index of the acquired image, or nothing when the swapchain is stale or the
// window has no area.
std::optional<std::uint32_t> acquire_image(const Device& device, VkSwapchainKHR swapchain, VkSemaphore signal);
// Presents image `index` once `wait` is signalled; false when the swapchain
// turned out stale. Both take the device's queue lock.
bool present_image(const Device& device, VkSwapchainKHR swapchain, VkSemaphore wait, std::uint32_t index);
// Copies `source` (in TRANSFER_SRC layout) into the swapchain image, leaving
// it ready to present.
void record_present_copy(VkCommandBuffer cmd, const Swapchain& swapchain, std::uint32_t index, const GpuImage& source);

// The present's copy run once, ahead, into an image like the swapchain's: a
// driver that builds the copy's shader at its first use and keeps it in no
// cache (lavapipe: 60 to 90 ms on its queue thread, in every run) does so
// while the caller goes on loading, not in the first frame. Submitted
// without waiting; `source` is left in TRANSFER_SRC layout.
struct PresentWarmUp {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    GpuImage scratch;
};
std::optional<PresentWarmUp> start_present_warm_up(const Device& device, const Swapchain& swapchain,
                                                   const GpuImage& source, VkImageLayout source_layout);
// Waits for it and frees what it used.
void finish_present_warm_up(const Device& device, PresentWarmUp& warm_up);

} // namespace render::gpu
