#include "render/gpu/pipeline_ahead.hpp"

#include <utility>

namespace render::gpu {

MaterialKind pipeline_shaders(const MaterialKind& kind)
{
    MaterialKind shaders;
    shaders.vertex = kind.vertex;
    shaders.fragment = kind.fragment;
    shaders.layout = kind.layout;
    return shaders;
}

PipelineAhead::PipelineAhead(const Device& device, VkFormat color, VkFormat depth)
    : device_(device), color_(color), depth_(depth)
{
}

PipelineAhead::~PipelineAhead()
{
    thread_.wait();
    for (const BuiltPipeline& built : built_)
        if (built.pipeline)
            vkDestroyPipeline(device_.device, built.pipeline, nullptr);
}

bool PipelineAhead::busy()
{
    return !thread_.idle() || !built_.empty();
}

void PipelineAhead::start(std::vector<PipelineAsk> asks)
{
    thread_.start([this, asks = std::move(asks)] {
        for (const PipelineAsk& ask : asks)
            built_.push_back({ask.kind, ask.key, ask.samples,
                              build_pipeline(device_, ask.shaders, ask.key, ask.samples, color_, depth_)});
    });
}

void PipelineAhead::wait()
{
    thread_.wait();
}

std::vector<BuiltPipeline> PipelineAhead::take()
{
    if (!thread_.idle())
        return {};
    return std::exchange(built_, {});
}

} // namespace render::gpu
