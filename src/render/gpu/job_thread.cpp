/*
 * Passes jobs from a caller to one worker thread through a single slot, job_. start() waits until
 * the slot is empty and nothing runs, then fills it; run() empties it and runs the job unlocked.
 * wait() and idle() look at both job_ and running_.
 */
#include "render/gpu/job_thread.hpp"

#include "core/threads.hpp"
#include "base/event_log.hpp"

#include <fmt/format.h>

#include <utility>

namespace render::gpu {

JobThread::JobThread()
{
    // Without its thread every job runs on the caller, at its start.
    if (auto started = core::start_thread([this] { run(); }))
        thread_ = std::move(*started);
    else
        havenrun::write_event("threads_limited", fmt::format("pool=gpu_jobs wanted=1 started=0 error={}",
                                                             havenrun::field_value(started.error())));
}

JobThread::~JobThread()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void JobThread::start(std::function<void()> job)
{
    if (!thread_.joinable()) {
        job();
        return;
    }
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

bool JobThread::idle()
{
    const std::lock_guard lock(mutex_);
    return !job_ && !running_;
}

void JobThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // A job still in the slot at shutdown is run before the thread ends.
        changed_.wait(lock, [&] { return job_ || stopping_; });
        if (!job_)
            return;
        // Emptying the slot and setting running_ under one lock leaves no moment at which a waiter
        // could take the pending job for done.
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
