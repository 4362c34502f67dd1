#pragma once
// GPU time of each pass of a frame, from timestamp queries: the frame writes
// a first stamp, then one after each pass; the time between two stamps
// belongs to the pass named at the second. Internal to the GPU layer.
#include "render/gpu/device.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace render::gpu {

class PassTimer {
public:
    // Without timestamp support on the graphics queue the timer stays off.
    void init(const Device& device);
    void destroy(const Device& device);
    // Starts the frame's stamps (outside any rendering).
    void start(VkCommandBuffer cmd);
    // The GPU time since the previous stamp belongs to `name`.
    void lap(VkCommandBuffer cmd, std::string_view name);
    // After the frame's fence: reads its stamps. On any one thread at a time,
    // between the frame's submission and collect().
    void read_stamps(const Device& device);
    // Adds the passes of the stamps read to the totals.
    void collect();
    // The totals since the last take, in the order the passes first ran.
    std::vector<PassTime> take();

private:
    VkQueryPool pool_ = VK_NULL_HANDLE;
    std::uint32_t capacity_ = 0;
    double ns_per_tick_ = 1.0;
    std::uint64_t valid_mask_ = ~std::uint64_t{0};
    std::vector<std::string> laps_; // names of the recorded frame's intervals
    bool started_ = false;
    std::vector<PassTime> totals_;
    // Scratch of collect, kept from frame to frame.
    std::vector<std::uint64_t> stamps_;
    bool read_ = false; // stamps_ hold the recorded frame's
    std::vector<std::string_view> counted_;
};

} // namespace render::gpu
