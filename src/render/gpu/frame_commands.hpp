#pragma once
// The frame's command buffers. Resetting a recorded buffer is the software
// driver freeing every command it copied, a cost that grows with the draws;
// here two buffers, each in a pool of its own, take turns, and a buffer the
// GPU has finished with is reset on a thread of its own while the next frame
// records into the other. Each pool takes its host memory from an arena of
// its own (command_arena.hpp), so the driver's copies of the commands cost
// neither thread a malloc or free apiece. Internal to the GPU layer.
#include "render/gpu/command_arena.hpp"
#include "render/gpu/device.hpp"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace render::gpu {

class FrameCommands {
public:
    explicit FrameCommands(const Device& device);
    // Waits for a reset under way, then frees the pools.
    ~FrameCommands();
    FrameCommands(const FrameCommands&) = delete;
    FrameCommands& operator=(const FrameCommands&) = delete;

    bool valid() const { return slots_[0].cmd && slots_[1].cmd; }
    // A buffer in the initial state for the next frame (the one not handed
    // out last), once its reset is done.
    VkCommandBuffer take();
    // The buffer handed out last is no longer used by the GPU: reset it.
    void release();

private:
    struct Slot {
        CommandArena arena; // outlives the pool
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        bool recorded = false; // handed out since its last reset
    };
    void run();

    const Device& device_;
    std::array<Slot, 2> slots_{};
    std::size_t last_ = 1; // the slot handed out last
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::size_t> resetting_; // the slot the thread resets
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace render::gpu
