#pragma once
// Waits for the frame in flight on a thread of its own. lavapipe wakes a
// fence's waiter each time one of its threads finishes its share of the
// frame, several times a frame; here those wake-ups fall on this thread and
// the renderer's caller sleeps once, until the frame is done. Internal to
// the GPU layer.
#include "render/gpu/device.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace render::gpu {

class FenceWaiter {
public:
    explicit FenceWaiter(const Device& device);
    // Lets a watched fence signal first, then ends the thread.
    ~FenceWaiter();
    FenceWaiter(const FenceWaiter&) = delete;
    FenceWaiter& operator=(const FenceWaiter&) = delete;

    // Waits on the thread for `fence`, just submitted, and then runs `then`
    // there. Nothing else may be watched until wait() has returned.
    void watch(VkFence fence, std::function<void()> then);
    // Returns once the watched fence has signalled and its `then` has run;
    // at once when nothing is watched.
    void wait();

private:
    void run();

    const Device& device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    VkFence fence_ = VK_NULL_HANDLE; // watched, not yet signalled
    std::function<void()> then_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace render::gpu
