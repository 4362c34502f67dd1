#pragma once
// A few threads that pose and skin bodies side by side. A body's job reads
// only its own inputs and writes only its own meshes, and each thread lends
// the job a scratch of its own, so a batch writes the same bytes whatever the
// number of threads and whichever thread takes which job.
#include "render/skinned/lanes.hpp"

#include <cstddef>
#include <functional>
#include <memory>

namespace render::skinned {

// Threads beside the caller when none are asked for: up to three, one core
// left for the rest of the process.
std::size_t default_skin_threads();

// Resource: the skinning threads the body systems share. The threads start
// at the first batch of more than one job and are joined when the resource
// goes (at the app's end).
class SkinWorkers {
public:
    using Job = std::function<void(std::size_t index, lanes::Scratch& scratch)>;

    SkinWorkers();
    explicit SkinWorkers(std::size_t threads); // beside the caller; 0 runs every job on the caller
    SkinWorkers(SkinWorkers&&) noexcept;
    SkinWorkers& operator=(SkinWorkers&&) noexcept;
    ~SkinWorkers();

    // job(i, scratch) for each i below count, the caller taking jobs too;
    // returns once every job is done. Jobs must not throw.
    void run(std::size_t count, const Job& job);
    std::size_t threads() const { return threads_; }

private:
    struct Pool;
    std::size_t threads_ = 0;
    std::unique_ptr<Pool> pool_;
    lanes::Scratch own_; // the caller's
};

} // namespace render::skinned
