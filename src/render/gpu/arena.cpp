/*
 * Hands out ranges of mapped Vulkan buffers and descriptor sets. BufferArena keeps a map of free
 * ranges for each block: allocate carves from the first range that fits and creates a block when
 * none does, while release puts the range back and joins it to its neighbours. DescriptorAllocator
 * draws from the newest pool and adds another when that fails. Both need init first, because they
 * reach the device through the stored pointer, and neither takes a lock, so callers must serialise
 * their calls.
 */
#include "render/gpu/arena.hpp"

#include <array>

namespace render::gpu {

void BufferArena::init(const Device& device, VkBufferUsageFlags usage, VkDeviceSize alignment,
                       VkDeviceSize block_size)
{
    device_ = &device;
    usage_ = usage;
    alignment_ = std::max<VkDeviceSize>(alignment, 16);
    block_size_ = block_size;
}

std::optional<Slice> BufferArena::take_from(std::uint32_t index, VkDeviceSize size)
{
    Block& block = blocks_[index];
    // The map is ordered by offset, so the lowest range that is long enough wins, not the tightest
    // one.
    for (auto it = block.free.begin(); it != block.free.end(); ++it) {
        const auto [offset, length] = *it;
        if (length < size)
            continue;
        // The offset and length above are copies, so they outlive the erased node. Taking 64 from
        // a range at 128 of length 256 leaves 192 -> 192.
        block.free.erase(it);
        if (length > size)
            block.free.emplace(offset + size, length - size);
        return Slice{block.buffer.buffer, offset, size, static_cast<std::uint8_t*>(block.buffer.mapped) + offset,
                     index};
    }
    return std::nullopt;
}

std::expected<Slice, GpuError> BufferArena::allocate(VkDeviceSize size)
{
    // Every slice starts and ends on the alignment, so free ranges stay aligned.
    const VkDeviceSize rounded = (std::max<VkDeviceSize>(size, 1) + alignment_ - 1) / alignment_ * alignment_;
    for (std::uint32_t i = 0; i < blocks_.size(); ++i)
        if (auto slice = take_from(i, rounded))
            return *slice;
    auto buffer = create_host_buffer(*device_, std::max(rounded, block_size_), usage_);
    if (!buffer)
        return std::unexpected(buffer.error());
    Block block;
    block.buffer = *buffer;
    block.free.emplace(0, buffer->size);
    blocks_.push_back(std::move(block));
    // The new block is at least as large as the rounded request and wholly free, so this optional
    // holds a slice.
    return *take_from(static_cast<std::uint32_t>(blocks_.size() - 1), rounded);
}

void BufferArena::release(const Slice& slice)
{
    if (!slice.buffer || slice.block >= blocks_.size())
        return;
    auto& free = blocks_[slice.block].free;
    VkDeviceSize offset = slice.offset;
    VkDeviceSize size = slice.size;
    // The first free range at or after the slice, thus the only one that can begin where the slice
    // ends.
    auto next = free.lower_bound(offset);
    if (next != free.end() && offset + size == next->first) {
        size += next->second;
        next = free.erase(next);
    }
    // With 0 -> 128 and 192 -> 64 free, releasing 128 -> 64 first grows to 128 -> 128, then merges
    // backwards into a single 0 -> 256.
    if (next != free.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            size += previous->second;
            free.erase(previous);
        }
    }
    free.emplace(offset, size);
}

void BufferArena::destroy()
{
    // Slices still held dangle from here on, their mapped pointers included.
    for (Block& block : blocks_)
        destroy_buffer(*device_, block.buffer);
    blocks_.clear();
}

std::expected<std::pair<VkDescriptorPool, VkDescriptorSet>, GpuError> DescriptorAllocator::allocate(
    VkDescriptorSetLayout layout)
{
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!pools_.empty()) {
        alloc.descriptorPool = pools_.back();
        // Any failure here, not only a full pool, leads to a new pool.
        if (vkAllocateDescriptorSets(device_->device, &alloc, &set) == VK_SUCCESS)
            return std::pair{pools_.back(), set};
    }
    const std::array<VkDescriptorPoolSize, 2> sizes{{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4096},
                                                     {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4096}}};
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // vkFreeDescriptorSets in release is only allowed on pools created with this flag.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = 1024;
    info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(device_->device, &info, nullptr, &pool) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create a descriptor pool"});
    // Recorded before the set is allocated, so destroy reaches the pool even if that allocation
    // fails.
    pools_.push_back(pool);
    alloc.descriptorPool = pool;
    if (vkAllocateDescriptorSets(device_->device, &alloc, &set) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot allocate a descriptor set"});
    return std::pair{pool, set};
}

void DescriptorAllocator::release(VkDescriptorPool pool, VkDescriptorSet set)
{
    if (pool && set)
        vkFreeDescriptorSets(device_->device, pool, 1, &set);
}

void DescriptorAllocator::destroy()
{
    // Destroying a pool also frees the sets allocated from it.
    for (VkDescriptorPool pool : pools_)
        vkDestroyDescriptorPool(device_->device, pool, nullptr);
    pools_.clear();
}

} // namespace render::gpu
