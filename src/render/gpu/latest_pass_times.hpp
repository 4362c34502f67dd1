#pragma once
// The GPU passes the last drawn frame brought back (those of the frame before
// it, as one frame is in flight), for a per-frame report beside the
// once-a-second totals.
#include "render/gpu/pass_times.hpp"

#include <vector>

namespace render::gpu {

struct LatestPassTimes {
    std::vector<PassTime> passes;
};

} // namespace render::gpu
