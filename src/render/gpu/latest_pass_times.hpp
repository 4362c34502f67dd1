#pragma once
// The GPU passes that came back in this frame (those of the frame two
// before: a frame is recorded while the game makes the next, and then runs on
// the GPU), for a per-frame report beside the once-a-second totals.
#include "render/gpu/pass_times.hpp"

#include <vector>

namespace render::gpu {

struct LatestPassTimes {
    std::vector<PassTime> passes;
};

} // namespace render::gpu
