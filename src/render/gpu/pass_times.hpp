#pragma once
// GPU time per pass, as the renderer measures it and the frame line reports
// it. Plain data with no GPU dependency, so the portable frame statistics can
// read it.
#include <cstdint>
#include <string>
#include <vector>

namespace render::gpu {

// One pass's GPU time summed over `frames` frames ("cam0_opaque", a post
// pass kind's name, "present").
struct PassTime {
    std::string name;
    double ms = 0.0;
    std::uint32_t frames = 0;
};

// The GPU time of each pass, summed over the frames drawn since the frame
// statistics last took it.
struct GpuPassTimes {
    std::vector<PassTime> passes;
};

} // namespace render::gpu
