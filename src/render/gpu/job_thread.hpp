#pragma once
// Runs jobs one at a time on a thread of its own, for work whose caller goes
// on meanwhile and waits for it only where it needs its results. Internal to
// the GPU layer.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace render::gpu {

class JobThread {
public:
    JobThread();
    // Lets the job under way finish, then ends the thread.
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Runs `job` on the thread, once the job before has run.
    void start(std::function<void()> job);
    // Returns once the job started last has run; at once when none is under way.
    void wait();
    // True when no job is started or under way (what the last one wrote is
    // then the caller's to read).
    bool idle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_; // started, not yet under way
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace render::gpu
