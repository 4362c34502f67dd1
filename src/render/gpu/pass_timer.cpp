/*
 * Measures GPU passes with a pool of timestamp queries. start() writes stamp 0 and lap() a further
 * one per pass; after the fence read_stamps() fetches them and collect() adds the differences to
 * the totals that take() hands over. The order start, lap, read_stamps, collect matters, since
 * laps_ names the intervals of the stamps being read. Without a pool start() leaves started_ false
 * and the other steps do nothing.
 */
#include "render/gpu/pass_timer.hpp"

#include <algorithm>
#include <utility>

namespace render::gpu {

namespace {

// Stamps one frame may write; later passes go untimed.
constexpr std::uint32_t max_stamps = 128;

} // namespace

void PassTimer::init(const Device& device)
{
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device.physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device.physical, &count, families.data());
    if (device.queue_family >= families.size())
        return;
    const std::uint32_t bits = families[device.queue_family].timestampValidBits;
    if (bits == 0 || device.properties.limits.timestampPeriod <= 0.0f)
        return;
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = max_stamps;
    if (vkCreateQueryPool(device.device, &info, nullptr, &pool_) != VK_SUCCESS) {
        pool_ = VK_NULL_HANDLE;
        return;
    }
    capacity_ = max_stamps;
    ns_per_tick_ = device.properties.limits.timestampPeriod;
    // With 36 valid bits the mask is 2^36 - 1. Shifting by 64 would be undefined, hence the
    // separate case.
    valid_mask_ = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

void PassTimer::destroy(const Device& device)
{
    if (pool_)
        vkDestroyQueryPool(device.device, pool_, nullptr);
    pool_ = VK_NULL_HANDLE;
}

void PassTimer::start(VkCommandBuffer cmd)
{
    laps_.clear();
    started_ = false;
    if (!pool_)
        return;
    // Queries must be reset before they are written again, and Vulkan allows the reset only
    // outside rendering.
    vkCmdResetQueryPool(cmd, pool_, 0, capacity_);
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, pool_, 0);
    started_ = true;
}

void PassTimer::lap(VkCommandBuffer cmd, std::string_view name)
{
    // Stamp 0 is the start, so 128 queries time 127 passes.
    if (!started_ || laps_.size() + 1 >= capacity_)
        return;
    laps_.emplace_back(name);
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_, static_cast<std::uint32_t>(laps_.size()));
}

void PassTimer::read_stamps(const Device& device)
{
    read_ = false;
    if (!started_ || laps_.empty())
        return;
    std::vector<std::uint64_t>& stamps = stamps_;
    stamps.resize(laps_.size() + 1);
    const auto read = [&](VkQueryResultFlags flags) {
        return vkGetQueryPoolResults(device.device, pool_, 0, static_cast<std::uint32_t>(stamps.size()),
                                     stamps.size() * sizeof(std::uint64_t), stamps.data(), sizeof(std::uint64_t),
                                     VK_QUERY_RESULT_64_BIT | flags);
    };
    // After the frame's fence the stamps are normally there: asking to wait
    // for them costs lavapipe a sleep and a wake-up even then.
    VkResult result = read(0);
    if (result == VK_NOT_READY)
        result = read(VK_QUERY_RESULT_WAIT_BIT);
    read_ = result == VK_SUCCESS;
}

void PassTimer::collect()
{
    if (!started_ || laps_.empty())
        return;
    started_ = false;
    // Stamps that could not be read are skipped, and the flag is spent so that they are not
    // counted twice.
    if (!std::exchange(read_, false))
        return;
    const std::vector<std::uint64_t>& stamps = stamps_;
    std::vector<std::string_view>& counted = counted_; // a pass run twice in a frame is one frame of it
    counted.clear();
    for (std::size_t i = 0; i < laps_.size(); ++i) {
        // The last mask undoes a counter wrap: with 8 valid bits, 250 followed by 4 gives 10
        // ticks.
        const std::uint64_t ticks = ((stamps[i + 1] & valid_mask_) - (stamps[i] & valid_mask_)) & valid_mask_;
        auto total = std::ranges::find(totals_, laps_[i], &PassTime::name);
        if (total == totals_.end())
            total = totals_.insert(totals_.end(), PassTime{laps_[i], 0.0, 0});
        // Ticks to nanoseconds to milliseconds: 500000 ticks of 2 ns add 1 ms.
        total->ms += static_cast<double>(ticks) * ns_per_tick_ / 1e6;
        if (std::ranges::find(counted, std::string_view{laps_[i]}) == counted.end()) {
            ++total->frames;
            counted.push_back(laps_[i]);
        }
    }
    laps_.clear();
}

std::vector<PassTime> PassTimer::take()
{
    return std::exchange(totals_, {});
}

} // namespace render::gpu
