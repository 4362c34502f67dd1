/*
 * Keeps two command buffers that swap roles from frame to frame: take() hands out the one not used
 * last, and release() passes the finished one to run(), which resets its pool without the lock
 * held. The recorded flag says whether a slot still needs a reset, and resetting_ names the slot
 * the thread owns meanwhile. Only the caller of take() changes last_.
 */
#include "render/gpu/frame_commands.hpp"

#include "core/threads.hpp"
#include "base/event_log.hpp"

#include <fmt/format.h>

namespace render::gpu {

FrameCommands::FrameCommands(const Device& device) : device_(device)
{
    // A failure leaves this slot's buffer null, which valid() then reports.
    for (Slot& slot : slots_) {
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pool.queueFamilyIndex = device.queue_family;
        if (vkCreateCommandPool(device.device, &pool, slot.arena.callbacks(), &slot.pool) != VK_SUCCESS)
            continue;
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = slot.pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(device.device, &alloc, &slot.cmd) != VK_SUCCESS)
            slot.cmd = VK_NULL_HANDLE;
    }
    // Without its thread the pools are reset on the caller, at release.
    if (auto started = core::start_thread([this] { run(); }))
        thread_ = std::move(*started);
    else
        havenrun::write_event("threads_limited", fmt::format("pool=command_reset wanted=1 started=0 error={}",
                                                             havenrun::field_value(started.error())));
}

FrameCommands::~FrameCommands()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    for (Slot& slot : slots_)
        if (slot.pool)
            vkDestroyCommandPool(device_.device, slot.pool, slot.arena.callbacks()); // frees its buffer
}

VkCommandBuffer FrameCommands::take()
{
    // last_ starts at 1, so the first frame takes slot 0, then 1, then 0 again.
    const std::size_t next = 1 - last_;
    std::unique_lock lock(mutex_);
    // Only a reset of this very slot holds the frame up; one of the other slot may go on.
    changed_.wait(lock, [&] { return resetting_ != next; });
    Slot& slot = slots_[next];
    if (slot.recorded) {
        // Never released (no frame went to the GPU with it): reset it here.
        vkResetCommandPool(device_.device, slot.pool, 0);
        slot.recorded = false;
    }
    slot.recorded = true;
    last_ = next;
    return slot.cmd;
}

void FrameCommands::release()
{
    std::unique_lock lock(mutex_);
    // A second release of the same buffer finds it reset or being reset and does nothing.
    if (!slots_[last_].recorded || resetting_ == last_)
        return;
    changed_.wait(lock, [&] { return !resetting_; });
    if (!thread_.joinable()) {
        vkResetCommandPool(device_.device, slots_[last_].pool, 0);
        slots_[last_].recorded = false;
        return;
    }
    resetting_ = last_;
    lock.unlock();
    changed_.notify_all();
}

void FrameCommands::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return resetting_ || stopping_; });
        // Looks at resetting_ before stopping_, so a reset asked for before the destructor ran is
        // still carried out.
        if (!resetting_)
            return;
        Slot& slot = slots_[*resetting_];
        lock.unlock();
        vkResetCommandPool(device_.device, slot.pool, 0);
        lock.lock();
        slot.recorded = false;
        resetting_.reset();
        changed_.notify_all();
    }
}

} // namespace render::gpu
