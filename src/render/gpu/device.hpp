#pragma once
// The Vulkan instance, the chosen adapter, the logical device with its one
// graphics queue, and the small helpers that allocate buffers and images.
// Internal to the GPU layer: other modules use render::gpu::Renderer.
#include "render/gpu/types.hpp"

#include <vulkan/vulkan.h>

// Vulkan structs are set up as `VkX info{sType}` and filled field by field.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace render::gpu {

struct Device {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    bool anisotropy = false;
    // The pages of each new attachment's memory are made when it is made
    // (a software device's, whose first draws would fault them in on every
    // raster thread at once).
    bool fault_in_attachments = false;
    AdapterInfo adapter;
    // Pipelines are made through this cache (owned by the renderer, which
    // keeps it between runs); null makes each pipeline from scratch.
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    // Held around every use of the queue: the window's frames are presented
    // from a thread of their own.
    std::shared_ptr<std::mutex> queue_lock = std::make_shared<std::mutex>();
    // The first result with which the device refused to make a pipeline, on
    // any thread; VK_SUCCESS while it made every one.
    std::shared_ptr<std::atomic<VkResult>> pipeline_failure = std::make_shared<std::atomic<VkResult>>(VK_SUCCESS);
    // The memory blocks allocated through this device and not yet freed,
    // counted atomically so that no caller's thread matters.
    struct MemoryTally {
        std::atomic<std::uint64_t> bytes{0};
        std::atomic<std::uint64_t> blocks{0};
    };
    std::shared_ptr<MemoryTally> memory_tally = std::make_shared<MemoryTally>();
};

// Creates instance and device. `instance_extensions` are those the window
// system needs for a surface (empty for offscreen use).
std::expected<Device, GpuError> create_device(std::span<const char* const> instance_extensions);
void destroy_device(Device& device);
// What the buffers and images made through `device` hold now.
AllocatorReport allocator_report(const Device& device);

struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    VkDeviceSize memory_size = 0; // of `memory`
    void* mapped = nullptr; // host-visible buffers stay mapped
};

struct GpuImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize memory_size = 0; // of `memory`
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 1;
    std::uint32_t mip_levels = 1;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

// Host-visible, coherent, persistently mapped buffer.
std::expected<Buffer, GpuError> create_host_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage);
void destroy_buffer(const Device& device, Buffer& buffer);

struct ImageSpec {
    VkFormat format = VK_FORMAT_R8G8B8A8_SRGB;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t layers = 1; // 6 makes a cube image
    std::uint32_t mip_levels = 1;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkImageUsageFlags usage = 0;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
};
std::expected<GpuImage, GpuError> create_image(const Device& device, const ImageSpec& spec);
void destroy_image(const Device& device, GpuImage& image);

// Records and runs one command buffer, waiting for it to finish.
template <class Record>
void submit_now(const Device& device, Record&& record);
VkCommandBuffer begin_one_time(const Device& device);
void end_one_time(const Device& device, VkCommandBuffer cmd);

// Full-subresource layout change with a conservative barrier.
void transition(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
                std::uint32_t layers = VK_REMAINING_ARRAY_LAYERS, std::uint32_t levels = VK_REMAINING_MIP_LEVELS);

std::string vk_result_text(VkResult result);

template <class Record>
void submit_now(const Device& device, Record&& record)
{
    VkCommandBuffer cmd = begin_one_time(device);
    record(cmd);
    end_one_time(device, cmd);
}

} // namespace render::gpu
