/*
 * Presents an image on a worker thread and then acquires the next one there, leaving the outcome
 * in members. finish and take_acquired wait for the worker before they read stale_ or acquired_,
 * so callers see settled values.
 */
#include "render/gpu/present_thread.hpp"

#include "render/gpu/swapchain.hpp"

#include <utility>

namespace render::gpu {

void PresentThread::present(const Swapchain& swapchain, std::uint32_t index, VkSemaphore next_acquire)
{
    thread_.start([this, chain = swapchain.swapchain, wait = swapchain.presented[index], index, next_acquire] {
        const bool presented = present_image(device_, chain, wait, index);
        // The exchange empties the callback as it is called, so it runs once, after the first
        // successful present.
        if (presented && first_shown_)
            std::exchange(first_shown_, {})();
        const std::optional<std::uint32_t> next =
            presented ? acquire_image(device_, chain, next_acquire) : std::nullopt;
        // A failed present skips the acquire and counts as stale too. The flag stays set until
        // finish reads and clears it.
        stale_ = stale_ || !next;
        if (next)
            acquired_ = Acquired{*next, next_acquire};
    });
}

bool PresentThread::finish()
{
    thread_.wait();
    return std::exchange(stale_, false);
}

std::optional<PresentThread::Acquired> PresentThread::take_acquired()
{
    thread_.wait();
    return std::exchange(acquired_, std::nullopt);
}

} // namespace render::gpu
