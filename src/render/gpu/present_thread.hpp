#pragma once
// Hands the window's frames to the window system from a thread of its own.
// A software driver's present waits for the frame and then copies the whole
// picture to the display with the calling thread (lavapipe's X11 path without
// DRI3 writes it into the display's socket); here that happens while the
// caller goes on to the next frame. Right after a present the thread also
// acquires the next image (on X11 a round trip to the display server), so the
// next frame finds it ready. Internal to the GPU layer.
//
// The queue and the swapchain are used by one thread at a time: every use of
// the queue takes the device's queue lock (the present holds it throughout),
// and the caller waits for the present before it rebuilds the swapchain.
#include "render/gpu/device.hpp"
#include "render/gpu/job_thread.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace render::gpu {

struct Swapchain;

class PresentThread {
public:
    // `first_shown` (may be empty) is called on this thread once the first
    // picture has been handed to the window system.
    PresentThread(const Device& device, std::function<void()> first_shown)
        : device_(device), first_shown_(std::move(first_shown))
    {
    }

    // An image acquired after a present, and the semaphore its acquisition signals.
    struct Acquired {
        std::uint32_t index = 0;
        VkSemaphore signalled = VK_NULL_HANDLE;
    };

    // Presents `index` of `swapchain` once its `presented` semaphore is
    // signalled, then acquires the swapchain's next image signalling
    // `next_acquire`, a semaphore with no wait or signal pending; waits
    // first for a present still pending.
    void present(const Swapchain& swapchain, std::uint32_t index, VkSemaphore next_acquire);
    // Waits until no present is pending. True when a present since the last
    // call found the swapchain stale (or failed), or the next image could not
    // be acquired.
    bool finish();
    // After finish(): the image acquired after the last present, once.
    std::optional<Acquired> take_acquired();

private:
    const Device& device_;
    // Written by the present's job, read once it is done.
    std::optional<Acquired> acquired_;
    bool stale_ = false;
    std::function<void()> first_shown_; // called once, then cleared
    JobThread thread_; // last: the pending present finishes before the rest goes
};

} // namespace render::gpu
