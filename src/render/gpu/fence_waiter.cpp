/*
 * Waits for one fence at a time on a thread of its own and runs a callback there. watch() hands
 * over the fence and run() blocks on it with the mutex released, so callers can still take the
 * lock.
 */
#include "render/gpu/fence_waiter.hpp"

#include <utility>

namespace render::gpu {

// thread_ is the last member, so the mutex and condition run() uses exist before it starts.
FenceWaiter::FenceWaiter(const Device& device) : device_(device), thread_([this] { run(); }) {}

FenceWaiter::~FenceWaiter()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FenceWaiter::watch(VkFence fence, std::function<void()> then)
{
    {
        const std::lock_guard lock(mutex_);
        fence_ = fence;
        then_ = std::move(then);
    }
    changed_.notify_all();
}

void FenceWaiter::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return fence_ == VK_NULL_HANDLE; });
}

void FenceWaiter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return fence_ != VK_NULL_HANDLE || stopping_; });
        if (fence_ == VK_NULL_HANDLE)
            return;
        const VkFence fence = fence_;
        const std::function<void()> then = std::move(then_);
        lock.unlock();
        vkWaitForFences(device_.device, 1, &fence, VK_TRUE, UINT64_MAX);
        if (then)
            then();
        lock.lock();
        // Cleared after the callback, so wait() covers that too.
        fence_ = VK_NULL_HANDLE;
        changed_.notify_all();
    }
}

} // namespace render::gpu
