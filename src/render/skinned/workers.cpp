#include "render/skinned/workers.hpp"

#include "core/threads.hpp"
#include "base/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace render::skinned {

std::size_t default_skin_threads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min<std::size_t>(3, cores - 1) : 0;
}

// The jobs go out one index at a time under the lock: a batch is a few dozen
// bodies, each tens of microseconds, so the lock is never the cost.
struct SkinWorkers::Pool {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    const Job* job = nullptr;
    std::size_t count = 0;    // jobs in the batch; 0 between batches
    std::size_t next = 0;     // the next index to take
    std::size_t finished = 0; // jobs done
    bool stop = false;
    std::vector<lanes::Scratch> scratch; // one per thread
    std::vector<std::thread> threads;

    // Runs with the threads the system gives, down to none: the caller takes
    // every job then.
    explicit Pool(std::size_t n) : scratch(n)
    {
        threads.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto started = core::start_thread([this, i] { serve(scratch[i]); });
            if (!started) {
                havenrun::write_event("threads_limited", fmt::format("pool=skinning wanted={} started={} error={}", n,
                                                                     i, havenrun::field_value(started.error())));
                break;
            }
            threads.push_back(std::move(*started));
        }
    }

    ~Pool()
    {
        {
            const std::scoped_lock held(lock);
            stop = true;
        }
        wake.notify_all();
        for (std::thread& t : threads)
            t.join();
    }

    // Takes jobs until the batch has none left; called with the lock held.
    void take_jobs(std::unique_lock<std::mutex>& held, lanes::Scratch& own)
    {
        while (next < count) {
            const std::size_t index = next++;
            const Job* current = job;
            held.unlock();
            (*current)(index, own);
            held.lock();
            if (++finished == count)
                done.notify_one();
        }
    }

    void serve(lanes::Scratch& own)
    {
        std::unique_lock held(lock);
        for (;;) {
            wake.wait(held, [this] { return stop || next < count; });
            if (stop)
                return;
            take_jobs(held, own);
        }
    }

    void run(std::size_t n, const Job& batch, lanes::Scratch& own)
    {
        std::unique_lock held(lock);
        job = &batch;
        count = n;
        next = 0;
        finished = 0;
        held.unlock();
        wake.notify_all();
        held.lock();
        take_jobs(held, own);
        done.wait(held, [this] { return finished == count; });
        // Threads that wake late find nothing to take.
        count = 0;
        next = 0;
        job = nullptr;
    }
};

SkinWorkers::SkinWorkers() : SkinWorkers(default_skin_threads()) {}

SkinWorkers::SkinWorkers(std::size_t threads) : threads_(threads) {}

SkinWorkers::SkinWorkers(SkinWorkers&&) noexcept = default;
SkinWorkers& SkinWorkers::operator=(SkinWorkers&&) noexcept = default;
SkinWorkers::~SkinWorkers() = default;

void SkinWorkers::run(std::size_t count, const Job& job)
{
    if (threads_ == 0 || count < 2) {
        for (std::size_t i = 0; i < count; ++i)
            job(i, own_);
        return;
    }
    if (!pool_)
        pool_ = std::make_unique<Pool>(threads_);
    pool_->run(count, job, own_);
}

} // namespace render::skinned
