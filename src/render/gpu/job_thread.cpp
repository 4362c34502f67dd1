#include "render/gpu/job_thread.hpp"

#include <utility>

namespace render::gpu {

JobThread::JobThread() : thread_([this] { run(); }) {}

JobThread::~JobThread()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void JobThread::start(std::function<void()> job)
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !job_ && !running_; });
        job_ = std::move(job);
    }
    changed_.notify_all();
}

void JobThread::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_ && !running_; });
}

void JobThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return job_ || stopping_; });
        if (!job_)
            return;
        const std::function<void()> job = std::exchange(job_, nullptr);
        running_ = true;
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

} // namespace render::gpu
