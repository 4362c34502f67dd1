#pragma once
// Sub-allocation of host-visible buffers and of descriptor sets from large
// blocks and shared pools, so thousands of meshes and materials do not each
// take one of the device's few memory allocations or a pool of their own.
// Internal to the GPU layer.
#include "render/gpu/device.hpp"

#include <map>

namespace render::gpu {

// A piece of an arena block; `mapped` points at its first byte.
struct Slice {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    std::uint8_t* mapped = nullptr;
    std::uint32_t block = 0;
};

class BufferArena {
public:
    void init(const Device& device, VkBufferUsageFlags usage, VkDeviceSize alignment,
              VkDeviceSize block_size = VkDeviceSize{32} << 20);
    // First fit in the existing blocks, else a new block (a request larger
    // than a block gets a block of its own size).
    std::expected<Slice, GpuError> allocate(VkDeviceSize size);
    void release(const Slice& slice);
    void destroy();
    std::size_t block_count() const { return blocks_.size(); }

private:
    struct Block {
        Buffer buffer;
        std::map<VkDeviceSize, VkDeviceSize> free; // offset -> size, coalesced
    };
    std::optional<Slice> take_from(std::uint32_t index, VkDeviceSize size);

    const Device* device_ = nullptr;
    VkBufferUsageFlags usage_ = 0;
    VkDeviceSize alignment_ = 16;
    VkDeviceSize block_size_ = 0;
    std::vector<Block> blocks_;
};

// Descriptor sets from shared pools that grow by whole pools.
class DescriptorAllocator {
public:
    void init(const Device& device) { device_ = &device; }
    std::expected<std::pair<VkDescriptorPool, VkDescriptorSet>, GpuError> allocate(VkDescriptorSetLayout layout);
    void release(VkDescriptorPool pool, VkDescriptorSet set);
    void destroy();

private:
    const Device* device_ = nullptr;
    std::vector<VkDescriptorPool> pools_;
};

} // namespace render::gpu
