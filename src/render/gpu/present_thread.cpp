#include "render/gpu/present_thread.hpp"

#include "render/gpu/swapchain.hpp"

#include <utility>

namespace render::gpu {

PresentThread::PresentThread(const Device& device) : device_(device), thread_([this] { run(); }) {}

PresentThread::~PresentThread()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PresentThread::present(const Swapchain& swapchain, std::uint32_t index, VkSemaphore next_acquire)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    job_ = Job{swapchain.swapchain, swapchain.presented[index], index, next_acquire};
    lock.unlock();
    changed_.notify_all();
}

bool PresentThread::finish()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    return std::exchange(stale_, false);
}

std::optional<PresentThread::Acquired> PresentThread::take_acquired()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    return std::exchange(acquired_, std::nullopt);
}

void PresentThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return job_ || stopping_; });
        if (!job_)
            return;
        const Job job = *job_;
        lock.unlock();
        const bool presented = present_image(device_, job.swapchain, job.wait, job.index);
        const std::optional<std::uint32_t> next =
            presented ? acquire_image(device_, job.swapchain, job.next_acquire) : std::nullopt;
        lock.lock();
        stale_ = stale_ || !next;
        if (next)
            acquired_ = Acquired{*next, job.next_acquire};
        job_.reset();
        changed_.notify_all();
    }
}

} // namespace render::gpu
