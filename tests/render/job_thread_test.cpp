// The GPU layer's job thread: jobs run one at a time, in the order started,
// and wait() returns only once the last one has run.
#include "render/gpu/job_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace render::gpu {
namespace {

TEST(JobThread, RunsJobsInTurnAndWaitReturnsAfterTheLast)
{
    std::vector<int> ran; // touched by one job at a time, read after wait()
    std::atomic<bool> release{false};
    {
        JobThread thread;
        thread.wait(); // nothing started: at once
        thread.start([&] {
            while (!release)
                std::this_thread::yield();
            ran.push_back(1);
        });
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
        thread.start([&] { ran.push_back(2); }); // waits for the first
        thread.wait();
        EXPECT_EQ(ran, (std::vector<int>{1, 2}));
        releaser.join();
        thread.start([&] { ran.push_back(3); });
    } // the job started last runs before the thread ends
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace render::gpu
