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

void PresentThread::present(const Swapchain& swapchain, std::uint32_t index)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    job_ = Job{swapchain.swapchain, swapchain.presented[index], index};
    lock.unlock();
    changed_.notify_all();
}

bool PresentThread::finish()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    return std::exchange(stale_, false);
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
        lock.lock();
        stale_ = stale_ || !presented;
        job_.reset();
        changed_.notify_all();
    }
}

} // namespace render::gpu
