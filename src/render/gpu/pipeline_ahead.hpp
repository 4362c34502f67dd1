#pragma once
// Builds material pipelines on a thread of its own before their first draw.
// A processor device takes 20 to 45 ms for each; a frame of play that first
// turns towards a material would pay that on the recording thread, one
// pipeline after another. Pictures are the same: the pipelines are the ones
// the draw would have built. Internal to the GPU layer.
#include "render/gpu/job_thread.hpp"
#include "render/gpu/pipeline.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace render::gpu {

// One pipeline to build: the kind's id, what of it the build reads, the state.
struct PipelineAsk {
    std::uint32_t kind = 0;
    MaterialKind shaders; // its vertex and fragment modules and layout (not owned)
    PipelineKey key;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

struct BuiltPipeline {
    std::uint32_t kind = 0;
    PipelineKey key;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

// What the kind's build reads, for an ask (the rest of the kind stays behind).
MaterialKind pipeline_shaders(const MaterialKind& kind);

// Builds `asks` on up to `threads` threads, the caller's among them, and
// returns once every one is built, in the asks' order (null where a build
// failed). Threads the system will not give leave their share to the others.
std::vector<BuiltPipeline> build_pipelines_now(const Device& device, VkFormat color, VkFormat depth,
                                               std::span<const PipelineAsk> asks, unsigned threads);

class PipelineAhead {
public:
    PipelineAhead(const Device& device, VkFormat color, VkFormat depth);
    // Waits for the batch under way and destroys what no one took.
    ~PipelineAhead();
    PipelineAhead(const PipelineAhead&) = delete;
    PipelineAhead& operator=(const PipelineAhead&) = delete;

    // True while a batch is under way or its pipelines are not taken.
    bool busy();
    // Starts building `asks` in their order; the caller checks busy() first.
    void start(std::vector<PipelineAsk> asks);
    // The finished batch's pipelines (null where a build failed); nothing
    // while it is under way.
    std::vector<BuiltPipeline> take();
    // Returns once the batch under way is built.
    void wait();

private:
    const Device& device_;
    VkFormat color_;
    VkFormat depth_;
    std::vector<BuiltPipeline> built_; // written by the job, read once it is done
    JobThread thread_;                 // last: joined before the rest goes
};

} // namespace render::gpu
